"""regcheck as a program on what it finds in a directory: a FIFO or a device
under a database file's name is reported at once instead of waiting for
ever in its open, and nothing is changed; the count of faults found reads
"1 fault", "2 faults"; a REGISTER.Lod.new left by a dump that was cut short
is noted, and the repair removes it.

Usage: regcheck_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import DATABASE_FILES, FormView, KEY_LINE, run_tests, start_session  # noqa: E402

REGFORM = None
REGCHECK = None

WAIT = 30.0


class RegcheckEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-regcheck-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        s = start_session(self, [REGFORM], self.dir)
        s.wait_for(KEY_LINE, timeout=WAIT)
        FormView(s).add("01", "FIRST", timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)

    def path(self, name):
        return os.path.join(self.dir, name)

    def regcheck(self, *args):
        return subprocess.run([REGCHECK] + list(args) + [self.dir], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=20)

    def test_what_is_no_regular_file_is_reported_at_once(self):
        os.remove(self.path("REGISTER.I3"))
        os.mkfifo(self.path("REGISTER.I3"))
        os.remove(self.path("REGISTER.I4"))
        os.symlink("/dev/zero", self.path("REGISTER.I4"))
        for args in ([], ["--repair"]):
            result = self.regcheck(*args)  # a hang would end in the timeout
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("REGISTER.I3: is not a regular file", result.stdout)
            self.assertIn("REGISTER.I4: is not a regular file", result.stdout)
        self.assertIn("cannot be repaired: REGISTER.I3 is not a regular file", result.stdout)
        self.assertTrue(os.path.exists(self.path("REGISTER.I3")))
        self.assertFalse(os.path.isfile(self.path("REGISTER.I3")))

    def test_the_count_of_faults_is_said_as_a_sentence_says_it(self):
        os.remove(self.path("REGISTER.I4"))
        result = self.regcheck()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("\nregcheck: 1 fault found; run regcheck --repair to repair it\n",
                      result.stdout)
        os.remove(self.path("REGISTER.I3"))
        result = self.regcheck()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("\nregcheck: 2 faults found; run regcheck --repair to repair them\n",
                      result.stdout)

    def test_a_dump_cut_short_is_noted_and_the_repair_clears_it(self):
        with open(self.path("REGISTER.Lod.new"), "wb") as f:
            f.write(b" " * 700)
        result = self.regcheck()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("REGISTER.Lod.new was left by a dump that was cut short", result.stdout)
        self.assertTrue(os.path.exists(self.path("REGISTER.Lod.new")))
        result = self.regcheck("--repair")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("REGISTER.Lod.new removed", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)


if __name__ == "__main__":
    run_tests(globals())
