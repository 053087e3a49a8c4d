#!/usr/bin/env python3
"""End-to-end runs of the built vexdrift program.

Each run happens in its own temporary directory, with standard input and
output redirected, no controlling terminal, and the clock frozen by
libfaketime at a time of day with hundredths, so a whole run is determined.
The expected output bytes and data file come from a model of the rules
written here (the generator, its seeding from the clock, the draws and the
record layout), never from an earlier run of the program.

usage: whole_run_test.py --program PATH --phone NUMBER [--wine] [unittest options]

With --wine, PATH is the Windows build's vexdrift.exe, run under Wine; the
same runs must give the same bytes. The read-only run is skipped there.
"""
import argparse
import fcntl
import glob
import math
import os
import pathlib
import pwd
import re
import resource
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

from process_events import (FALLOCATE, FTRUNCATE, PWRITE64, WRITE, process_state, read_calls,
                            signals_at_default, system_call_of, wait_for)

PROGRAM = None
PHONE = None
FAKETIME_LIBRARY = None
FAKETIME_SHARED = None  # "SEMAPHORE SHARED-MEMORY" names of libfaketime's shared state
WINE = None  # the wine-run script, when the program is a Windows build
EMULATOR = None  # the qemu-user command, when the program is for another machine's Linux
STAND_IN_GAME = None  # the Windows program that does to the file what the game's server may
START_WITHOUT_WINDOW = None  # the Windows program that starts a run in a console nobody sees

_parser = argparse.ArgumentParser()
_parser.add_argument("--program", required=True)
_parser.add_argument("--phone", required=True)
_parser.add_argument("--wine", action="store_true")
# A program for another machine, run under this emulator command (qemu-user),
# with the frozen-clock library of that machine.
_parser.add_argument("--emulator")
_parser.add_argument("--frozen-clock")
# Windows programs of the tests' own, run under Wine beside the program.
_parser.add_argument("--stand-in-game")
_parser.add_argument("--start-without-window")
ARGS, REST = _parser.parse_known_args() if __name__ == "__main__" else (None, [])
WINE_WANTED = bool(ARGS and ARGS.wine)
WINE_PREFIX = None


RECORD = 126
FILE_SIZE = 19152 + 1000 * RECORD


# --- the model -------------------------------------------------------------

def time_value(h, m, s, q):
    """N / 100 seconds rounded once to binary32, ties to even."""
    x = Fraction(((h * 60 + m) * 60 + s) * 100 + q, 100)
    if x == 0:
        return 0.0
    e = math.floor(math.log2(x))
    while Fraction(2) ** e > x:
        e -= 1
    while Fraction(2) ** (e + 1) <= x:
        e += 1
    ulp = Fraction(2) ** (e - 23)
    return float(round(x / ulp) * ulp)  # round() of a Fraction goes to even


class Generator:
    def __init__(self):
        self.state = 0x050000

    def reseed(self, seconds):
        b = struct.pack('<d', seconds)
        word = int.from_bytes(b[4:6], 'little') ^ int.from_bytes(b[6:8], 'little')
        self.state = (word << 8) | (self.state & 0xFF)

    def draw(self):
        self.state = (self.state * 0xFD43FD + 0xC39EC3) % (1 << 24)
        return Fraction(self.state, 1 << 24)


def record_offset(sector):
    return (sector + 151) * RECORD


def int16(data, at):
    return struct.unpack_from('<h', bytes(data), at)[0]


OWNERS = {
    1: (1152, b"This Sector Patrolled by Sol!"),
    2: (1153, b"This Sector Claimed by a Fed StarBase!"),
    3: (1154, b"This Sector Claimed by a Fed StarBase!"),
    4: (1155, b"This Sector Belongs to the StarDock!"),
}
NAMES = {0: "Defensive", 1: "Toll", 2: "Offensive"}


def banner():
    return ("Vexdrift v1.00 - A TW2002 Random Fighter Generator.\r\n"
            f"Quorvane Support BBS: {PHONE}\r\n"
            "If you find this program useful, please make a donation to the author.\r\n"
            "\r\n"
            "Opening Twdata.Dat for input/output...\r\n")


def int_text(n):
    return ("-" if n < 0 else " ") + str(abs(n))


def report(message, site):
    return f"\r\n{message} in module VEXDRFT  at address 1A2F:{site}\r\n"


def expected_run(data, clock, maximum, formation):
    """Output and file of a successful run, by the rules.

    `data` is the file before the run (None when there is none), `clock` the
    frozen (h, m, s, q), `maximum` and `formation` the values the texts read as.
    Returns (output, file bytes, sector).
    """
    seconds = time_value(*clock)
    g = Generator()
    g.reseed(seconds)
    before = bytearray(data or b"")
    while True:
        sector = math.floor(g.draw() * 1001) or 500
        at = record_offset(sector)
        record = bytearray(before[at:at + RECORD].ljust(RECORD, b"\0"))
        if int16(record, 104) == 0:
            break
    g.reseed(seconds)
    count = math.floor(g.draw() * maximum)
    owner = math.floor(g.draw() * 5) or 1
    mode = round(formation)  # ties to even
    code, notice = OWNERS[owner]
    struct.pack_into('<h', record, 104, count)
    struct.pack_into('<h', record, 110, code)
    struct.pack_into('<h', record, 118, mode)
    record[42] = 41
    record[43:84] = notice.ljust(41, b" ")
    after = bytearray(before)
    if len(after) < at:
        after.extend(b"\0" * (at - len(after)))
    after[at:at + RECORD] = record
    output = (banner() +
              f"Sector {int_text(sector)} Targetted for Fighter Toss\r\n" +
              f"{int_text(count)}  Fighters invading sector {int_text(sector)} \r\n" +
              f"Fighters engaging {NAMES.get(mode, '')} Formation.\r\n" +
              "\r\nDone! \r\n")
    return output.encode(), bytes(after), sector


def first_sector(clock):
    g = Generator()
    g.reseed(time_value(*clock))
    return math.floor(g.draw() * 1001) or 500


def data_file(count_of, size=FILE_SIZE):
    """A data file of varied bytes with the fighter count of each sector set."""
    data = bytearray((i * 7 + 3) % 253 for i in range(size))
    for s in range(1, 1001):
        at = record_offset(s) + 104
        if at + 2 <= size:
            struct.pack_into('<h', data, at, count_of(s))
    return bytes(data)


# --- running the program ---------------------------------------------------

CLOCK = (12, 34, 56, 78)


def command_for(args, clock=CLOCK, as_user=None, program=None, batch=None):
    """The command line and environment of one run of the program; with
    `clock` None the real clock runs. Under Wine, `batch` names a batch file
    in the run's directory that cmd runs instead (its lines reach the
    program as typed, quotes and all)."""
    h, m, s, q = clock or (0, 0, 0, 0)
    env = {
        "PATH": "/usr/bin:/bin",
        "TZ": "UTC",
        "LD_PRELOAD": FAKETIME_LIBRARY,
        "FAKETIME": f"2026-12-22 {h:02}:{m:02}:{s:02}.{q:02}",
        "FAKETIME_DONT_FAKE_MONOTONIC": "1",
        # libfaketime's shared state: the one pair made for this test.
        "FAKETIME_SHARED": FAKETIME_SHARED,
        # File times stay real (Wine compares them to keep its prefix up to date).
        "NO_FAKE_STAT": "1",
        # A sanitizer build must accept libfaketime loaded ahead of it.
        "ASAN_OPTIONS": "verify_asan_link_order=0",
    }
    if clock is None:
        for name in ("LD_PRELOAD", "FAKETIME", "FAKETIME_DONT_FAKE_MONOTONIC", "FAKETIME_SHARED"):
            del env[name]
    command = [program or PROGRAM] + args
    if EMULATOR:
        # qemu-user runs the program: the frozen-clock library of the
        # program's own machine is loaded into it, not into qemu. The shared
        # state this machine's library made is not that library's (its
        # semaphore differs on a 32-bit machine): each run makes its own.
        preload = env.pop("LD_PRELOAD", None)
        env.pop("FAKETIME_SHARED", None)
        command = EMULATOR + (["-E", "LD_PRELOAD=" + preload] if preload else []) + command
        if as_user:
            env["LD_PRELOAD"] = ""
    if WINE:
        # A prefix of the tests' own, whose wineserver runs with the frozen clock.
        env["WINEPREFIX"] = WINE_PREFIX
        env["HOME"] = os.environ.get("HOME", "/root")
        command = [WINE] + command
        if batch is not None:
            command = [WINE, "cmd", "/c", batch]
    if as_user:
        user = pwd.getpwnam(as_user)
        # libfaketime is loaded only after the switch of user, so that
        # setpriv itself runs with the real clock.
        command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                   "--clear-groups", "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD", "")] + command
    return command, env


