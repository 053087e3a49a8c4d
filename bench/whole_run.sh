#!/bin/sh
# vexdrift side by side with minimal C programs that make the same system
# calls as the program on each route, in the same order (bench/minimal_*.c,
# bench/minimal_process.h, bench/minimal_deployment.h), run alternately run
# by run (bench/alternate.c), the data file reset before each run:
#
#   1. a whole run whose first trial is accepted, output redirected, without
#      a controlling terminal (setsid), against bench/minimal_run.c: what the
#      C++ program costs around the same system calls (start-up, the
#      console's bookkeeping, the report's texts); the fully static program
#      against the same C program built static, and built as a static PIE
#      as the program is;
#   2. a search of 100,000 rejected trials (no sector is free), against
#      bench/bare_trials.c (100,000 times open, read, close): the cost of a
#      trial;
#      as root in a directory another user owns, where every trial is
#      guarded, against bench/bare_guarded_trials.c (the same six calls);
#   3. the system calls of a rejected trial, counted with strace;
#   4. a whole run on a terminal (a tmux pane, where the run asks for the
#      cursor, clears, writes in colour and gives the terminal back),
#      against bench/minimal_terminal_run.c, which writes the same bytes
#      with the same calls but has them written out: the difference is
#      terminfo (loading libtinfo, reading the terminal's description) and
#      the program itself.
#
#   bench/whole_run.sh [BUILD_DIRECTORY]     (default: build, a Release build;
#                                             build-package also has the static
#                                             program and the packages, whose
#                                             programs are the ones timed)
#
# Needs strace, tmux, a C compiler and Python (Debian: strace tmux gcc python3).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
for tool in setsid strace tmux cc python3; do
  command -v $tool >/dev/null || { echo "$tool is missing: apt-get install strace tmux gcc python3" >&2; exit 1; }
done
cmake --build "$build" --target vexdrift make-sample-data >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -o "$scratch/alternate" "$top/bench/alternate.c"
cc -O2 -o "$scratch/minimal-run" "$top/bench/minimal_run.c"
cc -O2 -static -o "$scratch/minimal-run-static" "$top/bench/minimal_run.c"
cc -O2 -static-pie -o "$scratch/minimal-run-static-pie" "$top/bench/minimal_run.c"
cc -O2 -o "$scratch/bare-trials" "$top/bench/bare_trials.c"
cc -O2 -o "$scratch/bare-guarded-trials" "$top/bench/bare_guarded_trials.c"
cc -O2 -o "$scratch/minimal-terminal-run" "$top/bench/minimal_terminal_run.c"
"$build/make-sample-data" --output "$scratch/free.dat" --occupied 0 >/dev/null
"$build/make-sample-data" --output "$scratch/full.dat" --none-free >/dev/null
# The programs as a sysop has them: unpacked from the packages the build
# made (`--target package`), where it made them; else the build's own,
# copied. They run from the scratch directory, beside the C programs: a
# program started from another file system (a build tree on a network or
# overlay mount) pays for that file system's exec, not for itself.
deb=$(ls "$build"/vexdrift_*.deb 2>/dev/null | head -n 1)
tarball=$(ls "$build"/vexdrift-*-linux-*.tar.gz 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  dpkg-deb -x "$deb" "$scratch/deb"
  program="$scratch/deb/usr/bin/vexdrift"
  echo "the program unpacked from $(basename "$deb")"
else
  cp "$build/vexdrift" "$scratch/vexdrift"
  program="$scratch/vexdrift"
fi
static_program="$scratch/vexdrift-static"
if [ -n "$tarball" ]; then
  mkdir "$scratch/tarball"
  tar -xzf "$tarball" -C "$scratch/tarball"
  static_program=$(ls "$scratch"/tarball/*/vexdrift)
  echo "the static program unpacked from $(basename "$tarball")"
elif [ -x "$build/vexdrift-static" ]; then
  cp "$build/vexdrift-static" "$static_program"
fi
# Both sides' files in the same state: a file just written (by cp, cc or
# the linker) starts faster than the same bytes unpacked or read back from
# the disk. Every program file is written out, dropped from the page cache
# and read back once, so that each run starts from pages cached alike.
python3 - "$program" "$static_program" "$scratch"/minimal-* "$scratch"/bare-* <<'PY'
import os, sys
for path in sys.argv[1:]:
    if not os.path.exists(path):
        continue
    with open(path, "rb") as f:
        os.fsync(f.fileno())
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while f.read(1 << 20):
            pass
PY
cd "$scratch"
alternate() { setsid -w "$scratch/alternate" "$@"; }

echo "== 1. whole run, first trial accepted, output redirected, no terminal"
alternate 1000 free.dat twdata.dat -- "$program" F:1 M:500 -- "$scratch/minimal-run"
if [ -x "$static_program" ]; then  # a build with -DVEXDRIFT_STATIC_PROGRAM=ON
  alternate 1000 free.dat twdata.dat -- "$static_program" F:1 M:500 -- "$scratch/minimal-run-static"
  # The static program is a static PIE (random addresses), which relocates
  # itself at start: against the C program built the same way.
  alternate 1000 free.dat twdata.dat -- "$static_program" F:1 M:500 -- "$scratch/minimal-run-static-pie"
fi

echo "== 2. 100,000 rejected trials"
cp full.dat twdata.dat
alternate 41 - - -- "$program" F:1 M:500 -- "$scratch/bare-trials"

if [ "$(id -u)" = 0 ]; then
  echo "== 2b. 100,000 rejected trials as root in a directory another user owns"
  # User 4242, by its number only, owns the directory and the file: every
  # trial is guarded (bench/bare_guarded_trials.c makes the same calls).
  mkdir "$scratch/guarded"
  cp full.dat "$scratch/guarded/twdata.dat"
  chown -R 4242:4242 "$scratch/guarded"
  (cd "$scratch/guarded" && setsid -w "$scratch/alternate" 41 - - -- "$program" F:1 M:500 \
     -- "$scratch/bare-guarded-trials")
fi

echo "== 3. system calls of a rejected trial"
strace -f -c -o calls.txt "$program" F:1 M:500 >/dev/null || true
python3 - calls.txt <<'PY'
import sys
calls = {}
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) >= 5 and fields[3].isdigit():
        calls[fields[-1]] = int(fields[3])
per_trial = sum(calls.get(name, 0) for name in ("openat", "pread64", "close")) / 100000
print("calls over the whole run:", ", ".join(f"{k} {v}" for k, v in sorted(calls.items()) if v >= 1000))
print(f"per rejected trial: {per_trial:.3f} (open, read at a position, close)")
PY

echo "== 4. whole run on a terminal (tmux pane, 80 by 25)"
socket="vexdrift-bench-$$"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s bench -c "$scratch" \
  "TERM=tmux-256color ALTERNATE_ON_TERMINAL=1 '$scratch/alternate' 300 free.dat twdata.dat \
   -- '$program' F:1 M:500 -- '$scratch/minimal-terminal-run' 2> terminal.txt; touch terminal.done"
while [ ! -e "$scratch/terminal.done" ]; do sleep 0.2; done
tmux -L "$socket" kill-server 2>/dev/null || true
rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
cat "$scratch/terminal.txt"
