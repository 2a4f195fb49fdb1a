#!/usr/bin/env bash
# The tool for Windows, cross-built on Debian:
#   scripts/windows.sh qt      Qt Base for Windows, built once into the cache
#   scripts/windows.sh zip     that, then ttr-control.exe and ttr-cli.exe,
#                              build-win-gui/ttr-control-<version>-win64.zip
#                              and its installer and MSI beside it,
#                              ttr-control-<version>-win64-setup.exe and
#                              ttr-control-<version>-win64.msi, all signed
#                              when packaging/windows/sign.sh finds a
#                              certificate and key
#   scripts/windows.sh all     that, then the smoke test: the installer run
#                              silently under wine on Xvfb ($DISPLAY, else
#                              :97), the installed window connected to the
#                              simulator through COM5, docs/windows.png, its
#                              trend window, docs/windows_trend.png, the
#                              window closed as a user closes it, its bus
#                              window's census of a simulated bus on COM6,
#                              docs/windows_bus.png, then the
#                              silent uninstall and nothing left, in %TEMP%
#                              neither (the default)
# Debian ships no Qt for Windows, so Qt Base is built from Debian's own source
# package with mingw-w64 (about 73 CPU-minutes, once). It goes to a cache
# folder outside the checkout, $TTR_WIN_CACHE (default /work/cache/qt-win),
# which later runs reuse; the built Qt is never committed. The trend window's
# QCustomPlot comes from Debian's source package as well (one source file),
# built into the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cache=${TTR_WIN_CACHE:-/work/cache/qt-win}
toolchain=$root/packaging/windows/mingw-w64-x86_64.cmake
qt_prefix=$cache/qt
jobs=${TTR_WIN_JOBS:-2}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

install_packages() { ./scripts/install-deps.sh "$@"; }
# shellcheck source=scripts/apt.sh
. scripts/apt.sh

# Source packages need a deb-src entry for the same suites as the binary ones.
enable_deb_src() {
  local list=/etc/apt/sources.list.d/debian.sources
  local src=/etc/apt/sources.list.d/debian-src.sources
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  echo "Adding deb-src entries beside $list"
  sed 's/^Types: deb$/Types: deb-src/' "$list" | "${sudo_cmd[@]}" tee "$src" >/dev/null
  apt_get update -qq
}

build_qt() {
  # QCustomPlot needs Qt Print Support, which an earlier Qt of the cache
  # was built without: such a cache is built on, not reused.
  if [ -f "$qt_prefix/lib/cmake/Qt6PrintSupport/Qt6PrintSupportConfig.cmake" ] && [ -f "$cache/qt.done" ]; then
    echo "Qt for Windows: reusing $qt_prefix"
    return
  fi
  # Debian's Qt supplies the host tools (moc, rcc, uic); its version must be
  # the version of the source built for Windows.
  install_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 qt6-base-dev qt6-base-dev-tools ninja-build dpkg-dev
  enable_deb_src
  local version
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  mkdir -p "$cache/src"
  local src
  src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  if [ -z "$src" ]; then
    (cd "$cache/src" && apt-get source -qq "qt6-base=$version")
    src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  fi
  echo "Qt for Windows: building $src into $qt_prefix (log: $cache/qt-build.log)"
  mkdir -p "$cache/build"
  local start=$SECONDS
  (
    cd "$cache/build"
    # Only what the window needs. Debian's source drops the wintab header,
    # hence no tablet events; Qt looks for its host's CMake files in
    # /usr/lib/cmake unless told.
    if [ ! -f build.ninja ]; then
      nice -n 19 "$src/configure" -prefix "$qt_prefix" -xplatform win32-g++ -qt-host-path /usr \
        -release -shared -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-zstd \
        -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
        -no-feature-sql -no-feature-network -no-feature-testlib \
        -no-feature-concurrent -no-feature-xml \
        -no-feature-tabletevent \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    elif ! grep -q '^FEATURE_printsupport:BOOL=ON' CMakeCache.txt; then
      nice -n 19 cmake -DFEATURE_printsupport=ON .
    fi
    nice -n 19 cmake --build . --parallel "$jobs"
    cmake --install .
    times >"$cache/qt-cpu-times.txt"
  ) >>"$cache/qt-build.log" 2>&1
  echo "$((SECONDS - start)) s wall, $jobs jobs, CPU (user sys) of the build: $(tail -n 1 "$cache/qt-cpu-times.txt"), $(date -u +%FT%TZ)" >"$cache/qt.done"
  echo "Qt for Windows: built in $((SECONDS - start)) s"
}

