"""Only the database's own files, end to end, in a directory shared by two
users: a symbolic link planted under the name of a file the programs write
(the lock file REGISTER.LCK, the error log VACCESS.ERR, a dump's
REGISTER.Lod.new) is refused with a message naming it, and the file it leads
to is left as it was; so is a lock file that belongs to another user. Each
case runs as root and as an unprivileged user, the link planted by the
other one, where the test can switch users (as root, with setpriv and the
user nobody, who must be able to run the programs on a directory of the
temporary directory); otherwise as the test's own user, which plants the
link itself.

A lock file that is not a regular file (a FIFO) is refused at once, never
waited on; a mark in the lock file that holds escape sequences is named as
damaged and never printed.

Usage: own_files_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    empty_file, FormView, KEY_LINE, program, run_tests, start_session)
from users import me, unprivileged as unprivileged_running  # noqa: E402

REGFORM = None
REGCHECK = None

WAIT = 30.0
VICTIM = b"a file that is not the database's\n"
REFUSED_LINK = "a symbolic link, not followed"


def unprivileged():
    return unprivileged_running(REGCHECK)


def pairs():
    """(who runs the programs, who plants the link): root and an unprivileged
    user in both roles where switching works, else the test's own user."""
    other = unprivileged()
    if other is None:
        print("own files: cannot switch to another user (needs root, setpriv, the user nobody "
              "and programs nobody may run); every case runs as %s, which plants the links "
              "itself" % me().name)
        return [(me(), me())]
    return [(me(), other), (other, me())]


