#!/usr/bin/env python3
"""Runs of the built program with more file rights than the users who can
change where twdata.dat leads: root, root without the rights to switch
user, and a user holding CAP_DAC_OVERRIDE; beside them the game's own user.

The rule under test: such a run writes only into a file that each user who
could change the path could have written; otherwise it ends with 75
"Path/File access error" and changes nothing. The settings are generated
(the directory's owner and mode, what twdata.dat is, where it leads, who
runs), and for each the expected result is worked out apart from the
program: who can change the path is read off the directories and links as
the rule says, with the user who started the run among them, and whether
each of them could read and write the file is found by opening the name
so as that user, in a process of that user's own.

usage: privileged_run_test.py --program PATH [unittest options]
Needs root, setpriv, useradd and groupadd; skipped otherwise.
"""
import argparse
import concurrent.futures
import grp
import itertools
import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from process_events import signals_at_default

PROGRAM = None

# The test's own users and groups, made for it and removed after it.
GAME, OTHER, MEMBER, RUNNER = "vxgame", "vxother", "vxmember", "vxrunner"
GAME_GROUP, EXTRA_GROUP = "vxtw", "vxtwg"  # the game's group; a group the game's user is also in
ANY = 65534  # the kernel's overflow user and group: "everyone"

# What the opener below prints for each path it is given: 1 when the name
# opens for writing (or reading and writing) as the user it runs as.
OPENER = r"""
import os, sys
flags = os.O_RDWR if sys.argv[1] == "rw" else os.O_WRONLY
for path in sys.stdin.read().split("\0")[:-1]:
    try:
        os.close(os.open(path, flags | os.O_NONBLOCK | os.O_NOCTTY))
        print(1)
    except OSError:
        print(0)
"""

DATA = bytes(range(64))  # a short file: a deployment grows it to its record's end


