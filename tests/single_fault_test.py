#!/usr/bin/env python3
"""Every single fault of a run, one at a time, judged by the file it leaves.

For each state of the game's file (full length with a few free sectors,
64 bytes, none at all) and each way a sysop runs the program (root in the
game user's directory, and the game's user itself), the run's system calls
are listed once under strace. Then, for every occurrence of every call
after the start of the program, a run is made in which that one call fails
(EIO, and ENOSPC where the call writes, grows or makes a file), and
another in which SIGTERM arrives at it. The clock is frozen, so every run
would choose the same sector and the same deployment.

What each run leaves is judged by reading the file, apart from the
program, against the reference model of a run:
- status 0 exactly when the deployment the model gives is in the file;
- on any other end (a failure status, or the end by the signal) every
  byte the file held is as it was; the file is never shorter, and what
  lies past its old end is zeros; a file the run made is gone again;
- status 3, the run that cannot tell, with either of those two files;
- no other file left beside it.

usage: single_fault_test.py --program PATH [--phone NUMBER] [unittest options]
"""
import argparse
import concurrent.futures
import math
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import reference_model
import run_harness as model
from process_events import signals_at_default
from reference_model import (RECORD, Generator, data_file, expected_run, int16, is_deployment,
                             record_offset, time_value)
from run_harness import CLOCK

GAME_UID = GAME_GID = 4242  # the game's user of the tests, made by its number only
UNKNOWN = 3  # the status of a run that cannot tell whether its deployment is in

_parser = argparse.ArgumentParser()
_parser.add_argument("--program", required=True)
# The report's telephone number: the judge reads files, not the report.
_parser.add_argument("--phone", default="")
ARGS, REST = _parser.parse_known_args() if __name__ == "__main__" else (None, [])

# Calls that can take ENOSPC as a real disk gives it: they write, grow or
# make a file.
WRITES = {"write", "pwrite64", "writev", "fallocate", "ftruncate"}


def drawn_sectors(clock, count):
    """The first `count` sectors the search draws at `clock`, by the model."""
    g = Generator()
    g.reseed(time_value(*clock))
    return [math.floor(g.draw() * 1001) or 500 for _ in range(count)]


def file_states():
    """(name, bytes or None): the files before the run."""
    first, second, third = drawn_sectors(CLOCK, 3)
    taken = {first, second}
    # A few free sectors: the third drawn, and three more; the first two
    # drawn hold fighters, so the run takes three trials.
    free = {third, 17, 640, 999} - taken
    full = data_file(lambda s: 0 if s in free else 30 + s % 7)
    return [("full", full), ("short", data_file(lambda s: 0, size=64)), ("missing", None)]


def clock_can_be_frozen(program):
    """Whether libfaketime loads into `program`: not into a static one."""
    dynamic = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
    return "NEEDED" in dynamic


def one_deployment(before, after):
    """Whether `after` is `before` (grown with zeros to hold it) with one
    free sector's record made a deployment of the command line's values:
    the judge of a run whose clock runs, so that its sector is not known."""
    if len(after) < len(before):
        return False
    old = before + b"\0" * (len(after) - len(before))
    changed = [s for s in range(1, 1001)
               if old[record_offset(s):record_offset(s) + RECORD] !=
               after[record_offset(s):record_offset(s) + RECORD]]
    if len(changed) != 1:
        return False
    at = record_offset(changed[0])
    record = after[at:at + RECORD]
    outside = old[:at] + old[at + RECORD:] == after[:at] + after[at + RECORD:]
    was_free = int16(old[at:at + RECORD].ljust(RECORD, b"\0"), 104) == 0
    return outside and was_free and is_deployment(record, 500, 1) and len(after) == max(
        len(before), at + RECORD)


def trace_lines(path):
    """The system calls of a trace, as (name, whole line), in order."""
    calls = []
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        found = re.match(r"([a-z_0-9]+)\(", line)
        if found:
            calls.append((found.group(1), line))
    return calls


