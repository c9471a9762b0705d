"""A full disk end to end, for real: the database lives on a small file
system of its own (a tmpfs of 1 MB, when this machine lets the test mount
one) that a filler file fills up; where no file system can be mounted, a
file-size limit (RLIMIT_FSIZE) set on the running program stands in for it
(REGFORM_FULL_DISK=limit asks for that one even where mounting works).

- regform, asked to add a record on the full disk, stops with its error
  report and exit code 1, saying on standard error which file could not be
  written and why, in the system's words; after space is freed the next
  start notices the unclean end, checks, and every record confirmed before
  is there.
- regcheck --repair on a still-full disk stops with exit code 2 and says to
  free space and run it again; the repair cut short is no sound database to
  the next regform start, which checks it and offers the repair; once there
  is room the repair ends and every record is there.
- A rebuild of the TITLE index too large for the page cache, on a full
  disk (a larger tmpfs, filled up), is stopped with the full disk named in
  the system's words, not as an I/O error, by regform and by the repair;
  the error log that cannot be written leaves the previous one whole.

Usage: full_disk_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import errno
import io
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_disk import SmallDisk  # noqa: E402
from tmux_harness import (  # noqa: E402
    DATABASE_FILES, empty_title_index, FormView, KEY_LINE, MENU_PROMPT, RECORD_LENGTH,
    program, REPAIR_QUESTION, run_tests, start_session)

REGFORM = None
REGCHECK = None

WAIT = 30.0
# With 31 records the next one starts in the last page of REGISTER.DAT and
# runs into a new one, which a full tmpfs cannot give.
RECORDS = 31
# Records whose TITLE index (at least 23 pages of 2381 bytes) outgrows the
# engine's 19 page buffers.
LARGE_RECORDS = 800
PAGE = 4096
SPACE_ADVICE = "free space, then run regcheck --repair again"


class FullDiskEndToEnd(unittest.TestCase):
    def setUp(self):
        self.disk = SmallDisk()
        self.addCleanup(self.disk.close)
        print("full disk: %s" % ("a 1 MB tmpfs" if self.disk.mounted else
                                 "a file-size limit (no file system mounted)"))

    def start(self):
        return start_session(self, [REGFORM], self.disk.path)

    def add_records(self):
        s = self.start()
        s.wait_for(KEY_LINE, timeout=WAIT)
        form = FormView(s)
        for n in range(RECORDS):
            form.add("%02d" % n, "TITLE %02d" % n, timeout=WAIT)
        return s, form

    def check_all_there(self):
        """Every confirmed record there, and some of them findable by ENTRY
        and by TITLE."""
        result = self.disk.run([REGCHECK, self.disk.path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = self.disk.run([program("regexport"), self.disk.path])
        self.assertEqual(result.returncode, 0, result.stderr)
        found = {tuple(row[2:4]) for row in csv.reader(io.StringIO(result.stdout))}
        lost = [n for n in range(RECORDS) if ("%02d" % n, "TITLE %02d" % n) not in found]
        self.assertEqual(lost, [], "confirmed records lost")
        s = self.start()
        s.wait_for(KEY_LINE, timeout=WAIT)
        form = FormView(s)
        for n in (0, RECORDS // 2, RECORDS - 1):
            form.get_by_entry("%02d" % n, timeout=WAIT)
            self.assertEqual(form.title(), "TITLE %02d" % n)
            form.get_by_title("TITLE %02d" % n, timeout=WAIT)
            self.assertEqual(form.entry(), "%02d" % n)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)

    def said_at_the_stop(self, s):
        """Waits for the error box, answers it with a key, and returns what
        the program said on the terminal; it ends with exit code 1."""
        s.wait_for("Vorla Access Error", timeout=WAIT)
        s.send_keys("Enter")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 1)
        return s.joined_text()

    def test_regform_stops_on_a_full_disk_and_loses_no_confirmed_record(self):
        end = (RECORDS + 1) * RECORD_LENGTH
        self.assertGreater(end % PAGE + RECORD_LENGTH, PAGE, "the next record needs a new page")
        s, form = self.add_records()
        self.disk.fill(s.program_pid())
        s.send_keys("Home")
        s.type_text("99")
        s.send_keys("F6")
        said = self.said_at_the_stop(s)
        self.assertIn("REGISTER.DAT", said)
        # The cause in the system's words: a full disk, or the file-size limit.
        self.assertIn(os.strerror(errno.ENOSPC if self.disk.mounted else errno.EFBIG), said)

        self.disk.free()
        s = self.start()
        s.wait_until(lambda: KEY_LINE in s.screen_text() or REPAIR_QUESTION in s.screen_text(),
                     timeout=WAIT, what="the check after the unclean end")
        if KEY_LINE not in s.screen_text():
            s.type_text("r")
            s.send_keys("Enter")
            s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertIn("did not end cleanly", s.joined_text())
        self.check_all_there()
        print("full disk: regform stopped with exit code 1; %d confirmed records kept" % RECORDS)

    def test_a_repair_on_a_full_disk_stops_and_ends_once_there_is_room(self):
        s, form = self.add_records()
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        # The TITLE index as a start that found it missing makes it: empty.
        empty_title_index(self.disk.path)
        # Room for the lock file's mark (one page) but not for the rebuilt
        # TITLE index (a header and a page of 2381 bytes each).
        self.disk.fill(room=PAGE, limit=3000)

        result = self.disk.run([REGCHECK, "--repair", self.disk.path])
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn(SPACE_ADVICE, result.stderr)
        # Still faulty, and the lock file keeps the repair's mark.
        result = self.disk.run([REGCHECK, self.disk.path])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("(regcheck), did not end cleanly", result.stdout)
        s = self.start()
        s.wait_for(REPAIR_QUESTION, timeout=WAIT)
        self.assertIn("REGISTER.DAT: record 31 (TITLE", s.screen_text())
        s.type_text("q")
        s.send_keys("Enter")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)

        self.disk.free()
        result = self.disk.run([REGCHECK, "--repair", self.disk.path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(name for name in os.listdir(self.disk.path)
                                if name.startswith("REGISTER")),
                         DATABASE_FILES)
        self.check_all_there()
        print("full disk: regcheck --repair stopped with exit code 2, then repaired; %d records "
              "kept" % RECORDS)

    def test_a_rebuild_on_a_full_disk_names_it_and_keeps_the_last_log(self):
        disk = SmallDisk(size="4m")
        self.addCleanup(disk.close)
        # Enough records that the new TITLE index outgrows the page cache:
        # its pages go to the disk while it is being built.
        rows = "".join("%02d,TITLE %04d\r\n" % (n % 100, n) for n in range(LARGE_RECORDS))
        result = subprocess.run([program("regimport"), disk.path],
                                input=("entry,title\r\n" + rows).encode(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        empty_title_index(disk.path)
        log = os.path.join(disk.path, "VACCESS.ERR")
        with open(log, "wb") as f:
            f.write(b"the last log\r\n")

        s = start_session(self, [REGFORM], disk.path)
        s.wait_for(KEY_LINE, timeout=WAIT)
        disk.fill(s.program_pid(), limit=512 * 1024)
        s.send_keys("Home", "Tab", "F10")
        s.wait_for(MENU_PROMPT, timeout=WAIT)
        s.send_keys("F1")
        said = self.said_at_the_stop(s)
        self.assertIn("error 101 in REGISTER.I4, record", said)
        self.assertIn(os.strerror(errno.ENOSPC if disk.mounted else errno.EFBIG), said)
        self.assertNotIn(os.strerror(errno.EIO), said)
        with open(log, "rb") as f:
            written = f.read()
        if disk.mounted:
            # No room for the new log: the last one stays, and the box says so.
            self.assertEqual(written, b"the last log\r\n")
            self.assertIn("Could not create error file VACCESS.ERR", said)
        else:
            self.assertIn(b"\r\nError 101: ", written)
        self.assertFalse(os.path.exists(log + ".new"))

        result = disk.run([REGCHECK, "--repair", disk.path])
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn(os.strerror(errno.ENOSPC if disk.mounted else errno.EFBIG), result.stderr)
        self.assertNotIn(os.strerror(errno.EIO), result.stderr)
        self.assertIn(SPACE_ADVICE, result.stderr)
        disk.free()
        result = disk.run([REGCHECK, "--repair", disk.path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    run_tests(globals())
