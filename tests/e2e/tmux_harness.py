"""Drives a full-screen program in a detached tmux session, for the
end-to-end tests.

    with TmuxSession([regform], cwd=tmp, width=80, height=25) as s:
        s.wait_for("REGISTER   FORM")
        s.type_text("01")
        s.send_keys("Tab", "F2")
        print(s.screen())
        s.resize(60, 20)
        code = s.wait_for_exit()

Each session runs on its own tmux server (its own socket, `tmux -L name`)
with no user configuration, no status line, Esc passed on at once, and the
program started under /bin/sh with TERM=xterm-256color and a UTF-8 locale.
The program is wrapped so that its exit code lands in a file; the pane then
stays (a sleep holds it) so the final screen can still be read. With
raw_output, every byte the program writes to the terminal is also kept in
that file (the program starts only once tmux pipes the pane there).

Besides the session: what the form shows where and its commands (FormView),
the constants of the form's screen and files, the bytes of an empty
database file and of a typed record, whether the lock file shows a program
in a change, whether a process runs, the paths of the programs under test
(program), and run_tests, the main of every end-to-end script.
"""

import os
import shlex
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

_counter = 0

# The tmux configuration of every session: nothing from the user's own.
_CONFIG = """\
set -g default-shell /bin/sh
set -g default-terminal xterm-256color
set -g status off
set -s escape-time 0
set -g history-limit 0
"""


class HarnessError(AssertionError):
    pass


