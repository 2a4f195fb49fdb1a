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
wine_start_with_simulators 5: 6:"--fault hangup"
export TTR_TEST_COM_PORT=COM5 TTR_TEST_HANGUP_COM_PORT=COM6

ctest --test-dir build-win --output-on-failure --timeout 120 -j"$(nproc)"