class ProgramRuns(unittest.TestCase):
    """Runs of a copy of the program in directories of the game's user,
    as root or as that user, and the judge of what they leave."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("strace") is None:
            raise unittest.SkipTest("strace is needed")
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            raise unittest.SkipTest("needs root and setpriv, to run as root and as the game's user")
        # A copy of the program that the game's user may run.
        cls.home = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-faults-"))
        os.chmod(cls.home, 0o755)
        cls.program = str(cls.home / "vexdrift")
        shutil.copy(model.PROGRAM, cls.program)
        os.chmod(cls.program, 0o755)
        cls.frozen = clock_can_be_frozen(cls.program)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def command(self, route, rules, output="/dev/null"):
        """The traced command of one run, and its environment."""
        env = {
            "PATH": "/usr/bin:/bin",
            "TZ": "UTC",
            "FAKETIME": "2026-12-22 %02d:%02d:%02d.%02d" % CLOCK,
            "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "FAKETIME_SHARED": model.FAKETIME_SHARED,
            "NO_FAKE_STAT": "1",
            "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0",
        }
        strace = ["strace", "-qq", "-o", output, "-E", "LD_PRELOAD=" + model.FAKETIME_LIBRARY]
        for rule in rules:
            strace += ["-e", rule]
        command = strace + ["--", self.program, "F:1", "M:500"]
        if route == "game":
            # strace itself runs as the game's user: the calls counted are
            # the program's alone, whoever starts it.
            command = ["setpriv", f"--reuid={GAME_UID}", f"--regid={GAME_GID}",
                       "--clear-groups"] + command
        return command, env

    def game_directory(self, data):
        """A directory of the game's user, with the file as given."""
        directory = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=self.home))
        os.chown(directory, GAME_UID, GAME_GID)
        os.chmod(directory, 0o755)
        if data is not None:
            path = directory / "twdata.dat"
            path.write_bytes(data)
            os.chown(path, GAME_UID, GAME_GID)
            os.chmod(path, 0o644)
        return directory

    def run_once(self, route, data, rules, output="/dev/null"):
        """Runs the program once; returns (status, output, error output, the
        directory's files by name, and their owners)."""
        directory = self.game_directory(data)
        try:
            command, env = self.command(route, rules, output)
            done = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  start_new_session=True, timeout=120)
            left = {p.name: p.read_bytes() for p in directory.iterdir()}
            owners = {p.name: p.lstat().st_uid for p in directory.iterdir()}
            return done.returncode, done.stdout, done.stderr, left, owners
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def judge(self, what, data, want_file, status, out, err, left, owners):
        """The rules, read off the file the run left."""
        name = "twdata.dat" if data is not None else "TWDATA.DAT"
        others = sorted(set(left) - {name})
        self.assertEqual(others, [], f"{what}: files left beside the game's")
        # A file made in the game's directory is the game's, whoever made it.
        if data is None and name in owners:
            self.assertEqual(owners[name], GAME_UID, f"{what}: a made file of another owner")
        after = left.get(name)
        if self.frozen:
            deployed = after == want_file
        else:
            deployed = after is not None and one_deployment(data or b"", after)
        if data is None:
            as_before = after is None
        else:
            as_before = (after is not None and len(after) >= len(data) and
                         after[:len(data)] == data and not after[len(data):].strip(b"\0"))
        detail = f"{what}: status {status}, output {out[-200:]!r}, errors {err[-300:]!r}"
        if status == 0:
            self.assertTrue(deployed, f"status 0 without the deployment: {detail}")
        elif status == UNKNOWN:
            self.assertTrue(deployed or as_before, f"neither file: {detail}")
        else:
            self.assertTrue(as_before, f"a failure that changed the file: {detail}")
            if status < 0:
                self.assertEqual(-status, signal.SIGTERM, detail)


class SingleFaultTest(ProgramRuns):
    """Each route and file state as a subtest; every fault of it in turn."""

    def injections(self, route, data):
        """The faults of one route and file state: (what, strace rule), one
        per occurrence of each call after the program's start."""
        listings = pathlib.Path(tempfile.mkdtemp(prefix="listing-", dir=self.home))
        os.chown(listings, GAME_UID, GAME_GID)
        listing = listings / "trace"
        status, out, err, left, _ = self.run_once(route, data, ["trace=all"], output=str(listing))
        self.assertEqual(status, 0, (out, err))
        calls = trace_lines(listing)
        # The calls that take a file's name or a descriptor: those that a
        # disk, a file server or a full file system can refuse. An error
        # of any other (a signal mask, a lock of memory) is no fault a run
        # can meet.
        status, out, err, left, _ = self.run_once(route, data, ["trace=%file,%desc"],
                                               output=str(listing))
        self.assertEqual(status, 0, (out, err))
        file_calls = {name for name, _ in trace_lines(listing)}
        shutil.rmtree(listings)
        # The program's own start: it first makes sure of its standard
        # streams. What comes before is the loader's and libfaketime's.
        start = next(i for i, (name, line) in enumerate(calls)
                     if name == "fcntl" and line.startswith("fcntl(0, F_GETFD"))
        seen = {}
        faults = []
        for i, (name, line) in enumerate(calls):
            seen[name] = seen.get(name, 0) + 1
            if i < start or name in ("exit_group", "exit", "rt_sigreturn"):
                continue
            when = seen[name]
            errors = []
            if name in file_calls:
                errors = ["EIO"] + (["ENOSPC"] if name in WRITES or "O_CREAT" in line else [])
            for error in errors:
                faults.append((f"{error} at {name} #{when}: {line[:80]}",
                               f"inject={name}:error={error}:when={when}"))
            faults.append((f"SIGTERM at {name} #{when}: {line[:80]}",
                           f"inject={name}:signal=SIGTERM:when={when}"))
        return faults

    def test_every_single_fault(self):
        workers = max(2, os.cpu_count() or 2)
        for route in ("root", "game"):
            for state, data in file_states():
                with self.subTest(route=route, state=state):
                    _, want_file, _ = expected_run(data, CLOCK, 500, 1)
                    faults = self.injections(route, data)
                    self.assertGreater(len(faults), 20)
                    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                        results = list(pool.map(
                            lambda fault: (fault[0], self.run_once(route, data, [fault[1]])),
                            faults))
                    for what, (status, out, err, left, owners) in results:
                        with self.subTest(fault=what):
                            self.judge(what, data, want_file, status, out, err, left, owners)


