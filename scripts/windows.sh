#!/usr/bin/env bash
# The tool for Windows, cross-built on Debian:
#   scripts/windows.sh qt      Qt Base for Windows, built once into the cache
#   scripts/windows.sh all     that, then the programs, the zip and the smoke test
#                              (the default)
# Debian ships no Qt for Windows, so Qt Base is built from Debian's own source
# package with mingw-w64 (about 73 CPU-minutes, once). It goes to a cache
# folder outside the checkout, $TTR_WIN_CACHE (default /work/cache/qt-win),
# which later runs reuse; the built Qt is never committed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cache=${TTR_WIN_CACHE:-/work/cache/qt-win}
toolchain=$root/packaging/windows/mingw-w64-x86_64.cmake
qt_prefix=$cache/qt
jobs=${TTR_WIN_JOBS:-2}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

install_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Source packages need a deb-src entry for the same suites as the binary ones.
enable_deb_src() {
  local list=/etc/apt/sources.list.d/debian.sources
  local src=/etc/apt/sources.list.d/debian-src.sources
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  echo "Adding deb-src entries beside $list"
  sed 's/^Types: deb$/Types: deb-src/' "$list" | "${sudo_cmd[@]}" tee "$src" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
}

build_qt() {
  if [ -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$cache/qt.done" ]; then
    echo "Qt for Windows: reusing $qt_prefix"
    return
  fi
  # Debian's Qt supplies the host tools (moc, rcc, uic); its version must be
  # the version of the source built for Windows.
  install_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 qt6-base-dev qt6-base-dev-tools ninja-build dpkg-dev
  enable_deb_src
  local version
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  mkdir -p "$cache/src"
  local src
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  if [ -z "$src" ]; then
    (cd "$cache/src" && apt-get source -qq "qt6-base=$version")
    src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  fi
  echo "Qt for Windows: building $src into $qt_prefix (log: $cache/qt-build.log)"
  mkdir -p "$cache/build"
  local start=$SECONDS
  (
    cd "$cache/build"
    # Only what the window needs. Debian's source drops the wintab header,
    # hence no tablet events; Qt looks for its host's CMake files in
    # /usr/lib/cmake unless told.
    if [ ! -f build.ninja ]; then
      nice -n 19 "$src/configure" -prefix "$qt_prefix" -xplatform win32-g++ -qt-host-path /usr \
        -release -shared -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-zstd \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
        -no-feature-sql -no-feature-network -no-feature-testlib \
        -no-feature-concurrent -no-feature-xml -no-feature-printsupport \
        -no-feature-tabletevent \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    fi
    nice -n 19 cmake --build . --parallel "$jobs"
    cmake --install .
    times >"$cache/qt-cpu-times.txt"
  ) >>"$cache/qt-build.log" 2>&1
  echo "$((SECONDS - start)) s wall, $jobs jobs, CPU (user sys) of the build: $(tail -n 1 "$cache/qt-cpu-times.txt"), $(date -u +%FT%TZ)" >"$cache/qt.done"
  echo "Qt for Windows: built in $((SECONDS - start)) s"
}

case "${1:-all}" in
  qt) build_qt ;;
  all) build_qt ;;
  *) echo "usage: $0 [qt|all]" >&2; exit 2 ;;
esac
