"""The foundation end to end: regform starts in an empty directory on an
80 x 25 terminal, shows the form, takes typed text, survives a window that
is too small, and ends cleanly on Esc and on SIGTERM. Refuses to run
without a terminal.

Usage: foundation_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import at, DATABASE_FILES, KEY_LINE, run_tests, start_session  # noqa: E402

REGFORM = None

ANSI_RED, ANSI_GREEN, ANSI_BLUE, ANSI_BRIGHT_YELLOW, ANSI_BRIGHT_WHITE = 1, 2, 4, 11, 15
PROMPT = "Depress F5 to Print when Filled out - ESC To Exit - F2 For Other titles"


def date_text(day):
    return "%d/%2d/%d" % (day.year, day.month, day.day)


class FoundationTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-foundation-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self):
        self.session = start_session(self, [REGFORM], self.dir)
        return self.session

    def regform_pid(self):
        children = self.session.program_children()
        self.assertEqual(len(children), 1, "the shell runs exactly regform")
        return children[0]

    def assert_blank_screen(self):
        lines = self.session.screen()
        self.assertTrue(all(line.strip() == "" for line in lines),
                        "screen not cleared:\n" + "\n".join(lines))

    def test_form_typing_resize_and_esc(self):
        s = self.start()
        before = datetime.date.today()
        s.wait_for(KEY_LINE)
        after = datetime.date.today()

        line1 = s.line(1)
        self.assertIn(at(line1, 1, 10).rstrip(), {date_text(before), date_text(after)})
        self.assertEqual(at(line1, 31, 15), "REGISTER   FORM")
        self.assertRegex(at(line1, 69, 11), r"^[ \d]\d:[ \d]\d:[ \d]\d:[ \d]\d$")
        self.assertEqual(at(s.line(2), 3, 6), "ENTRY:")
        self.assertEqual(at(s.line(2), 13, 6), "TITLE:")
        self.assertEqual(at(s.line(4), 3, 17), "REGISTRATION FEE:")
        self.assertEqual(at(s.line(4), 46, 12), "REGISTER TO:")
        self.assertEqual(at(s.line(6), 3, 12), "DESCRIPTION:")
        self.assertEqual(at(s.line(11), 3, 5), "NAME:")
        self.assertEqual(at(s.line(11), 41, 4), "SSN:")
        self.assertEqual(at(s.line(12), 3, 8), "ADDRESS:")
        for column, label in ((3, "CITY:"), (33, "ST:"), (41, "ZIP:"), (58, "PHONE:")):
            self.assertEqual(at(s.line(13), column, len(label)), label)
        self.assertEqual(at(s.line(23), 3, len(PROMPT)), PROMPT)
        self.assertEqual(at(s.line(24), 2, len(KEY_LINE)), KEY_LINE)
        # The frame, in the PC's box-drawing characters.
        self.assertEqual(at(s.line(25), 1, 3), "╚══")
        self.assertEqual(at(s.line(25), 79, 1), "╝")
        for line in (2, 12, 24):
            self.assertEqual(at(s.line(line), 1, 1), "║")
            self.assertEqual(at(s.line(line), 79, 1), "║")
        self.assertEqual(s.cursor(), (10, 2), "the cursor starts in ENTRY")
        # PC colours on the terminal: yellow date (PC 14), red title and
        # frame (PC 4), blue labels (PC 1).
        colours = s.colours(1)
        self.assertEqual(set(colours[0:10]), {ANSI_BRIGHT_YELLOW})
        self.assertEqual(set(colours[30:45]), {ANSI_RED})
        self.assertEqual(s.colours(2)[0], ANSI_RED)
        self.assertEqual(set(s.colours(2)[2:8]), {ANSI_BLUE})

        # ENTRY holds two characters; the second moves on to TITLE.
        s.type_text("01")
        s.wait_until(lambda: s.cursor() == (21, 2), what="the cursor in TITLE")
        s.type_text("Caf\u00e9 Guide")
        s.wait_until(lambda: at(s.line(2), 21, 10) == "Caf\u00e9 Guide", what="the title typed")
        self.assertEqual(at(s.line(2), 10, 2), "01")
        self.assertEqual(set(s.colours(2)[9:11]), {ANSI_GREEN})
        self.assertEqual(set(s.colours(2)[20:24]), {ANSI_BRIGHT_WHITE})  # "Café"
        s.send_keys("BTab")
        s.wait_until(lambda: s.cursor() == (10, 2), what="Shift-Tab back to ENTRY")
        s.send_keys("Tab", "End")
        s.wait_until(lambda: s.cursor()[1] == 22, what="End on the last line")

        # Too small: a note instead of the form; typing goes on meanwhile.
        s.resize(70, 20)
        s.wait_for("needs a window of at least 80 x 25")
        self.assertNotIn("REGISTER   FORM", s.screen_text())
        s.type_text("kept")
        s.resize(80, 25)
        s.wait_for(KEY_LINE)
        self.assertEqual(at(s.line(2), 21, 10), "Caf\u00e9 Guide")
        s.wait_until(lambda: at(s.line(22), 3, 4) == "kept", what="the text typed while small")
        self.assertEqual(at(s.line(2), 10, 2), "01")
        self.assertNotIn("needs a window", s.screen_text())

        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(), 0)
        self.assert_blank_screen()
        for name in DATABASE_FILES:
            self.assertTrue(os.path.exists(os.path.join(self.dir, name)), name)

    def test_hangup_and_termination_end_cleanly_and_leave_usable_files(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                s = self.start()
                s.wait_for(KEY_LINE)
                s.type_text("07Title")
                s.wait_until(lambda: at(s.line(2), 21, 5) == "Title", what="the title typed")
                os.kill(self.regform_pid(), number)
                self.assertEqual(s.wait_for_exit(), 0)
                self.assert_blank_screen()
                for name in DATABASE_FILES:
                    self.assertGreater(os.path.getsize(os.path.join(self.dir, name)), 0, name)
                # A clean end: the lock file and its mark are gone.
                self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)
                s.close()

                # The files open again as they were left.
                s = self.start()
                s.wait_for(KEY_LINE)
                self.assertEqual(s.line(25).strip("\u2550\u255a\u255d "), "",
                                 "no message at start-up")
                s.send_keys("Escape")
                self.assertEqual(s.wait_for_exit(), 0)
                s.close()

    def test_refuses_to_run_without_a_terminal(self):
        result = subprocess.run([REGFORM], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        self.assertIn("terminal", result.stderr)
        self.assertEqual(os.listdir(self.dir), [], "no database files without a terminal")


if __name__ == "__main__":
    run_tests(globals())
