#!/bin/sh
# Installs the R source package into LIBRARY (made anew) as a user installs
# it: from a copy of the tarball in a scratch directory away from the build
# tree, offline, with nothing but R and its compilers. Run as root, where
# mount namespaces can be made, the install sees none of the header-only
# libraries from outside that the tarball carries (each directory in
# PELO_R_HIDDEN_HEADERS, separated by colons, is covered by an empty one): it
# compiles what it carries. The shared object is installed without debug
# information. Given this build's module files, checks that the installed
# ones are byte for byte the same (the build passes them when its compiler
# and flags are those R compiles them with).
#   install_package.sh R TARBALL LIBRARY [PELOMANE PELOCRIM]
set -eu
R="$1" tarball="$2" library="$3"
build_pelomane="${4:-}" build_pelocrim="${5:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tarball" "$scratch/"
rm -rf "$library"
mkdir -p "$library"
cd "$scratch"
install() {
  env TZ=UTC LC_ALL=C.UTF-8 "$R" CMD INSTALL --library="$library" "$(basename "$tarball")"
}
hidden=${PELO_R_HIDDEN_HEADERS:-}
if [ -n "$hidden" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  echo "install_package.sh: installing with $hidden hidden"
  # shellcheck disable=SC2016
  unshare -m sh -c '
    set -e
    mount --make-rprivate /
    IFS=:
    for directory in $1; do
      [ -d "$directory" ] && mount -t tmpfs -o ro,size=1k none "$directory"
    done
    shift
    exec env TZ=UTC LC_ALL=C.UTF-8 "$@"' sh "$hidden" "$R" CMD INSTALL --library="$library" \
    "$(basename "$tarball")" >install.log 2>&1 || { cat install.log; exit 1; }
else
  [ -z "$hidden" ] || echo "install_package.sh: not root, or no mount namespace: $hidden not hidden"
  install >install.log 2>&1 || { cat install.log; exit 1; }
fi
cat install.log
# A compiler warning is an error here, as in R CMD check.
if grep -n 'warning:' install.log; then
  echo "install_package.sh: the package compiles with warnings" >&2
  exit 1
fi
# The module files sit in the package's modules directory, exporting the two
# module entries and nothing else.
for module in pelomane pelocrim; do
  file="$library/pelo/modules/$module.so"
  [ -f "$file" ] || { echo "install_package.sh: $file is missing" >&2; exit 1; }
  exports=$(nm -D --defined-only "$file" | awk '$2 ~ /^[A-Z]$/ && $2 != "A" {print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "mcn_main tkvercn1 " ] || { echo "install_package.sh: $module.so exports: $exports" >&2; exit 1; }
done
# No debug information in the installed shared object (R's flags have -g).
if readelf -S --wide "$library/pelo/libs/pelo.so" | grep -q ' \.debug_'; then
  echo "install_package.sh: the installed pelo.so carries debug information" >&2
  exit 1
fi
if [ -n "$build_pelomane" ]; then
  cmp "$library/pelo/modules/pelomane.so" "$build_pelomane"
  cmp "$library/pelo/modules/pelocrim.so" "$build_pelocrim"
  echo "install_package.sh: the installed module files are this build's, byte for byte"
fi
