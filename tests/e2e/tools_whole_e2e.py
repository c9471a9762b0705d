"""The companion programs are whole or fail, end to end, on databases
crafted in a temporary directory:

- regexport writes every record or nothing: an ENTRY index that does not
  lead to every record (a rebuild of REGISTER.I3 killed before it entered a
  key, then the start-up check answered "go on") refuses the export with
  what to run, and so does the mark of a writer that did not end cleanly;
  the copy recipe regexport | regimport then copies nothing; the count goes
  to standard error.
- regcheck --repair keeps every record, whatever its first four bytes hold
  (FF FF FF FF, or a valid chain link), with both indexes lost; only a slot
  that holds what a delete leaves goes back on the deleted chain.
- regimport stopped by a file-size limit or a full disk leaves the database
  as it was before (REGISTER.DAT byte for byte, no mark of an unclean end),
  says that nothing was imported, and exits 1; a new database it began is
  removed again; run again once there is room, it adds every row once.

Usage: tools_whole_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import errno
import io
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_disk import run_under_limit, SmallDisk  # noqa: E402
from tmux_harness import (  # noqa: E402
    empty_file, ENTRY_PAGE_LENGTH, KEY_LINE, program, RECORD_LENGTH, run_tests, start_session,
    TITLE_PAGE_LENGTH)

REGFORM = REGCHECK = None
WAIT = 30.0
NOTHING_IMPORTED = "regimport: nothing imported; the database is as it was before\n"
FREE_SPACE = ("regimport: the disk is full (or a file-size limit was reached): free space, then "
              "run regimport again\n")


def run(name, directory, stdin=b"", limit=None):
    """A program on a directory, its standard input given, under a file-size
    limit when one is given; (exit code, stdout bytes, stderr text)."""
    result = run_under_limit([program(name), directory], limit, stdin)
    return result.returncode, result.stdout, result.stderr.decode()


def rows(first, count):
    """CSV of `count` records: ENTRY cycling through 10 to 99, each TITLE
    and NAME its own."""
    lines = ["entry,title,name"]
    for i in range(first, first + count):
        lines.append("%02d,Title of entry %d,Owner %d" % (10 + i % 90, i, i))
    return ("\r\n".join(lines) + "\r\n").encode()


def titles(exported):
    """The TITLE of every record of an export, in its order."""
    table = list(csv.reader(io.StringIO(exported.decode(), newline="")))
    return [row[3] for row in table[1:]]


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


class ToolsWholeEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-whole-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def database(self, name, records):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        self.assertEqual(run("regimport", path, rows(0, records))[0], 0)
        return path

    def test_an_export_is_whole_or_refused_never_short(self):
        db = self.database("db", 300)
        code, whole, err = run("regexport", db)
        self.assertEqual((code, err), (0, "regexport: 300 records exported\n"))
        self.assertEqual(len(titles(whole)), 300)

        # A rebuild of REGISTER.I3 killed before its first key, and the
        # start-up check answered "go on": an empty ENTRY index, no mark.
        with open(os.path.join(db, "REGISTER.I3"), "wb") as f:
            f.write(empty_file(ENTRY_PAGE_LENGTH))
        code, out, err = run("regexport", db)
        self.assertEqual((code, out), (1, b""), err)
        self.assertEqual(err, "regexport: REGISTER.I3 does not match REGISTER.DAT in '%s': it "
                              "names 0 of the 300 records of REGISTER.DAT; rebuild it with regcheck "
                              "--repair (or F10 F1 on ENTRY in regform), then try again. Nothing "
                              "was exported.\n" % db)
        # The copy recipe takes nothing in either.
        copy = os.path.join(self.dir, "copy")
        os.mkdir(copy)
        piped = subprocess.run(["sh", "-c", '"$1" "$2" | "$3" "$4"', "sh", program("regexport"),
                                db, program("regimport"), copy],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(piped.returncode, 1, piped.stderr)
        self.assertEqual(os.listdir(copy), [])

        self.assertEqual(subprocess.run([REGCHECK, "--repair", db], stdout=subprocess.PIPE,
                                        timeout=120).returncode, 0)
        self.assertEqual(run("regexport", db), (0, whole, "regexport: 300 records exported\n"))

        # A writer killed while it waited for a key left nothing to check:
        # the export goes on.
        s = start_session(self, [REGFORM], db)
        s.wait_for(KEY_LINE, timeout=WAIT)
        os.kill(s.program_pid(), signal.SIGKILL)
        s.wait_for_exit(timeout=WAIT)
        self.assertEqual(run("regexport", db)[:2], (0, whole))
        # A writer cut short in a change (here, as a program of an earlier
        # version leaves it): the export is refused until the database is
        # checked.
        with open(os.path.join(db, "REGISTER.LCK"), "wb") as f:
            f.write(b"4711 regform\n")
        code, out, err = run("regexport", db)
        self.assertEqual((code, out), (1, b""), err)
        self.assertIn("process 4711 (regform), did not end cleanly; start regform or run "
                      "regcheck --repair first. Nothing was read.", err)
        self.assertEqual(subprocess.run([REGCHECK, "--repair", db], stdout=subprocess.PIPE,
                                        timeout=120).returncode, 0)
        self.assertEqual(run("regexport", db)[:2], (0, whole))
        print("export: refused (exit 1, nothing written) for an empty ENTRY index and for an "
              "unclean end; whole after the repair")

    def test_a_repair_keeps_records_that_begin_like_a_chain_link(self):
        db = self.database("db", 62)
        expected = titles(run("regexport", db)[1])
        dat = bytearray(read(db, "REGISTER.DAT"))
        links = {}
        for slot in range(6, 63, 6):
            links[slot] = -1  # ten records that begin FF FF FF FF
        links.update({7: 3, 13: 62, 44: 1})  # and three with a slot's number
        for slot, link in links.items():
            struct.pack_into("<i", dat, slot * RECORD_LENGTH, link)
        # Slot 20 removed by a delete whose header was never written: its
        # link, then zeros.
        dat[20 * RECORD_LENGTH:21 * RECORD_LENGTH] = struct.pack("<i", -1) + bytes(
            RECORD_LENGTH - 4)
        expected.remove("Title of entry 19")
        with open(os.path.join(db, "REGISTER.DAT"), "wb") as f:
            f.write(dat)
        # Both indexes lost: a start created them anew, empty.
        for name, length in (("REGISTER.I3", ENTRY_PAGE_LENGTH),
                             ("REGISTER.I4", TITLE_PAGE_LENGTH)):
            with open(os.path.join(db, name), "wb") as f:
                f.write(empty_file(length))

        repair = subprocess.run([REGCHECK, "--repair", db], stdout=subprocess.PIPE, text=True,
                                timeout=120)
        self.assertEqual(repair.returncode, 0, repair.stdout)
        self.assertEqual(repair.stdout.count("put back on the deleted chain"), 1, repair.stdout)
        self.assertIn("REGISTER.DAT: slot 20 put back on the deleted chain", repair.stdout)
        code, exported, err = run("regexport", db)
        self.assertEqual((code, err), (0, "regexport: 61 records exported\n"))
        self.assertEqual(sorted(titles(exported)), sorted(expected))
        print("repair: %d records that begin like a chain link kept; 1 cut-short delete freed"
              % len(links))

    def check_as_before(self, db, dat, exported):
        """REGISTER.DAT byte for byte as it was, no mark left, the database
        sound and its records as they were."""
        self.assertEqual(read(db, "REGISTER.DAT"), dat)
        self.assertFalse(os.path.exists(os.path.join(db, "REGISTER.LCK")), "a mark was left")
        checked = subprocess.run([REGCHECK, db], stdout=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(run("regexport", db)[:2], (0, exported))

    def check_added_once(self, db, before, added):
        code, exported, err = run("regexport", db)
        self.assertEqual(code, 0, err)
        found = titles(exported)
        self.assertEqual(len(found), before + added)
        self.assertEqual(len(set(found)), before + added, "a row added twice")

    def test_an_import_under_a_file_size_limit_is_whole_or_nothing(self):
        db = self.database("db", 50)
        dat = read(db, "REGISTER.DAT")
        exported = run("regexport", db)[1]
        code, out, err = run("regimport", db, rows(100, 800),
                             limit=len(dat) + 30 * RECORD_LENGTH)
        self.assertEqual((code, out), (1, b""), err)
        # The first slot past the limit is the one that could not be written.
        self.assertTrue(err.startswith("regimport: stopped by a file error: error 101 in "
                                       "REGISTER.DAT, record %d: %s\n"
                                       % (len(dat) // RECORD_LENGTH + 30,
                                          os.strerror(errno.EFBIG))), err)
        self.assertTrue(err.endswith(NOTHING_IMPORTED + FREE_SPACE), err)
        self.check_as_before(db, dat, exported)
        self.assertEqual(run("regimport", db, rows(100, 800)),
                         (0, b"regimport: 800 records added\n", ""))
        self.check_added_once(db, 50, 800)

        # A new database the import began is removed again.
        new = os.path.join(self.dir, "new")
        os.mkdir(new)
        code, out, err = run("regimport", new, rows(0, 800), limit=20 * RECORD_LENGTH)
        self.assertEqual((code, out), (1, b""), err)
        self.assertTrue(err.endswith("regimport: nothing imported; the new database was removed "
                                     "again\n" + FREE_SPACE), err)
        self.assertEqual(os.listdir(new), [])
        print("import: stopped by the file-size limit, nothing imported, the database as before; "
              "800 rows added once on the next run")

    def test_an_import_on_a_full_disk_is_whole_or_nothing(self):
        disk = SmallDisk()
        self.addCleanup(disk.close)
        self.assertEqual(disk.run([program("regimport"), disk.path],
                                  input=rows(0, 50).decode()).returncode, 0)
        dat = read(disk.path, "REGISTER.DAT")
        exported = run("regexport", disk.path)[1]
        disk.fill(room=30 * RECORD_LENGTH, limit=len(dat) + 30 * RECORD_LENGTH)
        result = disk.run([program("regimport"), disk.path], input=rows(100, 800).decode())
        self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
        cause = os.strerror(errno.ENOSPC if disk.mounted else errno.EFBIG)
        self.assertIn("in REGISTER.DAT, record ", result.stderr)
        self.assertIn(": %s\n" % cause, result.stderr)
        self.assertTrue(result.stderr.endswith(NOTHING_IMPORTED + FREE_SPACE), result.stderr)
        self.check_as_before(disk.path, dat, exported)
        disk.free()
        result = disk.run([program("regimport"), disk.path], input=rows(100, 300).decode())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_added_once(disk.path, 50, 300)
        print("import on %s: stopped, nothing imported, the database as before; added once "
              "after space was freed" % ("a full 1 MB tmpfs" if disk.mounted else
                                         "a file-size limit (no file system mounted)"))


if __name__ == "__main__":
    run_tests(globals())
