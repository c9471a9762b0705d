"""Typing end to end: what the form shows after Back Space and Ctrl-G is
what a record stores. A title typed with corrections is added with F6, found
again by the text the screen shows, and lies in REGISTER.DAT as exactly
those characters.

Usage: typing_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    FormView, KEY_LINE, RECORD_LENGTH, run_tests, start_session, TITLE_LENGTH, TITLE_OFFSET)

REGFORM = None
WAIT = 30.0


class TypingEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-typing-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def stored_titles(self):
        """The TITLE characters of every record slot of REGISTER.DAT."""
        with open(os.path.join(self.dir, "REGISTER.DAT"), "rb") as f:
            data = f.read()
        characters = TITLE_OFFSET + 1  # after the length byte
        return [data[start + characters:start + characters + TITLE_LENGTH]
                for start in range(RECORD_LENGTH, len(data), RECORD_LENGTH)]

    def test_back_space_and_ctrl_g_store_what_the_screen_shows(self):
        session = start_session(self, [REGFORM], self.dir)
        session.wait_for(KEY_LINE, timeout=WAIT)
        form = FormView(session)
        # ENTRY, then in TITLE: "Typo", two Back Spaces, "ed" and a Ctrl-G,
        # which only beeps.
        form.send_keys(("text", "01"), ("text", "Typo"), "BSpace", "BSpace", ("text", "ed"), "C-g")
        session.wait_until(lambda: form.title() == "Tyed", what="the corrected title")
        self.assertEqual(session.cursor(), (25, 2))
        form.run_command("Home", "F6", expect="Record Has Been Added", timeout=WAIT)

        # Found by the text the screen showed, from another record's form.
        form.add("02", "Another Title", timeout=WAIT)
        form.get_by_title("Tyed", timeout=WAIT)
        self.assertEqual(form.entry(), "01")
        self.assertEqual(form.title(), "Tyed")
        form.get_by_entry("01", timeout=WAIT)
        self.assertEqual(form.title(), "Tyed")
        session.send_keys("Escape")
        self.assertEqual(session.wait_for_exit(WAIT), 0)

        self.assertEqual(self.stored_titles(), [b"Tyed".ljust(TITLE_LENGTH),
                                                b"Another Title".ljust(TITLE_LENGTH)])


if __name__ == "__main__":
    run_tests(globals())
