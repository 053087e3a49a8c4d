"""Waiting for what a test needs to see of a process, never for a fixed
time: a condition polled until it holds, with a generous time-out only as a
safety net, and what /proc tells of a running process."""
import pathlib
import platform
import signal
import struct
import time

# System call numbers of the machine the tests run on, as /proc shows them
# (a program run under qemu-user makes this machine's calls too): read,
# write, poll, pwrite64, ftruncate, pselect6, ppoll, fallocate. AArch64 has
# no poll (None); 32-bit ARM's ftruncate of a 64-bit length is ftruncate64.
_NUMBERS = {
    "x86_64": (0, 1, 7, 18, 77, 270, 271, 285),
    "aarch64": (63, 64, None, 68, 46, 72, 73, 47),
    "armv7l": (3, 4, 168, 181, 194, 335, 336, 352),
}
READ, WRITE, POLL, PWRITE64, FTRUNCATE, PSELECT6, PPOLL, FALLOCATE = _NUMBERS[platform.machine()]


def signals_at_default():
    """Gives the signals the program is tested with their default action in
    this process, and so in every program it starts: a test command started
    under nohup (SIGHUP ignored) or by a service manager would otherwise pass
    an ignored signal on to the program, which keeps it ignored as it found
    it."""
    for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, signal.SIG_DFL)


def wait_for(condition, what, timeout=30):
    """Waits until `condition()` holds (looked at every millisecond or so);
    fails with `what` (a text, or a function giving one) after `timeout` s."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.001)
    raise AssertionError(f"{what() if callable(what) else what} never happened")


def system_call_of(pid):
    """The number of the system call process `pid` stands in, or None."""
    try:
        word = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()[0]
        return int(word) if word.isdigit() else None
    except (OSError, IndexError):
        return None


def _switches(pid):
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return None
    return next(l for l in status.splitlines() if l.startswith("voluntary_ctxt_switches"))


def blocked_in(pid, call):
    """Whether process `pid` sleeps in system call `call`: it stands in it,
    and did not run between two looks at its switches around that."""
    before = _switches(pid)
    return before is not None and system_call_of(pid) == call and _switches(pid) == before


def process_state(pid):
    """The state letter of process `pid` (R, S, T, t, ...), or None when it has gone."""
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def _io_count(pid, field):
    try:
        io = pathlib.Path(f"/proc/{pid}/io").read_text()
    except OSError:
        return 0
    return int(next(l for l in io.splitlines() if l.startswith(field + ":")).split()[1])


def read_calls(pid):
    """How many read system calls process `pid` has made."""
    return _io_count(pid, "syscr")


def bytes_read(pid):
    """How many bytes process `pid` has read, from files and terminals alike."""
    return _io_count(pid, "rchar")


def waiting_in(pid):
    """What process `pid` sleeps waiting for: ("read", None), ("poll", ms)
    with its time-out (-1 for none), or None while it runs or stands in
    another call. The time-out is read from the call's arguments: poll's
    third, or the timespec ppoll's third points to."""
    before = _switches(pid)
    try:
        words = pathlib.Path(f"/proc/{pid}/syscall").read_text().split()
    except OSError:
        return None
    if before is None or not words or not words[0].isdigit() or _switches(pid) != before:
        return None
    call, arguments = int(words[0]), [int(w, 16) for w in words[1:7]]
    if call == READ:
        return ("read", None)
    if call == POLL:
        timeout = arguments[2] & 0xFFFFFFFF
        return ("poll", timeout - (1 << 32) if timeout >= 1 << 31 else timeout)
    if call == PPOLL:
        if arguments[2] == 0:
            return ("poll", -1)
        layout = "ii" if platform.machine() == "armv7l" else "qq"
        try:
            with open(f"/proc/{pid}/mem", "rb") as memory:
                memory.seek(arguments[2])
                seconds, nanoseconds = struct.unpack(layout, memory.read(struct.calcsize(layout)))
        except OSError:
            return None
        return ("poll", seconds * 1000 + nanoseconds // 1_000_000)
    return None

