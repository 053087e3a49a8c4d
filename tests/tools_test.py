#!/usr/bin/env python3
"""The sample data maker and the sector differ, as a contributor uses them.

usage: tools_test.py --sample PATH --show PATH [--wine] [unittest options]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SAMPLE = SHOW = None
WINE = []  # the wine-run script, when the tools are Windows builds


def tool(path, *args, cwd):
    return subprocess.run(WINE + [path, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


class ToolsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-tools-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_options_are_checked(self):
        for args in (["--only-free", "0"], ["--only-free", "1001"], ["--only-free", "5", "--none-free"],
                     ["--occupied", "10", "--none-free"], ["--occupied", "1001"], ["--seed", "x"],
                     ["--trailer"], ["--colour"]):
            with self.subTest(args=args):
                done = tool(SAMPLE, "--output", "out.dat", *args, cwd=self.dir)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"usage: make-sample-data", done.stderr)
                self.assertFalse((self.dir / "out.dat").exists())

    def test_help(self):
        for word in ("--help", "-h"):
            with self.subTest(word=word):
                done = tool(SAMPLE, word, cwd=self.dir)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith(b"usage: make-sample-data"), done.stdout)
                self.assertIn(b"--none-free", done.stdout)
                self.assertEqual(list(self.dir.iterdir()), [])

    def test_a_seed_chooses_the_same_sectors_whatever_the_trailer(self):
        for trailer in ("0", "1", "5000"):
            done = tool(SAMPLE, "--output", f"t{trailer}.dat", "--trailer", trailer, cwd=self.dir)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        plain = (self.dir / "t0.dat").read_bytes()
        for trailer in (1, 5000):
            longer = (self.dir / f"t{trailer}.dat").read_bytes()
            self.assertEqual(len(longer), len(plain) + trailer)
            self.assertEqual(longer[:len(plain)], plain)

    def test_a_file_that_cannot_be_read_is_an_error(self):
        done = tool(SAMPLE, "--output", "a.dat", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for before, after in (("a.dat", "missing.dat"), ("missing.dat", "a.dat")):
            with self.subTest(before=before, after=after):
                done = tool(SHOW, before, after, cwd=self.dir)
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"cannot read missing.dat", done.stderr)
                self.assertEqual(done.stdout, b"")
        done = tool(SHOW, "a.dat", "a.dat", cwd=self.dir)
        self.assertEqual((done.returncode, done.stdout.strip()), (0, b"No sector record changed."))


def main():
    global SAMPLE, SHOW, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", required=True)
    parser.add_argument("--show", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    SAMPLE, SHOW = (str(pathlib.Path(p).resolve()) for p in (args.sample, args.show))
    if args.wine:
        WINE = [str(pathlib.Path(__file__).resolve().parent.parent / "scripts" / "wine-run")]
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