def run(directory, args, clock=CLOCK, as_user=None, file_size_limit=None, stdout=subprocess.PIPE,
        program=None, closed=None, batch=None):
    """Runs the program to its end; returns (status, output, error output).

    `closed` names a standard stream (0, 1 or 2) that the program finds closed.
    """
    command, env = command_for(args, clock, as_user, program, batch)

    def limits():
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if closed is not None:
            os.close(closed)

    if not WINE:
        done = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE,
                              start_new_session=True, preexec_fn=limits, timeout=60)
        return done.returncode, done.stdout, done.stderr

    # Under Wine the output goes to files: the helper programs that Wine
    # starts keep the output open until their wineserver ends, seconds after
    # the program. The wineserver runs with the frozen clock of the run that
    # started it; it serves the runs at the same time of day and is ended
    # before a run at another.
    wine_server_for(clock)
    if file_size_limit is not None:
        # A wineserver started by a run under a file size limit would keep
        # the limit for every later run: one is started by a run without it.
        subprocess.run([WINE, program or PROGRAM, "--version"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              stdout=out if stdout == subprocess.PIPE else stdout,
                              stderr=err, start_new_session=True, preexec_fn=limits,
                              timeout=60)
        out.seek(0)
        err.seek(0)
        result = done.returncode, out.read() if stdout == subprocess.PIPE else None, err.read()
    if file_size_limit is not None:
        # Wine's helper programs that the limited run started keep its
        # limit: they end with their wineserver, before any other run.
        global WINE_SERVER_CLOCK
        end_wine_server()
        WINE_SERVER_CLOCK = None
    return result


WINE_SERVER_CLOCK = None


def wine_server_for(clock):
    """Ends the tests' wineserver when it runs with a clock other than `clock`;
    the next run under Wine then starts one with it."""
    global WINE_SERVER_CLOCK
    if WINE_SERVER_CLOCK != clock:
        end_wine_server()
        WINE_SERVER_CLOCK = clock


def end_wine_server():
    """Ends the tests' wineserver, if one runs, and waits until it has gone."""
    server = {"PATH": "/usr/bin:/bin", "WINEPREFIX": WINE_PREFIX}
    for option in ("-k", "-w"):
        subprocess.run(["wineserver", option], env=server, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def frozen_clock_library():
    """libfaketime of this machine's own architecture, or None: where other
    architectures' copies are installed too (a cross-building machine), the
    first one found might not load into the program."""
    triplet = subprocess.run(["gcc", "-dumpmachine"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout.strip() \
        if shutil.which("gcc") else ""
    for candidate in ([f"/usr/lib/{triplet}/faketime/libfaketime.so.1"] if triplet else []) + \
            ["/usr/lib/faketime/libfaketime.so.1"]:
        if os.path.exists(candidate):
            return candidate
    return None


class FrozenClockState:
    """The shared state of libfaketime, made once for all the runs of this test.

    Without FAKETIME_SHARED, every process that loads libfaketime makes a
    semaphore and a shared-memory object named after its process id, and
    removes them when it exits, but not when it execs another program (as
    setpriv, env and Wine do): the pair is left behind in /dev/shm. A later
    process that gets the same process id cannot make its own pair and dies
    at start. With one pair named in FAKETIME_SHARED, no run makes any.

    The pair is made by a shell under libfaketime that execs: what it leaves
    is the pair, named after its process id, and removed here at the end.
    """

    def __init__(self, library):
        env = {"PATH": "/usr/bin:/bin", "LD_PRELOAD": library, "FAKETIME": "2026-12-22 12:00:00"}
        # A pair left behind under the shell's process id by an earlier
        # test run stops the shell: then the next process id is tried.
        for _ in range(40000):
            maker = subprocess.Popen(["/bin/sh", "-c", "exec /bin/true"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            _, complaint = maker.communicate(timeout=60)
            # A library the loader refuses (another machine's) is refused
            # by every process alike: no other process id helps.
            if b"cannot be preloaded" in complaint:
                raise RuntimeError(f"libfaketime cannot be loaded: {complaint.decode().strip()}")
            self.names = (f"/faketime_sem_{maker.pid}", f"/faketime_shm_{maker.pid}")
            self.files = (f"/dev/shm/sem.faketime_sem_{maker.pid}",
                          f"/dev/shm/faketime_shm_{maker.pid}")
            if (maker.returncode == 0 and not complaint and os.path.exists(self.files[0])
                    and os.path.exists(self.files[1]) and os.path.getsize(self.files[1]) > 0):
                break
        else:
            raise RuntimeError("libfaketime made no shared state")
        # Runs as the unprivileged user share it too.
        for f in self.files:
            os.chmod(f, 0o666)

    def setting(self):
        return " ".join(self.names)

    def remove(self):
        for f in self.files:
            try:
                os.unlink(f)
            except FileNotFoundError:
                pass


def not_under_wine(reason):
    return unittest.skipIf(WINE_WANTED, f"not under Wine: {reason}")


class RunDirectoryTest(unittest.TestCase):
    """Each test in a fresh directory that only the test's own user may
    write, as a game's directory is: in a directory that others may change,
    a run as root works only on files that every one of them could write."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-e2e-"))
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, data, name="twdata.dat"):
        (self.dir / name).write_bytes(data)

    def file(self, name="twdata.dat"):
        return (self.dir / name).read_bytes()

    def check_success(self, args, data, maximum, formation, clock=CLOCK, name="twdata.dat",
                      data_before=None, note=b""):
        """A successful run on `data`, written first; or on `data_before`,
        the file as the test has put it there already. `note` is what it
        writes to standard error."""
        if data is not None:
            self.write(data, name)
        status, out, err = run(self.dir, args, clock)
        want_out, want_file, sector = expected_run(data if data_before is None else data_before,
                                                   clock, maximum, formation)
        if WINE:  # Wine's own notes, when it brings its prefix up to date
            err = b"".join(l for l in err.splitlines(True) if not l.startswith(b"wine: "))
        self.assertEqual(err, note)
        self.assertEqual(out, want_out, (status, err))
        self.assertEqual(status, 0)
        self.assertEqual(self.file(name), want_file)
        return sector

    def program_for(self, user):
        """A copy of the program that `user` may run (the build tree may be closed to it)."""
        if user is None:
            return None
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is needed to run as another user")
        program = str(self.dir / "vexdrift")
        shutil.copy(PROGRAM, program)
        os.chmod(program, 0o755)
        return program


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
        if not WINE:
            self.skipTest("a Windows command line")
        data = data_file(lambda s: 0)
        for line, maximum, formation in (('"F:1" "M:5 0"', 50, 1), ('F:2 "M:&H1F4"', 500, 2),
                                         ('F:1    M:500', 500, 1)):
            with self.subTest(line=line):
                self.write(data)
                # Wine's drive Z: is the root of the file system.
                (self.dir / "run.bat").write_bytes(
                    b"@Z:" + PROGRAM.replace("/", "\\").encode() + b" " + line.encode() + b"\r\n")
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
        if WINE:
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
        line_end = b"\r\n" if WINE else b"\n"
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
            if WINE and args[0] != args[0].strip():
                continue
            with self.subTest(args=args):
                status, out, err = run(self.dir, args)
                self.assertEqual(status, 0, err)
                self.assertTrue(out.startswith(start), out)
                self.assertTrue(out.endswith(line_end))
                self.assertNotIn(b"\x1b", out)
                if args[0].strip().lower() != "--version":
                    guide = b"VEXDRIFT.TXT, beside vexdrift.exe" if WINE else b"vexdrift(1)"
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
                if WINE and size < FILE_SIZE:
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

    @not_under_wine("Wine run as root writes to a file of mode 0444, and a run as "
                    "another user would need a Wine prefix of that user's")
    def test_read_only_file(self):
        # A file of mode 0444 is read-only for the unprivileged user nobody;
        # root could write it, but a file nobody may write is a sysop's
        # decision, and root keeps to it too.
        data = data_file(lambda s: 0)
        users = [None] + (["nobody"] if os.geteuid() == 0 else [])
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
                    shutil.copy(PROGRAM, program)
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


def changed_sectors(before, after):
    """The sectors whose records differ between two copies of the file."""
    size = max(len(before), len(after))
    before, after = before.ljust(size, b"\0"), after.ljust(size, b"\0")
    return [s for s in range(1, 1001)
            if before[record_offset(s):record_offset(s) + RECORD] !=
            after[record_offset(s):record_offset(s) + RECORD]]


def is_deployment(record, maximum, formation):
    """A record as a run writes it: notice length, notice, owner, count, formation."""
    owner = int16(record, 110)
    notices = {code: text for code, text in OWNERS.values()}
    return (record[42] == 41 and owner in notices and
            bytes(record[43:84]) == notices[owner].ljust(41, b" ") and
            0 <= int16(record, 104) < maximum and int16(record, 118) == formation)


POSIX_ONLY = "a POSIX setting: descriptors, FIFOs, sockets, /proc"


class GameFileTest(RunDirectoryTest):
    """The game's file where the program really runs: odd standard streams,
    a file that the game moves or replaces, special files, runs that
    overlap."""

    @not_under_wine(POSIX_ONLY)
    def test_closed_standard_streams(self):
        # A closed stream is opened on /dev/null before anything else, so
        # the data file never takes its place and never gets report lines.
        # The clock runs here: libfaketime, loaded first, would itself take
        # the free descriptor.
        data = data_file(lambda s: 0)
        for closed in (0, 1, 2):
            for args, status, records in ((["F:1", "M:500"], 0, 1), (["F:1", "M:1E999"], 6, 0)):
                with self.subTest(closed=closed, args=args):
                    self.write(data)
                    code, out, _ = run(self.dir, args, clock=None, closed=closed,
                                     stdout=subprocess.DEVNULL if closed == 1 else subprocess.PIPE)
                    self.assertEqual(code, status)
                    if closed != 1:  # the report still reaches standard output
                        self.assertTrue(out.startswith(banner().encode()), out)
                        self.assertTrue(out.endswith(b"Done! \r\n" if status == 0 else
                                                     report("Overflow", "00B0").encode()), out)
                    after = self.file()
                    self.assertEqual(len(after), len(data))
                    changed = changed_sectors(data, after)
                    self.assertEqual(len(changed), records)
                    for sector in changed:
                        self.assertTrue(is_deployment(
                            after[record_offset(sector):record_offset(sector) + RECORD], 500, 1))
                    outside = [i for i in range(len(data)) if data[i] != after[i] and not any(
                        record_offset(c) <= i < record_offset(c) + RECORD for c in changed)]
                    self.assertEqual(outside, [])

    @not_under_wine(POSIX_ONLY)
    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and unshare, to hide /dev/null")
    def test_closed_standard_streams_and_no_null_device(self):
        # A bare chroot has no /dev/null: a run started there with a closed
        # stream does nothing at all, and its status says so; it is not
        # the status of a search that found no free sector. The run sees an
        # empty /dev of its own (a mount namespace).
        data = data_file(lambda s: 0)
        self.write(data)
        for closed in (0, 1, 2):
            with self.subTest(closed=closed):
                script = 'mount -t tmpfs none /dev && exec "$0" F:1 M:500'
                done = subprocess.run(
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, PROGRAM],
                    cwd=self.dir, env={"PATH": "/usr/bin:/bin:/usr/sbin:/sbin"},
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    preexec_fn=lambda: os.close(closed), timeout=60)
                if b"mount:" in done.stderr or b"unshare:" in done.stderr:
                    self.skipTest(f"no mount namespace here: {done.stderr.decode().strip()}")
                self.assertEqual(done.returncode, 68, done.stderr)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(self.file(), data)

    @not_under_wine(POSIX_ONLY)
    def test_file_moved_away_during_the_search(self):
        # No sector is free, so the search takes 100,000 trials; once it is
        # well under way the game moves the file away, or a FIFO takes its
        # name. The run must not make a new file and deploy into it, and a
        # trial whose read is refused ends the run with the read's error.
        data = data_file(lambda s: 1)
        for change, status, message, left in (
                ("moved", 53, "File not found", ["twdata.moved"]),
                ("a FIFO", 63, "Bad record number", ["twdata.dat", "twdata.moved"])):
            with self.subTest(change=change):
                for old in self.dir.iterdir():
                    old.unlink()
                self.write(data)
                command, env = command_for(["F:1", "M:500"])
                process = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           start_new_session=True)
                try:
                    # some hundred records read
                    wait_for(lambda: read_calls(process.pid) > 300, "the search")
                    if change == "moved":
                        os.rename(self.dir / "twdata.dat", self.dir / "twdata.moved")
                    else:  # the game's file kept under another name, a FIFO put in its place at once
                        os.link(self.dir / "twdata.dat", self.dir / "twdata.moved")
                        os.mkfifo(self.dir / "fifo.new")
                        os.rename(self.dir / "fifo.new", self.dir / "twdata.dat")
                    out, _ = process.communicate(timeout=60)
                finally:
                    process.kill()
                    process.wait()
                self.assertEqual(process.returncode, status, out)
                self.assertTrue(out.endswith(report(message, "0080").encode()), out)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), left)
                self.assertEqual(self.file("twdata.moved"), data)

    def test_report_lines_are_out_before_the_search_ends(self):
        # Each line is written at its end: a log that a long search holds up
        # already shows the lines before it, whole, and nothing of a line
        # not yet ended.
        self.write(data_file(lambda s: 1))
        log = self.dir / "log"
        command, env = command_for(["F:1", "M:500"])
        with open(log, "wb") as out:
            process = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        try:
            # Counted from the line before the search: Wine reads much of
            # its own before the run begins.
            wait_for(lambda: log.read_bytes().endswith(banner().encode()), "the banner")
            start = read_calls(process.pid)
            wait_for(lambda: read_calls(process.pid) > start + 300, "the search")
            os.kill(process.pid, signal.SIGSTOP)
            wait_for(lambda: process_state(process.pid) == "T", "the stop")
            self.assertEqual(log.read_bytes().split(b"\r\n"), [
                b"Vexdrift v1.00 - A TW2002 Random Fighter Generator.",
                b"Quorvane Support BBS: (555) 010-0199",
                b"If you find this program useful, please make a donation to the author.",
                b"", b"Opening Twdata.Dat for input/output...", b""])
            os.kill(process.pid, signal.SIGCONT)
            if not WINE:  # under Wine the rest of the search takes half a minute
                self.assertEqual(process.wait(timeout=60), 1)
        finally:
            process.kill()
            process.wait()

    @not_under_wine("a file size limit is a POSIX matter: Wine dies of the signal it sends")
    def test_file_made_by_a_failed_run_is_removed(self):
        # No file: the run makes TWDATA.DAT, then may not write past byte
        # 1000 (a file size limit). It reports the failure and leaves the
        # directory as it found it.
        status, out, _ = run(self.dir, ["F:1", "M:500"], file_size_limit=1000)
        self.assertEqual(status, 61)
        self.assertTrue(out.endswith(report("Disk full", "0110").encode()), out)
        self.assertEqual(list(self.dir.iterdir()), [])

    @not_under_wine(POSIX_ONLY)
    @unittest.skipIf(shutil.which("strace") is None, "strace is needed")
    def test_a_file_that_took_the_name_is_not_removed(self):
        # The run made TWDATA.DAT and cannot give it its length (a file size
        # limit); while it is held there, the game puts an empty file of its
        # own under the name. The run removes only the file it made itself.
        command, env = traced(["F:1", "M:500"], self.dir, "trace=fallocate",
                              "inject=fallocate:delay_exit=3000000:when=1")
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        strace = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True, preexec_fn=limit)
        self.addCleanup(strace.kill)
        wait_for_system_call(traced_process(strace), FALLOCATE)
        (self.dir / "game.new").write_bytes(b"")
        os.rename(self.dir / "game.new", self.dir / "TWDATA.DAT")
        out, _ = strace.communicate(timeout=60)
        self.assertEqual(strace.returncode, 61, out)
        self.assertEqual([p.name for p in self.dir.iterdir()], ["TWDATA.DAT"])

    @not_under_wine(POSIX_ONLY)
    @unittest.skipIf(shutil.which("strace") is None, "strace is needed")
    def test_the_game_makes_the_file_first(self):
        # There is no file, and the run is held at its exclusive create
        # (strace delays it) while the game makes its own: the create finds
        # the name taken, and the run deploys into the game's file.
        command, env = traced(["F:1", "M:500"], self.dir, "trace=openat",
                              "inject=openat:delay_enter=2000000:when=2", options=["-P", "TWDATA.DAT"])
        strace = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(strace.kill)
        pid = traced_process(strace)

        def creating():  # openat(..., O_CREAT | O_EXCL ...)
            try:
                fields = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
                return fields[0] == "257" and int(fields[3], 16) & 0o300 == 0o300
            except (OSError, IndexError, ValueError):
                return False

        wait_for(creating, "the exclusive create")
        data = data_file(lambda s: 0)
        (self.dir / "game.new").write_bytes(data)
        os.rename(self.dir / "game.new", self.dir / "TWDATA.DAT")
        out, _ = strace.communicate(timeout=60)
        want_out, want_file, _ = expected_run(data, CLOCK, 500, 1)
        self.assertEqual((strace.returncode, out), (0, want_out))
        self.assertEqual(self.file("TWDATA.DAT"), want_file)

    @not_under_wine(POSIX_ONLY)
    def test_special_files_never_hold_the_run_up(self):
        # A FIFO or a socket in the file's place: the run ends at once with
        # the error the file error table gives, and leaves it alone.
        nobody = "nobody" if os.geteuid() == 0 else None
        for kind, mode, user, status, message in (
                ("fifo", 0o666, None, 63, "Bad record number"),   # read and write: the read cannot seek
                ("fifo", 0o644, nobody, 63, "Bad record number"),  # read only
                ("fifo", 0o622, nobody, 68, "Device unavailable"),  # write only: no reader
                ("socket", 0o777, None, 68, "Device unavailable")):
            with self.subTest(kind=kind, mode=oct(mode), user=user):
                path = self.dir / "twdata.dat"
                if kind == "fifo":
                    os.mkfifo(path)
                else:
                    listener = socket.socket(socket.AF_UNIX)
                    listener.bind(str(path))
                os.chmod(path, mode)
                try:
                    code, out, _ = run(self.dir, ["F:1", "M:500"], as_user=user,
                                       program=self.program_for(user))
                finally:
                    if kind == "socket":
                        listener.close()
                self.assertEqual(code, status)
                self.assertEqual(out, (banner() + report(message, "0080")).encode())
                self.assertTrue(path.exists())
                path.unlink()
                (self.dir / "vexdrift").unlink(missing_ok=True)

    @not_under_wine(POSIX_ONLY)
    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root, to act as nobody")
    def test_a_directory_that_cannot_be_listed(self):
        # The game's file is TwData.Dat in a directory that its user may
        # search and write but not list (mode 0333): the run cannot find it,
        # and must not make TWDATA.DAT beside it.
        program = self.program_for("nobody")
        nobody = pwd.getpwnam("nobody")
        game = self.dir / "game"
        game.mkdir()
        data = data_file(lambda s: 0)
        (game / "TwData.Dat").write_bytes(data)
        os.chown(game / "TwData.Dat", nobody.pw_uid, nobody.pw_gid)
        os.chown(game, nobody.pw_uid, nobody.pw_gid)
        os.chmod(game, 0o333)
        try:
            code, out, _ = run(game, ["F:1", "M:500"], as_user="nobody", program=program)
        finally:
            os.chmod(game, 0o755)
        self.assertEqual(code, 75, out)
        self.assertEqual(out, (banner() + report("Path/File access error", "0080")).encode())
        self.assertEqual(os.listdir(game), ["TwData.Dat"])
        self.assertEqual((game / "TwData.Dat").read_bytes(), data)

    @not_under_wine(POSIX_ONLY)
    def test_a_device_that_keeps_nothing_holds_no_deployment(self):
        # The write is taken, but the record does not read back: no success.
        for device in ("/dev/null", "/dev/zero"):
            with self.subTest(device=device):
                os.symlink(device, self.dir / "twdata.dat")
                code, out, _ = run(self.dir, ["F:1", "M:500"])
                self.assertEqual(code, 57, out)
                self.assertTrue(out.endswith(report("Device I/O error", "0110").encode()), out)
                self.assertNotIn(b"Done!", out)
                (self.dir / "twdata.dat").unlink()

    @not_under_wine(POSIX_ONLY)
    def test_system_calls_of_the_trials(self):
        # Each trial looks at its record with one open, one read and one
        # close; the accepting one then opens the file again for the lock,
        # the second read, the write and the read that checks it.
        if shutil.which("strace") is None:
            self.skipTest("strace is needed")
        self.write(data_file(lambda s: 0 if s == 7 else 1))
        trace = self.dir / "trace"
        command, env = traced(["F:1", "M:500"], self.dir,
                              "trace=openat,pread64,pwrite64,fcntl,fallocate,ftruncate,close",
                              output=trace, options=["-f"])
        done = subprocess.run(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        trials, fd = [], None
        for line in trace.read_text().splitlines():
            call = line.split(None, 1)[1] if line[:1].isdigit() else line
            name = call.split("(", 1)[0]
            if name == "openat" and '"twdata.dat"' in call:
                fd = call.rsplit("= ", 1)[1].split()[0]
                trials.append(["openat"])
            elif fd is not None and name != "openat" and (call.startswith(f"{name}({fd},") or
                                                           call.startswith(f"{name}({fd})")):
                trials[-1].append(name)
                if name == "close":
                    fd = None
        self.assertGreater(len(trials), 10)
        for trial in trials[:-1]:
            self.assertEqual(trial, ["openat", "pread64", "close"])
        self.assertEqual(trials[-1], ["openat", "fcntl", "pread64", "pwrite64", "pread64", "close"])

    @not_under_wine(POSIX_ONLY)
    def test_a_stalled_run_keeps_its_sector(self):
        # Two runs with the same clock draw the same sectors. The first one's
        # report goes into a pipe that nobody reads (a slow reader, a log
        # held up): it has claimed its sector and stands at the sector line,
        # before its write, for as long as the second takes. That one passes
        # over the claimed sector and deploys into the next free one.
        # Meanwhile the claim keeps no other program from locking the
        # record's own bytes, as the game or a file server may.
        data = data_file(lambda s: 0)
        self.write(data)
        sector = first_sector(CLOCK)
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        # The pipe holds exactly the banner: the next line waits for room.
        filler = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ) - len(banner())
        os.write(writer, b"." * filler)
        command, env = command_for(["F:1", "M:500"])
        stalled = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                   stdout=writer, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(writer)
        self.addCleanup(stalled.kill)
        wait_for(lambda: system_call_of(stalled.pid) == WRITE and
                 f" {stalled.pid} " in pathlib.Path("/proc/locks").read_text(), "the claim")
        with open(self.dir / "twdata.dat", "r+b") as game:
            fcntl.lockf(game, fcntl.LOCK_EX | fcntl.LOCK_NB, RECORD, record_offset(sector))
            fcntl.lockf(game, fcntl.LOCK_UN, RECORD, record_offset(sector))
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        self.assertEqual(status, 0, out)
        self.assertNotIn(f"Sector {int_text(sector)} ".encode(), out)
        self.assertEqual(int16(self.file(), record_offset(sector) + 104), 0)
        stalled_out = b""
        while chunk := os.read(reader, 65536):
            stalled_out += chunk
        self.assertEqual(stalled.wait(timeout=60), 0, stalled_out)
        self.assertIn(f"Sector {int_text(sector)} ".encode(), stalled_out)
        after = self.file()
        changed = changed_sectors(data, after)
        self.assertEqual(len(changed), 2)
        self.assertIn(sector, changed)
        for s in changed:
            self.assertTrue(is_deployment(after[record_offset(s):record_offset(s) + RECORD], 500, 1))

    def test_runs_started_together(self):
        # Eight runs released at the same instant on one file, with the same
        # frozen clock: all draw the same sectors in the same order, the
        # worst case of two maintenance jobs that overlap. Every run that
        # reports success must have its own complete deployment.
        runs = 8
        for clock in ((12, 34, 56, 78), (3, 4, 5, 6), (23, 0, 0, 50)):
            with self.subTest(clock=clock):
                data = data_file(lambda s: 0 if s % 4 == 0 else 7)
                self.write(data)
                if WINE:
                    wine_server_for(clock)
                command, env = command_for(["F:2", "M:30000"], clock)
                # Each waits at the gate, a pipe whose reading end is its
                # standard input, then becomes the program. The gate opens
                # for all at once when its one writing end, the test's, is
                # closed.
                gate, opening = os.pipe()
                held = ["sh", "-c", 'read _; exec "$@" </dev/null', "gate"] + command
                try:
                    processes = [subprocess.Popen(held, cwd=self.dir, env=env, stdin=gate,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                  start_new_session=True) for _ in range(runs)]
                finally:
                    os.close(gate)
                    os.close(opening)
                statuses = [p.wait(timeout=60) for p in processes]
                after = self.file()
                changed = changed_sectors(data, after)
                self.assertEqual(statuses, [0] * runs)
                self.assertEqual(len(changed), runs)
                for sector in changed:
                    record = after[record_offset(sector):record_offset(sector) + RECORD]
                    self.assertEqual(int16(data, record_offset(sector) + 104), 0)
                    self.assertTrue(is_deployment(record, 30000, 2), sector)
                    self.assertNotEqual(int16(record, 104), 0, "a count of 0 would leave the sector free")


# Another program with the data file open: takes a lock or a lease of the
# kind named, says "ready" on its standard output, and keeps it until its
# standard input ends. A lease holder that yields gives the lease up when
# the kernel asks it to (SIGIO), as a file server does.
HOLDER = r"""
import fcntl, os, signal, struct, sys
path, kind, at = sys.argv[1], sys.argv[2], int(sys.argv[3])
def flock(kind_of_lock, start, length):
    return struct.pack("hh4xqqi4x", kind_of_lock, os.SEEK_SET, start, length, 0)
if kind.startswith("lease"):
    fd = os.open(path, os.O_RDONLY)
    if kind == "lease-yields":
        signal.signal(signal.SIGIO, lambda *_: fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK))
    else:
        signal.signal(signal.SIGIO, lambda *_: None)
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
else:
    fd = os.open(path, os.O_RDWR)
    command = fcntl.F_OFD_SETLK if kind.startswith("ofd") else fcntl.F_SETLK
    if kind.endswith("file"):
        fcntl.fcntl(fd, command, flock(fcntl.F_WRLCK, 0, 0))
    else:
        fcntl.fcntl(fd, command, flock(fcntl.F_RDLCK, at, 126))
print("ready", flush=True)
sys.stdin.read()
"""


@not_under_wine(POSIX_ONLY)
class OtherProgramsTest(RunDirectoryTest):
    """Locks and leases that other programs hold on the file keep no run
    from a free sector; only a lease that is never given up stops it."""

    def holding(self, kind):
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(self.dir / "twdata.dat"), kind,
                                   str(record_offset(first_sector(CLOCK)))],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if holder.stdout.readline() != b"ready\n":
            holder.stdin.close()
            self.fail(holder.stderr.read())
        self.addCleanup(lambda: (holder.stdin.close(), holder.wait(timeout=60),
                                 holder.stdout.close(), holder.stderr.close()))
        return holder

    def test_locks_of_other_programs(self):
        data = data_file(lambda s: 0 if s % 3 else 1)
        for kind in ("posix-file", "posix-record", "ofd-file", "ofd-record", "lease-yields"):
            with self.subTest(kind=kind):
                self.write(data)
                self.holding(kind)
                self.check_success(["F:1", "M:500"], None, 500, 1, data_before=data)
                self.doCleanups()

    def test_a_lease_never_given_up(self):
        data = data_file(lambda s: 0)
        self.write(data)
        self.holding("lease-kept")
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        self.assertEqual(status, 70)
        self.assertEqual(out, (banner() + report("Permission denied", "0080")).encode())
        self.assertEqual(self.file(), data)


WINDOWS_SHARING = {  # the game's share mode: whether others may read, and write
    "none": (False, False),
    "read": (True, False),
    "readwrite": (True, True),
    "all": (True, True),
}


@unittest.skipUnless(WINE_WANTED, "the game's server on Windows, under Wine")
class WindowsGameServerTest(RunDirectoryTest):
    """What a game's server on Windows does to the file while a run works on
    it, done by a Windows program of the tests' own (stand-in-game), and a
    run started in a console nobody can see."""

    def game(self, *action):
        """Runs the stand-in game with `action`; one that holds the file
        keeps it until the test ends."""
        if STAND_IN_GAME is None:
            self.skipTest("the stand-in game program is not built")
        command, env = command_for([], CLOCK, program=STAND_IN_GAME)
        wine_server_for(CLOCK)  # the runs' wineserver, which keeps the shares and locks
        game = subprocess.Popen(command + list(action), cwd=self.dir, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        word = game.stdout.readline()
        if word.strip() not in (b"ready", b"done"):  # a line of a Windows program ends in CR LF
            game.stdin.close()
            self.fail((word, game.stderr.read()))
        self.addCleanup(lambda: (game.stdin.close(), game.wait(timeout=60),
                                 game.stdout.close(), game.stderr.close()))
        return game

    def test_share_modes_of_the_game(self):
        # By the sharing rules: the run opens the file for reading and
        # writing where the game lets others do both, for reading only where
        # it lets them read; where it lets them do nothing, the first open
        # fails. A run that could only read writes nothing.
        data = data_file(lambda s: 0 if s % 3 else 1)
        success, want_file, _ = expected_run(data, CLOCK, 500, 1)
        for share, (others_read, others_write) in WINDOWS_SHARING.items():
            for access in ("read", "readwrite"):
                with self.subTest(share=share, access=access):
                    self.write(data)
                    self.game("hold", share, access)
                    status, out, _ = run(self.dir, ["F:1", "M:500"])
                    if others_read and others_write:
                        self.assertEqual((status, out), (0, success))
                        self.assertEqual(self.file(), want_file)
                    elif others_read:
                        before_done = success[:success.index(b"\r\nDone! ")]
                        self.assertEqual((status, out), (75, before_done + report(
                            "Path/File access error", "0110").encode()))
                        self.assertEqual(self.file(), data)
                    else:
                        self.assertEqual((status, out), (70, (banner() + report(
                            "Permission denied", "0080")).encode()))
                        self.assertEqual(self.file(), data)
                    self.doCleanups()

    def test_a_claim_of_another_run_is_passed_by(self):
        # A lock on the claim of the sector drawn first, as another run holds
        # while it deploys there: the run takes the next free sector drawn.
        data = data_file(lambda s: 0 if s % 3 else 1)
        first = first_sector(CLOCK)
        self.assertNotEqual(int16(data, record_offset(first) + 104), 1)
        self.write(data)
        self.game("lock", str((1 << 62) + record_offset(first)), str(RECORD))
        # The model: the claimed sector as if it held fighters.
        seen = bytearray(data)
        struct.pack_into('<h', seen, record_offset(first) + 104, 1)
        want_out, want_seen, sector = expected_run(bytes(seen), CLOCK, 500, 1)
        self.assertNotEqual(sector, first)
        want_file = bytearray(want_seen)
        want_file[record_offset(first):record_offset(first) + RECORD] = \
            data[record_offset(first):record_offset(first) + RECORD]
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        self.assertEqual((status, out), (0, want_out))
        self.assertEqual(self.file(), bytes(want_file))

    @unittest.skip("not under Wine: Wine lets reads and writes through another process's "
                   "byte-range locks (and keeps every handle a run closes while one is held)")
    def test_locks_of_the_game_on_the_records(self):
        # On Windows a lock is kept by the system: a lock of the game on the
        # whole file, or on the record drawn first, refuses the run's read of
        # it, and the run ends before it has written anything.
        data = data_file(lambda s: 0)
        first = first_sector(CLOCK)
        for at, length in ((0, (1 << 64) - 1), (record_offset(first), RECORD)):
            with self.subTest(at=at, length=length):
                self.write(data)
                self.game("lock", str(at), str(length))
                status, out, _ = run(self.dir, ["F:1", "M:500"])
                self.assertEqual((status, out), (70, (banner() + report(
                    "Permission denied", "0080")).encode()))
                self.assertEqual(self.file(), data)
                self.doCleanups()

    def test_the_game_takes_the_file_away_during_the_search(self):
        # No sector is free, so the search takes 100,000 trials; once it is
        # well under way the game deletes the file or moves it away. The run
        # must not make a new file and deploy into it.
        data = data_file(lambda s: 1)
        for action in (("delete",), ("rename", "twdata.old")):
            with self.subTest(action=action[0]):
                for old in self.dir.iterdir():
                    old.unlink()
                self.write(data)
                command, env = command_for(["F:1", "M:500"])
                wine_server_for(CLOCK)
                log = self.dir.parent / (self.dir.name + ".log")
                self.addCleanup(log.unlink)
                with open(log, "wb") as output:
                    process = subprocess.Popen(command, cwd=self.dir, env=env,
                                               stdin=subprocess.DEVNULL, stdout=output,
                                               stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    # Wine reads much of its own before the run begins: the
                    # search's reads are counted from the line before it.
                    wait_for(lambda: log.read_bytes().endswith(banner().encode()), "the banner")
                    start = read_calls(process.pid)
                    wait_for(lambda: read_calls(process.pid) > start + 300, "the search")
                    self.game(*action)
                    process.wait(timeout=60)
                finally:
                    process.kill()
                    process.wait()
                out = log.read_bytes()
                self.assertEqual(process.returncode, 53, out)
                self.assertTrue(out.endswith(report("File not found", "0080").encode()), out)
                left = [] if action[0] == "delete" else ["twdata.old"]
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), left)
                if left:
                    self.assertEqual(self.file("twdata.old"), data)
                self.doCleanups()

    def test_a_run_nobody_can_see_never_waits_for_a_key(self):
        # Started in a console without a window, as service wrappers and
        # door launchers start programs: a failed run ends at once with its
        # status, as a run without a terminal does on Linux; a successful
        # one deploys as ever.
        if START_WITHOUT_WINDOW is None:
            self.skipTest("the start-without-window program is not built")
        data = data_file(lambda s: 0)
        _, want_file, _ = expected_run(data, CLOCK, 500, 1)
        for args, status, after in ((["F:1", "M:1E999"], 6, data), (["F:1", "M:500"], 0, want_file)):
            with self.subTest(args=args):
                self.write(data)
                command, env = command_for([], CLOCK, program=START_WITHOUT_WINDOW)
                wine_server_for(CLOCK)
                done = subprocess.run(command + [PROGRAM.replace("/", "\\")] + args, cwd=self.dir,
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=60)
                self.assertEqual(done.returncode, status)
                self.assertEqual(self.file(), after)

    @unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is needed, for Wine's console windows")
    def test_a_run_in_a_hidden_console_window_never_waits_for_a_key(self):
        # Started in a new console whose window is hidden (SW_HIDE), as
        # script launchers start tasks unseen: nobody can press a key there,
        # so a failed run ends at once. Wine makes console windows only on
        # an X display: the tests' wineserver is started anew on one of
        # Xvfb's, and ended again after.
        if START_WITHOUT_WINDOW is None:
            self.skipTest("the start-without-window program is not built")
        ready, told = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "800x600x24",
                                   "-nolisten", "tcp"], pass_fds=(told,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        with os.fdopen(ready) as display:
            display = ":" + display.readline().strip()
        global WINE_SERVER_CLOCK
        end_wine_server()
        WINE_SERVER_CLOCK = None
        self.addCleanup(end_wine_server)
        data = data_file(lambda s: 0)
        self.write(data)
        command, env = command_for([], CLOCK, program=START_WITHOUT_WINDOW)
        env["DISPLAY"] = display
        done = subprocess.run(command + ["--hidden", PROGRAM.replace("/", "\\"), "F:1", "M:1E999"],
                              cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 6)
        self.assertEqual(self.file(), data)


def traced(args, directory, *rules, output="/dev/null", options=()):
    """The command of a run under strace with the given -e rules (what it
    traces, injected delays and signals) and further strace `options`, its
    trace going to `output`; and its environment."""
    command, env = command_for(args)
    env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer cannot work under ptrace
    rules = [part for rule in rules for part in ("-e", rule)]
    return ["strace", *options, "-o", str(output)] + rules + ["--"] + command, env


def traced_process(strace):
    """The process id of the program that `strace` runs, once it runs it
    (strace first starts children of its own that try what ptrace can do)."""
    children = pathlib.Path(f"/proc/{strace.pid}/task/{strace.pid}/children")
    program = os.path.realpath(PROGRAM)
    found = []

    def running():
        for child in children.read_text().split():
            try:
                if os.readlink(f"/proc/{child}/exe") == program:
                    found.append(int(child))
                    return True
            except OSError:
                pass
        return False

    wait_for(running, "the start of the program under strace")
    return found[0]


def wait_for_system_call(pid, number):
    """Waits until the process stands at the entry of system call `number`."""
    wait_for(lambda: system_call_of(pid) == number, f"system call {number} of the program")


@not_under_wine(POSIX_ONLY)
@unittest.skipIf(shutil.which("strace") is None, "strace is needed")
class UnderTheGamesHandsTest(RunDirectoryTest):
    """The game changes its file, or the run is told to end, in the middle
    of the run's write."""

    def test_file_changed_before_the_write(self):
        # Each run is held at the start of its write (strace delays it)
        # while the game removes, moves, replaces or empties its file. The
        # runs are held at the same time, in directories of their own.
        data = data_file(lambda s: 0)
        replacement = data_file(lambda s: 5)
        changes = {
            "removed": (lambda d: (d / "twdata.dat").unlink(), 53, "File not found"),
            "moved": (lambda d: (d / "twdata.dat").rename(d / "twdata.old"), 53, "File not found"),
            "replaced": (lambda d: ((d / "twdata.new").write_bytes(replacement),
                                    (d / "twdata.new").rename(d / "twdata.dat")),
                         75, "Path/File access error"),
            "emptied": (lambda d: os.truncate(d / "twdata.dat", 0), 75, "Path/File access error"),
        }
        runs = {}
        for name in changes:
            directory = self.dir / name
            directory.mkdir()
            (directory / "twdata.dat").write_bytes(data)
            command, env = traced(["F:1", "M:500"], directory,
                                  "trace=pwrite64", "inject=pwrite64:delay_enter=3000000:when=1")
            strace = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            self.addCleanup(strace.kill)
            runs[name] = (directory, strace, traced_process(strace))
        for name, (directory, strace, pid) in runs.items():
            wait_for_system_call(pid, PWRITE64)
            changes[name][0](directory)
        for name, (directory, strace, pid) in runs.items():
            with self.subTest(change=name):
                out, _ = strace.communicate(timeout=60)
                _, status, message = changes[name]
                self.assertEqual(strace.returncode, status, out)
                self.assertTrue(out.endswith(report(message, "0110").encode()), out)
                self.assertNotIn(b"Done!", out)
                if name == "replaced":
                    self.assertEqual((directory / "twdata.dat").read_bytes(), replacement)

    def test_file_cut_right_after_the_write(self):
        # The run is held just after its write (strace delays the return)
        # while the game cuts its file: the deployment is not where the game
        # looks, and the run says so.
        data = data_file(lambda s: 0)
        self.write(data)
        command, env = traced(["F:1", "M:500"], self.dir, "trace=pwrite64",
                              "inject=pwrite64:delay_exit=2000000:when=1")
        strace = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(strace.kill)
        wait_for_system_call(traced_process(strace), PWRITE64)
        # The record is in the file: the write is done, its return held.
        at = record_offset(first_sector(CLOCK))
        codes = {code for code, _ in OWNERS.values()}
        wait_for(lambda: int16(self.file(), at + 110) in codes, "the write")
        os.truncate(self.dir / "twdata.dat", 1000)
        out, _ = strace.communicate(timeout=60)
        self.assertEqual(strace.returncode, 75, out)
        self.assertTrue(out.endswith(report("Path/File access error", "0110").encode()), out)
        self.assertEqual(self.file(), data[:1000])

    def test_what_another_run_added_is_never_cut(self):
        # The file is shorter than any record. Run A is held (strace delays
        # it) before it grows the file to its record, or before its write,
        # which is then refused as a full disk; meanwhile run B grows the
        # file further and writes its own record there. Neither A's growth
        # nor the undo of its failed write may cut B's record off, and the
        # file is never left shorter than B made it.
        short = data_file(lambda s: 0, size=19152)
        mine = first_sector(CLOCK)
        clock = next(c for c in ((1, 2, 3, q) for q in range(100)) if first_sector(c) > mine)
        theirs = first_sector(clock)
        grown = record_offset(mine) + RECORD
        for case, rules, held_at, status in (
                ("growth", ("trace=fallocate,ftruncate",
                            "inject=fallocate,ftruncate:delay_enter=2000000:when=1"),
                 lambda pid: system_call_of(pid) in (FALLOCATE, FTRUNCATE), 0),
                # The write, refused, is never made: the run is held once it
                # has grown the file.
                ("undo", ("trace=pwrite64", "inject=pwrite64:error=ENOSPC:delay_enter=2000000:when=1"),
                 lambda pid: len(self.file()) == grown, 61),
                # The undo of the failed write, had it cut the file back to
                # its old length, is held at the cut; a run that cuts
                # nothing ends meanwhile.
                ("a cut of the undo", ("trace=pwrite64,ftruncate",
                                       "inject=pwrite64:error=ENOSPC:when=1",
                                       "inject=ftruncate:delay_enter=2000000:when=1"),
                 lambda pid: system_call_of(pid) == FTRUNCATE or process_state(pid) in (None, "Z"),
                 61),
                # A file system without fallocate: the run, having looked at
                # the length, is held before it lengthens the file in
                # another way (by setting the length, or by a write).
                ("no fallocate", ("trace=fallocate,ftruncate,pwrite64",
                                  "inject=fallocate:error=EOPNOTSUPP",
                                  "inject=ftruncate,pwrite64:delay_enter=2000000:when=1"),
                 lambda pid: system_call_of(pid) in (FTRUNCATE, PWRITE64), 0)):
            with self.subTest(case=case):
                self.write(short)
                command, env = traced(["F:1", "M:500"], self.dir, *rules)
                held = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
                self.addCleanup(held.kill)
                pid = traced_process(held)
                wait_for(lambda: held_at(pid), "the held run's call")
                code, out, _ = run(self.dir, ["F:1", "M:500"], clock=clock)
                self.assertEqual(code, 0, out)
                held_out, _ = held.communicate(timeout=60)
                self.assertEqual(held.returncode, status, held_out)
                after = self.file()
                self.assertEqual(len(after), record_offset(theirs) + RECORD)
                self.assertTrue(is_deployment(
                    after[record_offset(theirs):record_offset(theirs) + RECORD], 500, 1))
                self.assertEqual(int16(after, record_offset(mine) + 104) != 0, status == 0)

    def test_termination_during_the_write(self):
        # SIGTERM or SIGHUP once the run has its record (the second read):
        # the run ends by the signal and the file is as it was. From the new
        # length of the file on: the run completes the write and ends as a
        # success, with the deployment there.
        for signal_name in ("SIGTERM", "SIGHUP"):
            for at, data, ends_well in (("pread64:when=2", data_file(lambda s: 0), False),
                                        ("fallocate", b"", True),
                                        ("pwrite64", data_file(lambda s: 0), True)):
                with self.subTest(signal=signal_name, at=at):
                    self.write(data)
                    call, _, when = at.partition(":")
                    rule = f"inject={call}:signal={signal_name}" + (f":{when}" if when else "")
                    command, env = traced(["F:1", "M:500"], self.dir, f"trace={call}", rule)
                    done = subprocess.run(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          start_new_session=True, timeout=60)
                    _, want_file, _ = expected_run(data, CLOCK, 500, 1)
                    if ends_well:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(self.file(), want_file)
                    else:
                        self.assertEqual(done.returncode, -getattr(signal, signal_name), done.stderr)
                        self.assertEqual(self.file(), data)


GAME_UID = GAME_GID = 4242  # the game's user of the tests, made by its number only


@not_under_wine(POSIX_ONLY)
@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root, to act as it")
class GameDirectoryTest(RunDirectoryTest):
    """Root runs the program in the game's directory, which the game's user
    owns: whatever that user put there leads only where the user could
    write, and what the run creates belongs to the game."""

    def setUp(self):
        super().setUp()
        os.chown(self.dir, GAME_UID, GAME_GID)
        os.chmod(self.dir, 0o755)
        # Root's own places: a closed directory, and a file anyone may read.
        self.closed = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-root-"))
        self.shut = self.closed / "secret"
        self.shut.write_bytes(b"root only")
        self.open = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-root-"))
        os.chmod(self.open, 0o755)
        self.readable = self.open / "readable"
        self.readable.write_bytes(b"root's, readable by all")
        os.chmod(self.readable, 0o644)
        self.old_umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self.old_umask)
        shutil.rmtree(self.closed, ignore_errors=True)
        shutil.rmtree(self.open, ignore_errors=True)
        super().tearDown()

    def plant(self, target, owner=GAME_UID):
        link = self.dir / "twdata.dat"
        os.symlink(target, link)
        os.lchown(link, owner, owner)

    def test_links_lead_only_where_the_game_user_may_write(self):
        cases = [("shut", 75, "0080"),       # root's closed directory: no way in
                 ("readable", 75, "0080"),   # refused at the first open, before the report
                 ("/dev/full", 61, "0110")]  # a device the game's user may write: a full disk
        devices = [d for d in sorted(glob.glob("/dev/loop[0-9]*")) + ["/dev/sda", "/dev/vda"]
                   if os.path.exists(d) and stat.S_ISBLK(os.stat(d).st_mode)
                   and os.stat(d).st_mode & 0o066 == 0]
        if devices:
            cases.append((devices[0], 75, "0080"))  # a disk device only root may open
        for target, status, site in cases:
            with self.subTest(target=target):
                path = getattr(self, target) if not target.startswith("/") else pathlib.Path(target)
                before = path.read_bytes() if path.is_file() else None
                self.plant(path)
                code, out, err = run(self.dir, ["F:1", "M:500"])
                self.assertEqual(err, b"")
                self.assertEqual(code, status, out)
                self.assertTrue(out.endswith(report({75: "Path/File access error",
                                                     61: "Disk full"}[status], site).encode()), out)
                if before is not None:
                    self.assertEqual(path.read_bytes(), before)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["twdata.dat"])
                (self.dir / "twdata.dat").unlink()

    def test_a_link_root_made_keeps_working(self):
        # In root's own directory, a link root made to a file of root's
        # (the game's data kept on another disk) leads where root chose.
        os.chown(self.dir, 0, 0)
        data = data_file(lambda s: 0)
        self.shut.write_bytes(data)
        self.plant(self.shut, owner=0)
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        want_out, want_file, _ = expected_run(data, CLOCK, 500, 1)
        self.assertEqual((status, out), (0, want_out))
        self.assertEqual(self.shut.read_bytes(), want_file)

    def test_the_game_users_own_file(self):
        data = data_file(lambda s: 0)
        self.write(data)
        os.chown(self.dir / "twdata.dat", GAME_UID, GAME_GID)
        self.check_success(["F:1", "M:500"], None, 500, 1, data_before=data)

    def test_a_link_planted_during_the_search(self):
        # No sector of the game's file is free, so the search takes 100,000
        # trials, each an open by name. Once it is under way the game's user
        # puts a link to root's file, all of whose sectors are free, in place
        # of its own file: no later trial may follow it.
        data = data_file(lambda s: 1)
        self.write(data)
        os.chown(self.dir / "twdata.dat", GAME_UID, GAME_GID)
        secret = data_file(lambda s: 0)
        self.shut.write_bytes(secret)
        command, env = command_for(["F:1", "M:500"])
        process = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        self.addCleanup(process.kill)
        wait_for(lambda: read_calls(process.pid) > 300, "the search")
        planted = self.dir / "planted"
        os.symlink(self.shut, planted)
        os.lchown(planted, GAME_UID, GAME_GID)
        os.rename(planted, self.dir / "twdata.dat")
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 75, out)
        self.assertTrue(out.endswith(report("Path/File access error", "0080").encode()), out)
        self.assertEqual(self.shut.read_bytes(), secret)

    def test_a_maze_of_links_is_refused(self):
        # The game's user makes 39 links of 400 "d/.." steps each, the last
        # leading to its own file: the kernel follows them (under its 40
        # links), but a walk of some 31,000 looks would be made for every
        # trial of a search. The run refuses the path at once, touching
        # nothing; a plain chain of links of the game's user still works.
        data = data_file(lambda s: 0)
        (self.dir / "d").mkdir()
        (self.dir / "own").write_bytes(data)
        os.chown(self.dir / "d", GAME_UID, GAME_GID)
        os.chown(self.dir / "own", GAME_UID, GAME_GID)
        for case, detour in (("a maze", "d/../" * 400), ("a plain chain", "")):
            with self.subTest(case=case):
                for old in self.dir.glob("l*"):
                    old.unlink()
                (self.dir / "twdata.dat").unlink(missing_ok=True)
                for i in range(39):
                    os.symlink(detour + (f"l{i + 1}" if i < 38 else "own"), self.dir / f"l{i}")
                    os.lchown(self.dir / f"l{i}", GAME_UID, GAME_GID)
                self.plant("l0")
                self.assertEqual((self.dir / "twdata.dat").read_bytes(), data)  # the kernel gets there
                (self.dir / "own").write_bytes(data)
                status, out, _ = run(self.dir, ["F:1", "M:500"])
                if case == "a maze":
                    self.assertEqual(status, 75, out)
                    self.assertTrue(out.endswith(report("Path/File access error", "0080").encode()))
                    self.assertEqual((self.dir / "own").read_bytes(), data)
                else:
                    self.assertEqual(status, 0, out)

    def test_a_created_file_belongs_to_the_game(self):
        status, out, _ = run(self.dir, ["F:1", "M:500"])
        want_out, want_file, _ = expected_run(None, CLOCK, 500, 1)
        self.assertEqual((status, out), (0, want_out))
        made = os.stat(self.dir / "TWDATA.DAT")
        self.assertEqual((made.st_uid, made.st_gid, made.st_mode & 0o7777),
                         (GAME_UID, GAME_GID, 0o644))
        self.assertEqual(self.file("TWDATA.DAT"), want_file)


class DanglingLinkTest(RunDirectoryTest):
    """A name that exists as a link to nothing is not a missing file; a
    current directory that is gone is no place to make one."""

    @not_under_wine(POSIX_ONLY)
    def test_a_removed_current_directory(self):
        directory = self.dir / "gone"
        directory.mkdir()
        command, env = command_for(["F:1", "M:500"])
        done = subprocess.run(["sh", "-c", 'rmdir "$PWD" && exec "$@"', "sh"] + command,
                              cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 68, done.stderr)
        self.assertEqual(done.stdout, (banner() + report("Device unavailable", "0080")).encode())

    @not_under_wine(POSIX_ONLY)
    def test_a_link_to_nothing_creates_nothing(self):
        for target, status, message in (("gone/twdata.dat", 76, "Path not found"),
                                        ("twdata.gone", 53, "File not found"),
                                        ("/vexdrift-no-such-file.dat", 53, "File not found")):
            with self.subTest(target=target):
                os.symlink(target, self.dir / "twdata.dat")
                code, out, _ = run(self.dir, ["F:1", "M:500"])
                self.assertEqual(code, status, out)
                self.assertEqual(out, (banner() + report(message, "0080")).encode())
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["twdata.dat"])
                (self.dir / "twdata.dat").unlink()


def main():
    global PROGRAM, PHONE, FAKETIME_LIBRARY, FAKETIME_SHARED, WINE, WINE_PREFIX, EMULATOR
    global STAND_IN_GAME, START_WITHOUT_WINDOW
    signals_at_default()
    args = ARGS
    PROGRAM = os.path.abspath(args.program)
    PHONE = args.phone
    if args.wine:
        WINE = str(pathlib.Path(__file__).resolve().parent.parent / "scripts" / "wine-run")
        WINE_PREFIX = str(pathlib.Path(PROGRAM).parent / "wine-e2e")
        # The prefix is set up with the real clock (Wine's first start is
        # slow, and slower still with a frozen one); the runs then start its
        # wineserver afresh under the frozen clock.
        env = dict(os.environ, WINEPREFIX=WINE_PREFIX)
        subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        STAND_IN_GAME = args.stand_in_game and os.path.abspath(args.stand_in_game)
        START_WITHOUT_WINDOW = args.start_without_window and os.path.abspath(args.start_without_window)
    FAKETIME_LIBRARY = frozen_clock_library()
    if FAKETIME_LIBRARY is None:
        print("libfaketime not found: install Debian's faketime package", file=sys.stderr)
        return 1
    # The shared state is made by this machine's libfaketime; the program's
    # own may be another machine's.
    state = FrozenClockState(FAKETIME_LIBRARY)
    if args.emulator:
        EMULATOR = args.emulator.split()
        FAKETIME_LIBRARY = args.frozen_clock
        if not os.path.exists(FAKETIME_LIBRARY):
            print(f"{FAKETIME_LIBRARY} not found: install libfaketime of the program's "
                  "architecture", file=sys.stderr)
            return 1
    FAKETIME_SHARED = state.setting()
    try:
        result = unittest.main(argv=[sys.argv[0]] + REST, exit=False).result
    finally:
        if WINE:
            end_wine_server()
        state.remove()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
