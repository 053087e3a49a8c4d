#!/bin/sh
# vexdrift side by side with minimal C programs that do the same file and
# output work, timed with hyperfine in one run:
#
#   1. a whole run whose first trial is accepted, output redirected, against
#      bench/minimal_run.c (open, read, lock, read, write, close, one write
#      of the report): what start-up, the console and the report cost;
#   2. a search of 100,000 rejected trials (no sector is free), against
#      bench/bare_trials.c (100,000 times open, read, close): the cost of a
#      trial, fastest of 21 runs each;
#   3. the system calls of a rejected trial, counted with strace.
#
#   bench/whole_run.sh [BUILD_DIRECTORY]     (default: build, a Release build)
#
# Needs hyperfine, strace and a C compiler (Debian: hyperfine strace gcc).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
for tool in hyperfine strace cc; do
  command -v $tool >/dev/null || { echo "$tool is missing: apt-get install hyperfine strace gcc" >&2; exit 1; }
done
cmake --build "$build" --target vexdrift make-sample-data >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -o "$scratch/minimal-run" "$top/bench/minimal_run.c"
cc -O2 -o "$scratch/bare-trials" "$top/bench/bare_trials.c"
"$build/make-sample-data" --output "$scratch/free.dat" --occupied 0 >/dev/null
"$build/make-sample-data" --output "$scratch/full.dat" --none-free >/dev/null
cd "$scratch"

ratio() {  # the first command's time over the second's, from hyperfine's JSON
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
key = sys.argv[2]
print(f"{r[0][key] / r[1][key]:.3f} ({r[0][key] * 1e3:.3f} ms against {r[1][key] * 1e3:.3f} ms, {key})")' "$1" "$2"
}

echo "== 1. whole run, first trial accepted, output redirected"
hyperfine -N --warmup 50 --runs 1000 --export-json whole.json \
  --prepare "cp free.dat twdata.dat" \
  --command-name vexdrift "$build/vexdrift F:1 M:500" \
  --command-name minimal-run "$scratch/minimal-run"
echo "whole run: vexdrift / minimal C program = $(ratio whole.json mean)"
if [ -x "$build/vexdrift-static" ]; then  # a build with -DVEXDRIFT_STATIC_PROGRAM=ON
  hyperfine -N --warmup 50 --runs 1000 --export-json static.json \
    --prepare "cp free.dat twdata.dat" \
    --command-name vexdrift-static "$build/vexdrift-static F:1 M:500" \
    --command-name minimal-run "$scratch/minimal-run"
  echo "whole run: vexdrift-static / minimal C program = $(ratio static.json mean)"
fi

echo "== 2. 100,000 rejected trials"
cp full.dat twdata.dat
hyperfine -N -i --warmup 2 --runs 21 --export-json trials.json \
  --command-name vexdrift "$build/vexdrift F:1 M:500" \
  --command-name bare-trials "$scratch/bare-trials"
echo "trials: vexdrift / bare C loop = $(ratio trials.json min)"

echo "== 3. system calls of a rejected trial"
strace -f -c -o calls.txt "$build/vexdrift" F:1 M:500 >/dev/null || true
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
