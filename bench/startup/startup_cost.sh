#!/usr/bin/env bash
# The start-up's CPU cost counted in instructions (callgrind), which a busy
# machine does not change: the window as ttr-control starts it
# (ttr_startup_cost) against the bare window (ttr_bare_window --quit), each
# ended once its window is shown and painted, on one Xvfb display. Prints
# both counts and their ratio; with KEEP=DIR leaves the callgrind files there
# for callgrind_annotate.
#
#   bench/startup/startup_cost.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build}/bin
for p in ttr_startup_cost ttr_bare_window; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p (cmake --build build --target $p)" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh)" >&2; exit 2; }

out=${KEEP:-$(mktemp -d)}
mkdir -p "$out"
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
. bench/startup/xvfb.sh
start_xvfb "$out"

count() { # NAME PROGRAM...: total instructions of one start
  local name=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" "$@" >/dev/null 2>"$out/$name.err" </dev/null ||
    { echo "$name failed:" >&2; cat "$out/$name.err" >&2; exit 1; }
  grep -m1 '^summary:\|^totals:' "$out/$name.out" | awk '{print $2}'
}
# A first start of each fills fontconfig's cache as a second start finds it.
"$bin/ttr_bare_window" --quit >/dev/null 2>&1 || true
window=$(count window "$bin/ttr_startup_cost")
bare=$(count bare "$bin/ttr_bare_window" --quit)
awk -v w="$window" -v b="$bare" 'BEGIN {
  printf "window: %.1f M instructions\nbare:   %.1f M instructions\nratio:  %.2f\n", w / 1e6, b / 1e6, w / b }'