# QCustomPlot's source, as Debian patches it for Qt 6: qcustomplot.h and .cpp.
qcustomplot_src() { find "$cache/src" -maxdepth 1 -type d -name 'qcustomplot-*' | head -n 1; }

fetch_qcustomplot() {
  [ -n "$(qcustomplot_src)" ] && return
  install_packages dpkg-dev
  enable_deb_src
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq qcustomplot)
  [ -f "$(qcustomplot_src)/qcustomplot.cpp" ] || { echo "windows.sh: no qcustomplot.cpp in $(qcustomplot_src)" >&2; return 1; }
}

gui_build=build-win-gui
# shellcheck source=packaging/windows/project.sh
. packaging/windows/project.sh
version=$project_version company=$project_company
zip_name=ttr-control-$version-win64

build_programs() {
  install_packages libcli11-dev nlohmann-json3-dev
  fetch_qcustomplot
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$gui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DTTR_QCUSTOMPLOT_SOURCE="$(qcustomplot_src)" \
    "${launcher[@]}"
  cmake --build "$gui_build" -j"$jobs" --target ttr-control ttr-cli
}

# The programs with what they load at run time, stripped: Qt's DLLs (Print
# Support for QCustomPlot), its Windows platform and style plugins, the C++
# runtime of mingw-w64, Qt's Russian texts (Debian's qtbase_ru.qm, the same
# file on every platform), a qt.conf that makes the folder Qt's prefix, and
# the licence of QCustomPlot, which is built into ttr-control.exe.
make_zip() {
  install_packages qt6-translations-l10n zip
  local stage=$gui_build/$zip_name dll
  rm -rf "$stage" "$gui_build/$zip_name.zip"
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats" "$stage/translations" "$stage/bin"
  cp "$gui_build/bin/ttr-control.exe" "$stage/"
  # Linked statically and alone in bin, which may go on the PATH.
  cp "$gui_build/bin/ttr-cli.exe" "$stage/bin/"
  cp "$qt_prefix"/bin/Qt6{Core,Gui,Widgets,PrintSupport}.dll "$stage/"
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  # The window's icon is an ICO.
  cp "$qt_prefix/plugins/imageformats/qico.dll" "$stage/imageformats/"
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$stage/"
  done
  cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
  cp README.md "$stage/"
  cp resources/4.ico "$stage/ttr-control.ico"
  # Qt is under the LGPL 3 (which builds on the GPL 3), QCustomPlot under
  # the GPL 3 or later: their texts travel with them.
  mkdir -p "$stage/licenses"
  cp /usr/share/common-licenses/LGPL-3 "$stage/licenses/Qt-LGPL-3.txt"
  cp /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
  cp "$(qcustomplot_src)/GPL.txt" "$stage/licenses/QCustomPlot-GPL.txt"
  find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip {} +
  install_packages osslsigncode python3-pefile
  packaging/windows/sign.sh "$stage/ttr-control.exe" "$stage/bin/ttr-cli.exe"
  packaging/windows/check-resources.py "$version" "$company" "$stage/ttr-control.exe" "$stage/bin/ttr-cli.exe"
  (cd "$gui_build" && zip -qr9 "$zip_name.zip" "$zip_name")
  echo "$gui_build/$zip_name.zip: $(du -k "$gui_build/$zip_name.zip" | cut -f1) KiB," \
    "$(du -sk "$stage" | cut -f1) KiB unpacked"
}

