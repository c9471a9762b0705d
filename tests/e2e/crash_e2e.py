"""Crash test: the real regform, driven through tmux with a random script of
adds, updates and deletes (now and then an index rebuild or a dump), is
killed with SIGKILL at random moments. After each kill `regcheck --repair`
and a restart must give a database in which every record whose success
message had appeared on line 25 is present and findable by ENTRY and by
TITLE; only the record that the interrupted command was changing may be in
its old or its new state.

The number of kills comes from REGFORM_CRASH_KILLS (default 20, for CI; the
full run uses 200 or more) and the random seed from REGFORM_CRASH_SEED.

Usage: crash_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import FormView, TmuxSession  # noqa: E402

REGFORM = None
REGCHECK = None

MENU_PROMPT = "Enter option and depress Enter key"
KEY_LINE = "Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util"
RECORD_LENGTH = 1396
ENTRY_OFFSET, TITLE_OFFSET, TITLE_LENGTH = 27, 30, 57
WAIT = 30.0


def live_records(directory):
    """ENTRY -> list of TITLEs of the live records of REGISTER.DAT, read
    straight from the file (deleted slots found through the chain)."""
    with open(os.path.join(directory, "REGISTER.DAT"), "rb") as f:
        data = f.read()
    slots = len(data) // RECORD_LENGTH
    first_free, = struct.unpack_from("<i", data, 0)
    deleted, link = set(), first_free
    while link != -1:
        assert 1 <= link < slots and link not in deleted, "damaged chain after repair"
        deleted.add(link)
        link, = struct.unpack_from("<i", data, link * RECORD_LENGTH)
    records = {}
    for slot in range(1, slots):
        if slot in deleted:
            continue
        at = slot * RECORD_LENGTH
        entry_length = min(data[at + ENTRY_OFFSET], 2)
        entry = data[at + ENTRY_OFFSET + 1:at + ENTRY_OFFSET + 1 + entry_length].decode("latin-1")
        title_length = min(data[at + TITLE_OFFSET], TITLE_LENGTH)
        title = data[at + TITLE_OFFSET + 1:at + TITLE_OFFSET + 1 + title_length]
        records.setdefault(entry, []).append(title.decode("latin-1").rstrip())
    return records


class Form(FormView):
    def send(self, keys):
        self.send_keys(*keys)

    def command(self, keys, expect):
        self.run_command(*keys, expect=expect, timeout=WAIT)


def entry_keys(entry):
    return ["Home", ("text", entry)]


def title_keys(title):
    return ["Home", "Tab", ("text", title.ljust(TITLE_LENGTH))]


class CrashEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-crash-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.kills = int(os.environ.get("REGFORM_CRASH_KILLS", "20"))
        self.random = random.Random(int(os.environ.get("REGFORM_CRASH_SEED", "1994")))
        self.model = {}  # ENTRY -> TITLE of every confirmed record
        self.serial = 0
        self.session = None

    def tearDown(self):
        if self.session is not None:
            self.session.close()

    # -- the program ----------------------------------------------------------

    def start(self):
        self.session = TmuxSession([REGFORM], cwd=self.dir, width=80, height=25)
        self.session.start()
        self.session.wait_for(KEY_LINE, timeout=WAIT)
        return Form(self.session)

    def regform_pid(self):
        shell = self.session.pane_pid()
        with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
            children = [int(pid) for pid in f.read().split()]
        for pid in children:
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == "regform":
                        return pid
            except FileNotFoundError:
                pass
        return None

    def kill(self):
        pid = self.regform_pid()
        if pid is not None:
            os.kill(pid, signal.SIGKILL)
        self.session.wait_until(lambda: self.session.exit_code() is not None, timeout=WAIT,
                                what="regform to end")

    def regcheck(self, *args):
        result = subprocess.run([REGCHECK] + list(args) + [self.dir], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=120)
        return result.returncode, result.stdout

    # -- the script -------------------------------------------------------------

    def new_title(self):
        self.serial += 1
        return "T%05d %s" % (self.serial, self.random.choice(["ALPHA", "BRAVO", "CHARLIE"]))

    def new_entry(self):
        symbols = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789"
        free = [a + b for a in symbols for b in symbols if a + b not in self.model]
        return self.random.choice(free)

    def plan(self):
        """A change: (kind, entry, old title or None, new title or None, its
        keys, its message, a Get to run before it or None)."""
        # Adds outweigh deletes until the database holds some 40 records.
        kinds = ["add"] * (3 if len(self.model) < 40 else 1)
        kinds += ["update", "delete"] if self.model else []
        kinds += ["utility"] if self.random.random() < 0.15 else []
        kind = self.random.choice(kinds)
        if kind == "utility":
            # Rebuild the ENTRY or the TITLE index, or dump: no record changes.
            field, choice = self.random.choice([(["Home"], "F1"), (["Home", "Tab"], "F1"),
                                                (["Home"], "F3")])
            return kind, None, None, None, field + ["F10", choice], MENU_PROMPT, None
        if kind == "add":
            entry, title = self.new_entry(), self.new_title()
            keys = entry_keys(entry) + title_keys(title) + ["Home", "F6"]
            return kind, entry, None, title, keys, "Record Has Been Added", None
        entry = self.random.choice(sorted(self.model))
        get = (entry_keys(entry) + ["Home", "Enter"], "Record Found")
        if kind == "update":
            title = self.new_title()
            keys = title_keys(title) + ["Home", "F7"]
            return kind, entry, self.model[entry], title, keys, "Record Has Been Updated", get
        return kind, entry, self.model[entry], None, ["Home", "F8"], "Record Has Been Deleted", get

    def run_confirmed(self, form, change):
        _, entry, _, new, keys, message, get = change
        if get:
            form.command(*get)
        form.command(keys, message)
        if entry is None:
            return
        if new is None:
            del self.model[entry]
        else:
            self.model[entry] = new

    # -- the checks -------------------------------------------------------------

    def check_after_repair(self, pending, confirmed):
        records = live_records(self.dir)
        for entry, titles in records.items():
            self.assertEqual(len(titles), 1, "ENTRY %s stored %d times" % (entry, len(titles)))
        found = {entry: titles[0] for entry, titles in records.items()}
        expected_old = dict(self.model)
        expected_new = dict(self.model)
        if pending is not None and pending[1] is not None:
            _, entry, old, new, _, _, _ = pending
            for expected, title in ((expected_old, old), (expected_new, new)):
                if title is None:
                    expected.pop(entry, None)
                else:
                    expected[entry] = title
        allowed = [expected_new] if confirmed else [expected_old, expected_new]
        self.assertIn(found, allowed, "records after the repair differ from the confirmed ones")
        return found

    def check_findable(self, form, records):
        """A few records looked up by ENTRY and by TITLE in the restarted
        program."""
        for entry in self.random.sample(sorted(records), min(2, len(records))):
            form.command(entry_keys(entry) + ["Home", "Enter"], "Record Found")
            self.assertEqual(form.title(), records[entry])
            form.command(title_keys(records[entry]) + ["Home", "Tab", "Enter"], "Record Found")
            self.assertEqual(form.entry(), entry)

    # -- the test ---------------------------------------------------------------

    def test_kills_lose_no_confirmed_record(self):
        form = self.start()
        repaired = completed = 0
        for kill in range(self.kills):
            for _ in range(self.random.randint(0, 3)):
                self.run_confirmed(form, self.plan())
            pending = self.plan()
            if pending[6]:
                form.command(*pending[6])
            before = form.time_shown()
            form.send(pending[4])
            # Most kills land within a few milliseconds of the command key,
            # where the command is writing; some later, once it is done.
            time.sleep(self.random.choice([0.0005, 0.001, 0.0015, 0.002, 0.003, 0.05]) *
                       self.random.random())
            self.kill()
            time.sleep(0.05)
            confirmed = form.time_shown() != before and form.message() == pending[5]
            completed += confirmed
            self.session.close()

            code, report = self.regcheck("--repair")
            self.assertEqual(code, 0, "kill %d: regcheck --repair failed:\n%s" % (kill, report))
            if "Changes made:" in report:
                repaired += 1
            code, report = self.regcheck()
            self.assertEqual(code, 0, "kill %d: faults remain:\n%s" % (kill, report))
            found = self.check_after_repair(pending, confirmed)
            self.model = found

            form = self.start()
            self.check_findable(form, found)
        form.send(["Escape"])
        self.assertEqual(self.session.wait_for_exit(timeout=WAIT), 0)
        print("crash test: %d kills, %d after the command's message, %d repairs that changed "
              "files, %d records at the end" % (self.kills, completed, repaired, len(self.model)))


if __name__ == "__main__":
    REGFORM = os.path.abspath(sys.argv[1])
    REGCHECK = os.path.join(os.path.abspath(sys.argv[2]), "tools", "regcheck")
    del sys.argv[1:3]
    unittest.main(verbosity=2)
