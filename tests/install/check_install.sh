#!/usr/bin/env bash
# Installs a build into a temporary prefix, moves the installed tree elsewhere,
# and runs the installed fnhost there with no option or environment naming a
# module directory: it must find the installed modules by itself, whatever the
# prefix, and wherever the build directory is.
#   check_install.sh BUILD_DIR BINDIR MODULE_DIR MANDIR DOCDIR   (the last four relative to the prefix)
set -euo pipefail
build=$1 bindir=$2 moduledir=$3 mandir=$4 docdir=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
# Nothing of the installed tree may depend on the prefix it was installed into.
mv "$work/staged" "$work/moved"
prefix=$work/moved

for file in "$bindir/fnhost" "$moduledir/pelomane.so" "$moduledir/pelocrim.so" "$mandir/man1/fnhost.1.gz" \
            "$docdir/guide.md"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
gzip -dc "$prefix/$mandir/man1/fnhost.1.gz" | grep -q '^\.TH FNHOST 1' || fail "the manual page is not fnhost(1)"

fnhost() { env -u FNHOST_MODULE_DIR "$prefix/$bindir/fnhost" "$@"; }
expect() {
  local expected=$1; shift
  local got
  got=$(fnhost "$@" 2>&1) || fail "fnhost $* failed: $got"
  [ "$got" = "$expected" ] || fail "fnhost $*: expected '$expected', got '$got'"
}

expect "1.5333333333333334 (status 0)" call YRDIF 2019-01-15 2020-07-20 ACT/360
expect "-30 (status 0)" call DATDIF 2021-03-31 2021-02-28 30/360
expect "missing (status 120836)" call DATDIF 2019-01-15 2020-07-20 AGE
# The modules loaded are the installed ones, not the build's.
fnhost info pelomane | grep -qx "file           $prefix/$moduledir/pelomane.so" ||
  fail "the installed fnhost did not load the installed pelomane.so: $(fnhost info pelomane | head -1)"
fnhost explain YRDIF 2000-02-29 2004-03-01 | tail -1 | grep -q "the same bits" || fail "explain does not agree"

# The environment and the option still come first.
mkdir "$work/empty"
if FNHOST_MODULE_DIR="$work/empty" "$prefix/$bindir/fnhost" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "FNHOST_MODULE_DIR was not used"
fi
if "$prefix/$bindir/fnhost" --module-dir "$work/empty" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "--module-dir was not used"
fi
echo "check_install: the installed fnhost runs the installed modules"
