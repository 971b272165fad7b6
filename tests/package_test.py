#!/usr/bin/env python3
"""Checks dist/QIB.ZIP, the FreeDOS package, as FDNPKG and a DOS user see it.

  package_test.py --zip QIB.ZIP --maker make_package.py --readme README.md --cxx CXX
                  -- MAKER_ARGS

MAKER_ARGS are the arguments the build gave the maker (without --output):
the test makes the package again with them, and from the sources inside it
builds QIB.COM again with the compiler CXX.
"""

import argparse
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARGS = None

FILES = ["APPINFO/QIB.LSM", "BIN/QIB.COM", "DOC/QIB/LICENSE.TXT", "DOC/QIB/QIB.TXT",
         "SOURCE/QIB/SOURCES.ZIP"]
FOLDERS = ["APPINFO/", "BIN/", "DOC/", "DOC/QIB/", "SOURCE/", "SOURCE/QIB/"]
TEXTS = ["APPINFO/QIB.LSM", "DOC/QIB/LICENSE.TXT", "DOC/QIB/QIB.TXT"]
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Primary-site", "Platforms", "Copying-policy"]
# One 8.3 name: what DOS's own FAT directories hold, in upper case.
DOS_NAME = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")


def maker_args():
    """The build's arguments to the maker, as a dict without the leading dashes."""
    pairs = ARGS.maker_args
    return {pairs[i][2:]: pairs[i + 1] for i in range(0, len(pairs), 2)}


def make(args, output, env=None):
    """Runs the maker with args (a dict) into output; returns the finished process."""
    command = [sys.executable, ARGS.maker, *[part for name, value in args.items()
                                             for part in ("--" + name, value)], "--output", output]
    return subprocess.run(command, capture_output=True, text=True, env=env)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ARGS.zip)
        cls.infos = {info.filename: info for info in cls.zip.infolist()}
        cls.version = maker_args()["version"]

    def text(self, name):
        return self.zip.read(name).decode("ascii")

    def test_layout_and_dos_names(self):
        self.assertEqual([info.filename for info in self.zip.infolist()], sorted(FILES + FOLDERS))
        for name in self.infos:
            for part in name.rstrip("/").split("/"):
                self.assertTrue(DOS_NAME.fullmatch(part), f"{name}: {part} is not an 8.3 name")

    def test_members_are_deflated_or_stored_and_read_back(self):
        inner = zipfile.ZipFile(io.BytesIO(self.zip.read("SOURCE/QIB/SOURCES.ZIP")))
        for archive in (self.zip, inner):
            for info in archive.infolist():
                self.assertIn(info.compress_type, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED),
                              f"{info.filename} is packed with method {info.compress_type}")
            self.assertIsNone(archive.testzip())

    def test_the_program_is_the_built_one(self):
        self.assertEqual(self.zip.read("BIN/QIB.COM"), read(maker_args()["com"]))

    def test_text_files_have_dos_line_ends(self):
        for name in TEXTS:
            data = self.zip.read(name)
            self.assertTrue(data.endswith(b"\r\n"), name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), f"{name} has a bare LF")
            self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), f"{name} has a bare CR")
        license_text = read(maker_args()["license"]).replace(b"\n", b"\r\n")
        self.assertEqual(self.zip.read("DOC/QIB/LICENSE.TXT"), license_text)

    def test_lsm_fields_in_order_with_the_project_version(self):
        lines = self.text("APPINFO/QIB.LSM").split("\r\n")
        self.assertEqual(lines[0], "Begin3")
        self.assertEqual(lines[-2:], ["End", ""])
        fields = [line.split(":", 1) for line in lines[1:-2]]
        self.assertEqual([name for name, _ in fields], LSM_FIELDS)
        values = {name: value.strip() for name, value in fields}
        self.assertEqual(values["Version"], self.version)
        self.assertEqual(values["Platforms"], "DOS")
        self.assertEqual(values["Copying-policy"], "MIT")
        self.assertRegex(values["Entered-date"], r"^\d{4}-\d\d-\d\d$")
        self.assertTrue(all(values.values()), values)

    def test_manual_and_readme_name_the_same_version(self):
        versions = re.findall(r"^Version (\S+), under the MIT license", self.text("DOC/QIB/QIB.TXT"), re.M)
        self.assertEqual(versions, [self.version])
        with open(ARGS.readme, encoding="utf-8") as f:
            readme = f.read()
        self.assertEqual(re.findall(r"^Version (\S+), under the MIT license", readme, re.M),
                         [self.version], "the README's version line")
        self.assertEqual(self.zip.read("DOC/QIB/QIB.TXT"), read(maker_args()["manual"]))

    def test_dates_are_one_fixed_time(self):
        dates = {info.date_time for info in self.zip.infolist()}
        self.assertEqual(len(dates), 1, dates)
        self.assertGreaterEqual(dates.pop()[0], 1980)

    def test_made_again_elsewhere_the_bytes_are_the_same(self):
        # Another time zone and a later time: neither may show in the bytes.
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, "QIB.ZIP")
            env = dict(os.environ, TZ="Pacific/Kiritimati")
            done = make(maker_args(), again, env)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(read(again), read(ARGS.zip),
                             "a second run gave other bytes (or a commit came after the build)")

    def test_the_sources_rebuild_the_same_program(self):
        args = maker_args()
        source = args["source"]
        dirty = subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout
        if dirty:
            self.skipTest("the checkout has changes that are not committed: SOURCES.ZIP holds HEAD")
        with tempfile.TemporaryDirectory() as folder:
            tree = os.path.join(folder, "QIB")
            zipfile.ZipFile(io.BytesIO(self.zip.read("SOURCE/QIB/SOURCES.ZIP"))).extractall(tree)
            build = os.path.join(folder, "build")
            configure = subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_CXX_COMPILER=" + ARGS.cxx],
                                       capture_output=True, text=True)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            self.assertIn("dist/QIB.ZIP is not made", configure.stdout)
            built = subprocess.run(["cmake", "--build", build, "--target", "qib_com", "-j", "4"],
                                   capture_output=True, text=True)
            self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
            self.assertEqual(read(os.path.join(build, "dist", "QIB.COM")), self.zip.read("BIN/QIB.COM"))


class refusals(unittest.TestCase):
    """Inputs the maker cannot package: one line, status 1, no file left."""

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as folder:
            copied = os.path.join(folder, "QIB.TXT")
            with open(copied, "w") as f:
                f.write("Version @PROJECT_VERSION@, under the MIT license (LICENSE.TXT).\n")
            cases = [
                ("not_a_checkout", {"source": folder}, "is not a git checkout"),
                ("manual_not_configured", {"manual": copied}, "still says @PROJECT_VERSION@"),
                ("no_program", {"com": os.path.join(folder, "QIB.COM")}, "cannot read"),
            ]
            for name, change, message in cases:
                with self.subTest(name):
                    output = os.path.join(folder, "OUT.ZIP")
                    done = make({**maker_args(), **change}, output)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertFalse(os.path.exists(output))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("maker_args", nargs=argparse.REMAINDER)
    ARGS = parser.parse_args()
    if ARGS.maker_args[:1] == ["--"]:
        ARGS.maker_args = ARGS.maker_args[1:]
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
