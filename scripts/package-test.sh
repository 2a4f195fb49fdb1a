#!/usr/bin/env bash
# The package as a workshop PC gets it: makes it (scripts/package.sh, which
# also runs the package checks), installs it with apt so that its
# dependencies resolve, starts the installed ttr-control on the offscreen
# platform against the installed ttr-sim until its window and its first log
# line show, ends it with SIGTERM, checks that its temporary folder is gone,
# runs ttr-cli --version where the package holds ttr-cli, and removes the
# package again. A copy that was installed before is saved first
# (dpkg-repack) and put back at the end as it was. Needs root or sudo.
# A package lock another program holds is waited for (scripts/apt.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
limit=30  # seconds for the window to show; it takes about one

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# shellcheck source=scripts/apt.sh
. scripts/apt.sh

deb=$(./scripts/package.sh | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
# The probe that reads the window from inside the installed program.
./scripts/build.sh ttr-window-probe >/dev/null
probe_dir="$root/build/probe-plugins"

tmp=$(mktemp -d)
sim_pid="" control_pid="" saved=""
finish() {
  [ -n "$control_pid" ] && kill -KILL "$control_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null
  if [ -n "$saved" ]; then
    echo "== the copy installed before: $(basename "$saved")"
    apt_get install -y -qq --allow-downgrades --reinstall "$saved" >/dev/null ||
      echo "package-test: could not put back $saved" >&2
  else
    apt_get remove -y -qq ttr-control >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap finish EXIT

# A copy installed before (the developer's own): saved as a package now, to
# be installed again once the test is over.
before=$({ dpkg-query -W -f='${db:Status-Status} ${Version}' ttr-control 2>/dev/null || true; } | sed -n 's/^installed //p')
if [ -n "$before" ]; then
  ./scripts/install-deps.sh dpkg-repack >/dev/null
  chmod 755 "$tmp"
  (cd "$tmp" && "${sudo_cmd[@]}" dpkg-repack ttr-control >/dev/null)
  saved=$(ls "$tmp"/ttr-control_*.deb)
  echo "== ttr-control $before was installed: saved as $(basename "$saved")"
fi
fail() {
  echo "package-test: $*" >&2
  for f in "$tmp"/*.out "$tmp"/*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; } >&2; done
  exit 1
}
# Waits until file $1 holds a line matching $2.
wait_for() {
  for _ in $(seq $((limit * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$2\" in $1 after ${limit}s"
}

echo "== apt-get install $deb"
apt_get install -y -qq --allow-downgrades --reinstall "$deb" >/dev/null
[ "$(ttr-control --version)" = "ttr-control $version" ] || fail "ttr-control --version: $(ttr-control --version)"
[ "$(ttr-sim --version)" = "ttr-sim $version" ] || fail "ttr-sim --version: $(ttr-sim --version)"
if dpkg -S /usr/bin/ttr-cli >/dev/null 2>&1; then
  ttr-cli --version | grep -qF "$version" || fail "ttr-cli --version: $(ttr-cli --version)"
  echo "ttr-cli --version: $(ttr-cli --version)"
  # The service's unit template as systemd reads it (its program and manual
  # page installed), and its example configuration as ttr-cli reads it: no
  # port there, so exit 4, not 2.
  echo "== systemd-analyze verify ttr-watch@.service"
  systemd-analyze verify /lib/systemd/system/ttr-watch@.service || fail "systemd-analyze verify ttr-watch@.service"
  code=0
  ttr-cli watch --config /usr/share/doc/ttr-control/examples/watch.conf >/dev/null 2>"$tmp/config.err" || code=$?
  [ "$code" = 4 ] || fail "the example configuration: exit $code: $(cat "$tmp/config.err")"
fi

echo "== ttr-control against ttr-sim"
cd "$tmp"  # no data files in the working folder either
/usr/bin/ttr-sim >sim.out 2>sim.err &
sim_pid=$!
wait_for sim.out '^/dev/'
port=$(head -n 1 sim.out)
QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$probe_dir" QT_QPA_GENERIC_PLUGINS=ttrwindowprobe \
  /usr/bin/ttr-control --port "$port" >control.out 2>control.err &
control_pid=$!
wait_for control.err '^probe: log '
grep -qx 'probe: window Управление ТТР' control.err || fail "not the main window"
grep '^probe: lists ' control.err | grep -qF "| $port |" || fail "$port is not in the port list"
grep -qx 'probe: log \[[0-9:]*\] Программа инициализирована\. Выбрано устройство .*' control.err ||
  fail "not the first log line"
kill -TERM "$control_pid"
status=0
wait "$control_pid" || status=$?
control_pid=""
[ "$status" -eq 0 ] || fail "ttr-control ended with $status after SIGTERM"

# Packaged mode: a temporary folder made at start and removed at the end.
[ "$(head -n 1 control.out)" = "🚀 Запущено как EXE файл" ] || fail "not in packaged mode"
temp=$(sed -n 's/^📁 Временная папка создана: //p' control.out)
[ -n "$temp" ] || fail "no temporary folder reported"
[ "$(tail -n 1 control.out)" = "🧹 Временная папка очищена: $temp" ] || fail "no clean-up reported"
[ ! -e "$temp" ] || fail "$temp is left"
sed -n 's/^probe: //p' control.err

echo "== apt-get remove ttr-control"
cd "$root"
apt_get remove -y -qq ttr-control >/dev/null
[ ! -e /usr/bin/ttr-control ] || fail "/usr/bin/ttr-control is left after removal"
echo "package-test: passed ($(basename "$deb"))"