make_installer() {
  install_packages nsis wixl msitools
  packaging/windows/make-installer.sh "$gui_build/$zip_name" "$gui_build/$zip_name-setup.exe" "$version"
  packaging/windows/make-msi.sh "$gui_build/$zip_name" "$gui_build/$zip_name.msi" "$version"
  packaging/windows/sign.sh "$gui_build/$zip_name-setup.exe" "$gui_build/$zip_name.msi"
  packaging/windows/check-resources.py "$version" "$company" "$gui_build/$zip_name-setup.exe"
}

# Places to click, in the window's own coordinates at a 1366x768 screen:
# "ПОДКЛЮЧИТЬ", the INT_TEMP read button and "Графики" (as in
# docs/window_1366x768.png).
connect_at=(711 155)
read_temp_at=(85 440)
trend_at=(1225 63)

# "Шина" (left of "Графики") in the main window's coordinates, and, in the
# bus window's, "Найти модули" and the barcode of the census table's first
# row with the step from one row to the next.
bus_at=(1155 63)
find_modules_at=(60 22)
bus_row_at=(157 73)
bus_row_step=30

# Posts WM_CLOSE to the window and waits up to 20 s for its process to end.
close_window() {
  local i
  "$wine" taskkill /im ttr-control.exe >/dev/null 2>&1 || true
  for i in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
  echo "smoke test: the window did not end on WM_CLOSE" >&2
  "$wine" taskkill /f /im ttr-control.exe >/dev/null 2>&1 || true
  return 1
}

# No device_manager_* folder left in the user's %TEMP%.
temp_left() {
  local temp
  temp=$("$wine" winepath -u "$(wine_expand '%TEMP%')" 2>/dev/null)
  if find "${temp%/}" -maxdepth 1 -name 'device_manager_*' | grep -q .; then
    echo "left behind in %TEMP% ($temp):" >&2
    find "${temp%/}" -maxdepth 1 -name 'device_manager_*' >&2
    return 1
  fi
}

# Labels of the window at 1366x768 that take the palette's text colour:
# "COM порт:", "Адрес:", "INT_TEMP:" and "Параметры подключения:".
label_boxes=(64x16+33+142 42x16+50+170 66x16+110+330 160x16+33+580)

# The share of dark pixels in a part of a screenshot.
dark_share() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 40% -negate -format '%[fx:mean]' info:; }

# The window under dark mode ($1) shows its labels' text as dark as in light
# mode just after its start ($2). Qt's dark palette left them white on the
# light ground (no dark pixel at all there).
light_look() {
  local box dark light
  for box in "${label_boxes[@]}"; do
    dark=$(dark_share "$1" "$box")
    light=$(dark_share "$2" "$box")
    if ! awk -v d="$dark" -v l="$light" 'BEGIN { exit !(l > 0 && d >= 0.5 * l) }'; then
      echo "smoke test: $1: the label at $box is not dark text on light ground:" \
        "dark pixels $dark (light mode: $light)" >&2
      return 1
    fi
  done
  echo "dark mode: the labels stay dark on light ground (${#label_boxes[@]} labels)"
}

