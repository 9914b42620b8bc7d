#!/bin/sh
# The package's shared object keeps its debug information when the install
# asks for it (PELO_KEEP_DEBUG_INFO=true; without it install_package.sh finds
# none). Skipped (77) where R's compiler flags give no debug information.
#   check_debug_info.sh R TARBALL
set -eu
R="$1" tarball="$2"
case " $("$R" CMD config CXX20FLAGS) " in
  *" -g"*) ;;
  *) echo "check_debug_info.sh: skipped: R's CXX20FLAGS have no -g"; exit 77 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tarball" "$scratch/"
mkdir "$scratch/library"
cd "$scratch"
env TZ=UTC LC_ALL=C.UTF-8 PELO_KEEP_DEBUG_INFO=true "$R" CMD INSTALL --library="$scratch/library" \
  "$(basename "$tarball")" >install.log 2>&1 || { cat install.log; exit 1; }
readelf -S --wide "$scratch/library/pelo/libs/pelo.so" | grep -q ' \.debug_info' ||
  { echo "check_debug_info.sh: asked to keep it, the installed pelo.so has no debug information" >&2; exit 1; }
echo "check_debug_info.sh: asked to, the install keeps pelo.so's debug information"
