#!/usr/bin/env bash
# Installs, builds and starts the tool. Without arguments a simulated relay
# module (ttr-sim) serves as the device on a pseudo-terminal that the window
# lists and selects; with arguments they go to the tool as they are, for
# example: scripts/run.sh --port /dev/ttyUSB0
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh ttr-control ttr-sim
bin=build/bin

if [ "$#" -gt 0 ]; then
  exec "$bin/ttr-control" "$@"
fi

out=$(mktemp)
"$bin/ttr-sim" >"$out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do
  [ -s "$out" ] && break
  sleep 0.1
done
sim_port=$(head -n 1 "$out")
echo "Симулятор ТТР: $sim_port (адрес 1, 9600 8N1)"
"$bin/ttr-control" --port "$sim_port"
