#!/usr/bin/env bash
# Builds the tool and its tests twice more, into build-asan and build-tsan,
# and runs the whole test suite under AddressSanitizer + UndefinedBehavior-
# Sanitizer, then under ThreadSanitizer. Every sanitizer report, from a test
# or from a simulator it starts, goes to a file under <build>/sanitizer-logs;
# any such file, or any failing test, makes the script exit non-zero.
#
#   scripts/sanitize.sh [asan|tsan]...   (both when none is named)
#
# Environment: JOBS (build and ctest parallelism, default 2),
# TEST_TIMEOUT (seconds per test, default 600: sanitizers slow tests down).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=${JOBS:-2}
timeout=${TEST_TIMEOUT:-600}
kinds=("$@")
[ "${#kinds[@]}" -eq 0 ] && kinds=(asan tsan)

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root"
fi

common_flags="-g -fno-omit-frame-pointer"
failed=()

run_kind() {
  local kind=$1 flags
  local dir="$root/build-$kind"
  local logs="$dir/sanitizer-logs"
  case "$kind" in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
    tsan) flags="-fsanitize=thread" ;;
    *) echo "unknown sanitizer: $kind (asan or tsan)" >&2; return 2 ;;
  esac

  rm -rf "$logs"
  mkdir -p "$logs"
  # The options hold for the build too: test discovery runs the test programs.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:log_path=$logs/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitize-lsan.supp:print_suppressions=0"
  export TSAN_OPTIONS="suppressions=$root/scripts/sanitize-tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=4:log_path=$logs/tsan"

  echo "=== $kind: configure and build in $dir"
  # No -Werror here: the instrumentation makes GCC's flow warnings (notably
  # -Wmaybe-uninitialized) fire on sound code, and the CI build keeps the
  # warnings in check without it. No packaging: its build steps would run
  # instrumented programs (the icon maker, help2man's --help) outside ctest.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTTR_WERROR=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DTTR_PACKAGING=OFF \
    -DCMAKE_CXX_FLAGS="$common_flags $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" || return 1

  echo "=== $kind: ctest"
  local status=0
  # The ru_RU runs repeat whole test programs under another locale; here each
  # test runs once, in a process of its own.
  ctest --test-dir "$dir" --output-on-failure --timeout "$timeout" -j"$jobs" -LE ru_RU || status=1

  if compgen -G "$logs/*" >/dev/null; then
    echo "=== $kind: sanitizer reports"
    for f in "$logs"/*; do
      echo "--- $f"
      cat "$f"
    done
    status=1
  fi
  return $status
}

for kind in "${kinds[@]}"; do
  if ! run_kind "$kind"; then
    failed+=("$kind")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "sanitize: reports or failures under: ${failed[*]}"
  exit 1
fi
echo "sanitize: clean"
