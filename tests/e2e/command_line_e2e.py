"""The four programs as Linux programs, end to end: their command lines
(help, version, wrong options and operands, a missing directory) make no
file; regform keeps its database in the directory it is given, with files
for their owner only; records added in the form go out through regexport and
into an empty directory through regimport unchanged; a refused import leaves
nothing behind.

Usage: command_line_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import (  # noqa: E402
    DATABASE_FILES, FormView, KEY_LINE, program, run_tests, TITLE_LENGTH, start_session)

REGFORM = None
WAIT = 30.0


def run(name, *args, cwd, stdin=b""):
    """Runs a program without a terminal; stdout and stderr as text with the
    line ends kept."""
    result = subprocess.run([program(name)] + list(args), cwd=cwd, input=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


class CommandLineEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-command-line-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def contents(self, directory):
        """The bytes of the database files in a directory."""
        files = {}
        for name in DATABASE_FILES:
            with open(self.path(directory, name), "rb") as f:
                files[name] = f.read()
        return files

    def test_command_lines_answer_without_touching_a_file(self):
        for name in ("regform", "regcheck", "regexport", "regimport"):
            usage = "Usage: %s [OPTION]... " % name
            try_help = "Try '%s --help' for more information.\n" % name
            cases = [
                (["--help"], 0, usage, ""),
                (["--he"], 0, usage, ""),
                (["--version"], 0, "%s (regform) " % name, ""),
                (["--bogus"], 2, "", "%s: unrecognized option '--bogus'\n%s" % (name, usage)),
                (["-h"], 2, "", "%s: invalid option -- 'h'\n" % name),
                (["one", "two"], 2, "", "%s: extra operand 'two'\n" % name),
                (["missing"], 2, "",
                 "%s: cannot use the directory 'missing': No such file or directory\n" % name),
            ]
            for args, code, out_start, err_start in cases:
                with self.subTest(program=name, args=args):
                    got_code, out, err = run(name, *args, cwd=self.dir)
                    self.assertEqual(got_code, code, err)
                    self.assertTrue(out.startswith(out_start), out)
                    self.assertTrue(err.startswith(err_start), err)
                    if code == 2 and args[0].startswith("-"):
                        self.assertTrue(err.endswith(try_help), err)
                    self.assertEqual(os.listdir(self.dir), [], "a file was made")

    def start_regform(self, *args):
        session = start_session(self, [REGFORM] + list(args), self.dir)
        session.wait_for(KEY_LINE, timeout=WAIT)
        return FormView(session)

    def add(self, form, entry, title, name):
        """Typing a field full moves on by itself: ENTRY and TITLE are typed
        whole, then twelve Tabs from line_3 reach NAME."""
        form.run_command("Home", ("text", entry), ("text", title.ljust(TITLE_LENGTH)),
                         *["Tab"] * 12, ("text", name), "Home", "F6",
                         expect="Record Has Been Added", timeout=WAIT)

    def test_database_in_the_directory_given_and_through_csv_unchanged(self):
        # A directory whose name starts with a dash, after "--".
        os.mkdir(self.path("-register"))
        old_mask = os.umask(0o022)
        try:
            form = self.start_regform("--", "-register")
        finally:
            os.umask(old_mask)
        self.add(form, "02", "Saltmarsh Field Guide", "Oona Pelleas")
        self.add(form, "01", "Kestrel Ledger, Pocket", "Lior \"Finch\" Maddox")
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["-register"])
        self.assertEqual(sorted(os.listdir(self.path("-register"))), DATABASE_FILES)
        for name in DATABASE_FILES:
            mode = stat.S_IMODE(os.stat(self.path("-register", name)).st_mode)
            self.assertEqual(mode, 0o600, name)

        code, exported, err = run("regexport", "--", "-register", cwd=self.dir)
        self.assertEqual(code, 0, err)
        self.assertTrue(exported.endswith("\r\n") and exported.count("\r\n") == 3, exported)
        header, first, second = csv.reader(io.StringIO(exported, newline=""))
        self.assertEqual(header[:4] + header[16:17], ["date", "time", "entry", "title", "name"])
        self.assertEqual(first[2:4] + first[16:17],
                         ["01", "Kestrel Ledger, Pocket", "Lior \"Finch\" Maddox"])
        self.assertEqual(second[2:4] + second[16:17],
                         ["02", "Saltmarsh Field Guide", "Oona Pelleas"])
        self.assertRegex(first[0] + " " + first[1], r"^\d{4}/[ 1]\d/\d\d? [ \d]\d(:[ \d]\d){3}$")

        os.mkdir(self.path("copy"))
        code, out, err = run("regimport", "copy", cwd=self.dir, stdin=exported.encode())
        self.assertEqual((code, out, err), (0, "regimport: 2 records added\n", ""))
        code, again, err = run("regexport", "copy", cwd=self.dir)
        self.assertEqual(again, exported)
        self.assertEqual(run("regcheck", "copy", cwd=self.dir)[0], 0)

        # The copy shows the same records in the form.
        form = self.start_regform("copy")
        self.assertEqual(form.title(), "Kestrel Ledger, Pocket")
        self.assertEqual(form.s.line(11)[11:36].rstrip(), "Lior \"Finch\" Maddox")
        form.send_keys("Escape")
        self.assertEqual(form.s.wait_for_exit(WAIT), 0)

    def test_refused_import_leaves_nothing(self):
        os.mkdir(self.path("empty"))
        os.mkdir(self.path("kept"))
        good = "entry,title\r\n01,Quiet Harbor Almanac\r\n"
        self.assertEqual(run("regimport", "kept", cwd=self.dir, stdin=good.encode()),
                         (0, "regimport: 1 record added\n", ""))
        before = self.contents("kept")
        bad = "entry,title,city\r\n03,Amber Loom,Quillmere\r\n04,Tin Lantern,Brimsh\u00f8l\r\n"
        for directory in ("empty", "kept"):
            code, out, err = run("regimport", directory, cwd=self.dir, stdin=bad.encode())
            self.assertEqual(code, 1)
            self.assertEqual(out, "")
            self.assertEqual(err, "regimport: line 3, column city: the character \u00f8 (U+00F8) "
                                  "is not in code page 437 (--replace would take it as o); "
                                  "nothing imported\n")
        self.assertEqual(os.listdir(self.path("empty")), [])
        self.assertEqual(self.contents("kept"), before)

    def test_a_directory_without_a_database_is_named_and_left_empty(self):
        os.mkdir(self.path("empty"))
        cases = [
            ("regexport", [], "", "regexport: no register database in 'empty'\n"),
            ("regcheck", [], "regcheck: no register database in 'empty'\n", ""),
            ("regcheck", ["--repair"], "regcheck: no register database in 'empty'\n", ""),
        ]
        for name, options, expected_out, expected_err in cases:
            with self.subTest(program=name, options=options):
                self.assertEqual(run(name, *options, "empty", cwd=self.dir),
                                 (1, expected_out, expected_err))
                self.assertEqual(os.listdir(self.path("empty")), [], "a file was made")

    def test_an_index_missing_beside_records_is_refused_and_nothing_made(self):
        """A database of two records loses REGISTER.I4: the tools refuse it,
        name the index and how to rebuild it, and make no file; the repair
        rebuilds it, and the import then goes in."""
        os.mkdir(self.path("db"))
        two = "entry,title\r\n01,Quiet Harbor Almanac\r\n02,Copper Kettle Tales\r\n"
        self.assertEqual(run("regimport", "db", cwd=self.dir, stdin=two.encode())[0], 0)
        os.remove(self.path("db", "REGISTER.I4"))
        with open(self.path("db", "REGISTER.DAT"), "rb") as f:
            data = f.read()
        one = "entry,title\r\n03,Amber Loom\r\n"
        missing = ("%s: REGISTER.I4 is missing in 'db' while REGISTER.DAT holds records; rebuild "
                   "it with regcheck --repair (or F10 F1 on TITLE in regform), then try again. "
                   "Nothing was changed.\n")
        for name, stdin in (("regimport", one), ("regimport", one), ("regexport", "")):
            with self.subTest(program=name):
                code, out, err = run(name, "db", cwd=self.dir, stdin=stdin.encode())
                self.assertEqual((code, out, err), (1, "", missing % name))
                self.assertEqual(sorted(os.listdir(self.path("db"))),
                                 ["REGISTER.DAT", "REGISTER.I3"])
                with open(self.path("db", "REGISTER.DAT"), "rb") as f:
                    self.assertEqual(f.read(), data)
        code, out, _ = run("regcheck", "db", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertIn("REGISTER.I4", out)
        self.assertEqual(sorted(os.listdir(self.path("db"))), ["REGISTER.DAT", "REGISTER.I3"])
        self.assertEqual(run("regcheck", "--repair", "db", cwd=self.dir)[0], 0)
        self.assertEqual(run("regimport", "db", cwd=self.dir, stdin=one.encode()),
                         (0, "regimport: 1 record added\n", ""))
        code, exported, _ = run("regexport", "db", cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertEqual([row[2] for row in csv.reader(io.StringIO(exported, newline=""))][1:],
                         ["01", "02", "03"])
        self.assertEqual(run("regcheck", "db", cwd=self.dir)[0], 0)


if __name__ == "__main__":
    run_tests(globals())
