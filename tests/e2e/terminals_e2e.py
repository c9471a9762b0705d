"""Terminals end to end. A terminal that cannot place the cursor is refused
before anything is written to it, as an unknown one is. In a locale that is
not UTF-8 (C, and ISO-8859-1 where one can be made) the form is drawn with
the terminal's line-drawing characters and the characters of the locale's
charset, and not one byte of UTF-8 goes out; a typed character is read in
the locale's charset. NO_COLOR draws the form without colours, bright text
in bold. Every byte regform writes is read from tmux's pipe of the pane.

Usage: terminals_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    FormView, KEY_LINE, RECORD_LENGTH, run_tests, start_session, TITLE_LENGTH, TITLE_OFFSET)

REGFORM = None
WAIT = 30.0
# A title with characters of ISO-8859-1 (é, ½) and others of code page 437
# that it lacks (α, a shade), and its code page 437 bytes.
TITLE = "Caf\u00e9 \u00bd \u03b1\u2591"
TITLE_CP437 = b"Caf\x82 \xab \xe0\xb0"
SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def make_latin1_locale(directory):
    """Makes en_US.ISO-8859-1 in `directory` for LOCPATH; the settings that
    select it, or None where the locale sources or localedef are missing."""
    if shutil.which("localedef") is None:
        return None
    name = "en_US.ISO-8859-1"
    result = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                             os.path.join(directory, name)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        return None
    return {"LANG": name, "LC_ALL": name, "LOCPATH": directory}


def sgr_parameters(raw):
    """Every parameter of the raw output's SGR sequences."""
    return {int(parameter) if parameter else 0
            for match in SGR.finditer(raw) for parameter in match.group(1).split(b";")}


def colour_parameters(raw):
    """The SGR parameters of the raw output that set a colour."""
    return {n for n in sgr_parameters(raw) if 30 <= n <= 49 or 90 <= n <= 107}


def read_raw(raw, last):
    """The bytes tmux has piped from the pane, once they hold `last` (tmux
    passes them on a little after the program wrote them)."""
    deadline = time.monotonic() + WAIT
    while True:
        with open(raw, "rb") as f:
            written = f.read()
        if last in written or time.monotonic() > deadline:
            return written
        time.sleep(0.05)


class TerminalsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp(prefix="regform-locales-")
        cls.latin1 = make_latin1_locale(cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-terminals-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.scratch = tempfile.mkdtemp(prefix="regform-raw-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.runs = 0

    def start(self, env):
        """regform in the database directory; the session and the file that
        gets every byte it writes to the terminal."""
        self.runs += 1
        raw = os.path.join(self.scratch, "raw-%d" % self.runs)
        session = start_session(self, [REGFORM], self.dir, env=env, raw_output=raw)
        return session, raw

    def end(self, session, raw):
        """Esc; the bytes written up to the end, where the terminal is put
        back (bracketed paste off is the last of it)."""
        session.send_keys("Escape")
        self.assertEqual(session.wait_for_exit(WAIT), 0)
        written = read_raw(raw, b"\x1b[?2004l")
        self.assertTrue(written.endswith(b"\x1b[?2004l"), written[-40:])
        return written

    def stored_title(self):
        with open(os.path.join(self.dir, "REGISTER.DAT"), "rb") as f:
            f.seek(RECORD_LENGTH + TITLE_OFFSET + 1)  # TITLE's characters, after its length
            return f.read(TITLE_LENGTH).rstrip(b" ")

    def test_terminal_that_cannot_place_the_cursor_is_refused(self):
        for term, why in (("dumb", ", which cannot place the cursor"),
                          ("regform-no-such-terminal", "")):
            with self.subTest(TERM=term):
                session, raw = self.start({"TERM": term})
                self.assertEqual(session.wait_for_exit(WAIT), 1)
                message = "regform: cannot drive this terminal (TERM=%s)%s" % (term, why)
                self.assertEqual(read_raw(raw, b"\n"), message.encode() + b"\r\n")
                self.assertEqual(session.screen()[0], message)
                self.assertEqual(os.listdir(self.dir), [], "no file made, not even the lock")
                session.close()

    def test_locale_that_is_not_utf8_gets_no_utf8(self):
        # The record is made in a UTF-8 locale, whose characters it all has.
        session, raw = self.start({})
        session.wait_for(KEY_LINE, timeout=WAIT)
        FormView(session).add("01", TITLE, timeout=WAIT)
        self.assertEqual(FormView(session).title(), TITLE)
        utf8 = self.end(session, raw)
        self.assertIn("\u2550\u2550".encode(), utf8)  # the frame, in UTF-8 here

        cases = [("C", {"LANG": "C", "LC_ALL": "C"}, "Cafe / a.", set()),
                 ("ISO-8859-1", self.latin1, None, {0xE9, 0xBD})]
        for name, env, title_shown, high_bytes in cases:
            with self.subTest(locale=name):
                if env is None:
                    self.skipTest("no ISO-8859-1 locale could be made (localedef or the "
                                  "locale sources missing)")
                session, raw = self.start(env)
                try:
                    written = self.show_and_type(session, raw, name, title_shown)
                finally:
                    session.close()
                self.assertEqual({b for b in written if b >= 0x80}, high_bytes)
                self.assertNotIn("\u2550".encode(), written)
        self.assertEqual(self.stored_title(),
                         (b"\x82" + TITLE_CP437[1:]) if self.latin1 else TITLE_CP437)

    def show_and_type(self, session, raw, locale, title_shown):
        """Record 01 on the form; in ISO-8859-1 an é typed over the C of its
        TITLE and the record updated. The bytes written."""
        form = FormView(session)
        session.wait_for(KEY_LINE, timeout=WAIT)
        session.wait_until(lambda: form.entry() == "01", what="record 01 shown")
        if title_shown is not None:
            self.assertEqual(form.title(), title_shown)
        # The frame in the terminal's line-drawing characters: tmux keeps them
        # as letters of its alternate character set (shifted in by SO).
        self.assertIn("\x0eqqqq", session.tmux("capture-pane", "-p", "-e", "-t", "main"))
        self.assertEqual(session.line(25)[:3] + session.line(25)[78], "mqqj")
        if locale == "ISO-8859-1":
            form.send_keys("Home", "Tab")
            session.tmux("send-keys", "-t", "main", "-H", "e9")
            form.run_command("Home", "F7", expect="Record Has Been Updated", timeout=WAIT)
        return self.end(session, raw)

    def test_no_color_draws_without_colours(self):
        for setting, coloured in (("1", False), ("", True)):
            with self.subTest(NO_COLOR=setting):
                session, raw = self.start({"NO_COLOR": setting})
                session.wait_for(KEY_LINE, timeout=WAIT)
                self.assertEqual(session.line(25)[:3], "\u255a\u2550\u2550")
                written = self.end(session, raw)
                if coloured:
                    # Red frame, bright yellow date.
                    self.assertTrue({31, 93} <= colour_parameters(written),
                                    colour_parameters(written))
                else:
                    self.assertEqual(colour_parameters(written), set())
                    # The bright date, time and fields stay bright: bold.
                    self.assertIn(1, sgr_parameters(written))
                session.close()


if __name__ == "__main__":
    run_tests(globals())