class TmuxSession:
    def __init__(self, command, cwd, width=80, height=25, env=None, raw_output=None):
        global _counter
        _counter += 1
        self.socket = "regform-e2e-%d-%d" % (os.getpid(), _counter)
        self.cwd = cwd
        self.width, self.height = width, height
        self._scratch = tempfile.mkdtemp(prefix="regform-e2e-")
        self.exit_file = os.path.join(self._scratch, "exit")
        config = os.path.join(self._scratch, "tmux.conf")
        with open(config, "w") as f:
            f.write(_CONFIG)
        self._config = config
        variables = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        variables.update(env or {})
        program = " ".join(shlex.quote(str(part)) for part in command)
        settings = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in variables.items())
        self._shell_command = "env %s %s; echo EXIT=$? > %s; exec sleep 86400" % (
            settings, program, shlex.quote(self.exit_file))
        self._raw_output = raw_output
        self._go_file = os.path.join(self._scratch, "go")
        if raw_output is not None:
            self._shell_command = "while [ ! -e %s ]; do sleep 0.02; done; %s" % (
                shlex.quote(self._go_file), self._shell_command)
        self._started = False

    # -- tmux ---------------------------------------------------------------

    def _tmux_command(self, args):
        """The command line of a tmux client of this session's own server."""
        return ["tmux", "-u", "-L", self.socket, "-f", self._config] + list(args)

    def tmux(self, *args, check=True):
        result = subprocess.run(
            self._tmux_command(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=self._tmux_environment())
        if check and result.returncode != 0:
            raise HarnessError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    @staticmethod
    def _tmux_environment():
        env = dict(os.environ)
        env.pop("TMUX", None)  # allowed to run inside another tmux
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        env["SHELL"] = "/bin/sh"
        return env

    def start(self):
        self.tmux("new-session", "-d", "-s", "main", "-x", str(self.width), "-y",
                  str(self.height), "-c", self.cwd, "sh", "-c", self._shell_command)
        self._started = True
        if self._raw_output is not None:
            self.tmux("pipe-pane", "-O", "-t", "main", "cat > %s" % shlex.quote(self._raw_output))
            open(self._go_file, "w").close()
        return self

    def close(self):
        if self._started:
            programs = self._descendants()
            self.tmux("kill-server", check=False)
            self._started = False
            self._end_stragglers(programs)
        # The tmux configuration and the exit file are the session's own.
        shutil.rmtree(self._scratch, ignore_errors=True)

    def _descendants(self):
        """The pane's processes, all the way down (none when it is gone)."""
        try:
            found, waiting = [], [self.pane_pid()]
        except (subprocess.CalledProcessError, ValueError):
            return []
        while waiting:
            pid = waiting.pop()
            found.append(pid)
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    waiting.extend(int(child) for child in f.read().split())
            except OSError:
                pass
        return found

    @staticmethod
    def _end_stragglers(pids, grace=10.0):
        """A program that outlives its terminal by more than `grace` seconds
        (one a test stopped and left stopped, or one still in its exit) is
        killed, so that no test leaves a process behind."""
        deadline = time.time() + grace
        for pid in pids:
            while time.time() < deadline and running(pid):
                time.sleep(0.05)
            if running(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    # -- input --------------------------------------------------------------

    def type_text(self, text):
        """Types text literally, character by character as a user would."""
        self.tmux("send-keys", "-t", "main", "-l", text)

    def send_keys(self, *names):
        """Named keys as tmux knows them: F2, Escape, Tab, BTab, Up, Enter,
        Home, End, PPage, NPage, BSpace, DC, C-d ..."""
        for name in names:
            self.tmux("send-keys", "-t", "main", name)

    def send_key_async(self, name):
        """Sends one named key without waiting for tmux to take it, so that
        the program can be watched from the moment the key goes out; the
        returned process is to be waited for."""
        return subprocess.Popen(self._tmux_command(["send-keys", "-t", "main", name]),
                                env=self._tmux_environment())

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    # -- output -------------------------------------------------------------

    def screen(self):
        """The pane's text, one string per line (trailing blanks kept off)."""
        text = self.tmux("capture-pane", "-p", "-t", "main")
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def screen_text(self):
        return "\n".join(self.screen())

    def line(self, number):
        """Screen line `number`, counted from 1, padded to the pane's width."""
        lines = self.screen()
        text = lines[number - 1] if number <= len(lines) else ""
        return text.ljust(self.width)

    def colours(self, number):
        """The text colour of each cell of screen line `number` (from 1), as
        ANSI colour numbers: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
        5 magenta, 6 cyan, 7 white, 8..15 their bright forms; a bold cell of
        a dark colour counts as its bright form; None where the terminal's
        default colour is used."""
        lines = self.tmux("capture-pane", "-p", "-e", "-t", "main").split("\n")
        text = lines[number - 1] if number <= len(lines) else ""
        return _parse_colours(text)

    def cursor(self):
        """The cursor as (column, line), both from 1."""
        x, y = self.tmux("display-message", "-p", "-t", "main",
                         "#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                raise HarnessError("timed out after %.1fs waiting for %s; screen:\n%s"
                                   % (timeout, what, self.screen_text()))
            time.sleep(0.05)

    def wait_for(self, text, timeout=10.0):
        """Waits until text appears anywhere on the screen."""
        self.wait_until(lambda: text in self.screen_text(), timeout, repr(text))

    def exit_code(self):
        """The program's exit code, or None while it runs."""
        try:
            with open(self.exit_file) as f:
                content = f.read().strip()
        except FileNotFoundError:
            return None
        if not content.startswith("EXIT="):
            return None
        return int(content[len("EXIT="):])

    def wait_for_exit(self, timeout=10.0):
        self.wait_until(lambda: self.exit_code() is not None, timeout, "the program to end")
        return self.exit_code()

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip())

    def program_children(self):
        """The processes the pane's shell runs: the program, once started."""
        shell = self.pane_pid()
        with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
            return [int(pid) for pid in f.read().split()]

    def program_pid(self):
        return self.program_children()[0]

    def joined_text(self):
        """The pane's text with wrapped lines joined: whole lines of what a
        program printed on the normal screen."""
        return self.tmux("capture-pane", "-p", "-J", "-t", "main")


def running(pid):
    """Whether process `pid` still runs: not gone, and not a zombie whose
    parent has not reaped it yet."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def start_session(test, command, cwd, env=None, raw_output=None):
    """A program started in an 80 x 25 session that is closed when the test
    case `test` ends."""
    session = TmuxSession(command, cwd=cwd, env=env, raw_output=raw_output)
    session.start()
    test.addCleanup(session.close)
    return session


def _parse_colours(text):
    colours = []
    fore, bold, i = None, False, 0
    while i < len(text):
        if text.startswith("\x1b[", i):
            end = i + 2
            while end < len(text) and not text[end].isalpha():
                end += 1
            if end < len(text) and text[end] == "m":
                params = [int(p) if p else 0 for p in text[i + 2:end].split(";")]
                fore, bold = _apply_sgr(params, fore, bold)
            i = end + 1
            continue
        shown = fore
        if bold and shown is not None and shown < 8:
            shown += 8
        colours.append(shown)
        i += 1
    return colours


def _apply_sgr(params, fore, bold):
    k = 0
    while k < len(params):
        p = params[k]
        if p == 0:
            fore, bold = None, False
        elif p == 1:
            bold = True
        elif p == 22:
            bold = False
        elif 30 <= p <= 37:
            fore = p - 30
        elif 90 <= p <= 97:
            fore = p - 90 + 8
        elif p == 39:
            fore = None
        elif p == 38 and k + 2 < len(params) and params[k + 1] == 5:
            fore = params[k + 2]
            k += 2
        elif p in (38, 48) and k + 4 < len(params) and params[k + 1] == 2:
            k += 4
        elif p == 48 and k + 2 < len(params) and params[k + 1] == 5:
            k += 2
        k += 1
    return fore, bold


# The form's key line, screen line 24 from column 2.
KEY_LINE = "Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util"
# F10's utility menu over the key line, and its prompt on line 25.
MENU = " F1-Rebuild Index F2-Load Data  F3-Dump Data"
MENU_PROMPT = "Enter option and depress Enter key"
# The end of the question a start asks when the check after an unclean end
# found faults: repair, go on or quit.
REPAIR_QUESTION = "quit (q)? [r]"
# The length of the TITLE field, and of a record slot in REGISTER.DAT.
TITLE_LENGTH = 57
RECORD_LENGTH = 1396
# Where ENTRY's and TITLE's length bytes lie in a record; each field's
# characters follow its length byte.
ENTRY_OFFSET, TITLE_OFFSET = 27, 30
# The slot lengths of REGISTER.I3 and REGISTER.I4: a page of 36 items of a
# 2-character and of a 57-character key.
ENTRY_PAGE_LENGTH = 401
TITLE_PAGE_LENGTH = 2381
# The files of a database, sorted: all a directory holds after a clean end.
DATABASE_FILES = ["REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"]


def empty_file(slot_length):
    """A record file or index holding only its header slot, as a start
    creates it: first_free -1, free_count 0, root_page 0, the slot length,
    zeros to the slot's end."""
    header = struct.pack("<iiiH", -1, 0, 0, slot_length)
    return header + bytes(slot_length - len(header))


def record_image(entry, title):
    """A record as the form stores it when typed on a blank form: every
    byte blank (32), length bytes included, and ENTRY and TITLE typed in.
    (Records typed later on the same form keep those length bytes, so their
    TITLE keys are the first 32 characters too.)"""
    image = bytearray(b" " * RECORD_LENGTH)
    image[ENTRY_OFFSET + 1:ENTRY_OFFSET + 1 + len(entry)] = entry.encode("latin-1")
    image[TITLE_OFFSET + 1:TITLE_OFFSET + 1 + len(title)] = title.encode("latin-1")
    return bytes(image)


def changing_in_lock_file(directory, pid):
    """Whether the lock file in `directory` shows the program `pid` in the
    middle of a change: its writer line (state, blank, process number
    right-aligned in ten columns) in the state C."""
    try:
        with open(os.path.join(directory, "REGISTER.LCK"), "rb") as f:
            lines = f.read().split(b"\n")
    except FileNotFoundError:
        return False
    return any(line[:1] == b"C" and line[2:12].strip() == str(pid).encode() for line in lines)


def empty_title_index(directory):
    """Makes REGISTER.I4 in `directory` an empty TITLE index, as a start that
    found the file missing would have created it."""
    with open(os.path.join(directory, "REGISTER.I4"), "wb") as f:
        f.write(empty_file(TITLE_PAGE_LENGTH))


def at(line_text, column, length):
    """The text at screen columns column .. column + length - 1."""
    return line_text[column - 1:column - 1 + length]


class FormView:
    """What the form shows where, read from a running session (the time on
    line 1, ENTRY and TITLE on line 2, the status message on line 25), and
    commands sent to it one edit cycle at a time."""

    def __init__(self, session):
        self.s = session

    def time_shown(self):
        return self.s.line(1)[68:79]

    def message(self):
        return self.s.line(25)[:79].rstrip()

    def entry(self):
        return self.s.line(2)[9:11]

    def title(self):
        return self.s.line(2)[20:77].rstrip()

    def send_keys(self, *keys):
        """Named keys, or ("text", literal) pairs typed as they stand."""
        for key in keys:
            if isinstance(key, tuple):
                self.s.type_text(key[1])
            else:
                self.s.send_keys(key)

    # Key sequences for the fields: Home is ENTRY, one Tab on is TITLE.
    @staticmethod
    def typed_entry(entry):
        return ("Home", ("text", entry))

    @staticmethod
    def typed_title(title):
        return ("Home", "Tab", ("text", title.ljust(TITLE_LENGTH)))

    def add(self, entry, title, timeout=30.0):
        """ENTRY and TITLE typed on the form as it stands, then F6."""
        self.run_command(*self.typed_entry(entry), *self.typed_title(title), "Home", "F6",
                         expect="Record Has Been Added", timeout=timeout)

    def get_by_entry(self, entry, expect="Record Found", timeout=30.0):
        self.run_command(*self.typed_entry(entry), "Home", "Enter", expect=expect,
                         timeout=timeout)

    def get_by_title(self, title, expect="Record Found", timeout=30.0):
        self.run_command(*self.typed_title(title), "Home", "Tab", "Enter", expect=expect,
                         timeout=timeout)

    def run_command(self, *keys, expect, timeout=30.0):
        """Sends keys that end with a command key and waits until the next
        cycle has shown the form again with the expected message on line 25.
        A new cycle shows a new time on line 1: the time of the cycle's
        start, shown before the program waits for a key. Waiting a little
        over a hundredth of a second before the keys go out makes sure the
        next cycle's time differs, however fast the command is."""
        before = self.time_shown()
        time.sleep(0.02)
        self.send_keys(*keys)
        self.s.wait_until(lambda: self.time_shown() != before and self.message() == expect,
                          timeout=timeout, what="message %r" % expect)


# The programs under test, set by run_tests from its command line.
_REGFORM = _BUILD = None


def program(name):
    """The path of one of the four programs under test: regform as the
    command line named it, the others from the build directory."""
    if name == "regform":
        return _REGFORM
    return os.path.join(_BUILD, "programs", name)


def run_tests(script):
    """Runs the unittest tests of an end-to-end script, given its globals:
    the command line is PATH_TO_REGFORM BUILD_DIR (then unittest's own
    arguments); REGFORM and REGCHECK are set from it, and the paths
    program gives."""
    global _REGFORM, _BUILD
    if len(sys.argv) < 3:
        sys.exit("usage: %s PATH_TO_REGFORM BUILD_DIR" % os.path.basename(sys.argv[0]))
    _REGFORM = os.path.abspath(sys.argv[1])
    _BUILD = os.path.abspath(sys.argv[2])
    script["REGFORM"] = _REGFORM
    script["REGCHECK"] = program("regcheck")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
