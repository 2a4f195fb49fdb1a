#!/usr/bin/env bash
# Start-up of the window against a bare Qt window (a QLabel of the same
# size), pair by pair on one Xvfb display: for each pair both programs are
# started by ttr_startup_probe, in turns (the one that goes first alternates),
# so a busy machine weighs on both alike. Prints each pair, then the medians,
# the ratio of the medians and the median of the pairs' ratios, and the load
# average before and after.
#
#   bench/startup/startup_bench.sh [PAIRS] [BUILD_DIR]     (default 30, build)
#   TTR_WINDOW=/path/to/ttr-control bench/startup/startup_bench.sh   (another build)
set -euo pipefail
cd "$(dirname "$0")/../.."
pairs=${1:-30}
bin=${2:-build}/bin
window=${TTR_WINDOW:-$bin/ttr-control}
for p in ttr_startup_probe ttr_bare_window; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p (cmake --build build --target $p)" >&2; exit 2; }
done
[ -x "$window" ] || { echo "missing $window" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh)" >&2; exit 2; }

out=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$out"' EXIT
. bench/startup/xvfb.sh
start_xvfb "$out"
unset QT_QUICK_BACKEND

probe() { # NAME PROGRAM...: one start, its figures appended to NAME's file
  local name=$1; shift
  "$bin/ttr_startup_probe" "$@" >>"$out/$name" 2>>"$out/errors" </dev/null ||
    { echo "$name failed:" >&2; cat "$out/errors" >&2; exit 1; }
}
run_ttr() { probe ttr "$window"; }
run_bare() { probe bare "$bin/ttr_bare_window"; }

# Warm the caches (fontconfig, the dynamic loader) as a second start would.
for _ in 1 2 3; do run_ttr; run_bare; done
rm -f "$out/ttr" "$out/bare"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then run_ttr; run_bare; else run_bare; run_ttr; fi
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out/ttr" "$out/bare" <<'PY'
import statistics, sys
ttr = [list(map(float, l.split())) for l in open(sys.argv[1])]
bare = [list(map(float, l.split())) for l in open(sys.argv[2])]
print("pair  window: map paint cpu   bare: map paint cpu   (ms)")
for i, (t, b) in enumerate(zip(ttr, bare), 1):
    print(f"{i:4}  {t[0]:7.1f} {t[1]:7.1f} {t[2]:5.0f}   {b[0]:7.1f} {b[1]:7.1f} {b[2]:5.0f}")
med = lambda rows, k: statistics.median(r[k] for r in rows)
for k, name in ((0, "mapped (viewable)"), (1, "first paint"), (2, "CPU at map")):
    t, b = med(ttr, k), med(bare, k)
    pair = statistics.median(x[k] / y[k] for x, y in zip(ttr, bare) if y[k] > 0)
    print(f"{name:18} window {t:6.1f} ms  bare {b:6.1f} ms  ratio of medians {t / b:.2f}  median ratio {pair:.2f}")
PY
[ -s "$out/errors" ] && { echo "probe errors:"; cat "$out/errors"; } || true
