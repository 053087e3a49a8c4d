"""Waiting for what a test needs to see of a process, never for a fixed
time: a condition polled until it holds, with a generous time-out only as a
safety net, and what /proc tells of a running process."""
import pathlib
import time

# System call numbers on x86-64.
READ, WRITE, POLL, PWRITE64, FTRUNCATE, PSELECT6, PPOLL, FALLOCATE = 0, 1, 7, 18, 77, 270, 271, 285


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


def blocked_in(pid, call):
    """Whether process `pid` sleeps in system call `call`: it stands in it,
    and did not run between two looks at its switches around that."""
    def switches():
        try:
            status = pathlib.Path(f"/proc/{pid}/status").read_text()
        except OSError:
            return None
        return next(l for l in status.splitlines() if l.startswith("voluntary_ctxt_switches"))
    before = switches()
    return before is not None and system_call_of(pid) == call and switches() == before


def process_state(pid):
    """The state letter of process `pid` (R, S, T, t, ...), or None when it has gone."""
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def read_calls(pid):
    """How many read system calls process `pid` has made."""
    try:
        io = pathlib.Path(f"/proc/{pid}/io").read_text()
    except OSError:
        return 0
    return int(next(l for l in io.splitlines() if l.startswith("syscr:")).split()[1])
