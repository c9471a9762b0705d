"""Crash test: the real regform, driven through tmux with a random script of
adds, updates and deletes, and now and then an index rebuild, a dump or a
load of some two thousand records, is killed with SIGKILL while a command
writes. After each kill the database is repaired and the program started
again; every record whose success message had appeared on line 25 must be
present and findable by ENTRY and by TITLE; only the records that the
interrupted command was changing may be in their old or their new state (a
load may have added any first part of its records), and a dump cut short
must leave the previous REGISTER.Lod whole.

Timing: the kills are timed by how long each kind of command takes. Every
command that is let run to its end is watched through /proc/PID/io: the
time from its first write to its last (the file writes, and the screen
update that ends it) is kept per kind. A kill waits for the command's first
write, then for a random part of that span; most kills so land while the
command writes. A few land at a random moment instead, before the command
wrote or after it ended. At the kill the program is stopped first, so that
where it stood can be told: nothing written yet, writing, or back at the
key wait with the next cycle's time on line 1.

Repair: after a kill either `regcheck --repair` runs, or regform is started
at once; when the kill cut a change short, it then says that the previous
run did not end cleanly, checks the database and, when it finds faults, is
told to repair them (a kill before a command changed anything, or after its
commit, leaves nothing to check).

The number of kills comes from REGFORM_CRASH_KILLS (default 20, for CI; the
full run uses 200 or more) and the random seed from REGFORM_CRASH_SEED.

Usage: crash_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import collections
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
from tmux_harness import (  # noqa: E402
    changing_in_lock_file, ENTRY_OFFSET, FormView, KEY_LINE, MENU, MENU_PROMPT, RECORD_LENGTH,
    record_image, REPAIR_QUESTION, run_tests, TITLE_LENGTH, TITLE_OFFSET, TmuxSession)

REGFORM = None
REGCHECK = None

WAIT = 60.0
BULK_RECORDS = 2000
# Loads stop once the database holds this many records (dumps and rebuilds
# go on).
MAX_RECORDS = 12000
# How often the program's written bytes are looked at while a command runs:
# often enough for commands of a few milliseconds, seldom enough to leave
# the machine's two cores to the program and tmux.
POLL = 0.0002


def live_slots(directory):
    """The bytes of REGISTER.DAT, read straight from the file, and the
    numbers of its live slots in order: every slot after the header that is
    not on the deleted chain."""
    with open(os.path.join(directory, "REGISTER.DAT"), "rb") as f:
        data = f.read()
    slots = len(data) // RECORD_LENGTH
    first_free, = struct.unpack_from("<i", data, 0)
    deleted, link = set(), first_free
    while link != -1:
        assert 1 <= link < slots and link not in deleted, "damaged deleted chain"
        deleted.add(link)
        link, = struct.unpack_from("<i", data, link * RECORD_LENGTH)
    return data, [slot for slot in range(1, slots) if slot not in deleted]


def live_records(directory):
    """(ENTRY, TITLE) of every live record of REGISTER.DAT, in slot order."""
    data, slots = live_slots(directory)
    records = []
    for slot in slots:
        at = slot * RECORD_LENGTH
        entry_length = min(data[at + ENTRY_OFFSET], 2)
        entry = data[at + ENTRY_OFFSET + 1:at + ENTRY_OFFSET + 1 + entry_length].decode("latin-1")
        title_length = min(data[at + TITLE_OFFSET], TITLE_LENGTH)
        title = data[at + TITLE_OFFSET + 1:at + TITLE_OFFSET + 1 + title_length]
        records.append((entry, title.decode("latin-1").rstrip()))
    return records


def dump_of(directory):
    """The bytes a dump of the database writes: every live record, in slot
    order."""
    data, slots = live_slots(directory)
    return b"".join(data[s * RECORD_LENGTH:(s + 1) * RECORD_LENGTH] for s in slots)


class Change:
    """One command of the script: its kind, the keys up to the command key,
    the command key, the message it ends with, a Get to run before it, and
    what it does to the records: the records it takes away and adds."""

    def __init__(self, kind, keys, command_key, message, get=None, removes=(), adds=()):
        self.kind, self.keys, self.command_key, self.message = kind, keys, command_key, message
        self.get, self.removes, self.adds = get, list(removes), list(adds)


class Program:
    """The running regform in its tmux session: its process and the count
    of bytes it has written (files and terminal alike)."""

    def __init__(self, session):
        self.session = session
        self.form = FormView(session)
        self.pid = None
        deadline = time.monotonic() + WAIT
        while self.pid is None and time.monotonic() < deadline:
            for pid in session.program_children():
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        if f.read().strip() == "regform":
                            self.pid = pid
                except FileNotFoundError:
                    pass
        self.io = os.open("/proc/%d/io" % self.pid, os.O_RDONLY)

    def written(self):
        return int(os.pread(self.io, 512, 0).split(b"\n")[1].split()[1])

    def close(self):
        os.close(self.io)


class CrashEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-crash-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.kills = int(os.environ.get("REGFORM_CRASH_KILLS", "20"))
        self.random = random.Random(int(os.environ.get("REGFORM_CRASH_SEED", "1994")))
        self.model = collections.Counter()  # (ENTRY, TITLE) of every confirmed record
        self.entries = {}  # ENTRY -> TITLE of the records the script changes
        self.serial = 0
        self.loads = 0
        self.spans = collections.defaultdict(list)  # kind -> seconds from first to last write
        self.session = None
        self.program = None

    def tearDown(self):
        self.stop_session()

    # -- the program ----------------------------------------------------------

    def start(self, expect_unclean=False):
        self.session = TmuxSession([REGFORM], cwd=self.dir, width=80, height=25)
        self.session.start()
        if expect_unclean:
            self.recover_at_start()
        self.session.wait_for(KEY_LINE, timeout=WAIT)
        self.program = Program(self.session)
        return self.program

    def stop_session(self):
        if self.program is not None:
            self.program.close()
            self.program = None
        if self.session is not None:
            self.session.close()
            self.session = None

    def recover_at_start(self):
        """regform after a kill checks the database before its form; when it
        offers a repair, it is told to repair. (What it said shows on the
        terminal's normal screen once it has ended.)"""
        s = self.session
        s.wait_until(lambda: REPAIR_QUESTION in s.screen_text() or KEY_LINE in s.screen_text(),
                     timeout=WAIT, what="the check's end")
        if KEY_LINE not in s.screen_text():
            s.type_text("r")
            s.send_keys("Enter")

    def regcheck(self, *args):
        result = subprocess.run([REGCHECK] + list(args) + [self.dir], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=600)
        return result.returncode, result.stdout

    def command(self, keys, expect):
        self.program.form.run_command(*keys, expect=expect, timeout=WAIT)

    # -- the script -------------------------------------------------------------

    def new_title(self):
        self.serial += 1
        return "T%05d %s" % (self.serial, self.random.choice(["ALPHA", "BRAVO", "CHARLIE"]))

    def new_entry(self):
        symbols = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789"
        free = [a + b for a in symbols for b in symbols if a + b not in self.entries]
        return self.random.choice(free)

    @staticmethod
    def entry_keys(entry):
        return list(FormView.typed_entry(entry))

    @staticmethod
    def title_keys(title):
        return list(FormView.typed_title(title))

    def bulk_load(self):
        """A transfer file of BULK_RECORDS new records, with ENTRYs of
        lowercase letters (which the script never types, so they never
        meet its own) and titles of their own."""
        self.loads += 1
        letters = "abcdefghijklmnopqrstuvwxyz"
        records = [(letters[i % 26] + letters[(i // 26) % 26], "L%02d-%05d" % (self.loads, i))
                   for i in range(BULK_RECORDS)]
        with open(os.path.join(self.dir, "REGISTER.Lod"), "wb") as f:
            f.write(b"".join(record_image(entry, title) for entry, title in records))
        return records

    def plan(self, utility=None):
        kinds = ["add"] * (3 if len(self.entries) < 40 else 1)
        kinds += ["update", "delete"] if self.entries else []
        if utility is None and self.random.random() < 0.2:
            utility = self.random.choice(["rebuild_entry", "rebuild_title", "dump", "load"])
        if utility == "load" and sum(self.model.values()) > MAX_RECORDS:
            utility = "dump"
        if utility is not None:
            field, choice = {"rebuild_entry": (["Home"], "F1"),
                             "rebuild_title": (["Home", "Tab"], "F1"),
                             "dump": (["Home"], "F3"), "load": (["Home"], "F2")}[utility]
            if utility == "load":
                return Change("load", field + ["F10"], choice, "Cursor not on Index Field",
                              adds=self.bulk_load())
            return Change(utility, field + ["F10"], choice, MENU_PROMPT)
        kind = self.random.choice(kinds)
        if kind == "add":
            entry, title = self.new_entry(), self.new_title()
            return Change("add", self.entry_keys(entry) + self.title_keys(title) + ["Home"], "F6",
                          "Record Has Been Added", adds=[(entry, title)])
        entry = self.random.choice(sorted(self.entries))
        old = (entry, self.entries[entry])
        get = (self.entry_keys(entry) + ["Home", "Enter"], "Record Found")
        if kind == "update":
            new = (entry, self.new_title())
            return Change("update", self.title_keys(new[1]) + ["Home"], "F7",
                          "Record Has Been Updated", get, removes=[old], adds=[new])
        return Change("delete", ["Home"], "F8", "Record Has Been Deleted", get, removes=[old])

    @staticmethod
    def applied(model, change, count=None):
        """The records after the change; a load cut short added only its
        first `count` records."""
        after = collections.Counter(model)
        after.subtract(change.removes)
        after.update(change.adds[:count])
        return +after  # without the zeros

    def set_model(self, model):
        self.model = model
        self.entries = {entry: title for entry, title in model if not entry.islower()}

    # -- running a change -------------------------------------------------------

    def prepare(self, change):
        """Runs the change's Get and sends its keys up to the command key;
        waits until the program has taken them all."""
        if change.get:
            self.command(*change.get)
        self.program.form.send_keys(*change.keys)
        s = self.session
        if change.keys[-1] == "F10":
            s.wait_until(lambda: s.line(24).startswith(MENU) and
                         s.line(25)[:len(MENU_PROMPT)] == MENU_PROMPT,
                         timeout=WAIT, what="the utility menu")
        # Typed text reaches the screen at the next key wait; once the
        # program's output stops growing, every key has been taken.
        last, steady = self.program.written(), time.monotonic()
        while time.monotonic() - steady < 0.15:
            time.sleep(0.01)
            now = self.program.written()
            if now != last:
                last, steady = now, time.monotonic()

    def done(self, before, change):
        form = self.program.form
        return form.time_shown() != before and form.message().startswith(change.message)

    def run_confirmed(self, change):
        """Runs the change to its end, measuring the span of its writes: the
        program's count of written bytes is read without pause from the
        moment the key goes out until it has stood still for a while, and
        then the screen is asked whether the command has ended."""
        self.prepare(change)
        program = self.program
        last = program.written()
        before = program.form.time_shown()
        time.sleep(0.02)  # the next cycle's time must differ (see run_command)
        sender = self.session.send_key_async(change.command_key)
        first = changed = None
        deadline = time.monotonic() + WAIT
        while True:
            time.sleep(POLL)
            now, clock = program.written(), time.perf_counter()
            if now != last:
                first, changed, last = first or clock, clock, now
            elif changed is not None and clock - changed > 0.15:
                sender.wait()
                if self.done(before, change):
                    break
                changed = time.perf_counter()
            self.assertLess(time.monotonic(), deadline, "message %r" % change.message)
        self.spans[change.kind].append(changed - first)
        self.set_model(self.applied(self.model, change))

    def span(self, kind):
        """A span that most runs of the kind outlast: the lower quartile of
        the last few."""
        recent = sorted(self.spans[kind][-8:])
        return recent[len(recent) // 4]

    def run_killed(self, change, tally):
        """Sends the command key and kills the program while the command
        writes (or, now and then, at a random moment). Returns whether the
        command had ended."""
        self.prepare(change)
        program = self.program
        start = program.written()
        before = program.form.time_shown()
        time.sleep(0.02)
        span = self.span(change.kind)
        random_moment = self.random.random() < 0.1
        sender = self.session.send_key_async(change.command_key)
        began = time.perf_counter()
        if random_moment:
            target = began + self.random.uniform(0, 0.01 + 2 * span)
        else:
            while program.written() == start and time.perf_counter() - began < WAIT:
                time.sleep(POLL)
            target = time.perf_counter() + self.random.uniform(0, span)
        while time.perf_counter() < target:
            time.sleep(POLL)
        os.kill(program.pid, signal.SIGSTOP)
        wrote = program.written() != start
        sender.wait()
        time.sleep(0.05)  # whatever the program wrote to the terminal is on screen
        ended = self.done(before, change)
        os.kill(program.pid, signal.SIGKILL)
        self.session.wait_until(lambda: self.session.exit_code() is not None, timeout=WAIT,
                                what="regform to end")
        self.cut_in_a_change = changing_in_lock_file(self.dir, program.pid)
        tally["after the command had ended" if ended else
              "while the command wrote" if wrote else "before the command wrote"] += 1
        return ended

    # -- the checks -------------------------------------------------------------

    def check_records(self, change, ended, dump_before, lod_before):
        found = collections.Counter(live_records(self.dir))
        if change.kind == "dump":
            with open(os.path.join(self.dir, "REGISTER.Lod"), "rb") as f:
                lod = f.read()
            allowed = [dump_before] if ended else [lod_before, dump_before]
            self.assertTrue(lod in allowed, "REGISTER.Lod is neither the old file nor the new dump "
                          "(%d bytes; old %d, new %d)" % (len(lod), len(lod_before or b""),
                                                           len(dump_before)))
        if ended:
            candidates = [self.applied(self.model, change)]
        elif change.kind == "load":
            candidates = [self.applied(self.model, change, count)
                          for count in range(len(change.adds) + 1)]
        else:
            candidates = [self.model, self.applied(self.model, change)]
        if found not in candidates:
            lost = candidates[0] - found
            extra = found - candidates[-1]
            self.fail("%s %s: records after the repair differ from the confirmed ones: %d lost "
                      "(%s), %d not expected (%s), %d found in all"
                      % (change.kind, "ended" if ended else "cut short", sum(lost.values()),
                         list(lost)[:3], sum(extra.values()), list(extra)[:3],
                         sum(found.values())))
        self.set_model(found)

    def check_findable(self):
        """A few of the script's records looked up by ENTRY and by TITLE in
        the restarted program, and one loaded record by TITLE."""
        form = self.program.form
        for entry in self.random.sample(sorted(self.entries), min(2, len(self.entries))):
            self.command(self.entry_keys(entry) + ["Home", "Enter"], "Record Found")
            self.assertEqual(form.title(), self.entries[entry])
            self.command(self.title_keys(self.entries[entry]) + ["Home", "Tab", "Enter"],
                         "Record Found")
            self.assertEqual(form.entry(), entry)
        loaded = [record for record in self.model if record[0].islower()]
        if loaded:
            entry, title = self.random.choice(sorted(loaded))
            self.command(self.title_keys(title) + ["Home", "Tab", "Enter"], "Record Found")
            self.assertEqual(form.entry(), entry)

    # -- the test ---------------------------------------------------------------

    def test_kills_lose_no_confirmed_record(self):
        self.start()
        # Some two thousand records from the start, and a first measure of
        # every kind of command.
        for utility in ("load", "rebuild_entry", "rebuild_title", "dump"):
            self.run_confirmed(self.plan(utility))
        tally = collections.Counter()
        kinds = collections.Counter()
        repairs = {"regcheck": 0, "at start": 0}
        for kill in range(self.kills):
            for _ in range(self.random.randint(0, 3)):
                self.run_confirmed(self.plan())
            change = self.plan()
            while len(self.spans[change.kind]) < 2:  # first measure how long it takes
                self.run_confirmed(change)
                change = self.plan()
            dump_before = dump_of(self.dir) if change.kind == "dump" else None
            lod_path = os.path.join(self.dir, "REGISTER.Lod")
            lod_before = None
            if os.path.exists(lod_path):
                with open(lod_path, "rb") as f:
                    lod_before = f.read()
            ended = self.run_killed(change, tally)
            kinds[change.kind] += 1
            self.stop_session()

            if kill % 2 == 0:
                code, report = self.regcheck("--repair")
                self.assertEqual(code, 0, "kill %d: regcheck --repair failed:\n%s" % (kill, report))
                repairs["regcheck"] += 1
                self.start()
            else:
                self.start(expect_unclean=True)
                repairs["at start"] += 1
            self.program.form.send_keys("Escape")
            self.assertEqual(self.session.wait_for_exit(timeout=WAIT), 0)
            if kill % 2 == 1:
                # A program killed in the middle of a change is known by the
                # change it cut short (its line in the lock file), and the
                # next start checks; one killed before it changed anything,
                # or after its commit, leaves nothing to check.
                said = self.session.joined_text()
                checked = ("regform: no faults found." in said or
                           "regform: repaired; no faults remain." in said)
                self.assertEqual(checked, self.cut_in_a_change, said)
            self.stop_session()
            code, report = self.regcheck()
            self.assertEqual(code, 0, "kill %d: faults remain:\n%s" % (kill, report))
            self.check_records(change, ended, dump_before, lod_before)
            self.start()
            self.check_findable()
        self.program.form.send_keys("Escape")
        self.assertEqual(self.session.wait_for_exit(timeout=WAIT), 0)
        print("crash test: %d kills: %s; by command: %s; repaired by regcheck %d, at start %d; "
              "%d records at the end, none lost"
              % (self.kills, ", ".join("%d %s" % (n, what) for what, n in sorted(tally.items())),
                 ", ".join("%s %d" % item for item in sorted(kinds.items())),
                 repairs["regcheck"], repairs["at start"], sum(self.model.values())))


if __name__ == "__main__":
    run_tests(globals())
