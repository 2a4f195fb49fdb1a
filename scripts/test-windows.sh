#!/usr/bin/env bash
# Builds the Qt-free part (Modbus core, link, their tests) for Windows with
# mingw-w64 into build-win/ and runs the tests under wine. The device is the
# Linux simulator: wine maps COM ports to its pseudo-terminals.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 googletest ninja-build)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The simulator is the Linux one.
[ -x build/bin/ttr-sim ] || ./scripts/build.sh ttr-sim

wine=/usr/lib/wine/wine64  # Debian puts no wine64 on PATH
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build-win/CMakeCache.txt ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw-w64-x86_64.cmake" \
    -DTTR_GUI=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    "${launcher[@]}" ${CI:+-DTTR_WERROR=ON} >/dev/null
fi
cmake --build build-win -j"$(nproc)"

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine} WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i
# One wine server for the whole run instead of one per test program. Wine's
# own services start with the first program and inherit its output, which
# would keep ctest waiting on the pipe: start them here, with none.
# It dumps its objects to its error output when a terminal it opened hangs
# up, as the hanging-up simulator's does.
/usr/lib/wine/wineserver -p >/dev/null 2>&1
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# Starts the simulator with the given options and maps COM$1 to its port.
map_simulator() {
  local com=$1 out
  shift
  out=$(mktemp)
  build/bin/ttr-sim "$@" >"$out" &
  sims+=("$!")
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  ln -sfn "$(head -n 1 "$out")" "$WINEPREFIX/dosdevices/com$com"
  rm -f "$out"
}
map_simulator 5
map_simulator 6 --fault hangup
export TTR_TEST_COM_PORT=COM5 TTR_TEST_HANGUP_COM_PORT=COM6

ctest --test-dir build-win --output-on-failure --timeout 120 -j"$(nproc)"
