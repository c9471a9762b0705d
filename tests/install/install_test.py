"""The installed programs: `cmake --install` into a temporary prefix, then
the programs, documents and manual pages from there, run from another
directory: --version (with the copyright and licence) and --help of each,
regcheck on an empty directory, regimport of a small CSV into a new database
(created for its owner only) and regexport of it, and `man` finding the
pages under the prefix.

Usage: install_test.py CMAKE BUILD_DIR VERSION
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE = BUILD = VERSION = None
PROGRAMS = ("regform", "regcheck", "regexport", "regimport")

CSV = ("entry,title,name,registration_fee\r\n"
       "02,Velvet Compass Atlas,Nadia Orrin,12.00\r\n"
       "01,\"Tidewater Notes, Vol. 2\",\"Bram \"\"Kip\"\" Ostrander\",7.50\r\n")


class InstalledProgramsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="regform-install-")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-installed-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_installed(self, program, *args, stdin="", cwd=None):
        """Runs an installed program; its output as UTF-8 text with the line
        ends as they are (CR LF kept)."""
        result = subprocess.run([os.path.join(self.prefix, "bin", program)] + list(args),
                                input=stdin.encode(), cwd=cwd or self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        result.stdout, result.stderr = result.stdout.decode(), result.stderr.decode()
        return result

    def test_files_land_under_the_prefix(self):
        for program in PROGRAMS:
            path = os.path.join(self.prefix, "bin", program)
            self.assertTrue(os.access(path, os.X_OK), path)
            page = os.path.join(self.prefix, "share", "man", "man1", program + ".1.gz")
            self.assertTrue(os.path.isfile(page), page)
        for path in ("share/doc/regform/README.md", "share/doc/regform/copyright",
                     "share/doc/regform/changelog.gz", "share/lintian/overrides/regform"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)

    def test_version_and_help(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = self.run_installed(program, "--version")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.split("\n")[:3], [
                    "%s (regform) %s" % (program, VERSION),
                    "Copyright (c) 2026 The regform developers",
                    "License MIT <https://opensource.org/licenses/MIT>."])
                result = self.run_installed(program, "--help")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("Usage: %s [OPTION]... " % program))
                self.assertIn("--version", result.stdout)
                self.assertEqual(os.listdir(self.dir), [], "no file made")

    def test_regcheck_on_an_empty_directory(self):
        result = self.run_installed("regcheck", self.dir, cwd="/")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "regcheck: no register database in '%s'\n" % self.dir)
        self.assertEqual(os.listdir(self.dir), [])

    def test_import_then_export_a_small_database(self):
        database = os.path.join(self.dir, "register")
        os.mkdir(database)
        result = self.run_installed("regimport", database, stdin=CSV, cwd="/")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "regimport: 2 records added\n")
        for name in ("REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"):
            mode = stat.S_IMODE(os.stat(os.path.join(database, name)).st_mode)
            self.assertEqual(mode, 0o600, name)

        result = self.run_installed("regexport", database, cwd="/")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = result.stdout.split("\r\n")
        self.assertTrue(rows[0].startswith("date,time,entry,title,line_3,registration_fee,"))
        self.assertEqual(rows[3:], [""])
        # ENTRY order, whatever the order of the file.
        self.assertEqual(rows[1][:40], ",,01,\"Tidewater Notes, Vol. 2\",,7.50,,,,")
        self.assertIn(",\"Bram \"\"Kip\"\" Ostrander\",", rows[1])
        self.assertEqual(rows[2][:35], ",,02,Velvet Compass Atlas,,12.00,,,")
        result = self.run_installed("regcheck", database)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_man_finds_the_pages(self):
        if shutil.which("man") is None:
            self.skipTest("man is not installed")
        for program in PROGRAMS:
            result = subprocess.run(["man", "-M", os.path.join(self.prefix, "share", "man"), "-w",
                                     program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.strip(), os.path.join(
                self.prefix, "share", "man", "man1", program + ".1.gz"))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: install_test.py CMAKE BUILD_DIR VERSION")
    CMAKE, VERSION = sys.argv[1], sys.argv[3]
    BUILD = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
