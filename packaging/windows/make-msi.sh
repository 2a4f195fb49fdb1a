#!/usr/bin/env bash
# Builds the MSI, for deployment to every user of a machine (group policy,
# Intune, msiexec /i ... /qn), from the folder the installer takes:
#   packaging/windows/make-msi.sh STAGE OUT.msi VERSION
# Needs wixl (Debian's msitools). Into Program Files\ttr-control, with the
# Start-menu entry of all users when the stage holds the window (its texts in
# Latin letters: see project_msi_name in project.sh); a newer MSI
# replaces an older one (the same upgrade code), and removing it removes
# what it installed.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 STAGE OUT.msi VERSION" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
out=$(realpath -m "$2")
version=$3
command -v wixl >/dev/null || { echo "wixl is missing (apt-get install wixl)" >&2; exit 2; }
# shellcheck source=packaging/windows/project.sh
. "$here/project.sh"
# Names go into XML attributes as they are: refuse what would be markup.
if find "$stage" -name '*[<>&"]*' | grep -q .; then
  echo "$0: a file name in $stage holds <, >, & or a double quote" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
components=()
# One component per file, keyed by it; ids are counters (names may be Cyrillic).
emit_dir() { # a folder of the stage, relative to it (".")
  local dir=$1 indent=$2 f d
  while IFS= read -r f; do
    n=$((n + 1))
    echo "$indent<Component Id=\"c$n\" Guid=\"*\"><File Id=\"f$n\" Source=\"${f#./}\" KeyPath=\"yes\"/></Component>"
    components+=("c$n")
  done < <(cd "$stage" && find "$dir" -mindepth 1 -maxdepth 1 -type f | sort)
  while IFS= read -r d; do
    n=$((n + 1))
    echo "$indent<Directory Id=\"d$n\" Name=\"$(basename "$d")\">"
    emit_dir "$d" "$indent  "
    echo "$indent</Directory>"
  done < <(cd "$stage" && find "$dir" -mindepth 1 -maxdepth 1 -type d | sort)
}
# Not in a subshell: the component list is kept.
emit_dir . "          " >"$work/files.xml"
shortcut=
if [ -f "$stage/ttr-control.exe" ]; then
  # The window's entry in the Start menu of all users.
  shortcut="
      <Directory Id=\"ProgramMenuFolder\">
        <Component Id=\"menu\" Guid=\"*\">
          <Shortcut Id=\"menuentry\" Name=\"$project_msi_name\" Target=\"[INSTALLDIR]ttr-control.exe\" WorkingDirectory=\"INSTALLDIR\" Icon=\"appicon\"/>
          <RegistryValue Root=\"HKLM\" Key=\"Software\\ttr-control\" Name=\"menu\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
        </Component>
      </Directory>"
  components+=(menu)
fi
refs=$(printf '      <ComponentRef Id="%s"/>\n' "${components[@]}")
icon=
[ -f "$stage/ttr-control.ico" ] && icon="
    <Icon Id=\"appicon\" SourceFile=\"ttr-control.ico\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"appicon\"/>"

cat >"$work/ttr-control.wxs" <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="$project_msi_name" Language="1049" Codepage="1251" Version="$version"
           Manufacturer="$project_company" UpgradeCode="6f1d4c2e-3b8a-4e57-9a61-0c7d2b9e8f43">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="$project_msi_name $version" Manufacturer="$project_company"/>
    <Media Id="1" Cabinet="ttr.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of $project_msi_name is installed."/>$icon
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="ttr-control">
$(cat "$work/files.xml")
        </Directory>
      </Directory>$shortcut
    </Directory>
    <Feature Id="Main" Level="1">
$refs
    </Feature>
  </Product>
</Wix>
WXS
# wixl looks for the files from the folder it runs in.
(cd "$stage" && wixl -a x64 -o "$out" "$work/ttr-control.wxs")
echo "$out: $(du -k "$out" | cut -f1) KiB"
