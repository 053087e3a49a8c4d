#!/bin/sh
# Times whole runs of vexdrift against the bare file work of a run
# (minimal-run), with hyperfine, on fresh copies of a sample data file.
#
#   bench/whole_run.sh [BUILD_DIRECTORY]     (default: build)
#
# Both programs start from the same state and read until a free sector, so
# the difference is what start-up, the console and the report cost.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }
cmake --build "$build" --target vexdrift minimal-run make-sample-data >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/make-sample-data" --output "$scratch/sample.dat" --occupied 900
cd "$scratch"
hyperfine --warmup 20 --runs 300 -N \
  --prepare "cp sample.dat twdata.dat" \
  --command-name "vexdrift F:1 M:500 (output redirected)" \
  "sh -c '$build/vexdrift F:1 M:500 >/dev/null'" \
  --command-name "minimal-run" "sh -c '$build/bench/minimal-run >/dev/null'"
