#!/usr/bin/env bash
# Builds the Windows installer from a folder of the files to install:
#   packaging/windows/make-installer.sh STAGE OUT.exe VERSION
# (installer.nsi says what it does). Needs makensis (Debian's nsis).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 STAGE OUT.exe VERSION" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
out=$(realpath -m "$2")
version=$3
# shellcheck source=packaging/windows/project.sh
. "$here/project.sh"
command -v makensis >/dev/null || { echo "makensis is missing (apt-get install nsis)" >&2; exit 2; }

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
# Names go into NSIS strings as they are: refuse what would be read as
# syntax there.
if find "$stage" -name '*["$`]*' | grep -q .; then
  echo "$0: a file name in $stage holds a quote, \$ or \`" >&2
  exit 1
fi
# Through a file, not the command line: makensis reads its arguments in the
# locale's character set, which may have no Cyrillic.
printf '!define PRODUCT "%s"\n!define COMPANY "%s"\n' "$project_product" "$project_company" >"$lists/project.nsh"
(
  cd "$stage"
  find . -type d | sort | while read -r dir; do
    rel=${dir#.}; rel=${rel#/}
    echo "SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
    find "$dir" -mindepth 1 -maxdepth 1 -type f | sort | while read -r f; do
      echo "File \"$stage/${f#./}\""
    done
  done
  echo 'SetOutPath "$INSTDIR"'
) >"$lists/files.nsh"
(
  cd "$stage"
  find . -type f | sort | while read -r f; do
    rel=${f#./}
    echo "Delete \"\$INSTDIR\\${rel//\//\\}\""
  done
  # Deepest folders first; a folder that still holds the user's files stays.
  find . -mindepth 1 -type d | sort -r | while read -r d; do
    rel=${d#./}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
  done
) >"$lists/unfiles.nsh"

# The uninstaller, which makensis writes into the installer, is signed as
# it is made when sign.sh has a certificate; the installer after it is built.
sign=()
"$here/sign.sh" --available && sign=(-DSIGN="$here/sign.sh")
makensis -V2 "${sign[@]}" -DVERSION="$version" -DPROJECT="$lists/project.nsh" -DSTAGE="$stage" -DOUTFILE="$out" \
  -DFILES="$lists/files.nsh" -DUNFILES="$lists/unfiles.nsh" "$here/installer.nsi"
echo "$out: $(du -k "$out" | cut -f1) KiB"
