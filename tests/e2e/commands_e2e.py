"""The record commands, printing and the utilities end to end: regform in
tmux in an empty directory adds three records, finds them by ENTRY and by
TITLE, steps past both ends with F2 and F3, updates and deletes, prints to
the file or through the command named by REGFORM_PRINTER, dumps, loads and
rebuilds, ends with Esc
and finds the records again after a new start. Every command's message is
read from line 25 of the captured screen.

The load stays in the data file the start opened, even with a REGISTER.dat
beside REGISTER.DAT, and says on line 25 when REGISTER.Lod ends in a part of
a record.

Usage: commands_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    DATABASE_FILES, empty_file, FormView, KEY_LINE, MENU, MENU_PROMPT, _parse_colours, program,
    RECORD_LENGTH, run_tests, running, start_session)

REGFORM = None
REGCHECK = None

ANSI_RED = 1
PRINTER_ERROR = "Printer Error - Depress Enter to Try Again or Depress ESC To Exit"
PRINTING = "Printing - Depress ESC To Give Up"
# A print command that takes the printout and then hangs, with a child in
# its process group whose process number it leaves in child.pid.
HANGING_PRINT_COMMAND = "|cat > /dev/null; sleep 1000 & echo $! > child.pid; wait"
# Generous waits: the machine may be busy building while the test runs.
WAIT = 30.0


class Form(FormView):
    """The running program, driven one edit cycle at a time."""

    def status_colours(self):
        """The text colours of line 25. A colour set on an earlier line runs
        on into it, so the captured screen is read from its top."""
        lines = self.s.tmux("capture-pane", "-p", "-e", "-t", "main").split("\n")[:25]
        shown = len(_parse_colours(lines[24]))
        return _parse_colours("".join(lines))[-shown:] if shown else []

    def command(self, *keys, expect):
        self.run_command(*keys, expect=expect, timeout=WAIT)

    def wait_for_printer_error(self):
        """The printer's message, written from column 2 of line 25."""
        self.s.wait_until(lambda: self.s.line(25)[1:66] == PRINTER_ERROR, timeout=WAIT,
                          what="the printer message")

    def menu(self, field_keys, choice, expect):
        """F10 with the cursor placed by field_keys, then the choice. The
        message is written over the menu's prompt on line 25, whose end
        stays where the message is shorter."""
        before = self.time_shown()
        time.sleep(0.02)  # so that the next cycle's time differs (see run_command)
        self.send_keys(*field_keys, "F10")
        self.s.wait_until(
            lambda: self.s.line(24).startswith(MENU) and self.s.line(25)[:34] == MENU_PROMPT,
            timeout=WAIT, what="the utility menu and its prompt")
        self.send_keys(choice)
        line25 = expect + MENU_PROMPT[len(expect):]
        self.s.wait_until(lambda: self.time_shown() != before and self.message() == line25,
                          timeout=WAIT, what="line 25 %r" % line25)


class CommandsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-commands-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.printer = os.path.join(self.dir, "printer.out")

    def start(self, *arguments, env=None):
        session = start_session(self, [REGFORM] + list(arguments), self.dir,
                                env=dict({"REGFORM_PRINTER": self.printer}, **(env or {})))
        session.wait_for(KEY_LINE, timeout=WAIT)
        return Form(session)

    def print_that_hangs(self, form):
        """F5 with the hanging print command: line 25 says that the form
        prints, until the print ends; the process number of the command's
        child is returned."""
        form.send_keys("F5")
        form.s.wait_until(lambda: form.s.line(25)[1:1 + len(PRINTING)] == PRINTING,
                          timeout=WAIT, what="the printing note")
        form.s.wait_until(lambda: os.path.exists(self.path("child.pid")), timeout=WAIT,
                          what="the print command's child")
        with open(self.path("child.pid")) as f:
            return int(f.read())

    def assert_ended(self, pid):
        """The process has ended (gone, or a zombie its new parent has not
        reaped yet)."""
        deadline = time.monotonic() + WAIT
        while running(pid):
            self.assertLess(time.monotonic(), deadline, "process %d still runs" % pid)
            time.sleep(0.05)

    def give_up_and_go_on(self, form):
        """Esc at the printer message; the next cycle shows the message on
        line 25, and the form still adds a record."""
        time_before = form.time_shown()
        form.send_keys("Escape")
        form.s.wait_until(lambda: form.time_shown() != time_before, timeout=WAIT,
                          what="the next cycle")
        self.assertEqual(form.message(), PRINTER_ERROR + "t")
        form.add("05", "AFTER THE PRINT", timeout=WAIT)
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_commands_printing_and_utilities(self):
        form = self.start()
        form.add("01", "CHARLIE")
        form.add("02", "ALPHA")
        form.add("03", "BRAVO")
        self.assertEqual(form.status_colours()[:21], [ANSI_RED] * 21)

        # Found by ENTRY and by TITLE; a missing key keeps the typed form.
        form.get_by_entry("02")
        self.assertEqual(form.title(), "ALPHA")
        form.get_by_title("BRAVO")
        self.assertEqual(form.entry(), "03")
        form.get_by_entry("07", expect="Record Not Found")
        self.assertEqual(form.entry(), "07")
        self.assertEqual(form.title(), "BRAVO")

        # Stepping through ENTRY order past both ends.
        form.get_by_entry("01")
        steps = [
            ("F3", "The Begining of the Database Has Been reached", "01"),
            ("F3", "Prev Record Found", "03"),
            ("F2", "The End of the Database Has Been Reached", "03"),
            ("F2", "Next Record Found", "01"),
            ("NPage", "Next Record Found", "02"),
            ("PPage", "Prev Record Found", "01"),
        ]
        for key, message, entry in steps:
            form.command(key, expect=message)
            self.assertEqual(form.entry(), entry, key + ": " + message)
        # TITLE order: ALPHA (02), BRAVO (03), CHARLIE (01).
        form.get_by_title("ALPHA")
        form.command("F2", expect="Next Record Found")
        self.assertEqual(form.title(), "BRAVO")
        form.command("F2", expect="Next Record Found")
        form.command("F2", expect="The End of the Database Has Been Reached")
        self.assertEqual(form.title(), "CHARLIE")

        # Update the title of 02, found by its ENTRY (cursor on line 3).
        form.get_by_entry("02")
        form.command(*form.typed_title("ALPHA UPDATED"), "F7", expect="Record Has Been Updated")
        form.get_by_title("ALPHA", expect="Record Not Found")
        form.get_by_title("ALPHA UPDATED")
        self.assertEqual(form.entry(), "02")

        # Delete 03.
        form.get_by_entry("03")
        form.command("Home", "F8", expect="Record Has Been Deleted")
        self.assertEqual(form.title(), "")
        form.get_by_entry("03", expect="Record Not Found")
        form.command("Home", "F8", expect="Delete Record Not Found")

        # Print the form shown: 25 lines of 79 characters and an empty line.
        form.get_by_entry("01")
        form.command("F5", expect="")
        with open(self.printer, "rb") as f:
            printout = f.read()
        self.assertEqual(len(printout), 2027)
        lines = printout.split(b"\r\n")
        self.assertEqual(len(lines), 27)
        self.assertEqual(lines[25:], [b"", b""])
        self.assertTrue(all(len(line) == 79 for line in lines[:25]))
        self.assertEqual(lines[0][30:45], b"REGISTER   FORM")
        self.assertEqual(lines[1][2:11], b"ENTRY: 01")
        self.assertEqual(lines[1][20:27], b"CHARLIE")
        self.assertEqual(lines[24], b" " * 79)
        for frame in (186, 187, 188, 200, 201, 205):
            self.assertNotIn(bytes([frame]), printout)

        # Dump the two live records; load them back: four records.
        form.menu(("Home",), "F3", expect=MENU_PROMPT)
        self.assertEqual(form.s.line(24)[:79], " " + KEY_LINE + " ")
        self.assertEqual(os.path.getsize(self.path("REGISTER.Lod")), 2 * RECORD_LENGTH)
        form.menu(("Home",), "F2", expect="Cursor not on Index Field")
        form.get_by_entry("01")
        form.command("F2", expect="Next Record Found")
        self.assertEqual(form.entry(), "01")
        self.assertEqual(form.title(), "CHARLIE")
        form.get_by_title("ALPHA UPDATED")
        form.command("Home", "Tab", "F2", expect="Next Record Found")
        self.assertEqual(form.title(), "ALPHA UPDATED")

        # Rebuild: off the index fields nothing is done; on TITLE the lost
        # index file is made again.
        form.menu(("Home", "Tab", "Tab"), "F1", expect="Cursor not on Index Field")
        os.remove(self.path("REGISTER.I4"))
        form.menu(("Home", "Tab"), "F1", expect=MENU_PROMPT)
        self.assertTrue(os.path.exists(self.path("REGISTER.I4")))
        form.get_by_title("CHARLIE")
        self.assertEqual(form.entry(), "01")
        form.menu(("Home",), "Enter", expect=" Invalid Option")

        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

        # A new start shows "01" and finds what was stored.
        form = self.start()
        form.s.wait_until(lambda: form.entry() == "01", timeout=WAIT,
                            what="record 01 at start-up")
        self.assertEqual(form.title(), "CHARLIE")
        form.get_by_title("ALPHA UPDATED")
        self.assertEqual(form.entry(), "02")
        form.command("Home", "Tab", "F2", expect="Next Record Found")
        self.assertEqual(form.entry(), "02")
        form.get_by_entry("03", expect="Record Not Found")
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

    def test_the_load_stays_in_the_data_file_it_opened(self):
        form = self.start()
        # Another file under another spelling of the data file's name.
        other = empty_file(RECORD_LENGTH)
        with open(self.path("REGISTER.dat"), "wb") as f:
            f.write(other)
        form.add("01", "FIRST", timeout=WAIT)
        form.menu(("Home",), "F3", expect=MENU_PROMPT)
        form.add("02", "SECOND", timeout=WAIT)
        form.menu(("Home",), "F2", expect="Cursor not on Index Field")
        form.add("03", "THIRD", timeout=WAIT)
        form.s.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(timeout=WAIT), 0)
        with open(self.path("REGISTER.dat"), "rb") as f:
            self.assertEqual(f.read(), other)
        self.assertEqual(self.titles(), ["FIRST", "FIRST", "SECOND", "THIRD"])

    def test_a_load_says_when_the_last_record_was_cut_short(self):
        form = self.start()
        form.add("01", "FIRST", timeout=WAIT)
        form.menu(("Home",), "F3", expect=MENU_PROMPT)
        # One whole record and a part of one.
        with open(self.path("REGISTER.Lod"), "ab") as f:
            f.write(b"x" * 700)
        form.menu(("Home",), "F2",
                  expect="REGISTER.Lod: the last record was cut short and not loaded")
        form.s.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(timeout=WAIT), 0)
        self.assertEqual(self.titles(), ["FIRST", "FIRST"])

    def titles(self):
        """The TITLE of every record, sorted, once regcheck finds the database
        sound."""
        result = subprocess.run([REGCHECK, self.dir], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout)
        result = subprocess.run([program("regexport"), self.dir],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(row["title"] for row in csv.DictReader(io.StringIO(result.stdout)))

    def test_printer_error_and_a_printer_that_appears(self):
        # The printer's directory does not exist yet: it cannot be opened.
        self.printer = os.path.join(self.dir, "spool", "printer.out")
        form = self.start()
        form.send_keys("F5")
        form.wait_for_printer_error()
        # Another key tries again (and fails again); Esc gives up, and the
        # main loop writes the message from column 1 over the one from
        # column 2.
        form.send_keys("Enter")
        time_before = form.time_shown()
        form.send_keys("Escape")
        form.s.wait_until(lambda: form.time_shown() != time_before, timeout=WAIT,
                          what="the next cycle")
        self.assertEqual(form.s.line(25)[:67], PRINTER_ERROR + "t ")
        self.assertEqual(form.status_colours()[:65], [ANSI_RED] * 65)

        # Now the printer is there: the next print opens it and goes out whole.
        os.mkdir(os.path.join(self.dir, "spool"))
        form.command("F5", expect="")
        self.assertEqual(os.path.getsize(self.printer), 2027)
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

    def test_print_command_gets_the_printout_and_a_failed_one_asks_again(self):
        # The command runs in the directory regform was started in, also with
        # the database elsewhere; its spool directory is missing at first, so
        # the shell cannot redirect and the command fails.
        os.mkdir(self.path("db"))
        self.printer = "|cat > spool/printout.txt"
        form = self.start("db")
        form.send_keys(*form.typed_entry("07"), "F5")
        form.wait_for_printer_error()
        # Once the directory is there, another try goes through whole.
        os.mkdir(self.path("spool"))
        time_before = form.time_shown()
        form.send_keys("Enter")
        form.s.wait_until(lambda: form.time_shown() != time_before and form.message() == "",
                          timeout=WAIT, what="the next cycle with line 25 blank")
        with open(self.path("spool/printout.txt"), "rb") as f:
            printout = f.read()
        self.assertEqual(len(printout), 2027)
        self.assertEqual(printout.split(b"\r\n")[1][:11], b"  ENTRY: 07")
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)
        self.assertEqual(sorted(os.listdir(self.path("db"))), DATABASE_FILES)

    def test_print_command_that_does_not_exist_is_a_printer_error(self):
        self.printer = "|regform-no-such-print-command"
        form = self.start()
        form.send_keys("F5")
        form.wait_for_printer_error()
        time_before = form.time_shown()
        form.send_keys("Escape")
        form.s.wait_until(lambda: form.time_shown() != time_before, timeout=WAIT,
                          what="the next cycle")
        self.assertEqual(form.s.line(25)[:65], PRINTER_ERROR)
        # The shell's complaint did not reach the screen.
        self.assertNotIn("not found", form.s.screen_text())
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

    def test_print_command_that_hangs_is_given_up_with_esc(self):
        self.printer = HANGING_PRINT_COMMAND
        form = self.start()
        child = self.print_that_hangs(form)
        # Keys other than Esc do nothing while it prints.
        form.send_keys("F2", "C-c", "Enter")
        time.sleep(0.5)
        self.assertEqual(form.s.line(25)[1:1 + len(PRINTING)], PRINTING)
        form.send_keys("Escape")
        form.wait_for_printer_error()
        self.assert_ended(child)
        self.give_up_and_go_on(form)

    def test_print_command_that_hangs_ends_at_the_time_limit(self):
        self.printer = HANGING_PRINT_COMMAND
        form = self.start(env={"REGFORM_PRINT_TIMEOUT": "2"})
        started = time.monotonic()
        child = self.print_that_hangs(form)
        form.wait_for_printer_error()
        self.assertGreater(time.monotonic() - started, 1.5)
        self.assert_ended(child)
        self.give_up_and_go_on(form)


if __name__ == "__main__":
    run_tests(globals())
