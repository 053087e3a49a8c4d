"""End-to-end runs against the game's file as the game and the system treat
it: closed standard streams, the file moved, replaced, changed or cut
under the run, special files, stalls, runs started together, dangling
links. Run by whole_run_test.py."""
import fcntl
import os
import pathlib
import pwd
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

import run_harness as harness
from process_events import FALLOCATE, FTRUNCATE, PWRITE64, WRITE, process_state, read_calls, system_call_of, wait_for
from reference_model import (Generator, OWNERS, RECORD, banner, changed_sectors, data_file,
                             expected_run, first_sector, int16, int_text, is_deployment,
                             record_offset, report)
from run_harness import (changes_of_the_game, check_held_write_outcome, CLOCK, POSIX_ONLY, RunDirectoryTest, command_for, not_under_wine, run,
                         traced, traced_process, wait_for_system_call, wine_server_for)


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
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, harness.PROGRAM],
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
            if not harness.WINE:  # under Wine the rest of the search takes half a minute
                self.assertEqual(process.wait(timeout=60), 1)
        finally:
            process.kill()
            process.wait()

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("mount"),
                         "needs root, to mount a tiny file system")
    def test_file_made_on_a_full_volume_is_removed(self):
        # No file, on a file system of 8 KiB that other data fills (a
        # tmpfs, under Wine reached as any other directory): the run makes
        # TWDATA.DAT, and its growth to the record's end finds no room. It
        # reports the failure and leaves the volume as it found it.
        tiny = self.dir / "tiny"
        tiny.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k,mode=0755", "tmpfs", str(tiny)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if mounted.returncode != 0:
            self.skipTest(f"no tmpfs can be mounted here: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", str(tiny)], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        other = os.open(tiny / "other", os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(other, b"x" * 512) > 0:
                pass
        except OSError:
            pass  # full
        os.close(other)
        status, out, _ = run(tiny, ["F:1", "M:500"])
        self.assertEqual(status, 61, out)
        self.assertTrue(out.endswith(report("Disk full", "0110").encode()), out)
        self.assertEqual([p.name for p in tiny.iterdir()], ["other"])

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
                if harness.WINE:
                    wine_server_for(clock)
                command, env = command_for(["F:2", "M:30000"], clock)
                # Each waits at the gate, a pipe whose reading end is its
                # standard input, then becomes the program. The gate opens
                # for all at once when its one writing end, the test's, is
                # closed.
                gate, opening = os.pipe()
                held = ["sh", "-c", 'read _; exec "$@" </dev/null', "gate"] + command
                # What each run printed, for a run that fails: its report,
                # or what Wine said.
                outputs = [tempfile.TemporaryFile() for _ in range(runs)]
                try:
                    processes = [subprocess.Popen(held, cwd=self.dir, env=env, stdin=gate,
                                                  stdout=output, stderr=subprocess.STDOUT,
                                                  start_new_session=True) for output in outputs]
                finally:
                    os.close(gate)
                    os.close(opening)
                statuses = [p.wait(timeout=60) for p in processes]
                printed = []
                for output in outputs:
                    output.seek(0)
                    printed.append(output.read())
                    output.close()
                after = self.file()
                changed = changed_sectors(data, after)
                self.assertEqual(statuses, [0] * runs,
                                 b"\n----\n".join(printed[i] for i in range(runs)
                                                   if statuses[i] != 0).decode(errors="replace"))
                self.assertEqual(len(changed), runs, b"\n----\n".join(printed).decode(errors="replace"))
                for sector in changed:
                    record = after[record_offset(sector):record_offset(sector) + RECORD]
                    self.assertEqual(int16(data, record_offset(sector) + 104), 0)
                    self.assertTrue(is_deployment(record, 30000, 2), sector)
                    self.assertNotEqual(int16(record, 104), 0, "a count of 0 would leave the sector free")


# Another program with the data file open: takes a lock or a lease of the
# kind named, says "ready" on its standard output, and keeps it until its
# standard input ends. A lease holder that yields gives the lease up when
# the kernel asks it to (SIGIO), as a file server does.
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
        changes = changes_of_the_game(replacement)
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
                check_held_write_outcome(self, name, status, message, strace.returncode, out,
                                         directory, replacement)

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
