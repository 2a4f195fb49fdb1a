#!/usr/bin/env bash
# Installs, builds and runs every test, then the window and device tests once
# more under the Russian locale of the operator's desktop, then makes the
# Debian package, installs it, tries the installed programs and removes it
# (a copy installed before is put back as it was); last, the Qt-free part
# built for Windows and tested under wine. About 20 minutes; needs root or
# sudo, as the package is installed system-wide.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure --timeout 300 -j2 -LE ru_RU
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  echo "ru_RU.UTF-8 is not generated: the run under it tests nothing more" >&2
fi
ctest --test-dir build --output-on-failure --timeout 300 -j2 -L ru_RU
./scripts/package-test.sh
./scripts/test-windows.sh