# The bus window of a window started on COM6, where the simulator is a bus
# of modules 3, 7 and 12: "Найти модули" finds those three and no other,
# their rows in the table, docs/windows_bus.png.
bus_census() {
  # X, Y and the rest are set by xdotool's --shell output below.
  # shellcheck disable=SC2034
  local dir=$1 program window bus i size last X Y WIDTH HEIGHT SCREEN WINDOW
  # A failed step still closes the window, so that its %TEMP% folder goes
  # and the next run finds the prefix clean.
  failed() { echo "smoke test: $*" >&2; close_window "$program"; return 1; }
  "$wine" "$installed/ttr-control.exe" --port COM6 >"$dir/bus.log" 2>&1 &
  program=$!
  window=$(timeout 60 xdotool search --sync --name '^Управление ТТР' | head -n 1)
  sleep 3
  xdotool mousemove --window "$window" "${bus_at[@]}" click 1
  if ! bus=$(timeout 30 xdotool search --sync --name 'Шина — Управление ТТР' | head -n 1) || [ -z "$bus" ]; then
    failed "the bus window did not open"
    return 1
  fi
  sleep 2
  xdotool mousemove --window "$bus" "${find_modules_at[@]}" click 1
  # The census asks every address up to 247 (about 13 s at 9600) and then
  # reads the modules' values: done when the line has been quiet for 3 s
  # after the last address was asked.
  for i in $(seq 300); do
    grep -q '<- F7' "$wine_sim_logs/com6.log" && break
    sleep 0.2
  done
  grep -q '<- F7' "$wine_sim_logs/com6.log" ||
    { tail -n 5 "$wine_sim_logs/com6.log" >&2; failed "the census did not reach address 247"; return 1; }
  last=-1
  for i in $(seq 20); do
    size=$(stat -c %s "$wine_sim_logs/com6.log")
    [ "$size" = "$last" ] && break
    last=$size
    sleep 3
  done
  sleep 1
  import -window root docs/windows_bus.png
  # Replies came from 3, 7 and 12 only.
  local answered
  answered=$(sed -n 's/.* -> \([0-9A-F][0-9A-F]\).*/\1/p' "$wine_sim_logs/com6.log" | sort -u | tr '\n' ' ')
  if [ "$answered" != "03 07 0C " ]; then
    failed "the bus answered from addresses '$answered', not 03 07 0C"
    return 1
  fi
  # Three rows of text in the table, the fourth empty.
  eval "$(xdotool getwindowgeometry --shell "$bus")"
  local row box share
  for row in 0 1 2 3; do
    box=60x10+$((X + bus_row_at[0] - 30))+$((Y + bus_row_at[1] - 5 + row * bus_row_step))
    share=$(dark_share docs/windows_bus.png "$box")
    if [ "$row" -lt 3 ] && ! awk -v s="$share" 'BEGIN { exit !(s > 0) }'; then
      failed "row $((row + 1)) of the bus table is empty (at $box; see docs/windows_bus.png)"
      return 1
    fi
    if [ "$row" -eq 3 ] && ! awk -v s="$share" 'BEGIN { exit !(s == 0) }'; then
      failed "the bus table has a fourth row (at $box; see docs/windows_bus.png)"
      return 1
    fi
  done
  close_window "$program" || return 1
  if grep -q '❌' "$dir/bus.log"; then
    echo "smoke test: a failure in the window's output:" >&2
    cat "$dir/bus.log" >&2
    return 1
  fi
  echo "bus window: the census found modules 3, 7 and 12, three rows (docs/windows_bus.png)"
}

