# Sourced by the Windows scripts: the project's version, who makes it and
# the product's name, as CMakeLists.txt sets them for the programs' version
# information.
#   project_version, project_company, project_product, project_msi_name
_project_cmake=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/CMakeLists.txt
project_version=$(sed -n 's/^project(ttr_control VERSION \([0-9.]*\).*/\1/p' "$_project_cmake")
project_company=$(sed -n 's/^set(TTR_DEVELOPER "\([^"]*\)".*/\1/p' "$_project_cmake")
project_product=$(sed -n 's/^set(TTR_PRODUCT "\([^"]*\)".*/\1/p' "$_project_cmake")
# The MSI's name for the product and its Start-menu entry: Latin letters,
# since wixl stores its strings as UTF-8 in a database of the neutral code
# page, which Windows Installer reads in the ANSI code page (mojibake).
project_msi_name="TTR Control"
if [ -z "$project_version" ] || [ -z "$project_company" ] || [ -z "$project_product" ]; then
  echo "project.sh: no version, TTR_DEVELOPER or TTR_PRODUCT in $_project_cmake" >&2
  exit 2
fi
