"""Many programs on one database, end to end.

Three regform in tmux share one database: each adds, updates and deletes in
turn, finds the others' records with Get and steps over them with Next and
Prev; at the end every confirmed record is there and regcheck finds no
fault. Update and Delete of a record that another program changed or
deleted since it was shown are refused and change nothing. regexport,
regcheck and regimport run while regform is open. A long load in one
regform makes another wait (line 25 says for whom, Esc gives the wait up)
and then see the loaded records. A writer killed in the middle of a change
is known by it: the survivor's next command repairs the database and says
so, and no confirmed record is lost; one killed while it waited for a key
leaves nothing to check. One database reached through links from another
directory is the same database. A database on read-only files, in a
read-only directory, is browsed by a user who cannot write it, and nothing
is made there.

An unclean end is noticed at a start: the start says so and checks the
database; with faults it offers to repair them, to go on or to quit, and
going on does not forget them until a repair ends.

Usage: sharing_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    changing_in_lock_file, DATABASE_FILES, empty_title_index, FormView, KEY_LINE, MENU_PROMPT,
    program, record_image, REPAIR_QUESTION, run_tests, start_session)
from users import me, unprivileged  # noqa: E402

REGFORM = None
REGCHECK = None

WAIT = 60.0
STALE = "Record Changed by Another User - Get It Again"
LOADED = 40000  # records of the long load: long enough to be waited for


def boot_id():
    with open("/proc/sys/kernel/random/boot_id") as f:
        return f.read().strip().replace("-", "")


def lock_line(text):
    return text.ljust(95).encode() + b"\n"


def cut_short_by(directory, pid):
    """The lock file as a writer `pid` of this boot leaves it when it is
    killed in the middle of a change: its line in the state C."""
    with open(os.path.join(directory, "REGISTER.LCK"), "wb") as f:
        f.write(lock_line("regform lock changes 0000000000000a11") +
                lock_line("C %10d %s regform" % (pid, boot_id())))


def a_dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def transfer_file(path, count):
    """REGISTER.Lod of `count` records: ENTRY from 00 to 99, TITLE LOADED n."""
    with open(path, "wb") as f:
        for n in range(count):
            f.write(record_image("%02d" % (n % 100), "LOADED %05d" % n))


class Form:
    """A regform in tmux, and its form."""

    def __init__(self, test, directory, user=None):
        command = (user or me()).command([REGFORM])
        self.s = start_session(test, command, directory)
        self.s.wait_for(KEY_LINE, timeout=WAIT)
        self.view = FormView(self.s)

    def end(self):
        self.s.send_keys("Escape")
        return self.s.wait_for_exit(timeout=WAIT)

    def update_title(self, title, expect="Record Has Been Updated"):
        """The title typed over the form as it stands, then F7 on ENTRY."""
        self.view.run_command(*FormView.typed_title(title), "Home", "F7", expect=expect,
                              timeout=WAIT)

    def delete(self, expect="Record Has Been Deleted"):
        self.view.run_command("Home", "F8", expect=expect, timeout=WAIT)

    def step(self, key, expect):
        """F2 or F3 with the cursor on ENTRY."""
        self.view.run_command("Home", key, expect=expect, timeout=WAIT)


class SharingEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-sharing-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def form(self, directory=None, user=None):
        return Form(self, directory or self.dir, user)

    def run_tool(self, name, *args, stdin=b"", directory=None):
        return subprocess.run([program(name)] + list(args) + [directory or self.dir], input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)

    def exported(self, directory=None):
        """(ENTRY, TITLE) of every record, in ENTRY order, as regexport writes
        them."""
        result = self.run_tool("regexport", directory=directory)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = csv.DictReader(io.StringIO(result.stdout.decode(), newline=""))
        return [(row["entry"], row["title"]) for row in rows]

    def assert_sound(self, directory=None):
        result = self.run_tool("regcheck", directory=directory)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_three_programs_add_update_delete_and_step_over_each_others_records(self):
        a, b, c = self.form(), self.form(), self.form()
        a.view.add("01", "ALPHA")
        b.view.add("03", "CHARLIE")
        c.view.add("02", "BRAVO")
        # Each finds the others' records.
        for form, entry, title in ((a, "03", "CHARLIE"), (b, "02", "BRAVO"), (c, "01", "ALPHA")):
            form.view.get_by_entry(entry)
            self.assertEqual(form.view.title(), title)
        # A changes B's record; B sees the change; C deletes A's record.
        a.view.get_by_entry("03")
        a.update_title("CHARLIE CHANGED")
        b.view.get_by_entry("03")
        self.assertEqual(b.view.title(), "CHARLIE CHANGED")
        c.view.get_by_entry("01")
        c.delete()
        # B stood on 03 (ENTRY); meanwhile A adds 04 and C adds 05: Next and
        # Prev go on from the record shown, over the others' changes.
        a.view.add("04", "DELTA")
        c.view.add("05", "ECHO")
        b.step("F2", "Next Record Found")
        self.assertEqual((b.view.entry(), b.view.title()), ("04", "DELTA"))
        b.step("F2", "Next Record Found")
        self.assertEqual(b.view.entry(), "05")
        b.step("F3", "Prev Record Found")
        self.assertEqual(b.view.entry(), "04")
        b.step("F3", "Prev Record Found")
        self.assertEqual(b.view.entry(), "03")
        b.step("F3", "Prev Record Found")
        self.assertEqual((b.view.entry(), b.view.title()), ("02", "BRAVO"))
        b.step("F3", "The Begining of the Database Has Been reached")
        for form in (a, b, c):
            self.assertEqual(form.end(), 0)
        self.assertEqual(self.exported(), [("02", "BRAVO"), ("03", "CHARLIE CHANGED"),
                                           ("04", "DELTA"), ("05", "ECHO")])
        self.assert_sound()
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        print("sharing: three programs added 5, updated 1, deleted 1 record in turn; each found "
              "and stepped over the others'; 4 records, no fault")

    def test_a_stale_record_is_never_written(self):
        a, b = self.form(), self.form()
        a.view.add("01", "ALPHA")
        a.view.add("02", "BRAVO")
        b.view.get_by_entry("01")
        a.view.get_by_entry("01")
        a.update_title("ALPHA BY A")
        # B still shows what it read before A's update.
        b.update_title("ALPHA BY B", expect=STALE)
        b.delete(expect=STALE)
        self.assertEqual(self.exported(), [("01", "ALPHA BY A"), ("02", "BRAVO")])
        # Got again, it is B's to change.
        b.view.get_by_entry("01")
        self.assertEqual(b.view.title(), "ALPHA BY A")
        b.update_title("ALPHA BY B")
        # A record deleted by another since it was shown: refused too, even
        # where another record has its key.
        a.view.add("02", "BRAVO TWO")
        b.view.get_by_entry("02")
        a.view.get_by_entry("02")
        a.delete()
        b.update_title("BRAVO BY B", expect=STALE)
        b.delete(expect=STALE)
        # An Add is never refused for it: equal keys are allowed.
        b.view.run_command("Home", "F6", expect="Record Has Been Added", timeout=WAIT)
        for form in (a, b):
            self.assertEqual(form.end(), 0)
        # B's form added as it stood, in the slot of the record A deleted.
        self.assertEqual(self.exported(), [("01", "ALPHA BY B"), ("02", "BRAVO BY B"),
                                           ("02", "BRAVO TWO")])
        self.assert_sound()

    def test_the_tools_work_while_regform_is_open(self):
        a = self.form()
        a.view.add("01", "ALPHA")
        self.assertEqual(self.exported(), [("01", "ALPHA")])
        self.assert_sound()
        imported = self.run_tool("regimport", stdin=b"entry,title\r\n02,BRAVO\r\n")
        self.assertEqual(imported.returncode, 0, imported.stderr)
        a.view.get_by_entry("02")
        self.assertEqual(a.view.title(), "BRAVO")
        repaired = self.run_tool("regcheck", "--repair")
        self.assertEqual(repaired.returncode, 0, repaired.stdout + repaired.stderr)
        a.view.add("03", "CHARLIE")
        self.assertEqual(a.end(), 0)
        self.assertEqual(self.exported(), [("01", "ALPHA"), ("02", "BRAVO"), ("03", "CHARLIE")])

    def load_in(self, form):
        """F10 F2 in `form`, waited for until the load is under way (the
        lock file shows the program in the middle of a change)."""
        form.view.send_keys("Home", "F10")
        form.s.wait_for(MENU_PROMPT, timeout=WAIT)
        form.view.send_keys("F2")
        pid = form.s.program_pid()
        form.s.wait_until(lambda: changing_in_lock_file(self.dir, pid), timeout=WAIT,
                          what="the load's start")

    def kill_in_writes(self, pid, data_file, size_before):
        """Kills `pid` once its change is under way and has written to
        `data_file` (grown past `size_before`), whatever the speed of the
        build: the program is stopped while it is looked at."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            os.kill(pid, signal.SIGSTOP)
            if not changing_in_lock_file(self.dir, pid):
                os.kill(pid, signal.SIGCONT)
                self.fail("the load ended before it could be killed in its writes")
            if os.path.getsize(data_file) > size_before:
                os.kill(pid, signal.SIGKILL)
                return
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.001)
        self.fail("the load wrote nothing within %.0f s" % WAIT)

    def test_a_long_load_is_waited_for_and_then_seen(self):
        transfer_file(os.path.join(self.dir, "REGISTER.Lod"), LOADED)
        a, b, c = self.form(), self.form(), self.form()
        pid = a.s.program_pid()
        self.load_in(a)
        # The load is made as long as needed: stopped, it holds the database.
        os.kill(pid, signal.SIGSTOP)
        waiting = "Waiting for process %d (regform) - ESC Gives Up" % pid
        try:
            # C gives its wait up with Esc: nothing changed, its form stays.
            c.view.send_keys(*FormView.typed_entry("07"), "Home", "F6")
            c.s.wait_until(lambda: waiting in c.s.line(25), timeout=WAIT,
                           what="the wait's note")
            c.view.send_keys("Escape")
            c.s.wait_until(lambda: c.view.message() == "Command Given Up - Database In Use",
                           timeout=WAIT, what="the wait given up")
            # B waits the load out, then finds a loaded record.
            b.view.send_keys(*FormView.typed_title("LOADED 12345"), "Home", "Tab", "Enter")
            b.s.wait_until(lambda: waiting in b.s.line(25), timeout=WAIT,
                           what="the wait's note")
        finally:
            os.kill(pid, signal.SIGCONT)
        b.s.wait_until(lambda: b.view.message() == "Record Found", timeout=300,
                       what="the record loaded")
        self.assertEqual(b.view.entry(), "45")
        a.s.wait_until(lambda: a.view.message().startswith("Cursor not on Index Field"),
                       timeout=300, what="the load's end")
        for form in (a, b, c):
            self.assertEqual(form.end(), 0)
        self.assertEqual(len(self.exported()), LOADED)
        self.assert_sound()
        print("sharing: a load held the database; one program gave its wait up with Esc, "
              "another waited and then found a loaded record")

    def test_a_writer_killed_in_a_change_is_repaired_by_the_survivor(self):
        transfer_file(os.path.join(self.dir, "REGISTER.Lod"), LOADED)
        a, b = self.form(), self.form()
        a.view.add("01", "CONFIRMED BY A")
        b.view.add("02", "CONFIRMED BY B")
        data_file = os.path.join(self.dir, "REGISTER.DAT")
        size_before = os.path.getsize(data_file)
        self.load_in(a)
        self.kill_in_writes(a.s.program_pid(), data_file, size_before)
        a.s.wait_for_exit(timeout=WAIT)
        b.view.get_by_entry("01", expect="Database Repaired - Record Found")
        self.assertEqual(b.view.title(), "CONFIRMED BY A")
        b.view.get_by_entry("02")
        self.assertEqual(b.view.title(), "CONFIRMED BY B")
        b.view.add("03", "AFTER THE KILL")
        self.assertEqual(b.end(), 0, b.s.joined_text())
        self.assert_sound()
        entries = [entry for entry, _ in self.exported()]
        for entry in ("01", "02", "03"):
            self.assertIn(entry, entries)
        print("sharing: a writer killed in a load; the survivor repaired the database (%d "
              "records after it) and lost no confirmed record" % len(entries))

    def test_a_writer_killed_while_it_waited_leaves_nothing_to_check(self):
        a, b = self.form(), self.form()
        a.view.add("01", "ALPHA")
        os.kill(a.s.program_pid(), signal.SIGKILL)
        a.s.wait_for_exit(timeout=WAIT)
        b.view.get_by_entry("01")  # no repair: "Record Found" alone
        self.assertEqual(b.end(), 0)
        s = start_session(self, [REGFORM], self.dir)
        s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(s.joined_text().strip(), "", "the start checked nothing")

    def test_one_database_reached_through_links_is_shared(self):
        a = self.form()
        a.view.add("01", "FIRST")
        for kind in ("symbolic", "hard"):
            other = tempfile.mkdtemp(prefix="regform-sharing-%s-" % kind)
            self.addCleanup(shutil.rmtree, other, True)
            for name in DATABASE_FILES:
                place = os.path.join(self.dir, name)
                (os.symlink if kind == "symbolic" else os.link)(place, os.path.join(other, name))
            b = self.form(other)
            b.view.get_by_entry("01")
            b.view.add("0" + ("2" if kind == "symbolic" else "3"), kind.upper())
            a.view.get_by_entry(b.view.entry())
            self.assertEqual(a.view.title(), kind.upper())
            self.assertEqual(b.end(), 0)
        self.assertEqual(a.end(), 0)
        self.assertEqual(self.exported(), [("01", "FIRST"), ("02", "SYMBOLIC"), ("03", "HARD")])
        self.assert_sound()

    def test_a_read_only_database_is_browsed_and_nothing_is_made(self):
        reader = unprivileged(REGCHECK)
        if reader is None:
            self.skipTest("a read-only database needs a user who cannot write it: root, "
                          "setpriv, the user nobody and programs nobody may run on the "
                          "temporary directory")
        a = self.form()
        a.view.add("01", "ALPHA")
        a.view.add("02", "BRAVO")
        self.assertEqual(a.end(), 0)
        for name in DATABASE_FILES:
            os.chmod(os.path.join(self.dir, name), 0o444)
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        before = sorted(os.listdir(self.dir))
        form = self.form(user=reader)
        form.view.get_by_entry("02")
        self.assertEqual(form.view.title(), "BRAVO")
        form.step("F3", "Prev Record Found")
        self.assertEqual(form.view.entry(), "01")
        form.view.run_command("Home", "F6", expect="Database Is Read-Only", timeout=WAIT)
        form.update_title("CHANGED", expect="Database Is Read-Only")
        form.delete(expect="Database Is Read-Only")
        form.view.send_keys("Home", "F10")
        form.s.wait_for(MENU_PROMPT, timeout=WAIT)
        form.view.run_command("F1", expect="Database Is Read-Only", timeout=WAIT)
        self.assertEqual(form.end(), 0)
        for name, args in (("regexport", []), ("regcheck", [])):
            result = reader.run([program(name)] + args + [self.dir])
            self.assertEqual(result.returncode, 0, (name, result.stdout, result.stderr))
        result = reader.run([program("regexport"), self.dir])
        self.assertIn(b"BRAVO", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), before, "nothing made, no mark left")
        print("sharing: a read-only database (files 0444, directory 0555) browsed by %s; "
              "every change refused, nothing made" % reader.name)

    # -- the check at a start after an unclean end ------------------------------

    def asked(self):
        """A start after a change cut short, at the question of its check."""
        s = start_session(self, [REGFORM], self.dir)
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

    def damage_cut_short(self):
        """Two records, then a change cut short that left TITLE's index empty,
        as the lock file tells."""
        a = self.form()
        a.view.add("01", "FIRST")
        a.view.add("02", "SECOND")
        self.assertEqual(a.end(), 0)
        empty_title_index(self.dir)
        pid = a_dead_pid()
        cut_short_by(self.dir, pid)
        return pid

    def test_a_change_cut_short_is_checked_at_the_next_start(self):
        a = self.form()
        a.view.add("01", "FIRST")
        self.assertEqual(a.end(), 0)
        pid = a_dead_pid()
        cut_short_by(self.dir, pid)
        s = start_session(self, [REGFORM], self.dir)
        s.wait_for(KEY_LINE, timeout=WAIT)
        FormView(s).get_by_entry("01")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(s.joined_text().strip().splitlines(), [
            "regform: the last run on this database, process %d (regform), did not end "
            "cleanly." % pid,
            "regform: checking the database...",
            "regform: no faults found."])
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

    def test_faults_after_a_change_cut_short_are_repaired_when_asked(self):
        pid = self.damage_cut_short()
        s = self.asked()
        screen = s.joined_text()
        self.assertIn("process %d (regform), did not end cleanly." % pid, screen)
        self.assertIn("regform: 2 faults found:", screen)
        form = self.answer(s, "r")
        form.get_by_title("SECOND")
        self.assertEqual(form.entry(), "02")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertIn("regform: repaired; no faults remain.", s.joined_text())
        self.assert_sound()

    def test_going_on_past_faults_does_not_forget_them(self):
        pid = self.damage_cut_short()
        s = self.asked()
        self.answer(s, "q")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        s = self.asked()
        form = self.answer(s, "g")
        form.get_by_title("SECOND", expect="Record Not Found")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        # Every later start checks again, and an import is refused, until a
        # repair ends.
        s = self.asked()
        self.assertIn("process %d (regform), did not end cleanly." % pid, s.joined_text())
        self.answer(s, "g")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        imported = self.run_tool("regimport", stdin=b"entry,title\r\n09,NINTH\r\n")
        self.assertEqual(imported.returncode, 1, imported.stderr)
        s = self.asked()
        self.answer(s, "r")
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
        s = start_session(self, [REGFORM], self.dir)
        s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(s.joined_text().strip(), "")

    def test_a_program_that_changed_nothing_leaves_no_mark(self):
        # A stray index and no data file: nothing can be repaired, and the
        # repair leaves nothing of its own.
        with open(os.path.join(self.dir, "REGISTER.I3"), "wb") as f:
            f.write(b"x")
        result = self.run_tool("regcheck", "--repair")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"cannot be repaired: REGISTER.DAT is missing", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["REGISTER.I3"])
        # Without a database what a program cut short left is no reason to
        # refuse: every tool says there is no database, and an import makes
        # a new one.
        os.remove(os.path.join(self.dir, "REGISTER.I3"))
        cut_short_by(self.dir, a_dead_pid())
        for args in ([], ["--repair"]):
            result = self.run_tool("regcheck", *args)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(b"no register database", result.stdout)
        imported = self.run_tool("regimport", stdin=b"entry,title\r\n01,FIRST\r\n")
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)


if __name__ == "__main__":
    run_tests(globals())
