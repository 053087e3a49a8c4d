"""Root runs the program in the game's directory, which the game's user
owns: the end-to-end side of the privileged run's path guard, whose
generated settings are in privileged_run_test.py. Run by
whole_run_test.py."""
import glob
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import unittest

from process_events import read_calls, wait_for
from reference_model import data_file, expected_run, report
from run_harness import (CLOCK, GAME_GID, GAME_UID, POSIX_ONLY, RunDirectoryTest, command_for,
                         not_under_wine, run)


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

    def test_a_link_to_nothing_makes_nothing_where_it_leads(self):
        # The game's user links twdata.dat to a name in root's directories
        # that does not exist: root makes no file there (the game's user
        # could make none), and the run ends as for any link to nothing.
        for place in ("closed", "open"):
            with self.subTest(place=place):
                target = getattr(self, place) / "made.dat"
                self.plant(target)
                code, out, err = run(self.dir, ["F:1", "M:500"])
                self.assertEqual((code, err), (53, b""), out)
                self.assertTrue(out.endswith(report("File not found", "0080").encode()), out)
                self.assertFalse(target.exists())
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
