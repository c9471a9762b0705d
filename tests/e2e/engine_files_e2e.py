"""The engine's files end to end: a first run in an empty directory leaves
the three database files with exactly their empty-file bytes; a data file of
another record length ends the program in the engine's error box, with the
error log written, and after a key the error printed on standard error and
exit code 1. Writes past the file-size limit (RLIMIT_FSIZE, ulimit -f) end
in the same paths instead of the signal SIGXFSZ: regform's box for the
short write (error 101), and regcheck's repair stopped with exit code 2;
the error printed on standard error carries the system's text (EFBIG).

Usage: engine_files_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    at, DATABASE_FILES, empty_file, ENTRY_PAGE_LENGTH, KEY_LINE, RECORD_LENGTH, run_tests,
    start_session, TITLE_PAGE_LENGTH)

REGFORM = None
REGCHECK = None

DETAIL = ": Run VABuild without the /E- option for debugging info."
LOGGED = "See VACCESS.ERR for more information"

# Room for the three empty database files (the largest, REGISTER.I4, is
# 2381 bytes) but not for the first record of REGISTER.DAT (bytes 1396 to
# 2791), nor for the first page of REGISTER.I4 (bytes 2381 to 4761).
LIMIT = 2560


def limit_file_size():
    """In the child, before the program starts: the limit, and SIGXFSZ back
    to its default action (Python ignores it, and children inherit that)."""
    import resource
    import signal
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)


# The same for a program started in tmux: a Python that sets both, then
# becomes the program.
LIMITED_START = (
    "import os, resource, signal, sys; "
    "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d)); "
    "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
    "os.execv(sys.argv[1], sys.argv[1:])" % (LIMIT, LIMIT))


class EngineFilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-engine-files-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, command=None):
        return start_session(self, command or [REGFORM], self.dir)

    def test_first_run_creates_the_three_files(self):
        s = self.start()
        s.wait_for(KEY_LINE)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        data = self.read("REGISTER.DAT")
        self.assertEqual(len(data), RECORD_LENGTH)
        self.assertEqual(data[:14], bytes.fromhex("ffffffff 00000000 00000000 7405"))
        self.assertEqual(data, empty_file(RECORD_LENGTH))
        self.assertEqual(self.read("REGISTER.I3"), empty_file(ENTRY_PAGE_LENGTH))
        self.assertEqual(self.read("REGISTER.I4"), empty_file(TITLE_PAGE_LENGTH))

    def test_data_file_of_another_record_length_stops_with_1003(self):
        # A sound header for record length 1000 in a file longer than one
        # 1396-byte slot, so that the header can be read whole.
        planted = empty_file(1000) + bytes(500)
        with open(self.path("REGISTER.DAT"), "wb") as f:
            f.write(planted)

        s = self.start()
        s.wait_for("1003" + DETAIL)

        top = "\u2554" + "\u2550" * 23 + " Vorla Access Error " + "\u2550" * 26 + "\u2557"
        self.assertEqual(at(s.line(18), 5, 71), top)
        for row in range(19, 23):
            self.assertEqual(at(s.line(row), 5, 1), "\u2551", "row %d" % row)
            self.assertEqual(at(s.line(row), 75, 1), "\u2551", "row %d" % row)
        self.assertEqual(at(s.line(20), 6, 2 + 4 + len(DETAIL)), "  1003" + DETAIL)
        self.assertEqual(at(s.line(22), 6, 15 + len(LOGGED)), " " * 15 + LOGGED)
        self.assertEqual(at(s.line(23), 5, 71), "\u255a" + "\u2550" * 69 + "\u255d")

        # The log is written before the box waits for its key.
        number = r"(?:0|[1-9][0-9]*)"
        log = self.read("VACCESS.ERR").decode("ascii")
        self.assertRegex(
            log,
            r"\AVorla Access Fatal Error generated at  "
            + ":".join([number] * 3) + " " + "/".join([number] * 3) + "\r\n"
            + re.escape("\r\nError 1003" + DETAIL + "\r\n\r\nFile: REGISTER.DAT\r\nRecord: 0\r\n")
            + r"\Z")
        self.assertIsNone(s.exit_code())

        s.type_text("x")
        self.assertEqual(s.wait_for_exit(), 1)
        self.expect_error_on_the_normal_screen(
            s, "1003", "regform: error 1003 in REGISTER.DAT, record 0")
        # Nothing was written to the data file, and the indexes were never
        # reached. The lock file keeps the mark of a run that did not end
        # cleanly.
        self.assertEqual(self.read("REGISTER.DAT"), planted)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["REGISTER.DAT", "REGISTER.LCK", "VACCESS.ERR"])
        # The program ended in the middle of its start's change: its line in
        # the lock file says so (state C), for the next start to check.
        lines = self.read("REGISTER.LCK").decode("ascii").split("\n")
        self.assertRegex(lines[1], r"\AC +[1-9][0-9]* [0-9a-f]{32} regform +\Z")

    def expect_error_on_the_normal_screen(self, s, code, error):
        """Full-screen mode is left; the box's lines are printed again on the
        normal screen, then the error with its file and record."""
        notes = ["Vorla Access Error", code + DETAIL, LOGGED, error]
        s.wait_until(lambda: [line.rstrip() for line in s.screen()[:4]] == notes,
                     what="the error on the normal screen")
        self.assertNotIn("\u2554", s.screen_text())

    def test_regform_reports_the_short_write_and_restores_the_terminal(self):
        s = self.start([sys.executable, "-c", LIMITED_START, REGFORM])
        s.wait_for(KEY_LINE)
        s.type_text("01Over the limit")
        s.send_keys("F6")

        s.wait_for("101" + DETAIL)
        self.assertEqual(s.line(18)[28:48], " Vorla Access Error ")
        self.assertEqual(s.line(22)[20:20 + len(LOGGED)], LOGGED)
        self.assertIsNone(s.exit_code())
        with open(self.path("VACCESS.ERR"), "rb") as f:
            self.assertIn(b"\r\nFile: REGISTER.DAT\r\nRecord: 1\r\n", f.read())
        # What the limit let through of the record, and no more.
        self.assertEqual(os.path.getsize(self.path("REGISTER.DAT")), LIMIT)

        s.type_text("x")
        self.assertEqual(s.wait_for_exit(), 1)
        # The system's own text says why the write fell short; the box does not.
        self.expect_error_on_the_normal_screen(
            s, "101", "regform: error 101 in REGISTER.DAT, record 1: " + os.strerror(errno.EFBIG))

    def test_regcheck_repair_stops_with_its_message(self):
        # One record and no indexes: the repair creates both and writes the
        # first page of REGISTER.I4 past the limit.
        record = bytearray(b" " * RECORD_LENGTH)
        record[27:30] = b"\x0201"
        record[30:36] = b"\x05Title"
        with open(self.path("REGISTER.DAT"), "wb") as f:
            f.write(empty_file(RECORD_LENGTH) + bytes(record))

        result = subprocess.run([REGCHECK, "--repair", self.dir], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=60,
                                preexec_fn=limit_file_size)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertEqual(result.stderr.splitlines(), [
            "regcheck: the repair was stopped by a file error:",
            "  error 101 in REGISTER.I4, record 1: " + os.strerror(errno.EFBIG),
            "regcheck: the disk is full (or a file-size limit was reached): free space, then run "
            "regcheck --repair again"])


if __name__ == "__main__":
    run_tests(globals())