class FullDiskTest(ProgramRuns):
    """A real full file system: ext4 on a loop device, with less room left
    than the record needs, so that the growth gets part of the way."""

    def setUp(self):
        if shutil.which("mkfs.ext4") is None or not os.path.exists("/dev/loop-control"):
            self.skipTest("needs mkfs.ext4 and loop devices")
        self.place = pathlib.Path(tempfile.mkdtemp(prefix="full-", dir=self.home))
        image = self.place / "image"
        image.write_bytes(b"")
        os.truncate(image, 2 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", str(image)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.mount = self.place / "mount"
        self.mount.mkdir()
        mounted = subprocess.run(["mount", "-o", "loop", str(image), str(self.mount)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if mounted.returncode != 0:
            self.skipTest(f"no loop mount here: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", str(self.mount)], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        os.chmod(self.mount, 0o755)

    def fill(self, leave):
        """Fills the file system until `leave` bytes or fewer are free."""
        with open(self.mount / "filler", "wb") as filler:
            while True:
                free = os.statvfs(self.mount).f_bavail * os.statvfs(self.mount).f_frsize
                if free <= leave:
                    break
                try:
                    filler.write(b"\1" * min(4096, free - leave if free - leave >= 1024 else 1024))
                    filler.flush()
                    os.fsync(filler.fileno())
                except OSError:
                    break

    def test_the_growth_gets_part_of_the_way(self):
        for route in ("root", "game"):
            for state, data in (("missing", None), ("100 bytes", data_file(lambda s: 0, size=100))):
                with self.subTest(route=route, state=state):
                    (self.mount / "filler").unlink(missing_ok=True)
                    directory = self.mount / "game"
                    directory.mkdir()
                    os.chown(directory, GAME_UID, GAME_GID)
                    if data is not None:
                        (directory / "twdata.dat").write_bytes(data)
                        os.chown(directory / "twdata.dat", GAME_UID, GAME_GID)
                    # Room for some blocks of the record's growth, not all.
                    self.fill(12 << 10)
                    command, env = self.command(route, ["trace=none"])
                    try:
                        done = subprocess.run(command, cwd=directory, env=env,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, start_new_session=True,
                                              timeout=120)
                        left = {p.name: p.read_bytes() for p in directory.iterdir()}
                        owners = {p.name: p.lstat().st_uid for p in directory.iterdir()}
                    finally:
                        shutil.rmtree(directory)
                    _, want_file, _ = expected_run(data, CLOCK, 500, 1)
                    self.assertNotEqual(done.returncode, 0, done.stdout)
                    self.judge("a full ext4", data, want_file, done.returncode, done.stdout,
                               done.stderr, left, owners)


def main():
    signals_at_default()
    model.PROGRAM = os.path.abspath(ARGS.program)
    reference_model.PHONE = ARGS.phone
    found = model.frozen_clock_library()
    if found is None:
        print("libfaketime not found: install Debian's faketime package", file=sys.stderr)
        return 1
    model.FAKETIME_LIBRARY = found
    state = model.FrozenClockState(found)
    model.FAKETIME_SHARED = state.setting()
    try:
        result = unittest.main(argv=[sys.argv[0]] + REST, exit=False).result
    finally:
        state.remove()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