smoke_test() {
  install_packages xvfb xdotool imagemagick wine wine64
  [ -x build/bin/ttr-sim ] || ./scripts/build.sh ttr-sim
  local dir display=${DISPLAY:-:97} window i
  dir=$(mktemp -d)
  Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp &
  local xvfb=$!
  export DISPLAY=$display
  # shellcheck source=scripts/wine-sim.sh
  . scripts/wine-sim.sh
  # shellcheck source=scripts/wine-installer.sh
  . scripts/wine-installer.sh
  wine_start_with_simulators 5:--verbose "6:--address 3,7,12 --verbose"
  # Expanded now: the function's locals are gone when the trap runs.
  trap "wine_stop; kill $xvfb 2>/dev/null; rm -rf '$dir'" EXIT
  wine_install "$gui_build/$zip_name-setup.exe" /DESKTOP
  "$wine" "$installed/ttr-control.exe" --port COM5 >"$dir/out.log" 2>&1 &
  local program=$!
  window=$(timeout 60 xdotool search --sync --name 'Управление ТТР' | head -n 1)
  sleep 3  # the first paint
  import -window root "$dir/light.png"
  xdotool mousemove --window "$window" "${connect_at[@]}" click 1
  for i in $(seq 50); do grep -q -- '-> 01' "$wine_sim_logs/com5.log" && break; sleep 0.2; done
  sleep 2
  xdotool mousemove --window "$window" "${read_temp_at[@]}" click 1
  sleep 2
  import -window root docs/windows.png
  echo "Frames the simulator saw:"
  cat "$wine_sim_logs/com5.log"
  if ! grep -q '<- 010400080001' "$wine_sim_logs/com5.log"; then
    echo "smoke test: no temperature read reached the simulator (see docs/windows.png)" >&2
    return 1
  fi
  xdotool mousemove --window "$window" "${trend_at[@]}" click 1
  if ! timeout 30 xdotool search --sync --name 'Графики — Управление ТТР' >/dev/null; then
    echo "smoke test: the trend window did not open" >&2
    return 1
  fi
  sleep 3
  import -window root docs/windows_trend.png
  # Closed as a user closes it (taskkill without /f posts WM_CLOSE), so
  # that its exit removes its temporary folder; ended before the
  # uninstaller runs, as a running program's files cannot be removed.
  close_window "$program" || return 1
  # Its data files came out into the Cyrillic %TEMP%, the ICO icon loaded
  # (qico.dll), and the folder went at exit.
  local line
  for line in 'Временная папка создана: C:/users/'"$wine_user" '✅ Иконка окна загружена из' \
              '✅ Иконка заголовка загружена из' 'Временная папка очищена'; do
    if ! grep -qF "$line" "$dir/out.log" || grep -q '❌' "$dir/out.log"; then
      echo "smoke test: no '$line', or a failure, in the window's output:" >&2
      cat "$dir/out.log" >&2
      return 1
    fi
  done
  bus_census "$dir" || return 1
  # Forced into Windows' dark mode (the system's setting and Qt's dark
  # palette), the window keeps its light look: docs/windows_dark.png. Wine
  # hands a program no QT_* variable of the Unix environment: the option
  # goes through the user's environment in the registry, which a new wine
  # server reads.
  local personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
  "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d 0 /f >/dev/null
  "$wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d windows:darkmode=2 /f >/dev/null
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wineserver" -p >/dev/null 2>&1
  "$wine" cmd /c exit >/dev/null 2>&1 </dev/null
  "$wine" "$installed/ttr-control.exe" >"$dir/dark.log" 2>&1 &
  program=$!
  window=$(timeout 60 xdotool search --sync --name 'Управление ТТР' | head -n 1)
  sleep 3
  import -window root docs/windows_dark.png
  close_window "$program" || return 1
  "$wine" reg delete "$personalize" /v AppsUseLightTheme /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1 || true
  light_look docs/windows_dark.png "$dir/light.png" || return 1
  wine_uninstall
  wine_nothing_left
  temp_left
  # The MSI: the same files for all users with the Start-menu entry (wine
  # puts it into the user's menu, Windows into all users'), and nothing of
  # it left after its removal.
  local menus=()
  menus_of() {
    local folder
    for folder in '%ProgramData%' '%APPDATA%'; do
      folder=$("$wine" winepath -u "$(wine_expand "$folder")" 2>/dev/null)
      find "${folder%/}/Microsoft/Windows/Start Menu" -name "$project_msi_name.lnk" 2>/dev/null
    done
  }
  wine_msi_install "$gui_build/$zip_name.msi"
  [ -f "$installed/ttr-control.exe" ] && [ -f "$installed/imageformats/qico.dll" ] ||
    { echo "smoke test: the MSI did not install the window" >&2; return 1; }
  mapfile -t menus < <(menus_of)
  [ "${#menus[@]}" -eq 1 ] || { echo "smoke test: the MSI made ${#menus[@]} Start-menu entries" >&2; return 1; }
  wine_msi_remove "$gui_build/$zip_name.msi"
  [ -z "$(menus_of)" ] || { echo "smoke test: the MSI left its Start-menu entry" >&2; return 1; }
  echo "smoke test: installed, connected, read the temperature, opened the trend window," \
    "closed, found modules 3, 7 and 12 in the bus window, light under dark mode, uninstalled with nothing left, %TEMP% clean, the MSI in and out;" \
    "screenshots in docs/windows.png, docs/windows_trend.png, docs/windows_bus.png and docs/windows_dark.png"
}

case "${1:-all}" in
  qt) build_qt ;;
  zip) build_qt; build_programs; make_zip; make_installer ;;
  all) build_qt; build_programs; make_zip; make_installer; smoke_test ;;
  *) echo "usage: $0 [qt|zip|all]" >&2; exit 2 ;;
esac
