#!/usr/bin/env bash
# Makes the .tar.gz and the Debian packages of a build with CPack, into
# PACKAGE_DIR (emptied first), for the tests that check them. CPack first
# brings the build up to date (its preinstall step), which after a build has
# nothing to do.
#   make_packages.sh BUILD_DIR PACKAGE_DIR
set -euo pipefail
build=$1 packages=$2

rm -rf "$packages"
mkdir -p "$packages"
(cd "$packages" && cpack --config "$build/CPackConfig.cmake" -G "TGZ;DEB" -B "$packages") >"$packages/cpack.log" 2>&1 ||
  { cat "$packages/cpack.log"; echo "make_packages: cpack failed" >&2; exit 1; }
rm -rf "$packages/_CPack_Packages"
echo "make_packages: $(cd "$packages" && echo *.deb pelo*.tar.gz)"
