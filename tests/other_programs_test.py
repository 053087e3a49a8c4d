"""End-to-end runs beside other programs that hold the game's file: locks
and leases of other processes, and under Wine the game's server with its
share modes and record locks, and runs nobody can see. Run by
whole_run_test.py."""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import termios
import unittest

import run_harness as harness
from process_events import read_calls, wait_for
from reference_model import (RECORD, banner, data_file, expected_run, first_sector, int16,
                             record_offset, report)
from run_harness import (changes_of_the_game, check_held_write_outcome, CLOCK, POSIX_ONLY, RunDirectoryTest, WINE_WANTED, command_for,
                         end_wine_server, not_under_wine, run, wine_server_for)

# The pipe size calls of Linux (fcntl.F_SETPIPE_SZ and F_GETPIPE_SZ, by number
# for Pythons that do not name them).
F_SETPIPE_SZ, F_GETPIPE_SZ = 1031, 1032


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
        if harness.STAND_IN_GAME is None:
            self.skipTest("the stand-in game program is not built")
        command, env = command_for([], CLOCK, program=harness.STAND_IN_GAME)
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

    def test_the_file_changed_between_the_claim_and_the_write(self):
        # The run's standard output is a pipe the test has filled but for
        # the report's lines up to the one before the write, and reads no
        # more: the run is held there, its sector claimed, while the game
        # removes, moves, replaces or empties its file. (Wine's program
        # cannot be held by strace as the Linux one is.)
        data = data_file(lambda s: 0)
        replacement = data_file(lambda s: 5)
        changes = changes_of_the_game(replacement)
        out_before_write, _, _ = expected_run(data, CLOCK, 500, 1)
        held_at = out_before_write.index(b"Fighters engaging")
        for name, (change, status, message) in changes.items():
            with self.subTest(change=name):
                directory = self.dir / name
                directory.mkdir()
                (directory / "twdata.dat").write_bytes(data)
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
                room = fcntl.fcntl(write_end, F_GETPIPE_SZ)
                os.write(write_end, b"." * (room - held_at))
                command, env = command_for(["F:1", "M:500"])
                wine_server_for(CLOCK)
                process = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                           stdout=write_end, stderr=subprocess.DEVNULL,
                                           start_new_session=True)
                os.close(write_end)
                self.addCleanup(lambda p=process: (p.kill(), p.wait()))

                def unread():
                    count = bytearray(4)
                    fcntl.ioctl(read_end, termios.FIONREAD, count)
                    return int.from_bytes(count, "little")
                wait_for(lambda: unread() == room, "the report up to the line before the write")
                change(directory)
                out = b""
                while chunk := os.read(read_end, 65536):
                    out += chunk
                process.wait(timeout=60)
                check_held_write_outcome(self, name, status, message, process.returncode, out,
                                         directory, replacement)

    def test_a_run_nobody_can_see_never_waits_for_a_key(self):
        # Started in a console without a window, as service wrappers and
        # door launchers start programs, or with no console and no standard
        # handles at all, as a scheduler may start a task: a failed run ends
        # at once with its status, as a run without a terminal does on
        # Linux; a successful one deploys as ever, and nothing of the report
        # reaches the data file.
        if harness.START_WITHOUT_WINDOW is None:
            self.skipTest("the start-without-window program is not built")
        data = data_file(lambda s: 0)
        _, want_file, _ = expected_run(data, CLOCK, 500, 1)
        for how in ([], ["--no-handles"]):
            for args, status, after in ((["F:1", "M:1E999"], 6, data), (["F:1", "M:500"], 0, want_file)):
                with self.subTest(how=how, args=args):
                    self.write(data)
                    command, env = command_for([], CLOCK, program=harness.START_WITHOUT_WINDOW)
                    wine_server_for(CLOCK)
                    done = subprocess.run(command + how + [harness.PROGRAM.replace("/", "\\")] + args,
                                          cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          timeout=60)
                    self.assertEqual(done.returncode, status)
                    self.assertEqual(self.file(), after)

    @unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is needed, for Wine's console windows")
    def test_a_run_in_a_hidden_console_window_never_waits_for_a_key(self):
        # Started in a new console whose window is hidden (SW_HIDE), as
        # script launchers start tasks unseen: nobody can press a key there,
        # so a failed run ends at once. Wine makes console windows only on
        # an X display: the tests' wineserver is started anew on one of
        # Xvfb's, and ended again after.
        if harness.START_WITHOUT_WINDOW is None:
            self.skipTest("the start-without-window program is not built")
        ready, told = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "800x600x24",
                                   "-nolisten", "tcp"], pass_fds=(told,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        with os.fdopen(ready) as display:
            display = ":" + display.readline().strip()
        end_wine_server()
        harness.WINE_SERVER_CLOCK = None
        self.addCleanup(end_wine_server)
        data = data_file(lambda s: 0)
        self.write(data)
        command, env = command_for([], CLOCK, program=harness.START_WITHOUT_WINDOW)
        env["DISPLAY"] = display
        done = subprocess.run(command + ["--hidden", harness.PROGRAM.replace("/", "\\"), "F:1", "M:1E999"],
                              cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 6)
        self.assertEqual(self.file(), data)
