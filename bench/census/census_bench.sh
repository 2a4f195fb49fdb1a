#!/usr/bin/env bash
# The census of a bus with three modules: ttr-sim with modules at addresses
# 3, 7 and 12 (realistic timing: each byte takes its time at the line's
# speed, each module answers 5 ms after a request), then `ttr-cli census`
# over addresses 1-247 at its default wait, RUNS times. Prints each run's
# time (the command's own elapsed_s and the whole process) and the modules
# it found, then the medians and the load average before and after.
#
#   bench/census/census_bench.sh [RUNS] [BAUD] [BUILD_DIR]    (default 5, 9600, build)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
baud=${2:-9600}
bin=${3:-build}/bin
for p in ttr-sim ttr-cli; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p (scripts/build.sh ttr-sim ttr-cli)" >&2; exit 2; }
done

out=$(mktemp -d)
"$bin/ttr-sim" --address 3,7,12 --baud "$baud" >"$out/sim" 2>/dev/null &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$out"' EXIT
for _ in $(seq 100); do [ -s "$out/sim" ] && break; sleep 0.05; done
port=$(head -1 "$out/sim")

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "run  census_s  process_s  modules"
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  "$bin/ttr-cli" --port "$port" --baud "$baud" census --json >"$out/run$i.json" || true
  end=$(date +%s.%N)
  python3 - "$out/run$i.json" "$start" "$end" "$i" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
found = ",".join(str(m["address"]) for m in j["modules"])
print(f'{sys.argv[4]:>3}  {j["elapsed_s"]:8.2f}  {float(sys.argv[3]) - float(sys.argv[2]):9.2f}  {found}')
PY
done | tee "$out/table"
python3 - "$out/table" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.split() and line.split()[0].isdigit()]
print(f"median: census {statistics.median(float(r[1]) for r in rows):.2f} s, "
      f"process {statistics.median(float(r[2]) for r in rows):.2f} s")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
