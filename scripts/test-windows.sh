#!/usr/bin/env bash
# Builds the Qt-free part (the Modbus core, the link, the device session,
# ttr-cli and their tests) for Windows with mingw-w64 into build-win/ and
# runs the tests and ttr-cli.exe under wine, as a user named "Иван Петров"
# (scripts/wine-sim.sh). The device is the Linux simulator: wine maps COM
# ports to its pseudo-terminals. Then ttr-cli's version information and
# manifest, its installer and MSI, signed with a certificate made here, and
# their round trips: per user, an upgrade into another folder, for all users,
# the MSI through msiexec.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 googletest ninja-build nsis wixl msitools osslsigncode openssl python3-pefile)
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
  # Cyrillic paths in the user's %TEMP%: the argument read whole, the file
  # made under its name, the name shown in UTF-8.
  temp_win=$(wine_expand '%TEMP%')
  temp_unix=$("$wine" winepath -u "$temp_win" 2>/dev/null)
  case "$temp_win" in *"$wine_user"*) ;; *) echo "%TEMP% is $temp_win, not the user's" >&2; status=1 ;; esac
  rm -rf "${temp_unix%/}/Отчёты ТТР" && mkdir -p "${temp_unix%/}/Отчёты ТТР"
  report_win="$temp_win\Отчёты ТТР\отчёт №1.json"
  cli_check 0 '"ok": true' --port COM7 commission --report "$report_win"
  if ! grep -qF '"barcode": 123456' "${temp_unix%/}/Отчёты ТТР/отчёт №1.json" 2>/dev/null; then
    echo "commission --report: no report in ${temp_unix%/}/Отчёты ТТР:" >&2
    ls -la "${temp_unix%/}/Отчёты ТТР" >&2
    status=1
  fi
  missing_win="$temp_win\Нет такой папки\отчёт.json"
  cli_check 5 "не удалось записать отчет в файл ${missing_win//\\/\\\\}" --port COM7 commission --report "$missing_win"
  rm -rf "${temp_unix%/}/Отчёты ТТР"
fi

# The installers of ttr-cli alone (the window's Qt is built only by
# scripts/windows.sh), signed with a certificate made for the test.
# shellcheck source=scripts/wine-installer.sh
. scripts/wine-installer.sh
# shellcheck source=packaging/windows/project.sh
. packaging/windows/project.sh
version=$project_version company=$project_company
stage=build-win/installer-stage setup=build-win/ttr-cli-test-setup.exe msi=build-win/ttr-cli-test.msi
signing=$(mktemp -d)
trap 'rm -rf "$signing"; wine_stop' EXIT
make_installers() {
  rm -rf "$stage" && mkdir -p "$stage/bin"
  cp build-win/bin/ttr-cli.exe "$stage/bin/"
  cp README.md "$stage/"
  x86_64-w64-mingw32-strip "$stage/bin/ttr-cli.exe"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ttr-control test signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
  export TTR_SIGN_CERT=$signing/cert.pem TTR_SIGN_KEY=$signing/key.pem TTR_SIGN_CA=$signing/cert.pem
  packaging/windows/sign.sh "$stage/bin/ttr-cli.exe" &&
  packaging/windows/make-installer.sh "$stage" "$setup" "$version" >/dev/null &&
  packaging/windows/make-msi.sh "$stage" "$msi" "$version" >/dev/null &&
  packaging/windows/sign.sh "$setup" "$msi" &&
  packaging/windows/check-resources.py "$version" "$company" "$stage/bin/ttr-cli.exe" "$setup"
}

# PATH: the user's entry kept, ours added as the folder of ttr-cli.exe
# alone; after the uninstall only the user's.
expect_path() {
  local got
  got=$(wine_path_value)
  [ "$got" = "$1" ] || { echo "PATH $2: '$got', expected '$1'" >&2; return 1; }
}
expect_cli() {
  local out
  out=$("$wine" "$1" --version 2>&1 | tr -d '\r') || true
  [ "$out" = "ttr-cli $version" ] || { echo "$1 --version: '$out'" >&2; return 1; }
}

per_user_check() {
  local own='C:\ttr-test-own' ok=0 first
  "$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$own" /f >/dev/null
  wine_install "$setup" /ADDPATH || return 1
  case "$installed_win" in *"$wine_user"*) ;; *) echo "installed in $installed_win, not the user's folder" >&2; ok=1 ;; esac
  expect_cli "$installed/bin/ttr-cli.exe" || ok=1
  [ "$(ls "$installed/bin")" = ttr-cli.exe ] || { echo "bin holds: $(ls "$installed/bin")" >&2; ok=1; }
  expect_path "$own;$installed_win\bin" "after install" || ok=1
  [ -n "$(wine_reg_value "$installer_key" QuietUninstallString)" ] ||
    { echo "no uninstall entry under $installer_key" >&2; ok=1; }
  osslsigncode verify -CAfile "$TTR_SIGN_CA" -in "$installed/uninstall.exe" >/dev/null 2>&1 ||
    { echo "the installed uninstall.exe is not signed" >&2; ok=1; }
  # The next version into another folder: the first one goes, the PATH
  # choice stays without being asked for again.
  first=$installed
  wine_install "$setup" '/D=C:\ttr-test-upgrade' || return 1
  [ "$installed_win" = 'C:\ttr-test-upgrade' ] || { echo "upgrade went to $installed_win" >&2; ok=1; }
  [ ! -e "$first" ] || { echo "upgrade left the earlier installation: $(find "$first")" >&2; ok=1; }
  expect_cli "$installed/bin/ttr-cli.exe" || ok=1
  expect_path "$own;$installed_win\bin" "after the upgrade" || ok=1
  wine_uninstall || ok=1
  wine_nothing_left || ok=1
  expect_path "$own" "after uninstall" || ok=1
  "$wine" reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  return "$ok"
}

all_users_check() {
  local ok=0 before
  before=$(wine_reg_value "$machine_env" Path)
  wine_install "$setup" /ALLUSERS /ADDPATH || return 1
  [ "$installed_win" = "$(wine_expand '%ProgramW6432%')\ttr-control" ] ||
    { echo "all users: installed in $installed_win" >&2; ok=1; }
  expect_cli "$installed/bin/ttr-cli.exe" || ok=1
  expect_path "$before;$installed_win\bin" "of the machine after install" || ok=1
  wine_uninstall || ok=1
  wine_nothing_left || ok=1
  expect_path "$before" "of the machine after uninstall" || ok=1
  return "$ok"
}

msi_check() {
  local ok=0
  wine_msi_install "$msi" || return 1
  expect_cli "$installed/bin/ttr-cli.exe" || ok=1
  wine_msi_remove "$msi" || ok=1
  return "$ok"
}

if [ -f build-win/bin/ttr-cli.exe ]; then
  if make_installers; then
    for check in per_user_check all_users_check msi_check; do
      if "$check"; then echo "$check: ok"; else echo "$check: failed" >&2; status=1; fi
    done
  else
    echo "installers: not made" >&2
    status=1
  fi
fi
exit "$status"
