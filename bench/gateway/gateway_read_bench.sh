#!/usr/bin/env bash
# One read, whole process, through each kind of port: ttr-cli against the
# simulator on a pseudo-terminal, through its Modbus TCP gateway and through
# its transparent serial server, and mbpoll -m tcp against the same Modbus TCP
# gateway. Prints the median and the 90th percentile of RUNS runs each.
#
#   bench/gateway/gateway_read_bench.sh [RUNS]     (build/bin must hold ttr-cli and ttr-sim)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-50}
bin=build/bin
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

start_sim() {  # prints the port name ttr-sim gives on its first line
  local out
  out=$(mktemp)
  "$bin/ttr-sim" "$@" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do
    [ -s "$out" ] && break
    sleep 0.01
  done
  head -1 "$out"
  rm -f "$out"
}

# Milliseconds of each run of the command, one a line.
timed() {
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done
}

summary() {  # label, then microseconds on stdin
  sort -n | awk -v label="$1" '{ v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.9 + 0.5)]
    printf "%-42s median %6.1f ms   p90 %6.1f ms\n", label, m / 1000, p / 1000 }'
}

pty=$(start_sim)
tcp=$(start_sim --listen tcp://127.0.0.1:0)
rtu=$(start_sim --listen rtuovertcp://127.0.0.1:0)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), runs: $runs"
timed "$bin/ttr-cli" --port "$pty" read INT_TEMP | summary "ttr-cli read, serial (pseudo-terminal)"
timed "$bin/ttr-cli" --port "$tcp" read INT_TEMP | summary "ttr-cli read, tcp:// (Modbus TCP)"
timed "$bin/ttr-cli" --port "$rtu" read INT_TEMP | summary "ttr-cli read, rtuovertcp://"
timed mbpoll -m tcp -a 1 -t 3 -r 9 -c 1 -1 -p "${tcp##*:}" 127.0.0.1 | summary "mbpoll -m tcp, the same register"
