#!/usr/bin/env bash
# The Python package as installed, checked from the outside with Debian's python3:
# by `cmake --install` with the configured prefix into a staging directory
# (DESTDIR), and from the Debian package that CPack makes (tests/install makes
# it into PACKAGE_DIR), unpacked. Each must import from its own tree and bind
# the module files inside it, which are links to the tree's one copy of them in
# MODULE_DIR. Nothing is installed on the system.
#   check_install.sh BUILD_DIR PYTHON PREFIX PYTHONDIR MODULE_DIR PACKAGE_DIR
# (PYTHONDIR and MODULE_DIR relative to the prefix)
set -euo pipefail
build=$1 python=$2 prefix=$3 pythondir=$4 moduledir=$5 packages=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

check_tree() {  # SITE MODULES: a directory holding the installed package pelo, and the tree's modules
  local site=$1 modules=$2 got
  got=$(cd "$work" && PYTHONPATH="$site" "$python" -c '
import sys, pelo
print(pelo.__file__)
print(" ".join(sorted(pelo.module_files().values())))
print(pelo.datdif(pelo.to_datetime64(21199.0), pelo.to_datetime64(21751.0), "ACT/ACT"))
') || fail "import pelo from $site failed"
  [ "$(sed -n 1p <<<"$got")" = "$site/pelo/__init__.py" ] || fail "pelo came from $(sed -n 1p <<<"$got"), not $site"
  [ "$(sed -n 2p <<<"$got")" = "$site/pelo/modules/pelocrim.so $site/pelo/modules/pelomane.so" ] ||
    fail "pelo from $site bound $(sed -n 2p <<<"$got")"
  [ "$(sed -n 3p <<<"$got")" = "552.0" ] || fail "pelo from $site gave $(sed -n 3p <<<"$got")"
  for typed in py.typed _pelo.pyi; do
    [ -f "$site/pelo/$typed" ] || fail "pelo in $site has no $typed: type checkers would not read its annotations"
  done
  for module in pelomane.so pelocrim.so; do
    [ -L "$site/pelo/modules/$module" ] && [ "$site/pelo/modules/$module" -ef "$modules/$module" ] ||
      fail "pelo in $site has its own $module, not a link to $modules/$module"
  done
}

DESTDIR=$work/root cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
check_tree "$work/root$prefix/$pythondir" "$work/root$prefix/$moduledir"

deb=$(find "$packages" -maxdepth 1 -name 'pelo_*.deb')
[ -n "$deb" ] || fail "no .deb in $packages"
depends=$(dpkg-deb --field "$deb" Depends)
for package in python3 python3-numpy; do
  grep -qw "$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
dpkg-deb -x "$deb" "$work/deb-root"
# Where Debian's python3 imports the packages of /usr from.
[ "$pythondir" = lib/python3/dist-packages ] || fail "the package is not installed into lib/python3/dist-packages"
"$python" -c 'import sys; sys.exit("/usr/lib/python3/dist-packages" not in sys.path)' ||
  fail "$python does not import from /usr/lib/python3/dist-packages"
check_tree "$work/deb-root/usr/$pythondir" "$work/deb-root/usr/$moduledir"

echo "check_install: the installed tree and the Debian package hold a working pelo"
