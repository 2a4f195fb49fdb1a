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
