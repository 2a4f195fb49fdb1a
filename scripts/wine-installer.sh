# Sourced by the Windows scripts after wine-sim.sh (and its
# wine_start_with_simulators): the installer's round trip in the wine prefix.
#
#   wine_install SETUP.exe [/ADDPATH] [/DESKTOP]   # silent; sets $installed
#   ... "$installed/ttr-cli.exe" ...
#   wine_uninstall                                 # silent; waits for the end
#   wine_nothing_left                              # 1 and a message otherwise

installer_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ttr-control'
installed=
installed_win=

wine_path_value() { # the user's PATH as the registry holds it, empty when none
  "$wine" reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}

wine_install() {
  local setup=$1 local_app
  shift
  "$wine" "$setup" /S "$@" </dev/null
  local_app=$("$wine" cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
  installed_win="$local_app\\Programs\\ttr-control"
  installed=$("$wine" winepath -u "$installed_win" 2>/dev/null)
  installed=${installed%/}
  [ -f "$installed/uninstall.exe" ] || { echo "installer: nothing installed in $installed" >&2; return 1; }
}

wine_uninstall() {
  # The uninstaller runs a copy of itself from the temporary folder and
  # returns at once: wait for its work to show.
  "$wine" "$installed_win\\uninstall.exe" /S </dev/null
  local _
  for _ in $(seq 150); do
    [ -e "$installed" ] || return 0
    sleep 0.2
  done
  echo "uninstaller: $installed is still there after 30 s" >&2
  return 1
}

wine_nothing_left() {
  local left=0 start_menu
  if [ -e "$installed" ]; then
    echo "left behind: $installed:" >&2
    find "$installed" >&2
    left=1
  fi
  if "$wine" reg query "$installer_key" >/dev/null 2>&1; then
    echo "left behind: the registry key $installer_key" >&2
    left=1
  fi
  start_menu=$("$wine" winepath -u "$("$wine" cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
  if find "${start_menu%/}/Microsoft/Windows/Start Menu" -name 'Управление ТТР.lnk' 2>/dev/null | grep -q .; then
    echo "left behind: the Start-menu entry" >&2
    left=1
  fi
  return "$left"
}
