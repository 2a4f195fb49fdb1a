#!/usr/bin/env bash
# Builds the Qt-free part (the Modbus core, the link, the device session,
# ttr-cli and their tests) for Windows with mingw-w64 into build-win/ and
# runs the tests and ttr-cli.exe under wine. The device is the Linux
# simulator: wine maps COM ports to its pseudo-terminals.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 googletest ninja-build nsis)
./scripts/install-deps.sh "${packages[@]}"

# The simulator is the Linux one.
[ -x build/bin/ttr-sim ] || ./scripts/build.sh ttr-sim

# Relative paths let ccache share its cache between checkouts.
export CCACHE_BASEDIR=$root
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build-win/CMakeCache.txt ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw-w64-x86_64.cmake" \
    -DTTR_GUI=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 \
    "${launcher[@]}" ${CI:+-DTTR_WERROR=ON} >/dev/null
fi
cmake --build build-win -j"$(nproc)"

# shellcheck source=scripts/wine-sim.sh
. scripts/wine-sim.sh
wine_start_with_simulators 5: 6:"--fault hangup" 7:
export TTR_TEST_COM_PORT=COM5 TTR_TEST_HANGUP_COM_PORT=COM6

status=0
ctest --test-dir build-win --output-on-failure --timeout 120 -j"$(nproc)" || status=1

# ttr-cli.exe as an operator runs it, against the simulator on COM7: the
# exit code and a line of the JSON each command must give.
cli_check() {
  local code=$1 pattern=$2 out got
  shift 2
  got=0
  out=$("$wine" build-win/bin/ttr-cli.exe --json "$@" 2>&1) || got=$?
  if [ "$got" -ne "$code" ] || ! grep -qF -- "$pattern" <<<"$out"; then
    echo "ttr-cli.exe $*: exit code $got (expected $code), no '$pattern' in:" >&2
    echo "$out" >&2
    status=1
  else
    echo "ttr-cli.exe $*: ok"
  fi
}
if [ -f build-win/bin/ttr-cli.exe ]; then
  cli_check 0 '"barcode": 123456' --port COM7 identify
  cli_check 0 '"text": "25 °C"' --port COM7 read INT_TEMP
  cli_check 0 '"verified": true' --port COM7 channel on
  cli_check 0 '"open": true' --port COM7 channel status
  cli_check 4 'COM9: нет такого порта' --port COM9 identify
  cli_check 2 'эта сборка ttr-cli без MQTT' --port COM7 watch --mqtt mqtt://127.0.0.1
  # Through Winsock to the Linux simulator behind its Modbus TCP gateway.
  gateway_out=$(mktemp)
  build/bin/ttr-sim --listen tcp://127.0.0.1:0 >"$gateway_out" &
  wine_sim_pids+=("$!")
  for _ in $(seq 100); do [ -s "$gateway_out" ] && break; sleep 0.05; done
  gateway=$(head -n 1 "$gateway_out")
  rm -f "$gateway_out"
  cli_check 0 '"text": "25 °C"' --port "$gateway" read INT_TEMP
  cli_check 3 '"exit_code": 3' --port "$gateway" --address 9 read INT_TEMP
  cli_check 4 'соединение отклонено' --port "${gateway%:*}:1" identify
fi

# The installer's round trip with ttr-cli alone (the window's Qt is built
# only by scripts/windows.sh): a silent install that adds ttr-cli to the
# user's PATH beside an entry of the user's own, the installed program run,
# a silent uninstall, and nothing of it left, the user's entry kept.
# shellcheck source=scripts/wine-installer.sh
. scripts/wine-installer.sh
installer_check() {
  local stage=build-win/installer-stage setup=build-win/ttr-cli-test-setup.exe version own='C:\ttr-test-own'
  version=$(sed -n 's/^project(ttr_control VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  rm -rf "$stage" && mkdir -p "$stage"
  cp build-win/bin/ttr-cli.exe README.md "$stage/"
  x86_64-w64-mingw32-strip "$stage/ttr-cli.exe"
  packaging/windows/make-installer.sh "$stage" "$setup" "$version" >/dev/null
  "$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$own" /f >/dev/null
  wine_install "$setup" /ADDPATH || return 1
  local ok=0 out
  out=$("$wine" "$installed/ttr-cli.exe" --version 2>&1 | tr -d '\r') || true
  [ "$out" = "ttr-cli $version" ] || { echo "installed ttr-cli.exe --version: '$out'" >&2; ok=1; }
  [ "$(wine_path_value)" = "$own;$installed_win" ] || { echo "PATH after install: '$(wine_path_value)'" >&2; ok=1; }
  "$wine" reg query "$installer_key" /v QuietUninstallString >/dev/null 2>&1 ||
    { echo "no uninstall entry under $installer_key" >&2; ok=1; }
  wine_uninstall || ok=1
  wine_nothing_left || ok=1
  [ "$(wine_path_value)" = "$own" ] || { echo "PATH after uninstall: '$(wine_path_value)'" >&2; ok=1; }
  "$wine" reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  return "$ok"
}
if [ -f build-win/bin/ttr-cli.exe ]; then
  if installer_check; then echo "installer: installs, runs and uninstalls cleanly"; else status=1; fi
fi
exit "$status"
