#!/usr/bin/env bash
# Builds the programs in Release into build-package/ and makes the Debian
# package there with CPack: build-package/ttr-control_<version>_amd64.deb.
# Then checks it (scripts/check-package.sh): lintian (no errors, no
# warnings), desktop-file-validate, appstreamcli validate, and its contents
# (each program with its manual page, the icon at every size, nothing but the
# programs in /usr/bin). Prints the package's path on its last line.
#
# Environment: BUILD_DIR (default build-package), JOBS (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/install-deps.sh >&2
out=${BUILD_DIR:-build-package}
jobs=${JOBS:-$(nproc)}

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root"
fi
# Debian's hardening flags (stack protector, fortify, relro, bindnow, PIE);
# no -g: the package is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags=$(sed -e 's/\(^\| \)-g\( \|$\)/ /' -e 's/\(^\| \)-O2\( \|$\)/ /' <<<"$cxxflags")
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Only what the package holds: no tests, no benchmarks.
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$out" -j"$jobs" >&2
rm -f "$out"/ttr-control_*_amd64.deb
(cd "$out" && cpack -G DEB >&2)
debs=("$root/$out"/ttr-control_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
deb=${debs[0]}

./scripts/check-package.sh "$deb" >&2
echo "$deb"
