"""Running the program for the end-to-end tests, each run in a temporary
directory of its own with standard input and output redirected, no
controlling terminal, and the clock frozen by libfaketime at a time of day
with hundredths, so that a whole run is determined; under Wine for the
Windows build, under qemu-user for another machine's Linux. The test files
by topic share it: whole_run_test.py, game_file_test.py,
other_programs_test.py and game_directory_test.py.
"""
import argparse
import os
import pathlib
import pwd
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

import reference_model
from process_events import system_call_of, wait_for
from reference_model import expected_run

PROGRAM = None
FAKETIME_LIBRARY = None
FAKETIME_SHARED = None  # "SEMAPHORE SHARED-MEMORY" names of libfaketime's shared state
WINE = None  # the wine-run script, when the program is a Windows build
EMULATOR = None  # the qemu-user command, when the program is for another machine's Linux
STAND_IN_GAME = None  # the Windows program that does to the file what the game's server may
START_WITHOUT_WINDOW = None  # the Windows program that starts a run in a console nobody sees
WINE_PREFIX = None
# Known at import, for the tests' decorators: whether the runs are under Wine.
WINE_WANTED = "--wine" in sys.argv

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
        # A prefix of the tests' own, whose wineserver runs with the frozen
        # clock; another user's run has one of that user's own.
        env["WINEPREFIX"] = WINE_PREFIX
        env["HOME"] = os.environ.get("HOME", "/root")
        if as_user:
            env["WINEPREFIX"] = wine_prefix_for(as_user)
            env["HOME"] = os.path.dirname(env["WINEPREFIX"])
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


def changes_of_the_game(replacement):
    """What the game may do to its file in a directory while a run is held
    before its write, by name: the change, and the status and message the
    run must end with."""
    return {
        "removed": (lambda d: (d / "twdata.dat").unlink(), 53, "File not found"),
        "moved": (lambda d: (d / "twdata.dat").rename(d / "twdata.old"), 53, "File not found"),
        "replaced": (lambda d: ((d / "twdata.new").write_bytes(replacement),
                                (d / "twdata.new").rename(d / "twdata.dat")),
                     75, "Path/File access error"),
        "emptied": (lambda d: os.truncate(d / "twdata.dat", 0), 75, "Path/File access error"),
    }


def check_held_write_outcome(test, name, status, message, code, out, directory, replacement):
    """A run held before its write while the game made change `name`
    (of changes_of_the_game) ended with `code` and wrote `out`: the status
    and message of that change, no report of success, and a replaced file
    left as the game put it."""
    test.assertEqual(code, status, out)
    test.assertTrue(out.endswith(reference_model.report(message, "0110").encode()), out)
    test.assertNotIn(b"Done!", out)
    if name == "replaced":
        test.assertEqual((directory / "twdata.dat").read_bytes(), replacement)


# The Wine prefixes of the other users whose runs the tests make, by user:
# Wine takes only a prefix its user owns.
WINE_USER_PREFIXES = {}


def wine_prefix_for(user):
    """A Wine prefix that `user` owns, made with the real clock at its first
    use (as the tests' own is), its wineserver ended, so that the runs start
    one with the frozen clock."""
    if user not in WINE_USER_PREFIXES:
        entry = pwd.getpwnam(user)
        home = tempfile.mkdtemp(prefix=f"vexdrift-wine-{user}-")
        os.chown(home, entry.pw_uid, entry.pw_gid)
        os.chmod(home, 0o755)
        prefix = os.path.join(home, "prefix")
        as_user = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups",
                   "env", f"WINEPREFIX={prefix}", f"HOME={home}", "PATH=/usr/bin:/bin"]
        subprocess.run(as_user + [WINE, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        subprocess.run(as_user + ["wineserver", "-w"], timeout=60)
        WINE_USER_PREFIXES[user] = prefix
    return WINE_USER_PREFIXES[user]


def end_user_wine_servers():
    """Ends the other users' wineservers and removes their prefixes."""
    for user, prefix in WINE_USER_PREFIXES.items():
        entry = pwd.getpwnam(user)
        subprocess.run(["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}",
                        "--clear-groups", "env", f"WINEPREFIX={prefix}", "wineserver", "-k"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(os.path.dirname(prefix), ignore_errors=True)
    WINE_USER_PREFIXES.clear()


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


POSIX_ONLY = "a POSIX setting: descriptors, FIFOs, sockets, /proc"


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


GAME_UID = GAME_GID = 4242  # the game's user of the tests, made by its number only


def configure():
    """Reads the command line and sets up what every run needs: the
    program, Wine's prefix, the frozen clock's library and its shared
    state. Returns the arguments left for unittest and the shared state
    (to remove at the end), or None after saying what is missing."""
    global PROGRAM, FAKETIME_LIBRARY, FAKETIME_SHARED, WINE, WINE_PREFIX, EMULATOR
    global STAND_IN_GAME, START_WITHOUT_WINDOW
    args, rest = _parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    reference_model.PHONE = args.phone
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
        return None
    # The shared state is made by this machine's libfaketime; the program's
    # own may be another machine's.
    state = FrozenClockState(FAKETIME_LIBRARY)
    if args.emulator:
        EMULATOR = args.emulator.split()
        FAKETIME_LIBRARY = args.frozen_clock
        if not os.path.exists(FAKETIME_LIBRARY):
            print(f"{FAKETIME_LIBRARY} not found: install libfaketime of the program's "
                  "architecture", file=sys.stderr)
            return None
    FAKETIME_SHARED = state.setting()
    return rest, state