class OwnFilesEndToEnd(unittest.TestCase):
    def shared_directory(self):
        """A directory both users may write, as a shared one is."""
        path = tempfile.mkdtemp(prefix="regform-own-files-")
        self.addCleanup(shutil.rmtree, path, True)
        os.chmod(path, 0o1777)
        return path

    def victim(self, owner):
        """A file of the user who runs the programs (so that following a link
        to it could write it), outside the database's directory."""
        place = tempfile.mkdtemp(prefix="regform-victim-")
        self.addCleanup(shutil.rmtree, place, True)
        os.chmod(place, 0o755)
        path = os.path.join(place, "victim")
        with open(path, "wb") as f:
            f.write(VICTIM)
        os.chmod(path, 0o600)
        if os.geteuid() == 0:
            os.chown(path, owner.uid, owner.gid)
        return path

    def database(self, actor, directory):
        """A database of two records, made by the actor."""
        result = actor.run([program("regimport"), directory],
                           b"entry,title\r\n01,FIRST\r\n02,SECOND\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def plant_link(self, planter, target, link):
        result = planter.run(["ln", "-s", target, link])
        self.assertEqual(result.returncode, 0, result.stderr)

    def assert_untouched(self, victim, link):
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), VICTIM)
        self.assertTrue(os.path.islink(link), "the link is left as it was")

    def form(self, actor, directory):
        return start_session(self, actor.command([REGFORM]), directory)

    def planted(self, actor, planter, name):
        """A shared directory with the actor's database of two records, and
        the planter's link under `name` to a file of the actor's: the
        directory, the file and the link."""
        directory = self.shared_directory()
        self.database(actor, directory)
        victim = self.victim(actor)
        link = os.path.join(directory, name)
        self.plant_link(planter, victim, link)
        return directory, victim, link

    def test_a_link_at_the_lock_file_is_refused(self):
        for actor, planter in pairs():
            with self.subTest(runs_as=actor.name, planted_by=planter.name):
                directory, victim, link = self.planted(actor, planter, "REGISTER.LCK")
                for name, args in (("regcheck", ["--repair"]), ("regcheck", []),
                                   ("regexport", []), ("regimport", [])):
                    result = actor.run([program(name)] + args + [directory],
                                       b"entry,title\r\n03,THIRD\r\n")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"(REGISTER.LCK: " + REFUSED_LINK.encode() + b")",
                                  result.stderr)
                s = self.form(actor, directory)
                self.assertEqual(s.wait_for_exit(timeout=WAIT), 1)
                self.assertIn("(REGISTER.LCK: %s)" % REFUSED_LINK, s.joined_text())
                self.assert_untouched(victim, link)

    def test_a_link_at_the_error_log_is_refused(self):
        for actor, planter in pairs():
            with self.subTest(runs_as=actor.name, planted_by=planter.name):
                directory = self.shared_directory()
                # A data file of another record length: the start ends in the
                # engine's error report, which writes the log.
                data = os.path.join(directory, "REGISTER.DAT")
                with open(data, "wb") as f:
                    f.write(empty_file(1000) + bytes(500))
                if os.geteuid() == 0:
                    os.chown(data, actor.uid, actor.gid)
                victim = self.victim(actor)
                link = os.path.join(directory, "VACCESS.ERR")
                self.plant_link(planter, victim, link)
                s = self.form(actor, directory)
                s.wait_for("Could not create error file VACCESS.ERR", timeout=WAIT)
                s.type_text("x")
                self.assertEqual(s.wait_for_exit(timeout=WAIT), 1)
                self.assert_untouched(victim, link)

    def test_a_link_where_a_dump_is_written_is_refused(self):
        for actor, planter in pairs():
            with self.subTest(runs_as=actor.name, planted_by=planter.name):
                directory, victim, link = self.planted(actor, planter, "REGISTER.Lod.new")
                s = self.form(actor, directory)
                s.wait_for(KEY_LINE, timeout=WAIT)
                form = FormView(s)
                form.run_command("F10", "F3", expect="Error Dumping File (REGISTER.Lod.new: %s)"
                                 % REFUSED_LINK, timeout=WAIT)
                s.send_keys("Escape")
                self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
                self.assert_untouched(victim, link)
                self.assertFalse(os.path.exists(os.path.join(directory, "REGISTER.Lod")))

    def test_a_lock_file_of_another_user_is_refused_to_a_writer(self):
        other = unprivileged()
        if other is None:
            self.skipTest("a lock file of another user needs root, setpriv, the user nobody and "
                          "programs nobody may run")
        for actor, owner in ((me(), other), (other, me())):
            with self.subTest(runs_as=actor.name, owned_by=owner.name):
                directory = self.shared_directory()
                self.database(actor, directory)
                lock = os.path.join(directory, "REGISTER.LCK")
                with open(lock, "wb") as f:
                    f.write(b"4711 regform\n")
                os.chown(lock, owner.uid, owner.gid)
                os.chmod(lock, 0o644)
                result = actor.run([REGCHECK, "--repair", directory])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"(REGISTER.LCK: owned by another user)", result.stderr)
                # A reader only reads it.
                result = actor.run([REGCHECK, directory])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(b"process 4711 (regform), did not end cleanly", result.stdout)
                with open(lock, "rb") as f:
                    self.assertEqual(f.read(), b"4711 regform\n")
                self.assertEqual(os.stat(lock).st_uid, owner.uid)

    def test_a_fifo_at_the_lock_file_is_refused_at_once(self):
        directory = self.shared_directory()
        self.database(me(), directory)
        os.mkfifo(os.path.join(directory, "REGISTER.LCK"))
        for name, args in (("regcheck", []), ("regcheck", ["--repair"]), ("regexport", [])):
            # A wait on the FIFO would end in the timeout.
            result = subprocess.run([program(name)] + args + [directory], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"(REGISTER.LCK: not a regular file)", result.stderr)
        s = self.form(me(), directory)
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 1)
        self.assertIn("(REGISTER.LCK: not a regular file)", s.joined_text())
        self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(directory, "REGISTER.LCK")).st_mode))

    def test_a_mark_with_escape_sequences_is_named_as_damaged(self):
        directory = self.shared_directory()
        self.database(me(), directory)
        planted = b"4711 \x1b]0;owned\x07\x1b[2J\x1b[31mregform\n"
        with open(os.path.join(directory, "REGISTER.LCK"), "wb") as f:
            f.write(planted)
        checked = subprocess.run([REGCHECK, directory], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn(b"Note: the last program that changed the database, an unknown program "
                      b"(its mark is damaged), did not end cleanly.", checked.stdout)
        imported = subprocess.run([program("regimport"), directory],
                                  input=b"entry,title\r\n03,THIRD\r\n", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(imported.returncode, 1, imported.stderr)
        self.assertIn(b"an unknown program (its mark is damaged), did not end cleanly",
                      imported.stderr)
        for output in (checked.stdout, checked.stderr, imported.stdout, imported.stderr):
            self.assertNotIn(b"\x1b", output)
        # regform checks the database for it, and says whose run it was in
        # the same words; the terminal is not driven by the mark.
        s = self.form(me(), directory)
        s.wait_for(KEY_LINE, timeout=WAIT)
        s.send_keys("Escape")
        self.assertEqual(s.wait_for_exit(timeout=WAIT), 0)
        self.assertIn("regform: the last run on this database, an unknown program (its mark is "
                      "damaged), did not end cleanly.", s.joined_text())
        self.assertEqual(sorted(os.listdir(directory)),
                         ["REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"])


if __name__ == "__main__":
    run_tests(globals())
