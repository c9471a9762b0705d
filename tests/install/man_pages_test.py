"""The manual pages in man/ against the programs they describe: every
option a page documents under OPTIONS is accepted by the built program, and
every option the program's --help lists is documented; each page formats
without a warning in groff, and mandoc's lint finds nothing in it (a date it
cannot read, a macro out of place).

Usage: man_pages_test.py MAN_DIR BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

MAN_DIR = BUILD = None
PROGRAMS = {"regform": "programs/regform", "regcheck": "programs/regcheck",
            "regexport": "programs/regexport", "regimport": "programs/regimport"}
OPTION = re.compile(r"\\-\\-([a-z][a-z-]*)")


def documented_options(page):
    """The options of a page's OPTIONS section: the \\-\\-name in the tag
    line (.B) after each .TP."""
    options, in_section, after_tp = [], False, False
    with open(page) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(".SH"):
                in_section = line.split(None, 1)[1:] == ["OPTIONS"]
            elif in_section and line == ".TP":
                after_tp = True
                continue
            elif in_section and after_tp:
                options += OPTION.findall(line)
            after_tp = False
    return options


class ManPagesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="regform-man-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_program(self, program, *args):
        return subprocess.run([os.path.join(BUILD, PROGRAMS[program])] + list(args),
                              cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)

    def test_every_program_has_a_page_with_its_options(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                options = documented_options(os.path.join(MAN_DIR, program + ".1"))
                self.assertIn("help", options)
                self.assertIn("version", options)

    def test_documented_options_are_accepted(self):
        for program in PROGRAMS:
            for option in documented_options(os.path.join(MAN_DIR, program + ".1")):
                with self.subTest(program=program, option=option):
                    result = self.run_program(program, "--" + option)
                    self.assertNotEqual(result.returncode, 2, result.stderr)
                    self.assertNotIn("Try '%s --help'" % program, result.stderr)

    def test_options_of_help_are_documented(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = self.run_program(program, "--help")
                self.assertEqual(result.returncode, 0)
                listed = re.findall(r"^  --([a-z][a-z-]*)", result.stdout, re.MULTILINE)
                self.assertIn("help", listed)
                documented = documented_options(os.path.join(MAN_DIR, program + ".1"))
                self.assertEqual(sorted(listed), sorted(documented))

    def test_pages_format_without_warnings(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                                         os.path.join(MAN_DIR, program + ".1")],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")

    def test_mandoc_lint_finds_nothing(self):
        if shutil.which("mandoc") is None:
            self.skipTest("mandoc is not installed")
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = subprocess.run(["mandoc", "-Tlint", os.path.join(MAN_DIR, program + ".1")],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: man_pages_test.py MAN_DIR BUILD_DIR")
    MAN_DIR, BUILD = (os.path.abspath(path) for path in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