def make_users():
    def run(*command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    remove_users()
    run("groupadd", GAME_GROUP)
    run("groupadd", EXTRA_GROUP)
    run("useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-G", f"{GAME_GROUP},{EXTRA_GROUP}", GAME)
    run("useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-G", GAME_GROUP, MEMBER)
    run("useradd", "-M", "-U", "-s", "/usr/sbin/nologin", OTHER)
    run("useradd", "-M", "-U", "-s", "/usr/sbin/nologin", RUNNER)
    # The game's group lists more members than fit in the user database's
    # first 4 KiB buffer, the real ones last (names of no user: the
    # database lists them, and no user has them).
    group = pathlib.Path("/etc/group")
    lines = group.read_text().splitlines()
    for n, line in enumerate(lines):
        if line.startswith(GAME_GROUP + ":"):
            fields = line.split(":")
            fields[3] = ",".join([f"vxfill{i:04}" for i in range(600)] + fields[3].split(","))
            lines[n] = ":".join(fields)
    group.write_text("\n".join(lines) + "\n")
    assert len(next(l for l in lines if l.startswith(GAME_GROUP + ":"))) > 4096
    assert {GAME, MEMBER} <= set(grp.getgrnam(GAME_GROUP).gr_mem)


def remove_users():
    for user in (GAME, OTHER, MEMBER, RUNNER):
        subprocess.run(["userdel", user], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for group in (GAME_GROUP, EXTRA_GROUP, GAME, OTHER, MEMBER, RUNNER):
        subprocess.run(["groupdel", group], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def uid(name):
    return pwd.getpwnam(name).pw_uid


def gid(name):
    return grp.getgrnam(name).gr_gid


# "root:root": root's, with group root, so that its group-writable mode
# (0775) lets a process holding group 0 change it.
OWNERS = ("root", "root:root", GAME, OTHER, "root+acl-game", "root+acl-group")
MODES = (0o755, 0o775, 0o777, 0o1777)
NAMES = ("file", "link-by-root", "link-by-game", "link-by-other", "link-to-link", "through-game-dir")
TARGETS = ("games-file", "root-only", "group-file", "root-group-file", "device", "write-only",
           "owner-denied", "read-only-fs")
# The game's file on a file system mounted read-only (a loop mount), made
# in setUpClass; None where no loop mount can be made here.
READ_ONLY_FILE = None
RUNNERS = ("root", "root-without-setuid", "user-with-dac-override", "game-with-capable-copy",
           "game-with-setuid-copy", "game")
STARTED_BY_GAME = ("game-with-capable-copy", "game-with-setuid-copy")
# The runners without CAP_SETUID, which cannot take a changer's file-system
# rights to ask the system, and judge by the permission bits.
CANNOT_SWITCH = ("root-without-setuid", "user-with-dac-override", "game-with-capable-copy")
# The runners with more rights than the user who starts them, and that user:
# it counts among those who could change the path, whatever the path.
STARTERS = {"user-with-dac-override": RUNNER, "game-with-capable-copy": GAME,
            "game-with-setuid-copy": GAME}


class Setting:
    """One setting, made in a tree of its own under `base`:

        base/game/              the game's directory: the run's current directory
        base/game/twdata.dat    the file itself, or a link
        base/files-game/        the game's own directory, with its file
        base/files-root/        root's, with a file only root may write, one of the
                                game's extra group, one group 0 may write too and a
                                device only root may open
        base/hops/hop           a link of another user's, in root's directory
        base/data-game/         the game's directory that a link of root's leads into
    """

    def __init__(self, base, owner, mode, name, target):
        if target == "read-only-fs" and name == "file":
            name = "link-by-game"  # it cannot be made in the game's directory
        self.owner, self.mode, self.name, self.target = owner, mode, name, target
        self.base = base
        self.game = base / "game"
        for d, who, m in ((base, "root", 0o755), (self.game, owner, mode),
                          (base / "files-game", GAME, 0o755), (base / "files-root", "root", 0o755),
                          (base / "hops", "root", 0o755), (base / "data-game", GAME, 0o755)):
            d.mkdir(exist_ok=True)
            acl = who.partition("+")[2]
            who = who.partition("+")[0]
            group = 0 if who in ("root", "root:root") else gid(who)
            if d == self.game and mode == 0o775 and who != "root:root":
                group = gid(GAME_GROUP)
            os.chown(d, 0 if who == "root:root" else uid(who), group)
            os.chmod(d, m)
            # Root's directory with an ACL entry that lets the game's user,
            # or the game's extra group, write it too.
            if acl:
                entry = f"u:{GAME}:rwx" if acl == "acl-game" else f"g:{EXTRA_GROUP}:rwx"
                subprocess.run(["setfacl", "-m", entry, str(d)], check=True)
        place = self.game if name == "file" and target != "read-only-fs" else None
        self.file = self.make_target(target, place)
        link = self.game / "twdata.dat"
        if name.startswith("link-by-"):
            self.link(link, self.file, {"root": "root", "game": GAME, "other": OTHER}[name[8:]])
        elif name == "link-to-link":
            self.link(base / "hops" / "hop", self.file, OTHER)
            self.link(link, base / "hops" / "hop", "root")
        elif name == "through-game-dir":
            self.link(base / "data-game" / "twdata.dat", self.file, GAME)
            self.link(link, base / "data-game" / "twdata.dat", "root")

    def make_target(self, target, place):
        if target == "games-file":
            path = (place or self.base / "files-game") / "twdata.dat"
            path.write_bytes(DATA)
            os.chown(path, uid(GAME), gid(GAME))
            os.chmod(path, 0o644)
        elif target == "root-only":
            # Only root may write it; anyone may read it, as a file restored
            # from a backup by root is.
            path = (place or self.base / "files-root") / ("twdata.dat" if place else "secret")
            path.write_bytes(DATA)
            os.chmod(path, 0o644)
        elif target == "group-file":
            path = (place or self.base / "files-root") / ("twdata.dat" if place else "shared")
            path.write_bytes(DATA)
            os.chown(path, 0, gid(EXTRA_GROUP))
            os.chmod(path, 0o664)
        elif target == "root-group-file":
            # Root's, which group 0 may write too: a process holding group 0
            # may, a user an ACL lets change the path may not.
            path = (place or self.base / "files-root") / ("twdata.dat" if place else "root-group")
            path.write_bytes(DATA)
            os.chmod(path, 0o664)
        elif target == "read-only-fs":
            # The game's own file, on a read-only file system: only a link
            # leads there.
            path = READ_ONLY_FILE
        elif target == "owner-denied":
            # The game's, in the game's group, which the group may write
            # and its owner may not: the game's user, a member of that
            # group, can change a path through a directory of the group,
            # and could not have written the file.
            path = (place or self.base / "files-game") / ("twdata.dat" if place else "owner-denied")
            path.write_bytes(DATA)
            os.chown(path, uid(GAME), gid(GAME_GROUP))
            os.chmod(path, 0o464)
        elif target == "write-only":
            # The game's, which it may write but not read.
            path = (place or self.base / "files-game") / ("twdata.dat" if place else "write-only")
            path.write_bytes(DATA)
            os.chown(path, uid(GAME), gid(GAME))
            os.chmod(path, 0o220)
        else:
            path = (place or self.base / "files-root") / ("twdata.dat" if place else "device")
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # a null device, root's only
        return path

    @staticmethod
    def link(path, target, owner):
        os.symlink(target, path)
        os.lchown(path, uid(owner), 0 if owner == "root" else gid(owner))

    def snapshot(self):
        """Every regular file of the tree with its bytes."""
        files = {}
        for root, _, names in os.walk(self.base):
            for n in names:
                p = pathlib.Path(root) / n
                if p.is_file() and not p.is_symlink():
                    files[p] = p.read_bytes()
        return files


# Who tries, in a process of its own, whether it may make and remove an
# entry in a directory: each of the test's users with its groups, and a
# process of no user's holding one group only (the test's groups, group 0,
# the users' own), and one holding none.
PROBE = r"""
import os, sys
for directory in sys.stdin.read().split("\0")[:-1]:
    probe = os.path.join(directory, ".vx-probe-%d" % os.getpid())
    try:
        os.close(os.open(probe, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        os.unlink(probe)
        print(1)
    except OSError:
        print(0)
"""
_WRITERS = {}  # a directory's owner, group, mode and ACL: who may write it, as tried


def identities():
    users = [(uid(u), gid(u), "init") for u in (GAME, OTHER, MEMBER, RUNNER)]
    groups = [(ANY, g, "clear") for g in sorted({0, gid(GAME_GROUP), gid(EXTRA_GROUP)} |
                                                {gid(u) for u in (GAME, OTHER, MEMBER, RUNNER)})]
    return users + groups + [(ANY, ANY, "clear")]


def writers_by_trying(directory):
    """Who may make and remove entries in `directory`, found by trying it
    as each identity: the system's answer, ACLs and all, not the bits."""
    d = os.stat(directory)
    try:
        acl = os.getxattr(directory, "system.posix_acl_access")
    except OSError:
        acl = b""
    key = (d.st_uid, d.st_gid, d.st_mode, acl)
    if key not in _WRITERS:
        found = set()
        for who in identities():
            u, g, groups = who
            done = subprocess.run(["setpriv", f"--reuid={u}", f"--regid={g}",
                                   "--init-groups" if groups == "init" else "--clear-groups",
                                   sys.executable, "-c", PROBE],
                                  input=f"{directory}\0".encode(), stdout=subprocess.PIPE,
                                  check=True, timeout=120)
            if done.stdout.split() == [b"1"]:
                found.add(who)
        _WRITERS[key] = found
    return _WRITERS[key]


def changers(directory, name, runner_uid):
    """Who could change where `name` of `directory` leads: the owner of each
    directory looked in (who may change its mode); whoever may make and
    remove entries in it, found by trying, unless it is sticky, where only
    the owner of the entry counts (when that is neither the directory's
    owner nor the runner); the owner of each link. Root and the runner do
    not count. Each comes as (user, group, "init" or "clear"): a user of
    the database with its groups, or a user in one group only."""
    found = set()

    def user(u):
        if u not in (0, runner_uid):
            entry = pwd.getpwuid(u)
            found.add((u, entry.pw_gid, "init"))

    def group(g):
        users = {p.pw_name: p.pw_uid for p in pwd.getpwall()}
        members = set(grp.getgrgid(g).gr_mem) | {p.pw_name for p in pwd.getpwall() if p.pw_gid == g}
        for m in members & set(users):  # a listed name of no user is nobody
            user(users[m])
        found.add((ANY, g, "clear"))

    pending = [name]
    links = 0
    while pending:
        step = pending.pop(0)
        d = os.stat(directory)
        path = os.path.join(directory, step)
        try:
            e = os.lstat(path)
        except FileNotFoundError:
            e = None
        user(d.st_uid)
        if not d.st_mode & stat.S_ISVTX:
            for u, g, groups in writers_by_trying(directory):
                if groups == "init":
                    user(u)
                elif g == ANY:
                    found.add((ANY, ANY, "clear"))
                else:
                    group(g)
        elif e is not None and e.st_uid != d.st_uid:
            user(e.st_uid)
        if e is None:
            break
        if stat.S_ISLNK(e.st_mode):
            user(e.st_uid)
            links += 1
            target = os.readlink(path)
            if target.startswith("/"):
                directory = "/"
            pending = [p for p in target.split("/") if p] + pending
            continue
        if pending:
            directory = path
    return found


def opens(user, paths, mode):
    """Whether each path opens for writing ("w") or reading and writing
    ("rw") as `user` (user, group, "init" or "clear"), asked of one process
    running as that user."""
    u, g, groups = user
    command = ["setpriv", f"--reuid={u}", f"--regid={g}",
               "--init-groups" if groups == "init" else "--clear-groups",
               sys.executable, "-c", OPENER, mode]
    done = subprocess.run(command, input="".join(f"{p}\0" for p in paths).encode(),
                          stdout=subprocess.PIPE, check=True, timeout=120)
    return [line == b"1" for line in done.stdout.split()]


def command_of(runner, program, copies):
    base = [program, "F:1", "M:500"]
    if runner in STARTED_BY_GAME:
        # A copy with cap_dac_override in its file capabilities, or a
        # setuid-root copy, started by the game's user.
        return ["setpriv", f"--reuid={GAME}", f"--regid={GAME}", "--init-groups",
                copies[runner], "F:1", "M:500"]
    if runner == "root":
        return base
    if runner == "root-without-setuid":
        return ["setpriv", "--bounding-set=-setuid,-setgid"] + base
    if runner == "user-with-dac-override":
        return ["setpriv", f"--reuid={RUNNER}", f"--regid={RUNNER}", "--init-groups",
                "--inh-caps=+dac_override", "--ambient-caps=+dac_override"] + base
    return ["setpriv", f"--reuid={GAME}", f"--regid={GAME}", "--init-groups"] + base


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root, to act as it")
@unittest.skipUnless(all(shutil.which(t) for t in ("setpriv", "useradd", "groupadd", "setcap", "setfacl")),
                     "needs setpriv, useradd, groupadd, setcap and setfacl")
class PrivilegedRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_users()
        cls.top = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-rights-"))
        os.chmod(cls.top, 0o755)
        # A copy every runner may start (the build tree may be closed to them).
        cls.program = str(cls.top / "vexdrift")
        shutil.copy(PROGRAM, cls.program)
        os.chmod(cls.program, 0o755)
        # The copies a sysop might make to run it as the game's user with
        # more rights: one with a file capability, one setuid root.
        cls.copies = {"game-with-capable-copy": str(cls.top / "vexdrift-capable"),
                      "game-with-setuid-copy": str(cls.top / "vexdrift-setuid")}
        for copy in cls.copies.values():
            shutil.copy(PROGRAM, copy)
        os.chmod(cls.copies["game-with-setuid-copy"], 0o4755)
        os.chmod(cls.copies["game-with-capable-copy"], 0o755)
        subprocess.run(["setcap", "cap_dac_override+ep", cls.copies["game-with-capable-copy"]],
                       check=True)

        cls.mount_read_only()

    @classmethod
    def mount_read_only(cls):
        """An ext4 image holding the game's file, mounted read-only."""
        global READ_ONLY_FILE, TARGETS
        source = cls.top / "read-only-source"
        source.mkdir()
        (source / "twdata.dat").write_bytes(DATA)
        os.chown(source / "twdata.dat", uid(GAME), gid(GAME))
        image, mount = cls.top / "read-only.img", cls.top / "read-only"
        mount.mkdir()
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-d", str(source), str(image), "4M"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if made and subprocess.run(["mount", "-o", "loop,ro", str(image), str(mount)],
                                   stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL).returncode == 0:
            cls.mounted = mount
            READ_ONLY_FILE = mount / "twdata.dat"
            try:  # as root, with every right but the file system's
                os.close(os.open(READ_ONLY_FILE, os.O_RDWR))
                raise AssertionError("a read-only mount took an open for writing")
            except OSError:
                pass
        else:
            cls.mounted = None
            TARGETS = tuple(t for t in TARGETS if t != "read-only-fs")

    @classmethod
    def tearDownClass(cls):
        if cls.mounted:
            subprocess.run(["umount", str(cls.mounted)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.top, ignore_errors=True)
        remove_users()

    def test_a_privileged_run_writes_only_where_every_changer_could(self):
        # Every run in a tree of its own: no run meets what another wrote.
        jobs = []
        for n, (owner, mode, name, target, runner) in enumerate(
                itertools.product(OWNERS, MODES, NAMES, TARGETS, RUNNERS)):
            base = self.top / f"s{n}"
            base.mkdir()
            jobs.append((Setting(base, owner, mode, name, target), runner))

        # Who could change each path, seen from each runner's own user, and
        # whether each of them can write it, asked of each of them once.
        runner_uid = {"root": 0, "root-without-setuid": 0, "user-with-dac-override": uid(RUNNER),
                      "game-with-capable-copy": uid(GAME), "game-with-setuid-copy": 0,
                      "game": uid(GAME)}
        def starter(r):
            return {(uid(STARTERS[r]), gid(STARTERS[r]), "init")} if r in STARTERS else set()
        wanted = {(s, r): changers(str(s.game), "twdata.dat", runner_uid[r]) | starter(r)
                  for s, r in jobs if r != "game"}
        users = set().union(*wanted.values())
        paths = [str(s.game / "twdata.dat") for s, _ in jobs]
        # A deployment reads the record before it writes it: each must be
        # able to do both.
        writable = {u: dict(zip(paths, opens(u, paths, "rw"))) for u in users}
        game_opens = dict(zip(paths, opens((uid(GAME), gid(GAME), "init"), paths, "rw")))

        def expected(s, r):
            """True: the run deploys into the file; False: it changes nothing."""
            path = str(s.game / "twdata.dat")
            if s.target == "device":
                return False  # whatever opens it, nothing written there is kept
            if s.target == "read-only-fs":
                return False  # root itself may not write there: tried in setUpClass
            if r == "game":
                return game_opens[path]  # no more rights than its own
            if r in CANNOT_SWITCH and "+acl" in s.owner and wanted[(s, r)]:
                # Without the right to switch its file-system user, a run
                # cannot ask the system what a changer may do, and the bits
                # know nothing of an ACL: refused. (With nobody to ask of,
                # as in root's sticky directory holding root's entry, there
                # is nothing to refuse.)
                return False
            return all(writable[u][path] for u in wanted[(s, r)])

        def one_run(job):
            s, r = job
            before = s.snapshot()
            done = subprocess.run(command_of(r, self.program, self.copies), cwd=s.game,
                                  env={"PATH": "/usr/bin:/bin"}, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            after = s.snapshot()
            for p in before:
                if p != s.file and after.get(p) != before[p]:
                    return f"{p} changed"
            if set(after) != set(before):
                return f"files made: {sorted(set(after) - set(before))}"
            if expected(s, r):
                if done.returncode != 0 or after[s.file] == before[s.file]:
                    return f"no deployment: status {done.returncode}, {done.stdout[-80:]!r}"
            else:
                if done.returncode == 0 or b"Done!" in done.stdout:
                    return f"status {done.returncode}: {done.stdout[-80:]!r}"
                if s.file in before and after.get(s.file) != before[s.file]:
                    return "the file was changed"
                if r != "game" and s.target != "device" and wanted[(s, r)]:
                    # Refused at the first open, before any report of a
                    # deployment. (With nobody else to count, the run is
                    # as any other: a file it may not write is searched,
                    # and the write refused.)
                    if done.returncode != 75 or b"Targetted" in done.stdout:
                        return f"status {done.returncode}: {done.stdout[-80:]!r}"
            return None

        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            problems = list(pool.map(one_run, jobs))
        failures = [f"owner={s.owner} mode={oct(s.mode)} name={s.name} target={s.target} "
                    f"runner={r}: {problem}" for (s, r), problem in zip(jobs, problems) if problem]
        self.assertEqual(failures, [], f"{len(failures)} of {len(jobs)} runs:\n" +
                         "\n".join(failures[:40]))
        # The settings hold both outcomes for every privileged runner but the
        # one started by vxrunner, which may write no file of them itself.
        for runner in [r for r in RUNNERS[:-1] if r != "user-with-dac-override"]:
            self.assertEqual({expected(s, r) for s, r in jobs if r == runner}, {True, False}, runner)


    def test_a_file_system_the_games_user_mounted_is_in_that_users_hands(self):
        # FUSE: the game's user mounts its own directory with bindfs, once
        # showing every entry as root's and once as it is. Whoever mounted
        # it decides what the mount shows; found by trying, as each user.
        top = self.top / "fuse"
        source = top / "source"
        for sub in ("link", "own"):
            (source / sub).mkdir(parents=True)
        secret = top / "secret"  # only root may write it
        secret.write_bytes(DATA)
        os.chmod(secret, 0o644)
        os.symlink(secret, source / "link" / "twdata.dat")
        (source / "own" / "twdata.dat").write_bytes(DATA)
        for path in (source, source / "link", source / "own", source / "own" / "twdata.dat",
                     source / "link" / "twdata.dat"):
            os.lchown(path, uid(GAME), gid(GAME))
        mounts = {"as-root": top / "as-root", "as-is": top / "as-is"}
        with user_fuse() as mount:
            mount(source, mounts["as-root"], ["-u", "root", "-g", "root"])
            mount(source, mounts["as-is"], [])
            self.assertEqual(os.lstat(mounts["as-root"] / "link" / "twdata.dat").st_uid, 0)

            game = (uid(GAME), gid(GAME), "init")
            other = (uid(OTHER), gid(OTHER), "init")
            cases = [(m, sub) for m in mounts for sub in ("link", "own")]
            paths = [str(mounts[m] / sub / "twdata.dat") for m, sub in cases]
            writable = {u: dict(zip(paths, opens(u, paths, "rw"))) for u in (game, other)}
            for m, sub in cases:
                directory = mounts[m] / sub
                path = str(directory / "twdata.dat")
                with self.subTest(mount=m, entry=sub):
                    who = changers(str(directory), "twdata.dat", 0)
                    # Whoever can make an entry appear there through the
                    # mount's source changes what the mount shows.
                    for u in (game, other):
                        if shows_what_it_makes(u, source / sub, directory):
                            who.add(u)
                    self.assertIn(game, who)
                    self.assertNotIn(other, who)
                    expected = all(writable[u][path] for u in who)
                    before, secret_before = (source / sub / "twdata.dat").read_bytes(), secret.read_bytes()
                    done = subprocess.run([self.program, "F:1", "M:500"], cwd=directory,
                                          env={"PATH": "/usr/bin:/bin"}, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          timeout=60)
                    self.assertEqual(secret.read_bytes(), secret_before)
                    if expected:
                        self.assertEqual(done.returncode, 0, done.stdout[-200:])
                        self.assertNotEqual((source / sub / "twdata.dat").read_bytes(), before)
                    else:
                        self.assertEqual(done.returncode, 75, done.stdout[-200:])
                        self.assertNotIn(b"Targetted", done.stdout)
                        if sub == "own":
                            self.assertEqual((source / sub / "twdata.dat").read_bytes(), before)
            # What the mounts show decides: through the mount showing
            # root's, the game's user may not write even its own file.
            self.assertEqual([writable[game][p] for p in paths], [False, False, False, True])


    def test_the_edges_of_the_rule(self):
        # Settings the generated ones leave out, each with the outcome the
        # rule gives: links root made, however long the chain and however
        # its targets are written, lead where root chose; a file made where
        # a group may write gets that group; a run that cannot give a file
        # it made to the directory's owner leaves none; and root without a
        # single capability is still root, owner of root's files.
        top = self.top / "edges"
        top.mkdir()
        data = top / "data"
        data.mkdir()
        os.chmod(data, 0o755)

        def run(command, directory):
            return subprocess.run(command, cwd=directory, env={"PATH": "/usr/bin:/bin"},
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60)

        with self.subTest(case="40 links of root's, with // and a trailing /"):
            game = top / "chain"
            game.mkdir()
            (data / "twdata.dat").write_bytes(DATA)
            os.symlink(str(data) + "/", top / "to-data")  # a directory, named with its slash
            for i in range(38):
                target = ("/" + str(top / f"l{i + 1}").replace("/", "//") if i < 37
                          else "to-data//twdata.dat")
                os.symlink(target, top / f"l{i}")
            os.symlink(top / "l0", game / "twdata.dat")
            # The kernel follows 40 links on a path, and no more: these.
            self.assertEqual((game / "twdata.dat").read_bytes(), DATA)
            done = run([self.program, "F:1", "M:500"], game)
            self.assertEqual(done.returncode, 0, done.stdout[-200:])
            self.assertNotEqual((data / "twdata.dat").read_bytes(), DATA)

        with self.subTest(case="root:games 0775, the file made"):
            game = top / "shared"
            game.mkdir()
            os.chown(game, 0, gid(GAME_GROUP))
            os.chmod(game, 0o775)
            done = run([self.program, "F:1", "M:500"], game)
            self.assertEqual(done.returncode, 0, done.stdout[-200:])
            made = os.stat(game / "TWDATA.DAT")
            self.assertEqual((made.st_uid, made.st_gid), (0, gid(GAME_GROUP)))

        with self.subTest(case="CAP_DAC_OVERRIDE without CAP_CHOWN makes nothing it cannot give"):
            game = top / "open"
            game.mkdir()
            os.chown(game, uid(GAME), gid(GAME))
            os.chmod(game, 0o777)
            done = run(command_of("user-with-dac-override", self.program, self.copies), game)
            self.assertEqual(done.returncode, 75, done.stdout[-200:])
            self.assertEqual(list(game.iterdir()), [])

        with self.subTest(case="root without capabilities, a link of the game's user"):
            game = top / "game"
            game.mkdir()
            os.chown(game, uid(GAME), gid(GAME))
            secret = data / "secret"
            secret.write_bytes(DATA)
            os.chmod(secret, 0o644)
            Setting.link(game / "twdata.dat", secret, GAME)
            no_rights = ["setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all",
                         self.program, "F:1", "M:500"]
            # What root without capabilities may do, tried: write root's
            # file, not the game user's directory.
            probe = subprocess.run(no_rights[:4] + ["sh", "-c", f"echo >> {secret}; : > {game}/x"],
                                   stderr=subprocess.DEVNULL)
            self.assertNotEqual(probe.returncode, 0)
            self.assertNotEqual(secret.read_bytes(), DATA)
            secret.write_bytes(DATA)
            done = run(no_rights, game)
            self.assertEqual(done.returncode, 75, done.stdout[-200:])
            self.assertEqual(secret.read_bytes(), DATA)


    def test_a_file_system_the_games_user_mounted_from_its_own_image(self):
        # /etc/fstab lets users mount an image (the "user" option), and the
        # game's user mounts its own: an ext4 image whose root-owned
        # directory holds root's link to a file only root may write. The
        # same image mounted by root is root's choice, and is written.
        top = self.top / "user-mount"
        (top / "source" / "game").mkdir(parents=True)
        secret = top / "secret"
        os.symlink(secret, top / "source" / "game" / "twdata.dat")
        images = {"by-game": top / "game.img", "by-root": top / "root.img"}
        points = {"by-game": top / "game-mount", "by-root": top / "root-mount"}
        for who in images:
            made = subprocess.run(["mkfs.ext4", "-q", "-F", "-d", str(top / "source"), str(images[who]),
                                   "4M"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if made.returncode != 0:
                self.skipTest(f"no ext4 image can be made here: {made.stdout!r}")
            points[who].mkdir()
        os.chown(images["by-game"], uid(GAME), gid(GAME))
        fstab = pathlib.Path("/etc/fstab")
        before = fstab.read_bytes() if fstab.exists() else None
        as_game = ["setpriv", f"--reuid={GAME}", f"--regid={GAME}", "--init-groups"]
        mounted = []
        try:
            fstab.write_bytes((before or b"") +
                              f"\n{images['by-game']} {points['by-game']} ext4 loop,user,noauto 0 0\n".encode())
            done = subprocess.run(as_game + ["mount", str(points["by-game"])],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                self.skipTest(f"the game's user cannot mount an image here: {done.stdout!r}")
            mounted.append(points["by-game"])
            done = subprocess.run(["mount", "-o", "loop,nosuid,nodev", str(images["by-root"]),
                                   str(points["by-root"])], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(done.returncode, 0, done.stdout)
            mounted.append(points["by-root"])
            # The game's user can take its mount down and put another in
            # its place: tried, and mounted again.
            for command in (["umount"], ["mount"]):
                tried = subprocess.run(as_game + command + [str(points["by-game"])],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(tried.returncode, 0, tried.stdout)
            game = (uid(GAME), gid(GAME), "init")
            for who in ("by-game", "by-root"):
                with self.subTest(mounted=who):
                    secret.write_bytes(DATA)
                    os.chmod(secret, 0o644)
                    self.assertEqual(opens(game, [str(secret)], "rw"), [False])
                    directory = points[who] / "game"
                    self.assertEqual(os.lstat(directory / "twdata.dat").st_uid, 0)
                    done = subprocess.run([self.program, "F:1", "M:500"], cwd=directory,
                                          env={"PATH": "/usr/bin:/bin"}, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                    if who == "by-game":
                        self.assertEqual(done.returncode, 75, done.stdout[-200:])
                        self.assertEqual(secret.read_bytes(), DATA)
                    else:
                        self.assertEqual(done.returncode, 0, done.stdout[-200:])
                        self.assertNotEqual(secret.read_bytes(), DATA)
        finally:
            for point in mounted:
                subprocess.run(["umount", "-l", str(point)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            if before is None:
                fstab.unlink(missing_ok=True)
            else:
                fstab.write_bytes(before)


def shows_what_it_makes(user, source, view):
    """Whether `user` can make an entry in `source` that then appears in
    `view`, tried in a process of that user's own."""
    u, g, groups = user
    name = f".vx-probe-{os.getpid()}"
    made = subprocess.run(["setpriv", f"--reuid={u}", f"--regid={g}",
                           "--init-groups" if groups == "init" else "--clear-groups",
                           "touch", str(source / name)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    shown = made and os.path.lexists(view / name)
    if made:
        os.unlink(source / name)
    return shown


class user_fuse:
    """Mounts made with bindfs by the game's user, as on a Debian system
    where /dev/fuse is open to all and fuse.conf has user_allow_other;
    unmounted and the system set back after. Skips the test where FUSE
    cannot be had here, with the reason."""

    def __enter__(self):
        if not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("FUSE is not here: needs bindfs and /dev/fuse")
        self.mounted = []
        self.device_mode = os.stat("/dev/fuse").st_mode
        self.conf = pathlib.Path("/etc/fuse.conf")
        self.conf_before = self.conf.read_bytes() if self.conf.exists() else None
        os.chmod("/dev/fuse", 0o666)
        self.conf.write_bytes((self.conf_before or b"") + b"\nuser_allow_other\n")
        # bindfs uses libfuse 2, which mounts through "fusermount"; Debian's
        # fuse3 names its helper fusermount3 and speaks the same protocol.
        self.helpers = pathlib.Path(tempfile.mkdtemp(prefix="vexdrift-fuse-"))
        os.chmod(self.helpers, 0o755)
        if shutil.which("fusermount3") and not shutil.which("fusermount"):
            os.symlink(shutil.which("fusermount3"), self.helpers / "fusermount")
        return self.mount

    def mount(self, source, point, options):
        point.mkdir()
        os.chown(point, uid(GAME), gid(GAME))
        done = subprocess.run(["setpriv", f"--reuid={GAME}", f"--regid={GAME}", "--init-groups",
                               "env", f"PATH={self.helpers}:/usr/bin:/bin", "bindfs",
                               "-o", "allow_other", *options, str(source), str(point)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if done.returncode != 0 or not os.path.ismount(point):
            raise unittest.SkipTest(f"the game's user cannot mount FUSE here: {done.stdout!r}")
        self.mounted.append(point)

    def __exit__(self, *_):
        for point in self.mounted:
            subprocess.run(["umount", "-l", str(point)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        os.chmod("/dev/fuse", stat.S_IMODE(self.device_mode))
        if self.conf_before is None:
            self.conf.unlink()
        else:
            self.conf.write_bytes(self.conf_before)
        shutil.rmtree(self.helpers, ignore_errors=True)
        return False


def main():
    global PROGRAM
    signals_at_default()
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
