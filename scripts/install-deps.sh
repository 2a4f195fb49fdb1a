#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# running tool and its Debian package (scripts/package.sh) need, and
# generates the Russian locale that the tests run under once more. Safe to
# run again: it returns quickly when all is there.
#
#   scripts/install-deps.sh [PACKAGE...]   (named: only those, as the Windows
#                                           scripts ask for theirs)
set -euo pipefail

# xvfb and the xcb headers serve the start-up bench (bench/startup).
# mbpoll and socat: the gateway tests' third-party master and TCP bridge.
# prometheus: promtool, which checks the --prom file in the tests; influxdb
# and influxdb-client: influxd and the influx shell that the --influx tests
# write to and ask back; libcurl4-openssl-dev: --influx's HTTP client.
# libqcustomplot-dev: the trend window's plots (QCustomPlot for Qt 6, its
# CMake package QCustomPlotQt6; the package brings the Qt 5 build as well).
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libqcustomplot-dev
  qt6-translations-l10n
  libcli11-dev nlohmann-json3-dev
  libmosquitto-dev mosquitto mosquitto-clients python3-prometheus-client
  prometheus influxdb influxdb-client libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-noto-color-emoji
  locales
  help2man lintian desktop-file-utils appstream file
  xvfb libxcb1-dev libxcb-damage0-dev
  mbpoll socat
)
[ "$#" -gt 0 ] && packages=("$@")

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # shellcheck source=scripts/apt.sh
  . "$(dirname "$0")/apt.sh"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The operator's desktop is Russian: its decimal comma must not reach the
# numbers the tool shows and reads (scripts/test.sh runs the window tests
# under it).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  echo "Generating locale ru_RU.UTF-8"
  "${sudo_cmd[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
