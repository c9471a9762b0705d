"""Bad keyboard input end to end: regform in tmux receives garbage bytes as a
terminal would pass them on (invalid and cut-short UTF-8, characters outside
code page 437, control codes, and the escape sequences of keys the form has
no use for) in random order with a fixed seed. The program must not end or
crash, the cursor must stay in an unprotected field, and the form must still
add and find a record; then Esc ends it with exit code 0 and regcheck finds
the database sound.

Escape sequences that the terminal description does not know are sent in a
test of their own: curses passes them on as an Esc followed by characters;
the program drops them whole rather than taking the Esc for the Esc key, so
the form goes on as if nothing had been typed.

Pasted text (tmux's paste-buffer with bracketed paste, which the program
asks the terminal for) is taken as typed characters only: the key
sequences, Enter, Tab and Esc in it run no command and move no cursor. A
paste whose end marker never comes is taken as ended after a moment without
input, and the keys work again.

Usage: bad_input_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import DATABASE_FILES, FormView, KEY_LINE, run_tests, start_session  # noqa: E402

REGFORM = None
REGCHECK = None

WAIT = 30.0

# Row, column, length of every field, and whether it is protected (fields
# 1, 2 and 34: date, time and the prompt line).
FIELDS = [(1, 1, 10, True), (1, 69, 11, True), (2, 10, 2, False), (2, 21, 57, False),
          (3, 3, 75, False), (4, 21, 10, False), (4, 59, 20, False), (5, 59, 20, False),
          (6, 21, 21, False), (6, 59, 20, False), (7, 3, 39, False), (7, 59, 20, False),
          (8, 3, 39, False), (8, 59, 20, False), (9, 3, 39, False), (10, 3, 76, False),
          (11, 12, 25, False), (11, 46, 11, False), (11, 58, 21, False), (12, 12, 25, False),
          (13, 12, 20, False), (13, 37, 2, False), (13, 46, 11, False), (13, 65, 14, False)] + \
    [(row, 3, 75, False) for row in range(14, 23)] + [(23, 3, 75, True)]

# Garbage as bytes on the terminal's input.
BROKEN_UTF8 = [b"\xff", b"\xfe", b"\x80", b"\xbf", b"\xc0\x80", b"\xc3", b"\xe2\x82",
               b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xf8\x88\x80\x80\x80", b"\xc3\x28"]
OUTSIDE_CP437 = ["\U0001F600", "\u4e2d", "\u20ac", "\u0301", "\ufeff", "\u200b"]
CONTROL = [bytes([c]) for c in range(1, 32) if c not in (13, 10, 27)] + [b"\x7f"]
# Keys the terminal description knows that move the cursor or that the form
# ignores (no record command among them).
KNOWN_KEYS = ["Up", "Down", "Left", "Right", "Home", "End", "Tab", "BTab", "IC", "DC", "F1",
              "F9", "F11", "F12", "C-F1", "M-a", "C-Left", "S-F3", "BSpace"]
# Sequences the terminal description does not know.
UNKNOWN_SEQUENCES = [b"\x1b[99~", b"\x1bOZ", b"\x1b]0;title\x07", b"\x1b[?1049h"]


def in_unprotected_field(column, line):
    for row, start, length, protected in FIELDS:
        if row == line and start <= column <= start + length:
            return not protected
    return False


class BadInputEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-badinput-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.random = random.Random(int(os.environ.get("REGFORM_BADINPUT_SEED", "437")))

    def start(self):
        session = start_session(self, [REGFORM], self.dir)
        session.wait_for(KEY_LINE, timeout=WAIT)
        return session

    @staticmethod
    def send_bytes(session, data):
        session.tmux("send-keys", "-t", "main", "-H", *["%02x" % b for b in data])

    def settle(self, session):
        """Waits until the screen has stopped changing."""
        last = None
        for _ in range(100):
            time.sleep(0.1)
            now = (session.screen_text(), session.cursor())
            if now == last:
                return
            last = now

    def add_and_find(self, session, entry, title):
        form = FormView(session)
        form.add(entry, title, timeout=WAIT)
        form.get_by_entry(entry, timeout=WAIT)
        self.assertEqual(form.title(), title)
        form.get_by_title(title, timeout=WAIT)
        self.assertEqual(form.entry(), entry)

    def end_and_check(self, session):
        session.send_keys("Escape")
        self.assertEqual(session.wait_for_exit(timeout=WAIT), 0)
        self.assert_sound()

    def assert_sound(self):
        result = subprocess.run([REGCHECK, self.dir], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_garbage_leaves_the_form_working(self):
        session = self.start()
        self.add_and_find(session, "A1", "BEFORE THE GARBAGE")
        sent = 0
        for burst in range(40):
            for _ in range(self.random.randint(1, 12)):
                kind = self.random.randrange(4)
                if kind == 0:
                    self.send_bytes(session, self.random.choice(BROKEN_UTF8))
                elif kind == 1:
                    session.type_text(self.random.choice(OUTSIDE_CP437))
                elif kind == 2:
                    self.send_bytes(session, self.random.choice(CONTROL))
                else:
                    session.send_keys(self.random.choice(KNOWN_KEYS))
                sent += 1
            self.settle(session)
            self.assertIsNone(session.exit_code(), "the program ended after burst %d" % burst)
            column, line = session.cursor()
            self.assertTrue(in_unprotected_field(column, line),
                            "cursor at (%d, %d) after burst %d" % (column, line, burst))
        self.assertIn(KEY_LINE, session.line(24))
        self.assertIn("REGISTER   FORM", session.line(1))
        self.add_and_find(session, "B2", "AFTER THE GARBAGE")
        form = FormView(session)
        form.get_by_entry("A1", timeout=WAIT)
        self.assertEqual(form.title(), "BEFORE THE GARBAGE")
        self.end_and_check(session)
        print("bad input: %d pieces of garbage in 40 bursts" % sent)

    def test_unknown_escape_sequences_are_dropped(self):
        for number, sequence in enumerate(UNKNOWN_SEQUENCES):
            with self.subTest(sequence=sequence):
                session = self.start()
                self.add_and_find(session, "C%d" % number, "BEFORE %r" % sequence)
                self.send_bytes(session, sequence)
                self.settle(session)
                self.assertIsNone(session.exit_code(), "%r ended the program" % sequence)
                self.assertEqual(FormView(session).title(), "BEFORE %r" % sequence,
                                 "part of %r was typed into the form" % sequence)
                column, line = session.cursor()
                self.assertTrue(in_unprotected_field(column, line))
                self.add_and_find(session, "D%d" % number, "AFTER %r" % sequence)
                self.end_and_check(session)
                session.close()

    def test_pasted_text_is_typed_characters_only(self):
        session = self.start()
        self.add_and_find(session, "P1", "PASTE TARGET")
        form = FormView(session)
        # F8 (delete), Enter, F6 (add), Esc, Tab and F2 (next), between the
        # characters X, Y and Z.
        pasted = "X\x1b[19~\r\x1b[17~Y\x1b\tZ\x1bOQ\n"
        session.send_keys("Home", "Tab")
        session.tmux("set-buffer", "-b", "pasted", "--", pasted)
        session.tmux("paste-buffer", "-p", "-d", "-b", "pasted", "-t", "main")
        self.settle(session)
        self.assertIsNone(session.exit_code(), "the paste ended the program")
        self.assertEqual(form.message(), "Record Found", "the paste ran a command")
        self.assertEqual(form.title(), "XYZTE TARGET")
        self.assertEqual(session.cursor(), (24, 2))
        # The record is still there under its old title.
        form.get_by_entry("P1", timeout=WAIT)
        self.assertEqual(form.title(), "PASTE TARGET")
        self.end_and_check(session)
        self.assertEqual(sorted(os.listdir(self.dir)), DATABASE_FILES)

    def test_a_paste_without_its_end_gives_the_keys_back(self):
        session = self.start()
        self.add_and_find(session, "P2", "BEFORE THE PASTE")
        form = FormView(session)
        session.send_keys("Home", "Tab")
        # The start marker and some text, and no end marker: the text is
        # typed, Enter in it runs nothing.
        self.send_bytes(session, b"\x1b[200~AB\r")
        self.settle(session)
        self.assertEqual(form.title(), "ABFORE THE PASTE")
        time.sleep(1.5)  # no keys for a while: the paste is over
        form.get_by_entry("P2", timeout=WAIT)
        self.assertEqual(form.title(), "BEFORE THE PASTE")
        self.end_and_check(session)


if __name__ == "__main__":
    run_tests(globals())
