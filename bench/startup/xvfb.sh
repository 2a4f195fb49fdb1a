# Sourced by the start-up scripts: start_xvfb DIR starts an Xvfb of
# 1920 x 1080, sets $xvfb to its process and exports DISPLAY and the Qt
# platform, with DIR/runtime as the runtime directory. The display is
# $TTR_BENCH_DISPLAY when set (a number of one's own on a shared machine,
# e.g. 103), else a free one that Xvfb picks (-displayfd).
start_xvfb() {
  local dir=$1
  if [ -n "${TTR_BENCH_DISPLAY:-}" ]; then
    Xvfb ":$TTR_BENCH_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$TTR_BENCH_DISPLAY" ] && break; sleep 0.1; done
    export DISPLAY=:$TTR_BENCH_DISPLAY
  else
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -1 "$dir/display")
  fi
  export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$dir/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}
