# Sourced by the Windows scripts after wine-sim.sh (and its
# wine_start_with_simulators): the installer's round trip in the wine prefix.
#
#   wine_install SETUP.exe [/ALLUSERS] [/ADDPATH] [/DESKTOP] [/D=folder]
#                                      # silent; sets $installed (Unix path),
#                                      # $installed_win and $installer_key
#   ... "$installed/bin/ttr-cli.exe" ...
#   wine_uninstall                     # silent; waits for the end
#   wine_nothing_left                  # 1 and a message otherwise
#   wine_path_value                    # the PATH the installation changes
#   wine_msi_install MSI               # msiexec /i /qn; sets $installed...
#   wine_msi_remove MSI                # msiexec /x /qn; 1 when files remain

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\ttr-control'
user_env='HKCU\Environment'
machine_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
installer_key="HKCU\\$uninstall_key"
installer_env=$user_env
installed=
installed_win=

# The user's PATH, or the machine's after an all-users installation, as the
# registry holds it; empty when none.
wine_path_value() { wine_reg_value "$installer_env" Path; }

wine_install() {
  local setup=$1 option
  shift
  installer_key="HKCU\\$uninstall_key"
  installer_env=$user_env
  for option in "$@"; do
    if [ "$option" = /ALLUSERS ]; then
      installer_key="HKLM\\$uninstall_key"
      installer_env=$machine_env
    fi
  done
  "$wine" "$setup" /S "$@" </dev/null || { echo "installer: exit code $? from $setup $*" >&2; return 1; }
  installed_win=$(wine_reg_value "$installer_key" InstallLocation)
  [ -n "$installed_win" ] || { echo "installer: no InstallLocation under $installer_key" >&2; return 1; }
  installed=$("$wine" winepath -u "$installed_win" 2>/dev/null)
  installed=${installed%/}
  [ -f "$installed/uninstall.exe" ] || { echo "installer: nothing installed in $installed" >&2; return 1; }
}

wine_msi_install() {
  local msi_win
  msi_win=$("$wine" winepath -w "$1" 2>/dev/null)
  "$wine" msiexec /i "$msi_win" /qn </dev/null || { echo "msiexec /i: exit code $?" >&2; return 1; }
  installed_win="$(wine_expand '%ProgramW6432%')\\ttr-control"
  installed=$("$wine" winepath -u "$installed_win" 2>/dev/null)
  installed=${installed%/}
  [ -d "$installed/bin" ] || { echo "msiexec /i: nothing in $installed" >&2; return 1; }
}

wine_msi_remove() {
  local msi_win
  msi_win=$("$wine" winepath -w "$1" 2>/dev/null)
  "$wine" msiexec /x "$msi_win" /qn </dev/null || { echo "msiexec /x: exit code $?" >&2; return 1; }
  [ ! -e "$installed" ] || { echo "msiexec /x left: $(find "$installed")" >&2; return 1; }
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
  local left=0 menu
  if [ -e "$installed" ]; then
    echo "left behind: $installed:" >&2
    find "$installed" >&2
    left=1
  fi
  if "$wine" reg query "$installer_key" >/dev/null 2>&1; then
    echo "left behind: the registry key $installer_key" >&2
    left=1
  fi
  for menu in '%APPDATA%' '%ProgramData%'; do
    menu=$("$wine" winepath -u "$(wine_expand "$menu")" 2>/dev/null)
    if find "${menu%/}/Microsoft/Windows/Start Menu" -name 'Управление ТТР.lnk' 2>/dev/null | grep -q .; then
      echo "left behind: the Start-menu entry under $menu" >&2
      left=1
    fi
  done
  return "$left"
}
