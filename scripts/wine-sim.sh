# Sourced by the Windows scripts: a wine prefix of the project's own with
# COM ports mapped to Linux simulators.
#
#   wine_start_with_simulators 5:"" 6:"--fault hangup"   # COM5, COM6
#   ... "$wine" program.exe COM5 ...
#   (wine_stop runs on exit; each simulator's error output, with every
#   frame when it was given --verbose, is in $wine_sim_logs/comN.log)
#
# Wine's mount manager makes a COM port of each value under
# HKLM\Software\Wine\Ports ("COM5" = "/dev/pts/3") when it starts, and lists
# it under HARDWARE\DEVICEMAP\SERIALCOMM; a bare dosdevices symlink would
# work for opening but is listed nowhere and gone at its next start.

wine=/usr/lib/wine/wine64  # Debian puts no wine64 on PATH
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=${TTR_WINEPREFIX:-$HOME/.wine-ttr} WINEDEBUG=-all
# The prefix's user has a Russian name with a space, as on a plant's PC: the
# profile, %TEMP% and %LOCALAPPDATA% hold Cyrillic. Wine names the user after
# $USER and converts command lines and file names through the locale, which
# must be UTF-8 for that; its ANSI code page under C.UTF-8 is 1252, which has
# no Cyrillic letter: a program that reads a path in it fails.
wine_user="Иван Петров"
export USER=$wine_user LC_ALL=C.UTF-8
# A prefix made for another user keeps that user's %TEMP%: made anew.
if [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/users" ] &&
   [ ! -d "$WINEPREFIX/drive_c/users/$wine_user" ]; then
  echo "wine-sim.sh: $WINEPREFIX was made for another user; making it anew for \"$wine_user\""
  rm -rf "$WINEPREFIX"
fi

# What a Windows expression (%TEMP%) stands for, as UTF-8: cmd /u writes
# UTF-16, where a plain pipe would get the code page's question marks.
wine_expand() {
  "$wine" cmd /u /c echo "$1" </dev/null 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r\n'
}

# A registry value as UTF-8, empty when there is none:
#   wine_reg_value 'HKCU\Environment' Path
# (reg query's text is in the code page; reg export writes UTF-16).
wine_reg_value() {
  local file
  file=$(mktemp --suffix=.reg)
  if "$wine" reg export "$1" "$("$wine" winepath -w "$file" 2>/dev/null)" /y >/dev/null 2>&1 </dev/null; then
    /usr/bin/python3 - "$file" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read().replace("\\\n", "")
for line in text.splitlines():
    m = re.match(r'\s*"((?:[^"\\]|\\.)*)"=(.*)$', line)
    if not m or m.group(1).lower() != sys.argv[2].lower():
        continue
    value = m.group(2).strip()
    if value.startswith('"'):
        print(re.sub(r'\\(.)', r'\1', value[1:-1]), end="")
    elif value.startswith("hex(2):") or value.startswith("hex(7):"):
        data = bytes(int(b, 16) for b in re.findall(r"[0-9a-fA-F]{2}", value[7:]))
        print(data.decode("utf-16-le").rstrip("\0"), end="")
    elif value.startswith("dword:"):
        print(int(value[6:], 16), end="")
PY
  fi
  rm -f "$file"
}

wine_sim_pids=()
wine_sim_ports=()
wine_sim_logs=$(mktemp -d)

wine_stop() {
  local pid com
  for pid in "${wine_sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for com in "${wine_sim_ports[@]}"; do
    "$wine" reg delete 'HKLM\Software\Wine\Ports' /v "COM$com" /f >/dev/null 2>&1 || true
  done
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$wine_sim_logs"
}

# Arguments: COM number, a colon, the simulator's options (one word list).
wine_start_with_simulators() {
  [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
  trap wine_stop EXIT
  local mapping com options out
  for mapping in "$@"; do
    com=${mapping%%:*}
    options=${mapping#*:}
    out=$(mktemp)
    # shellcheck disable=SC2086  # the options are words
    build/bin/ttr-sim $options >"$out" 2>"$wine_sim_logs/com$com.log" &
    wine_sim_pids+=("$!")
    for _ in $(seq 200); do [ -s "$out" ] && break; sleep 0.05; done
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$com" /t REG_SZ /d "$(head -n 1 "$out")" /f >/dev/null
    wine_sim_ports+=("$com")
    rm -f "$out"
  done
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  # One wine server for the whole run instead of one per program. It dumps
  # its objects to its error output when a terminal it opened hangs up, as
  # the hanging-up simulator's does. Wine's own services start with the
  # first program and would inherit its output (and keep ctest waiting on
  # the pipe): start them here, with none, and the ports with them.
  "$wineserver" -p >/dev/null 2>&1
  "$wine" cmd /c exit >/dev/null 2>&1 </dev/null
}
