#!/usr/bin/env bash
# Checks what the .tar.gz and the Debian package of a build (made by
# make_packages.sh) hold and declare, that none of their files holds a path of
# the build tree, and runs fnhost from each, unpacked into a temporary
# directory. Nothing is installed on the system.
#   check_packages.sh PACKAGE_DIR BUILD_DIR MODULE_DIR [FILE...]   (relative to the prefix)
# FILEs are further files the Debian package must hold (the SQL extensions);
# when the SQLite extension is among them, it is loaded from the unpacked
# package in the sqlite3 shell and must find the unpacked modules (unless
# PELO_LOAD_IN_ENGINES is OFF: the shell cannot load an instrumented build's).
set -euo pipefail
packages=$1 build=$2 moduledir=$3
shift 3
extra_files=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_packages: $*" >&2; exit 1; }
. "$(dirname "$0")/build_paths.sh"


run_from() {  # ROOT BINDIR: a call through the unpacked fnhost and modules
  local got
  got=$(env -u FNHOST_MODULE_DIR "$1/$2/fnhost" call DATDIF 2019-01-15 2020-07-20 30/360 2>&1) ||
    fail "fnhost from $1 failed: $got"
  [ "$got" = "545 (status 0)" ] || fail "fnhost from $1 gave '$got'"
  env -u FNHOST_MODULE_DIR "$1/$2/fnhost" info pelocrim | grep -qx "file           $1/$moduledir/pelocrim.so" ||
    fail "fnhost from $1 did not load its own pelocrim.so"
}

# The Debian package.
deb=$(find "$packages" -maxdepth 1 -name 'pelo_*.deb')
[ -n "$deb" ] || fail "no .deb made"
info=$(dpkg-deb --info "$deb")
for field in "Package: pelo" "Version: 1.0.0" "Architecture: $(dpkg --print-architecture)"; do
  grep -q "^ $field\$" <<<"$info" || fail "the package does not declare '$field'"
done
depends=$(grep '^ Depends:' <<<"$info") || fail "the package declares no dependencies"
for package in libc6 libstdc++6; do
  grep -q "$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/fnhost "./usr/$moduledir/pelomane.so" "./usr/$moduledir/pelocrim.so" \
            ./usr/share/man/man1/fnhost.1.gz ./usr/share/doc/pelo/guide.md ./usr/share/doc/pelo/pictures/yrdif-act-365.svg \
            "${extra_files[@]/#/./usr/}"; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file"
done
grep -q ' \./usr/local/' <<<"$contents" && fail "the package installs into /usr/local"
dpkg-deb -x "$deb" "$work/deb-root"
no_build_paths "$work/deb-root" "$build"
run_from "$work/deb-root/usr" bin
for file in "${extra_files[@]}"; do
  case "$file" in
    */sqlite/pelo.so)
      [ "${PELO_LOAD_IN_ENGINES:-ON}" = ON ] || continue
      got=$(sqlite3 -batch :memory: ".load $work/deb-root/usr/${file%.so}" \
              "SELECT datdif('2019-01-15', '2020-07-20', '30/360')" 2>&1) || fail "the packaged SQLite extension: $got"
      [ "$got" = "545.0" ] || fail "the packaged SQLite extension gave '$got'" ;;
    */postgresql/*/pelo-modules/*.so)
      # The extension's own copies of the modules, beside it.
      cmp -s "$work/deb-root/usr/$file" "$work/deb-root/usr/$moduledir/${file##*/}" ||
        fail "the packaged PostgreSQL extension's ${file##*/} is not the packaged module" ;;
  esac
done

# The archive: one top directory holding the installed tree.
tarball=$(find "$packages" -maxdepth 1 -name 'pelo-*.tar.gz')
[ -n "$tarball" ] || fail "no .tar.gz made"
mkdir "$work/tgz-root"
tar -xzf "$tarball" -C "$work/tgz-root"
no_build_paths "$work/tgz-root" "$build"
top=$(find "$work/tgz-root" -mindepth 1 -maxdepth 1 -type d)
for file in "${extra_files[@]}"; do
  [ -f "$top/$file" ] || fail "the archive does not hold $file"
done
run_from "$top" bin

echo "check_packages: $(basename "$deb") and $(basename "$tarball") hold a working fnhost and modules"
