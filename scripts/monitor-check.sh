#!/usr/bin/env bash
# ttr-cli monitor against ttr-sim's master for MINUTES (default 10): the
# master polls three modules (one late, one with damaged and cut replies, an
# absent address, an exception), a tap hands the line over in random chunks,
# and every transaction the monitor shows must be the master's own record of
# it, in order, with nothing missed or invented and no byte sent. The test
# suite runs the same check for a few seconds.
#
#   scripts/monitor-check.sh [MINUTES]   (JOBS: build parallelism, default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
if [ -f build/CMakeCache.txt ]; then
  cmake --build build -j"${JOBS:-4}" --target ttr_cli_tests
else
  ./scripts/build.sh ttr_cli_tests
fi
TTR_MONITOR_CHECK_S=$((minutes * 60)) ./build/bin/ttr_cli_tests \
  --gtest_filter='Monitor.ShowsEveryTransactionOfTheMasterAsItsRecordHasIt'
