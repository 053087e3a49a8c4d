#!/usr/bin/env python3
"""Kills runs at random moments while they write a record beyond the end of
an empty data file, and sorts what each kill left behind.

usage: bench/kill_during_write.py PROGRAM [KILLS [FROM]]
       (default 3000 kills, spread over the whole run; FROM, a fraction
       such as 0.8, spreads them over the end of the run only, from that
       part of its duration on, where the write is)

The clock is frozen (libfaketime) at 01:13:00.00, whose first draw is sector
694: its record lies at bytes 106470 to 106595 and crosses the 4 KiB page
boundary at 106496. Each run starts on an empty twdata.dat and is killed
with SIGKILL after a random delay within the time a whole run takes. The
file is then one of:

  old     empty, as before the run
  whole   the complete record at its place, the file ending with it
  zeros   the new length, the record's bytes still zero (reads as the old file)
  front   the record's bytes before the page boundary written, the rest
          still zero: the fighter count, after the boundary, is still 0,
          so the sector reads as free
  torn    anything else
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from run_harness import FrozenClockState, frozen_clock_library  # noqa: E402  one state for all runs

SECTOR_OFFSET = (694 + 151) * 126
END = SECTOR_OFFSET + 126
BOUNDARY = 106496


def main():
    program = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    earliest = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    library = frozen_clock_library()  # this machine's own, where others' are installed too
    if library is None:
        sys.exit("libfaketime not found: install Debian's faketime package")
    # A run killed under libfaketime would leave its own shared state behind.
    state = FrozenClockState(library)
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LD_PRELOAD": library,
           "FAKETIME": "2026-12-22 01:13:00.00", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
           "FAKETIME_SHARED": state.setting()}
    directory = tempfile.mkdtemp(prefix="vexdrift-kill-")
    data = os.path.join(directory, "twdata.dat")
    try:
        # How long a whole run takes, to spread the kills over it.
        open(data, "wb").close()
        start = time.perf_counter()
        subprocess.run([program, "F:1", "M:500"], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        duration = time.perf_counter() - start
        with open(data, "rb") as f:
            whole = f.read()
        assert len(whole) == END, len(whole)
        counts = {"old": 0, "whole": 0, "zeros": 0, "front": 0, "torn": 0}
        for _ in range(kills):
            open(data, "wb").close()
            process = subprocess.Popen([program, "F:1", "M:500"], cwd=directory, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            time.sleep(random.uniform(earliest * duration, duration))
            process.send_signal(signal.SIGKILL)
            process.wait()
            with open(data, "rb") as f:
                left = f.read()
            if left == b"":
                counts["old"] += 1
            elif left == whole:
                counts["whole"] += 1
            elif left == bytes(END):
                counts["zeros"] += 1
            elif left == whole[:BOUNDARY] + bytes(END - BOUNDARY) and left[:SECTOR_OFFSET] == bytes(SECTOR_OFFSET):
                counts["front"] += 1
            else:
                counts["torn"] += 1
        print(f"{kills} kills of {program} (a run takes {duration * 1000:.1f} ms): " +
              ", ".join(f"{name} {count}" for name, count in counts.items()))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
        state.remove()


if __name__ == "__main__":
    main()
