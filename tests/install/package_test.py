"""The Release build that scripts/run makes, installed and packaged:
scripts/run (its build directory moved into the test's) builds and answers
--version; `cmake --install` of that build works; `cpack -G DEB` there makes
a package with the copyright file (Debian's machine-readable format, the
licence of LICENSE), the changelog and the lintian overrides, whose
programs are hardened and have no .comment section, and on which
`lintian -E -I --pedantic` shows no tag but the two overridden ones.

Usage: package_test.py SOURCE_DIR WORK_DIR VERSION
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = WORK = VERSION = None
PROGRAMS = ("regform", "regcheck", "regexport", "regimport")
# The tags the package's lintian overrides cover: the form's own message
# "The Begining of the Database Has Been reached", and "mor" found in
# machine code.
OVERRIDDEN = {("spelling-error-in-binary", "Begining Beginning"),
              ("spelling-error-in-binary", "mor more")}
LINTIAN_LINE = re.compile(r"^([A-Z]): regform(?: \w+)?: (\S+) ?(.*?)(?: \[(.*)\])?$")


def run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, **kwargs)


def must(command, what, **kwargs):
    result = run(command, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (exit code %d):\n%s" % (what, result.returncode,
                                                               result.stdout))
    return result.stdout


class ReleaseBuild:
    """scripts/run's build in WORK/release, made once for all tests."""
    build = run_output = None

    @classmethod
    def make(cls):
        if cls.build is None:
            build = os.path.join(WORK, "release")
            env = dict(os.environ, REGFORM_RUN_BUILD=build)
            cls.run_output = must([os.path.join(SOURCE, "scripts", "run"), "--version"],
                                  "scripts/run --version", env=env, cwd=WORK, timeout=1500)
            cls.build = build
        return cls.build


class InstallAfterRunTest(unittest.TestCase):
    def test_run_builds_what_the_install_needs(self):
        build = ReleaseBuild.make()
        self.assertTrue(ReleaseBuild.run_output.startswith("regform (regform) %s\n" % VERSION),
                        ReleaseBuild.run_output)
        prefix = tempfile.mkdtemp(prefix="regform-run-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        result = run(["cmake", "--install", build, "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stdout)
        for path in ["bin/" + p for p in PROGRAMS] + ["share/man/man1/regform.1.gz",
                                                      "share/doc/regform/copyright"]:
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("dpkg-shlibdeps") is None:
            raise unittest.SkipTest("dpkg-shlibdeps (dpkg-dev) is not installed")
        build = ReleaseBuild.make()
        packages = os.path.join(WORK, "deb")
        shutil.rmtree(packages, True)
        must(["cpack", "-G", "DEB", "-B", packages], "cpack -G DEB", cwd=build, timeout=600)
        debs = [name for name in os.listdir(packages) if name.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %s, not one package" % debs)
        cls.deb = os.path.join(packages, debs[0])
        cls.root = os.path.join(packages, "root")
        must(["dpkg-deb", "-x", cls.deb, cls.root], "dpkg-deb -x")

    def read(self, path):
        with open(os.path.join(self.root, path), "rb") as f:
            data = f.read()
        return (gzip.decompress(data) if path.endswith(".gz") else data).decode()

    def test_copyright_file_holds_the_licence(self):
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.read()
        notice = licence.split("Copyright (c) 2026 The regform developers\n\n", 1)[1]

        copyright = self.read("usr/share/doc/regform/copyright")
        header, files, text = copyright.split("\n\n")
        self.assertTrue(header.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: regform\n"), header)
        self.assertEqual(files, "Files: *\nCopyright: 2026 The regform developers\n"
                                "License: Expat")
        # The licence paragraph: the notice of LICENSE, each line indented by
        # one space, its empty lines as " .".
        first, *lines = text.rstrip("\n").split("\n")
        self.assertEqual(first, "License: Expat")
        self.assertTrue(all(line.startswith(" ") and line != " " for line in lines), lines)
        self.assertEqual("\n".join("" if line == " ." else line[1:] for line in lines) + "\n",
                         notice)

    def test_changelog_names_this_version(self):
        changelog = self.read("usr/share/doc/regform/changelog.gz").split("\n")
        self.assertRegex(changelog[0], r"^regform \(%s\) \w+; urgency=\w+$" % re.escape(VERSION))
        self.assertTrue(any(line.startswith(" -- The regform developers <") for line in changelog))

    def test_overrides_cover_the_two_spelling_tags_with_a_reason_each(self):
        overrides = self.read("usr/share/lintian/overrides/regform").split("\n")
        covered = set()
        for i, line in enumerate(overrides):
            if line.startswith("regform: "):
                tag, context = line[len("regform: "):].split(" ", 1)
                covered.add((tag, context.split(" [")[0]))
                self.assertTrue(i > 0 and overrides[i - 1].startswith("# "), line)
        self.assertEqual(covered, OVERRIDDEN)

    def test_programs_are_hardened_and_have_no_comment_section(self):
        if shutil.which("readelf") is None:
            self.skipTest("readelf is not installed")
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = os.path.join(self.root, "usr", "bin", program)
                readelf = lambda option: must(["readelf", "-W", option, path], "readelf " + option)
                sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf("-S"), re.M)
                symbols = readelf("--dyn-syms")
                checks = {
                    "sections read": ".text" in sections,
                    "no .comment section": ".comment" not in sections,
                    "relocations read-only (relro)": "GNU_RELRO" in readelf("-l"),
                    "bound at start (now)": re.search(
                        r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags: NOW", readelf("-d")),
                    "fortified functions": re.search(r" __\w+_chk\b", symbols),
                    "stack protector": "__stack_chk_fail" in symbols,
                }
                self.assertEqual([what for what, ok in checks.items() if not ok], [])

    def test_lintian_shows_only_the_overridden_tags(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        result = subprocess.run(["lintian", "-E", "-I", "--pedantic", "--show-overrides",
                                 self.deb], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=600)
        tags = [LINTIAN_LINE.match(line) for line in result.stdout.split("\n")
                if line and not line.startswith("N: ")]
        self.assertNotIn(None, tags, result.stdout)
        shown = [tag.group(0) for tag in tags if tag.group(1) != "O"]
        self.assertEqual(shown, [], "tags not overridden")
        overridden = {(tag.group(2), tag.group(3)) for tag in tags if tag.group(1) == "O"}
        self.assertLessEqual(overridden, OVERRIDDEN)
        # The form's message is in regform: lintian did look at the programs.
        self.assertIn(("spelling-error-in-binary", "Begining Beginning"), overridden,
                      result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: package_test.py SOURCE_DIR WORK_DIR VERSION")
    SOURCE, WORK = (os.path.abspath(path) for path in sys.argv[1:3])
    VERSION = sys.argv[3]
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
