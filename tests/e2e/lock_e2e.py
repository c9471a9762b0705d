"""The database lock end to end: a second regform in the same directory is
refused with exit code 3 and a message naming the directory and the first
one's process, and changes no file; the first goes on and its record is
kept. regcheck, with and without --repair, is refused the same way, and so
are regexport and regimport. A killed regform leaves no lock that blocks
the next start.

One database has one lock however it is reached: from a directory that
holds symbolic or hard links to its files, every program is refused while
one works on it through another directory, and leaves nothing behind.

An unclean end is noticed: after a kill the next start says so before the
form appears and checks the database; with faults it offers to repair
them, to go on or to quit. Going on does not forget the faults: every later
start checks again until a repair ends. A database without the mark of an
unclean end (files copied in, or a clean end) starts at once, damaged or
not. A program that changed nothing leaves no mark, and a mark beside no
database at all is no reason to refuse one.

Usage: lock_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    DATABASE_FILES, empty_title_index, FormView, KEY_LINE, REPAIR_QUESTION, run_tests,
    start_session)

REGFORM = None
REGCHECK = None
BUILD = None

WAIT = 30.0


def snapshot(directory):
    """Every file of the directory with its bytes and modification time."""
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            files[name] = (f.read(), os.stat(path).st_mtime_ns)
    return files


class LockEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-lock-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def session(self, command):
        return start_session(self, command, self.dir)

    def start(self):
        s = self.session([REGFORM])
        s.wait_for(KEY_LINE, timeout=WAIT)
        return s, FormView(s)

    def regcheck(self, *args):
        return subprocess.run([REGCHECK] + list(args) + [self.dir], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=120)

    def test_one_database_reached_through_links_has_one_lock(self):
        # A first start: the database is made by the regform that holds it.
        first, form = self.start()
        form.add("01", "FIRST")
        symbolic = tempfile.mkdtemp(prefix="regform-lock-symbolic-")
        hard = tempfile.mkdtemp(prefix="regform-lock-hard-")
        for directory in (symbolic, hard):
            self.addCleanup(shutil.rmtree, directory, True)
        for name in DATABASE_FILES:
            os.symlink(os.path.join(self.dir, name), os.path.join(symbolic, name))
            os.link(os.path.join(self.dir, name), os.path.join(hard, name))
        for other in (symbolic, hard):
            before = snapshot(self.dir)
            second = self.session_in(other)
            self.assertEqual(second.wait_for_exit(timeout=WAIT), 3)
            self.assertIn("the database in %s is in use by a program working on it through "
                          "another directory; nothing was changed." % os.path.realpath(other),
                          second.joined_text())
            for name, args in (("regimport", []), ("regexport", []), ("regcheck", ["--repair"]),
                               ("regcheck", [])):
                result = subprocess.run(
                    [os.path.join(BUILD, "programs", name)] + args + [other],
                    input=b"entry,title\r\n09,NINTH\r\n", stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 3, (name, result.stdout, result.stderr))
                self.assertIn(b"through another directory", result.stderr)
            self.assertEqual(snapshot(self.dir), before)
            self.assertEqual(sorted(os.listdir(other)), DATABASE_FILES)
        form.add("02", "SECOND")
        first.send_keys("Escape")
        self.assertEqual(first.wait_for_exit(timeout=WAIT), 0)
        for other in (symbolic, hard):
            s = self.session_in(other)
            s.wait_for(KEY_LINE, timeout=WAIT)
            form = FormView(s)
            for entry, title in (("01", "FIRST"), ("02", "SECOND")):
                form.get_by_entry(entry)
                self.assertEqual(form.title(), title)
            s.send_keys("Escape")
            self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)

    def session_in(self, directory):
        return start_session(self, [REGFORM], directory)

    def test_second_regform_is_refused_and_changes_nothing(self):
        first, form = self.start()
        form.add("01", "FIRST")
        before = snapshot(self.dir)

        second = self.session([REGFORM])
        self.assertEqual(second.wait_for_exit(timeout=WAIT), 3)
        message = second.joined_text()
        self.assertIn("the database in %s is in use by process %d (regform)"
                      % (os.path.realpath(self.dir), first.program_pid()), message)
        self.assertEqual(snapshot(self.dir), before)

        # The first goes on; its records are all there after it ends.
        form.add("02", "SECOND")
        first.send_keys("Escape")
        self.assertEqual(first.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        again, form = self.start()
        form.get_by_entry("01")
        self.assertEqual(form.title(), "FIRST")
        form.get_by_entry("02")
        self.assertEqual(form.title(), "SECOND")

    def test_regcheck_is_refused_until_regform_has_ended(self):
        first, form = self.start()
        form.add("01", "FIRST")
        before = snapshot(self.dir)
        for args in ([], ["--repair"]):
            result = self.regcheck(*args)
            self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
            self.assertIn("is in use by process %d (regform)" % first.program_pid(),
                          result.stderr)
            self.assertEqual(snapshot(self.dir), before)
        first.send_keys("Escape")
        self.assertEqual(first.wait_for_exit(timeout=WAIT), 0)
        for args in ([], ["--repair"]):
            result = self.regcheck(*args)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

    def tool(self, name, stdin=b""):
        return subprocess.run([os.path.join(BUILD, "programs", name), self.dir], input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def test_the_csv_tools_are_refused_and_an_import_wants_a_clean_database(self):
        first, form = self.start()
        form.add("01", "FIRST")
        pid = first.program_pid()
        before = snapshot(self.dir)
        exported = self.tool("regexport")
        self.assertEqual(exported.returncode, 3, exported.stderr)
        self.assertIn(b"is in use by process %d (regform)" % pid, exported.stderr)
        self.assertEqual(snapshot(self.dir), before)
        first.send_keys("Escape")
        self.assertEqual(first.wait_for_exit(timeout=WAIT), 0)
        exported = self.tool("regexport")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertIn(b"FIRST", exported.stdout)

        # Another regform holds the database: the import is refused whole.
        second, form = self.start()
        before = snapshot(self.dir)
        imported = self.tool("regimport", exported.stdout)
        self.assertEqual(imported.returncode, 3, imported.stderr)
        self.assertEqual(snapshot(self.dir), before)
        # Killed: the import wants the database checked first.
        os.kill(second.program_pid(), signal.SIGKILL)
        second.wait_for_exit(timeout=WAIT)
        before = snapshot(self.dir)
        imported = self.tool("regimport", exported.stdout)
        self.assertEqual(imported.returncode, 1, imported.stderr)
        self.assertIn(b"did not end cleanly; start regform or run regcheck --repair first",
                      imported.stderr)
        self.assertEqual(snapshot(self.dir), before)
        self.assertEqual(self.regcheck("--repair").returncode, 0)
        imported = self.tool("regimport", exported.stdout)
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

    def test_a_killed_regform_is_noticed_and_does_not_block_the_next_start(self):
        first, form = self.start()
        form.add("01", "FIRST")
        pid = first.program_pid()
        os.kill(pid, signal.SIGKILL)
        first.wait_for_exit(timeout=WAIT)
        # The lock file stays, with the killed run's mark in it.
        with open(os.path.join(self.dir, "REGISTER.LCK")) as f:
            self.assertEqual(f.read(), "%d regform\n" % pid)
        second, form = self.start()
        form.get_by_entry("01")
        second.send_keys("Escape")
        self.assertEqual(second.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(second.joined_text().strip().splitlines(), [
            "regform: the last run on this database, process %d (regform), did not end "
            "cleanly." % pid,
            "regform: checking the database...",
            "regform: no faults found."])
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

    def damage_after_a_kill(self):
        """Two records, then a kill and an empty TITLE index, as a start that
        found the index missing would have made it."""
        first, form = self.start()
        form.add("01", "FIRST")
        form.add("02", "SECOND")
        pid = first.program_pid()
        os.kill(pid, signal.SIGKILL)
        first.wait_for_exit(timeout=WAIT)
        empty_title_index(self.dir)
        return pid

    def asked(self):
        """A start after damage_after_a_kill, at the question of its check."""
        s = self.session([REGFORM])
        s.wait_for(REPAIR_QUESTION, timeout=WAIT)
        return s

    @staticmethod
    def answer(s, letter):
        """Answers the question: r repairs, g goes on, q quits. After r or g
        the form comes up."""
        s.type_text(letter)
        s.send_keys("Enter")
        if letter == "q":
            return None
        s.wait_for(KEY_LINE, timeout=WAIT)
        return FormView(s)

    def test_faults_after_an_unclean_end_are_repaired_when_asked(self):
        pid = self.damage_after_a_kill()
        s = self.asked()
        screen = s.joined_text()
        self.assertIn("process %d (regform), did not end cleanly." % pid, screen)
        self.assertIn("regform: 2 faults found:", screen)
        self.assertIn('REGISTER.DAT: record 1 (TITLE "FIRST', screen)
        form = self.answer(s, "r")
        form.get_by_title("SECOND")
        self.assertEqual(form.entry(), "02")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertIn("regform: repaired; no faults remain.", s.joined_text())
        result = self.regcheck()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_going_on_or_quitting_after_an_unclean_end_changes_nothing(self):
        pid = self.damage_after_a_kill()
        before = snapshot(self.dir)
        s = self.asked()
        self.answer(s, "q")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(snapshot(self.dir), before)

        s = self.asked()
        form = self.answer(s, "g")
        form.get_by_title("SECOND", expect="Record Not Found")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        # Going on changed no byte of the database, and the faults are not
        # forgotten: the mark of the killed run is back in the lock file, so
        # every later start checks again.
        self.assertEqual({name: data for name, (data, _) in snapshot(self.dir).items()},
                         {name: data for name, (data, _) in before.items()})
        with open(os.path.join(self.dir, "REGISTER.LCK")) as f:
            self.assertEqual(f.read(), "%d regform\n" % pid)
        s = self.asked()
        self.assertIn("process %d (regform), did not end cleanly." % pid, s.joined_text())
        form = self.answer(s, "g")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        imported = self.tool("regimport", b"entry,title\r\n09,NINTH\r\n")
        self.assertEqual(imported.returncode, 1, imported.stderr)
        # Until a repair ends: then the mark goes, and the next start goes
        # straight to the form.
        s = self.asked()
        self.answer(s, "r")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        s = self.session([REGFORM])
        s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(s.joined_text().strip(), "")

    def test_a_program_that_changed_nothing_leaves_no_mark(self):
        # A stray index and no data file: nothing can be repaired, and the
        # repair leaves no mark of its own; an earlier mark stays as it was.
        with open(os.path.join(self.dir, "REGISTER.I3"), "wb") as f:
            f.write(b"x")
        result = self.regcheck("--repair")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("cannot be repaired: REGISTER.DAT is missing", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["REGISTER.I3"])
        with open(os.path.join(self.dir, "REGISTER.LCK"), "w") as f:
            f.write("4711 regform\n")
        self.assertEqual(self.regcheck("--repair").returncode, 1)
        with open(os.path.join(self.dir, "REGISTER.LCK")) as f:
            self.assertEqual(f.read(), "4711 regform\n")
        # Without a database the mark is no reason to refuse: every tool
        # says there is no database, and an import makes a new one, whose
        # clean end removes the lock file.
        os.remove(os.path.join(self.dir, "REGISTER.I3"))
        for args in ([], ["--repair"]):
            result = self.regcheck(*args)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("regcheck: no register database in '%s'" % self.dir, result.stdout)
        exported = self.tool("regexport")
        self.assertEqual(exported.returncode, 1)
        self.assertIn(b"regexport: no register database in '%s'" % self.dir.encode(),
                      exported.stderr)
        imported = self.tool("regimport", b"entry,title\r\n01,FIRST\r\n")
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        # The same for regform: a new database, no check.
        for name in DATABASE_FILES:
            os.remove(os.path.join(self.dir, name))
        with open(os.path.join(self.dir, "REGISTER.LCK"), "w") as f:
            f.write("4711 regform\n")
        s = self.session([REGFORM])
        s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(s.joined_text().strip(), "")
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

if __name__ == "__main__":
    run_tests(globals())
