#!/usr/bin/env bash
# Checks a built ttr-control package: lintian reports no errors and no
# warnings (informational tags pass), desktop-file-validate and appstreamcli
# validate pass, it depends on the trend window's plotting library
# (QCustomPlot), every program in /usr/bin has an English manual page, the
# icon is there at each size with the pixels its folder names, and nothing
# but the programs lies in /usr/bin (no data files: the installed tool must
# run in its packaged mode).
#   scripts/check-package.sh PATH.deb
set -euo pipefail
deb=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
failed=0
fail() { echo "check-package: $*" >&2; failed=1; }

echo "== lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" || fail "lintian reports errors or warnings"

echo "== desktop-file-validate"
for f in "$tmp"/usr/share/applications/*.desktop; do
  desktop-file-validate "$f" || fail "desktop-file-validate: $f"
done

echo "== appstreamcli validate"
for f in "$tmp"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net --pedantic "$f" || fail "appstreamcli validate: $f"
done

echo "== contents"
programs=$(ls "$tmp/usr/bin")
for p in $programs; do
  [ -f "$tmp/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
  case $p in ttr-control|ttr-sim|ttr-cli) ;; *) fail "unexpected file in /usr/bin: $p" ;; esac
done
for p in ttr-control ttr-sim; do
  [ -x "$tmp/usr/bin/$p" ] || fail "no /usr/bin/$p"
done
icons=0
for f in "$tmp"/usr/share/icons/hicolor/*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$f")")")
  file "$f" | grep -q "PNG image data, ${size/x/ x }," || fail "$f is not $size"
  icons=$((icons + 1))
done
[ "$icons" -ge 6 ] || fail "only $icons icon sizes"
[ -f "$tmp/usr/share/doc/ttr-control/copyright" ] || fail "no copyright file"
# The trend window's plotting library, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqcustomplot2\.1-qt6' <<<"$depends" || fail "does not depend on libqcustomplot2.1-qt6: $depends"
[ -f "$tmp/usr/share/doc/ttr-control/README.md" ] || fail "no README"
echo "programs: $(echo $programs); icon sizes: $icons"
exit "$failed"
