"""regimport with the files people bring, end to end: a CSV saved from a
spreadsheet (a byte order mark, column names in other cases, typographic
quotes and dashes, letters outside code page 437, a line break in a cell)
refused with the first such character named, taken with --replace and its
changes counted, checked with --check without a file made; importing it twice
adds its records twice. Messages show what came from outside (a column name,
a directory name, an option) with its control characters escaped, never raw;
a byte 0 in a value is refused like the other control characters; a syntax
error names its column.

Usage: csv_import_e2e.py PATH_TO_REGFORM BUILD_DIR
"""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import DATABASE_FILES, program, run_tests  # noqa: E402

REGFORM = None

SPREADSHEET = (
    "\ufeffEntry, TITLE ,City,Line_14\r\n"
    "01,Rowan\u2019s Field Guide \u2013 2nd,Bj\u00f8rnvik,\u201cAll seasons\u201d \u2014 \u20ac12\r\n"
    "02,Caf\u00e9 Atlas,Quillmere,plain\r\n"
    "03,\u0141\u00f3d\u017a Notes,Quillmere,\"two\r\nlines\"\r\n"
).encode()


def run(name, *args, cwd, stdin=b""):
    """Runs a tool without a terminal; exit code, stdout and stderr as bytes."""
    result = subprocess.run([program(name)] + list(args), cwd=cwd,
                            input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    return result.returncode, result.stdout, result.stderr


class CsvImportEndToEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-csv-import-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.mkdir(self.path("db"))

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def contents(self):
        files = {}
        for name in DATABASE_FILES:
            with open(self.path("db", name), "rb") as f:
                files[name] = f.read()
        return files

    def exported_rows(self):
        """(entry, title, city, line_14) of every record regexport writes."""
        code, out, err = run("regexport", "db", cwd=self.dir)
        rows = list(csv.DictReader(io.StringIO(out.decode(), newline="")))
        counted = "regexport: %d %s exported\n" % (len(rows), "record" if len(rows) == 1 else
                                                   "records")
        self.assertEqual((code, err), (0, counted.encode()))
        return [(r["entry"], r["title"], r["city"], r["line_14"]) for r in rows]

    def test_spreadsheet_file_refused_checked_then_taken_with_replace(self):
        refusal = ("regimport: line 2, column title: the character \u2019 (U+2019) is not in code "
                   "page 437 (--replace would take it as '); nothing imported\n").encode()
        for options in ([], ["--check"]):
            with self.subTest(options=options):
                self.assertEqual(run("regimport", *options, "db", cwd=self.dir, stdin=SPREADSHEET),
                                 (1, b"", refusal))
                self.assertEqual(os.listdir(self.path("db")), [], "a file was made")

        self.assertEqual(
            run("regimport", "--check", "--replace", "db", cwd=self.dir, stdin=SPREADSHEET),
            (0, b"regimport: 3 records checked, 5 values changed by --replace; nothing added "
                b"(--check)\n", b""))
        self.assertEqual(os.listdir(self.path("db")), [], "--check made a file")

        self.assertEqual(run("regimport", "--replace", "db", cwd=self.dir, stdin=SPREADSHEET),
                         (0, b"regimport: 3 records added, 5 values changed by --replace\n", b""))
        expected = [
            ("01", "Rowan's Field Guide - 2nd", "Bjornvik", "\"All seasons\" - EUR12"),
            ("02", "Caf\u00e9 Atlas", "Quillmere", "plain"),
            ("03", "L\u00f3dz Notes", "Quillmere", "two lines"),
        ]
        self.assertEqual(self.exported_rows(), expected)
        self.assertEqual(run("regcheck", "db", cwd=self.dir)[0], 0)

        # The same file again adds its records again: equal keys are allowed.
        self.assertEqual(run("regimport", "--replace", "db", cwd=self.dir, stdin=SPREADSHEET)[0], 0)
        self.assertEqual(self.exported_rows(), sorted(expected + expected))

        # A character with no equivalent is refused even with --replace.
        before = self.contents()
        snowman = "entry,title\r\n04,Snow \u2603 Ledger\r\n".encode()
        self.assertEqual(
            run("regimport", "--replace", "db", cwd=self.dir, stdin=snowman),
            (1, b"", "regimport: line 2, column title: the character \u2603 (U+2603) is not in "
                     "code page 437 and has no equivalent there; nothing imported\n".encode()))
        self.assertEqual(self.contents(), before)

    def test_a_file_and_a_pipe_give_the_same_database(self):
        """Standard input is read twice: a regular file again from where it
        stood (here past a first line the shell already read), a pipe from
        the copy kept the first time; both add the same records, byte for
        byte, and leave nothing behind in the temporary directory."""
        rows = "".join("%02d,Ledger %d,Quillmere\r\n" % (i % 90 + 10, i) for i in range(300))
        text = ("entry,title,city\r\n" + rows).encode()
        with open(self.path("rows.csv"), "wb") as f:
            f.write(b"skip me\n" + text)
        tmp = self.path("tmp")
        os.mkdir(tmp)
        os.mkdir(self.path("piped"))
        environment = dict(os.environ, TMPDIR=tmp)
        piped = subprocess.run([program("regimport"), "piped"],
                               cwd=self.dir, input=text, capture_output=True, timeout=60,
                               env=environment)
        self.assertEqual((piped.returncode, piped.stdout), (0, b"regimport: 300 records added\n"))
        from_file = subprocess.run(["sh", "-c", 'read line; exec "$0" db', program("regimport")],
                                   cwd=self.dir, stdin=open(self.path("rows.csv"), "rb"),
                                   capture_output=True, timeout=60, env=environment)
        self.assertEqual((from_file.returncode, from_file.stdout),
                         (0, b"regimport: 300 records added\n"), from_file.stderr)
        for name in DATABASE_FILES:
            with open(self.path("piped", name), "rb") as f:
                self.assertEqual(f.read(), self.contents()[name], name)
        self.assertEqual(os.listdir(tmp), [])

    def test_outside_text_in_messages_is_escaped(self):
        os.mkdir(self.path("e\x1b[2J"))
        cases = [
            ("header with an escape", ["db"], b"entry,\x1b[2Jx\r\n1,2\r\n",
             b"regimport: line 1: unknown column '\\x1b[2Jx'; nothing imported\n"),
            ("header cut by a bare CR", ["db"], b"entry,title\rbogus\r\n",
             b"regimport: line 1: unknown column 'title\\x0dbogus'; nothing imported\n"),
            ("control characters in a value", ["db"], b"entry\r\n\x1b]0;x\x07\r\n",
             b"regimport: line 2, column entry: the control character U+001B cannot be stored "
             b"in a field (--replace would take it as a blank); nothing imported\n"),
            ("missing directory", ["no\x1b[2J"], b"",
             b"regimport: cannot use the directory 'no\\x1b[2J': No such file or directory\n"),
        ]
        for what, args, stdin, expected in cases:
            with self.subTest(what):
                code, out, err = run("regimport", *args, cwd=self.dir, stdin=stdin)
                self.assertNotEqual(code, 0)
                self.assertEqual((out, err), (b"", expected))
        self.assertEqual(run("regexport", "e\x1b[2J", cwd=self.dir),
                         (1, b"", b"regexport: no register database in 'e\\x1b[2J'\n"))
        code, _, err = run("regcheck", "--bad\x1b[2J", cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(err.startswith(b"regcheck: unrecognized option '--bad\\x1b[2J'\n"), err)
        self.assertEqual(os.listdir(self.path("db")), [])

    def test_byte_0_refused_or_taken_as_a_blank(self):
        text = b'entry,title\r\n01,"Tern\x00Notes"\r\n'
        self.assertEqual(
            run("regimport", "db", cwd=self.dir, stdin=text),
            (1, b"", b"regimport: line 2, column title: the control character U+0000 cannot be "
                     b"stored in a field (--replace would take it as a blank); nothing imported\n"))
        self.assertEqual(os.listdir(self.path("db")), [])
        self.assertEqual(run("regimport", "--replace", "db", cwd=self.dir, stdin=text),
                         (0, b"regimport: 1 record added, 1 value changed by --replace\n", b""))
        self.assertEqual(self.exported_rows(), [("01", "Tern Notes", "", "")])

    def test_syntax_errors_name_the_column(self):
        cases = [
            (b"entry,title\r\n01,Ro\"wan\r\n",
             b"line 2, column title: a quote inside an unquoted value"),
            (b"entry,title\r\n01,\"Rowan\r\n", b"line 2, column title: a quoted value is never closed"),
            (b"entry,title\r\n01,Rowan,x\r\n",
             b"line 2, column 3: 3 values, but the header has 2 columns"),
        ]
        for stdin, error in cases:
            with self.subTest(error=error):
                self.assertEqual(run("regimport", "db", cwd=self.dir, stdin=stdin),
                                 (1, b"", b"regimport: " + error + b"; nothing imported\n"))


if __name__ == "__main__":
    run_tests(globals())
