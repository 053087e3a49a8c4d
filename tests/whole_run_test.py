#!/usr/bin/env python3
"""End-to-end runs of the built vexdrift program.

Each run happens in its own temporary directory, with standard input and
output redirected, no controlling terminal, and the clock frozen by
libfaketime at a time of day with hundredths, so a whole run is determined
(run_harness.py). The expected output bytes and data file come from a model
of the rules (reference_model.py: the generator, its seeding from the
clock, the draws and the record layout), never from an earlier run of the
program. This file holds the plain runs and runs the other topics' tests
with them: game_file_test.py, other_programs_test.py and
game_directory_test.py.

usage: whole_run_test.py --program PATH --phone NUMBER [--wine] [unittest options]

With --wine, PATH is the Windows build's vexdrift.exe, run under Wine; the
same runs must give the same bytes.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import unittest
from fractions import Fraction

import run_harness as harness
from process_events import signals_at_default
from reference_model import (FILE_SIZE, NAMES, RECORD, banner, data_file, expected_run,
                             first_sector, int_text, record_offset, report)
from run_harness import CLOCK, RunDirectoryTest, command_for, not_under_wine, run

# The tests of the other topics, run with these.
from game_directory_test import *  # noqa: F401,F403
from game_file_test import *  # noqa: F401,F403
from other_programs_test import *  # noqa: F401,F403


class WholeRunTest(RunDirectoryTest):
    def test_successful_runs(self):
        # (what the case shows, the command line, the file before (None: no
        # file), its name, the maximum and the formation the texts read as)
        only7 = data_file(lambda s: 0 if s == 7 else (-1 if s == 13 else 100 + s))
        for case, args, data, name, maximum, formation in (
                ("the first trial taken", ["F:1", "M:500"], data_file(lambda s: 0 if s == 385 else 9),
                 "twdata.dat", 500, 1),
                # Only sector 7 is free, and sector 13 holds -1: found after many trials.
                ("a nearly full file", ["F:2", "M:1000"], only7, "twdata.dat", 1000, 2),
                ("a count of zero", ["F:1", "M:"], data_file(lambda s: 0), "twdata.dat", 0, 1),
                ("an empty file", ["F:1", "M:500"], b"", "twdata.dat", 500, 1),
                # Every sector the file holds has fighters: the first draw
                # (385) is taken, and a later one past the end, read as
                # zeros, is free.
                ("a file cut after sector 500", ["F:1", "M:500"],
                 data_file(lambda s: 3, size=record_offset(501)), "twdata.dat", 500, 1),
                ("a name in mixed case", ["F:0", "M:9"], data_file(lambda s: 0), "TwData.Dat", 9, 0),
                ("game data after sector 1000", ["F:1", "M:500"],
                 data_file(lambda s: 0, size=FILE_SIZE + 5000), "twdata.dat", 500, 1),
                # "F:", "1", "M:5" is the line "F: 1 M:5": its third character is
                # a blank, so the formation text is empty (code 0, Defensive).
                ("arguments joined with one blank", ["F:", "1", "M:5"], data_file(lambda s: 0),
                 "twdata.dat", 5, 0),
                # One argument with a blank in it: blanks inside a number
                # are passed over, so it reads as 50.
                ("a blank inside an argument", ["F:1", "M:5 0"], data_file(lambda s: 0),
                 "twdata.dat", 50, 1)):
            with self.subTest(case=case):
                for old in self.dir.iterdir():
                    old.unlink()
                sector = self.check_success(args, data, maximum, formation, name=name)
                if case == "the first trial taken":
                    self.assertEqual((first_sector(CLOCK), sector), (385, 385))  # the worked example
                if case == "a nearly full file":
                    self.assertEqual(sector, 7)
                if case == "a file cut after sector 500":
                    self.assertGreater(sector, 500)

    @not_under_wine("the examples are typed at sh here; cmd's quoting: test_quoted_arguments_on_windows")
    def test_examples_work_when_typed(self):
        # Each example of the README's table and of the usage text that
        # names a range of fighters, typed at a shell as it is printed:
        # the deployment the model gives for that maximum and formation.
        top = pathlib.Path(__file__).resolve().parent.parent
        readme = (top / "README.md").read_text()
        examples = re.findall(r"^\| `(vexdrift [^`]*)` \| 0 to (\d+) fighters,? (?:in )?(\w+)",
                              readme, re.M)
        _, usage, _ = run(self.dir, ["--help"])
        examples += re.findall(r"^  (vexdrift .*?)  +0 to (\d+) fighters in (\w+) formation",
                               usage.decode(), re.M)
        self.assertGreaterEqual(len(examples), 5, examples)
        formations = {name.lower(): code for code, name in NAMES.items()}
        for typed, top_count, formation in examples:
            with self.subTest(typed=typed):
                data = data_file(lambda s: 0)
                self.write(data)
                command, env = command_for([])
                line = " ".join(shlex.quote(part) for part in command) + typed[len("vexdrift"):]
                done = subprocess.run(["sh", "-c", line], cwd=self.dir, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, start_new_session=True, timeout=60)
                want_out, want_file, _ = expected_run(data, CLOCK, int(top_count) + 1,
                                                      formations[formation.lower()])
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(done.stdout, want_out)
                self.assertEqual(self.file(), want_file)

    def test_quoted_arguments_on_windows(self):
        # Typed at cmd: the quotes group the arguments, as for every Windows
        # C program, and none of them becomes part of a parameter.
        if not harness.WINE:
            self.skipTest("a Windows command line")
        data = data_file(lambda s: 0)
        for line, maximum, formation in (('"F:1" "M:5 0"', 50, 1), ('F:2 "M:&H1F4"', 500, 2),
                                         ('F:1    M:500', 500, 1)):
            with self.subTest(line=line):
                self.write(data)
                # Wine's drive Z: is the root of the file system.
                (self.dir / "run.bat").write_bytes(
                    b"@Z:" + harness.PROGRAM.replace("/", "\\").encode() + b" " + line.encode() + b"\r\n")
                status, out, err = run(self.dir, [], batch="run.bat")
                want_out, want_file, _ = expected_run(data, CLOCK, maximum, formation)
                self.assertEqual((status, out), (0, want_out), err)
                self.assertEqual(self.file(), want_file)

    def test_formation_names(self):
        for line, formation in ((["F:0", "M:50"], 0), (["F:1", "M:50"], 1), (["f:2", "m:50"], 2),
                                (["F:7", "M:50"], 7), (["F:2.5", "M:50"], 2), (["F:12345", "M:50"], 123)):
            with self.subTest(line=line):
                self.check_success(line, data_file(lambda s: 0), 50, formation)

    def test_other_clocks_and_maxima(self):
        for clock, args, maximum, formation in (
                ((0, 0, 0, 0), ["F:1", "M:&H1F4"], 500, 1),       # sector 764
                ((0, 0, 0, 0), ["F:1", "M: &H1F4"], 500, 1),      # a blank before the &H
                ((23, 59, 59, 99), ["F:0", "M:-10"], -10, 0),
                ((9, 0, 0, 0), ["F:1", "M:2.5"], Fraction(5, 2), 1),
                ((18, 12, 16, 1), ["F:2", "M:1", "E3"], 1000, 2)):
            with self.subTest(clock=clock):
                shutil.rmtree(self.dir)
                self.dir.mkdir()
                self.check_success(args, data_file(lambda s: s % 3), maximum, formation, clock)

    def test_type_mark_beyond_the_examined_characters(self):
        # A mark after the 255th character of the number is never looked at.
        for args, maximum in ((["F:1", "M:1.5" + " " * 300 + "%"], Fraction(3, 2)),
                              (["F:1", "M:50000" + " " * 250 + "%"], 50000),
                              (["F:1", "M:50000" + "\t" * 290 + "%"], 50000),
                              (["F:1", "M:7" + "\n" * 300 + "&"], 7)):
            with self.subTest(maximum=maximum):
                self.check_success(args, data_file(lambda s: 0), maximum, 1)

    def test_missing_file_is_created_in_upper_case(self):
        # One line on standard error says where the new file is, so that a
        # job run in the wrong directory shows it in its mail or log; the
        # report keeps its bytes.
        if harness.WINE:
            where, end = "Z:" + str(self.dir).replace("/", "\\"), b"\r\n"
        else:
            where, end = str(self.dir), b"\n"
        note = f"vexdrift: there was no twdata.dat in {where}, so a new TWDATA.DAT was made there"
        self.check_success(["F:1", "M:500"], None, 500, 1, name="TWDATA.DAT",
                           note=note.encode() + end)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["TWDATA.DAT"])
        self.assertEqual(len(self.file("TWDATA.DAT")), (385 + 152) * RECORD)

    def test_parameter_failure(self):
        for args in ([], ["F:1", "X:500"]):
            with self.subTest(args=args):
                status, out, _ = run(self.dir, args)
                self.assertEqual(out, b"Invalid command line parameters!\r\n")
                self.assertEqual(status, 2)
                self.assertEqual(list(self.dir.iterdir()), [])

    def test_asking_for_help(self):
        # The whole command line one help or version word: plain text on
        # standard output, status 0, no screen clear and no data file.
        line_end = b"\r\n" if harness.WINE else b"\n"
        for args, start in ((["--help"], b"Usage: vexdrift F:<formation> M:<maximum>" + line_end),
                            (["-h"], b"Usage: vexdrift"), (["-?"], b"Usage: vexdrift"),
                            (["/?"], b"Usage: vexdrift"), (["--HELP"], b"Usage: vexdrift"),
                            (["--version"], b"vexdrift 1.0.0" + line_end),
                            (["--Version"], b"vexdrift 1.0.0"),
                            # Blanks and tabs around the word (on Windows an
                            # argument with a blank reaches the program in
                            # quotes, which Wine adds).
                            ([" --help"], b"Usage: vexdrift"), (["--help\t"], b"Usage: vexdrift"),
                            (["\t-h "], b"Usage: vexdrift"), ([" --version "], b"vexdrift 1.0.0")):
            if harness.WINE and args[0] != args[0].strip():
                continue
            with self.subTest(args=args):
                status, out, err = run(self.dir, args)
                self.assertEqual(status, 0, err)
                self.assertTrue(out.startswith(start), out)
                self.assertTrue(out.endswith(line_end))
                self.assertNotIn(b"\x1b", out)
                if args[0].strip().lower() != "--version":
                    guide = b"VEXDRIFT.TXT, beside vexdrift.exe" if harness.WINE else b"vexdrift(1)"
                    self.assertTrue(out.endswith(b"See " + guide + b"." + line_end), out)
                    self.assertIn(b'vexdrift F:2 "M:&H100"', out)
                self.assertEqual(list(self.dir.iterdir()), [])
        # Anything more on the line is a run as always: a help word with an
        # "M:" deploys (formation "HEL", which reads as 0); without one, the
        # parameter failure.
        self.check_success(["--help", "M:500"], data_file(lambda s: 0), 500, 0)
        status, out, err = run(self.dir, ["--help", "me"])
        self.assertEqual((status, out), (2, b"Invalid command line parameters!\r\n"), err)

    def test_failures_after_the_search_leave_the_file_unchanged(self):
        data = data_file(lambda s: 0)
        sector_line = f"Sector {int_text(385)} Targetted for Fighter Toss\r\n"
        for args, message, site, status in (
                (["F:1", "M:1E999"], "Overflow", "00B0", 6),
                (["F:1", "M:-1E6"], "Overflow", "00B0", 6),  # the draw 0.302 gives -302422
                (["F:1", "M:50000%"], "Type mismatch", "00B0", 13),
                (["F:1", "M:50000" + " " * 249 + "%"], "Type mismatch", "00B0", 13),
                (["F:%", "M:10"], "Type mismatch", "00D0", 13),
                (["F:1E9", "M:10"], "Overflow", "00D0", 6)):
            with self.subTest(args=args):
                self.write(data)
                code, out, _ = run(self.dir, args)
                self.assertEqual(out, (banner() + sector_line + report(message, site)).encode())
                self.assertEqual(code, status)
                self.assertEqual(self.file(), data)

    def test_no_free_sector(self):
        data = data_file(lambda s: s)
        self.write(data)
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        self.assertEqual(out, (banner() + "No sector without fighters found in Twdata.Dat!\r\n").encode())
        self.assertEqual(status, 1)
        self.assertEqual(self.file(), data)

    def test_full_disk(self):
        os.symlink("/dev/full", self.dir / "twdata.dat")
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        lines, _, _ = expected_run(None, CLOCK, 500, 1)
        before_done = lines[:lines.index(b"\r\nDone! ")]
        self.assertEqual(out, before_done + report("Disk full", "0110").encode())
        self.assertEqual(status, 61)

    def test_a_short_write_is_undone(self):
        # The process may not write past the first 110 bytes of sector 385's
        # record (a real file size limit), so the write comes up short. In a
        # file that ends before the record, the growth to the record is
        # refused and the file stays as it was; in a whole file, the 110
        # bytes that got through (the notice and the count among them) are
        # put back.
        for size in (60000, FILE_SIZE):
            with self.subTest(size=size):
                if harness.WINE and size < FILE_SIZE:
                    # The growth is a write at the record's end, past the
                    # limit: Wine dies of SIGXFSZ there (Windows has no
                    # file size limit of a process to meet).
                    continue
                data = data_file(lambda s: 0, size=size)
                self.write(data)
                status, out, _ = run(self.dir, ["F:1", "M:500"],
                                     file_size_limit=record_offset(385) + 110)
                self.assertEqual(status, 61)
                self.assertTrue(out.endswith(report("Disk full", "0110").encode()))
                self.assertEqual(self.file(), data)

    def test_read_only_file(self):
        # A file of mode 0444 is read-only for the unprivileged user nobody;
        # root could write it, but a file nobody may write is a sysop's
        # decision, and root keeps to it too. (Wine run as root writes to a
        # file of mode 0444: under Wine only nobody's run, with a Wine
        # prefix of its own, is made.)
        data = data_file(lambda s: 0)
        users = ([] if harness.WINE else [None]) + (["nobody"] if os.geteuid() == 0 else [])
        if not users:
            self.skipTest("under Wine, a run as another user needs root")
        if os.geteuid() == 0 and shutil.which("setpriv") is None:
            self.skipTest("setpriv is needed to run as nobody")
        for as_user in users:
            with self.subTest(user=as_user or "the test's own"):
                self.write(data)
                os.chmod(self.dir / "twdata.dat", 0o444)
                program = None
                if as_user:
                    # nobody may not reach the build tree: run a copy from the test's directory.
                    program = str(self.dir / "vexdrift")
                    shutil.copy(harness.PROGRAM, program)
                    os.chmod(program, 0o755)
                status, out, err = run(self.dir, ["F:1", "M:500"], as_user=as_user, program=program)
                self.assertEqual(err, b"")
                self.assertEqual(status, 75)
                self.assertTrue(out.endswith(report("Path/File access error", "0110").encode()), out)
                self.assertIn(b"Fighters engaging Toll Formation.\r\n", out)
                self.assertEqual(self.file(), data)
                os.chmod(self.dir / "twdata.dat", 0o644)

    def test_data_file_is_a_directory(self):
        (self.dir / "twdata.dat").mkdir()
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        self.assertEqual(out, (banner() + report("Path/File access error", "0080")).encode())
        self.assertEqual(status, 75)

    def test_output_to_a_closed_pipe(self):
        # A reader that goes away early: the refused writes are ignored and
        # the run completes.
        data = data_file(lambda s: 0)
        self.write(data)
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            status, _, _ = run(self.dir, ["F:1", "M:500"], stdout=write_end)
        finally:
            os.close(write_end)
        _, want_file, _ = expected_run(data, CLOCK, 500, 1)
        self.assertEqual(status, 0)
        self.assertEqual(self.file(), want_file)

    def test_same_time_same_run(self):
        data = data_file(lambda s: s % 2)
        self.write(data)
        first = run(self.dir, ["F:1", "M:500"])
        self.write(data)
        self.assertEqual(run(self.dir, ["F:1", "M:500"]), first)


def main():
    signals_at_default()
    configured = harness.configure()
    if configured is None:
        return 1
    rest, state = configured
    try:
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    finally:
        if harness.WINE:
            harness.end_wine_server()
            harness.end_user_wine_servers()
        state.remove()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
