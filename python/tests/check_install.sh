#!/usr/bin/env bash
# The Python package as installed, checked from the outside with Debian's python3:
# by `cmake --install` with the configured prefix into a staging directory
# (DESTDIR), by `cmake --install --prefix` into another prefix, and from the
# Debian package python3-pelo that CPack makes (tests/install makes it into PACKAGE_DIR),
# unpacked. Each must land where the interpreter looks for packages of its
# prefix, import from its own tree and bind the module files inside it, which
# are links to the tree's one copy of them in MODULE_DIR. As root, the staged
# prefix is also mounted over the real one in a mount namespace of its own, and
# there `import pelo` must work with no PYTHONPATH, as after a real install.
# Nothing is installed on the system.
# Each holds the package's metadata, as pip show and importlib.metadata read it.
#   check_install.sh BUILD_DIR PYTHON PREFIX MODULE_DIR PACKAGE_DIR
# (MODULE_DIR relative to the prefix; PELO_VERSION in the environment, the project's version)
set -euo pipefail
build=$1 python=$2 prefix=$3 moduledir=$4 packages=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

probe='
import sys, pelo
print(pelo.__file__)
print(" ".join(sorted(pelo.module_files().values())))
print(pelo.datdif(pelo.to_datetime64(21199.0), pelo.to_datetime64(21751.0), "ACT/ACT"))
'

check_tree() {  # SITE MODULES: a directory holding the installed package pelo, and the tree's modules
  local site=$1 modules=$2 got
  got=$(cd "$work" && PYTHONPATH="$site" "$python" -c "$probe") || fail "import pelo from $site failed"
  [ "$(sed -n 1p <<<"$got")" = "$site/pelo/__init__.py" ] || fail "pelo came from $(sed -n 1p <<<"$got"), not $site"
  [ "$(sed -n 2p <<<"$got")" = "$site/pelo/modules/pelocrim.so $site/pelo/modules/pelomane.so" ] ||
    fail "pelo from $site bound $(sed -n 2p <<<"$got")"
  [ "$(sed -n 3p <<<"$got")" = "552.0" ] || fail "pelo from $site gave $(sed -n 3p <<<"$got")"
  for typed in py.typed _api.pyi _pelo.pyi; do
    [ -f "$site/pelo/$typed" ] || fail "pelo in $site has no $typed: type checkers would not read its annotations"
  done
  check_metadata "$site"
  for module in pelomane.so pelocrim.so; do
    [ -L "$site/pelo/modules/$module" ] && [ "$site/pelo/modules/$module" -ef "$modules/$module" ] ||
      fail "pelo in $site has its own $module, not a link to $modules/$module"
  done
}

# The metadata pip reads, beside the package in SITE: importlib.metadata's
# version and pip show's name, version and licence are the project's.
check_metadata() {  # SITE
  local got
  got=$(cd "$work" && PYTHONPATH="$1" "$python" -c 'import importlib.metadata as m; print(m.version("pelo"))') ||
    fail "importlib.metadata finds no pelo in $1"
  [ "$got" = "$PELO_VERSION" ] || fail "importlib.metadata gives pelo's version in $1 as '$got', not $PELO_VERSION"
  got=$(cd "$work" && PYTHONPATH="$1" "$python" -m pip show pelo 2>&1) || fail "pip show pelo in $1 failed: $got"
  for line in "Name: pelo" "Version: $PELO_VERSION" "License: MIT" "Location: $1" "Requires: numpy"; do
    grep -qxF "$line" <<<"$got" || fail "pip show pelo in $1 does not say '$line': $got"
  done
}

site_of() {  # TREE: the one directory under TREE that holds the package pelo
  local found
  found=$(cd "$1" && find . -path '*/pelo/__init__.py' -printf '%h\n')
  [ "$(wc -l <<<"$found")" = 1 ] && [ -n "$found" ] || fail "not one package pelo under $1: ${found:-none}"
  found=${found#.}
  echo "${found%/pelo}"
}

searched() {  # DIR: whether the interpreter looks for packages in DIR with no PYTHONPATH
  (cd "$work" && env -u PYTHONPATH "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$1")
}

# The configured prefix, staged.
DESTDIR=$work/root cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
site=$(site_of "$work/root")
searched "$site" || fail "installed into $site, where $python does not look"
check_tree "$work/root$site" "$work/root$prefix/$moduledir"

# With the staged prefix mounted over the real one, the interpreter imports it
# by itself. (Only where the prefix is not the interpreter's own /usr.)
if [ "$(id -u)" -eq 0 ] && [ "$prefix" != /usr ] && [ -d "$prefix" ] && unshare -m true 2>/dev/null; then
  got=$(cd "$work" && env -u PYTHONPATH unshare -m sh -c \
          'mount --make-rprivate / && mount --bind "$1" "$2" && exec "$3" -c "$4"' \
          sh "$work/root$prefix" "$prefix" "$python" "$probe") || fail "import pelo with no PYTHONPATH failed: $got"
  [ "$(sed -n 1p <<<"$got")" = "$site/pelo/__init__.py" ] && [ "$(sed -n 3p <<<"$got")" = "552.0" ] ||
    fail "import pelo with no PYTHONPATH: $got"
else
  echo "check_install: not root, or no mount namespace: import with no PYTHONPATH from the staged $prefix not tried"
fi

# Another prefix, given at install time: the interpreter's place for it.
other=$work/other
cmake --install "$build" --prefix "$other" >"$work/other.log" 2>&1 || { cat "$work/other.log"; fail "cmake --install --prefix failed"; }
other_site=$other$(site_of "$other")
case "$other_site" in
  "$other"/lib/python3*/site-packages) ;;
  *) fail "under the prefix $other the package went to $other_site" ;;
esac
check_tree "$other_site" "$other/$moduledir"

# The Debian package python3-pelo, unpacked with pelo, whose modules it binds.
deb=$(find "$packages" -maxdepth 1 -name 'python3-pelo_*.deb')
[ -n "$deb" ] || fail "no python3-pelo .deb in $packages"
depends=$(dpkg-deb --field "$deb" Depends)
for package in python3 python3-numpy pelo; do
  grep -qw "$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
dpkg-deb -x "$deb" "$work/deb-root"
dpkg-deb -x "$(find "$packages" -maxdepth 1 -name 'pelo_*.deb')" "$work/deb-root"
# Where Debian's python3 imports the packages of /usr from.
deb_site=$(site_of "$work/deb-root")
[ "$deb_site" = /usr/lib/python3/dist-packages ] || fail "the package installs pelo into $deb_site"
searched "$deb_site" || fail "$python does not import from $deb_site"
check_tree "$work/deb-root$deb_site" "$work/deb-root/usr/$moduledir"

echo "check_install: the installed trees and the Debian package hold a working pelo, where $python looks for it"
