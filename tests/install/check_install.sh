#!/usr/bin/env bash
# Installs a build as `cmake --install` does, into a staging directory
# (DESTDIR), checks that everything lands under the configured prefix or, for
# the PostgreSQL extension, where the server looks, and nowhere else; then
# moves the installed prefix elsewhere and runs the installed fnhost there with
# no option or environment naming a module directory: it must find the
# installed modules by itself, whatever the prefix, and wherever the build
# directory is.
#   check_install.sh BUILD_DIR PREFIX BINDIR MODULE_DIR MANDIR DOCDIR
# PREFIX is the configured one; the last four are relative to it. With the SQL
# hosts, the environment describes the PostgreSQL extension's install:
#   PELO_PG_PKGLIBDIR, PELO_PG_EXTENSIONDIR  where its files go (absolute)
#   PELO_PG_FILES                            its files (pelo.so first)
#   PELO_PG_TO_MODULES                       the path from PELO_PG_PKGLIBDIR to
#                                            the modules that pelo.so is built with
#   PELO_PG_RELOCATABLE                      ON when it is installed under the prefix
set -euo pipefail
build=$1 prefix=$2 bindir=$3 moduledir=$4 mandir=$5 docdir=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
staged=$root$prefix

for file in "$bindir/fnhost" "$moduledir/pelomane.so" "$moduledir/pelocrim.so" "$mandir/man1/fnhost.1.gz" \
            "$docdir/guide.md" "$docdir/copyright" "$docdir/changelog.gz"; do
  [ -f "$staged/$file" ] || fail "not installed: $file"
done
gzip -dc "$staged/$mandir/man1/fnhost.1.gz" | grep -q '^\.TH FNHOST 1' || fail "the manual page is not fnhost(1)"

# Everything is under the prefix, but for the PostgreSQL extension where pg_config says.
expected_outside=()
if [ -n "${PELO_PG_FILES:-}" ]; then
  read -ra pg_files <<<"$PELO_PG_FILES"
  for file in "${pg_files[@]}"; do
    case "$file" in
      *.so) expected_outside+=("$PELO_PG_PKGLIBDIR/$file") ;;
      *) expected_outside+=("$PELO_PG_EXTENSIONDIR/$file") ;;
    esac
  done
  for file in "${expected_outside[@]}"; do
    [ -f "$root$file" ] || fail "the PostgreSQL extension's $file is not installed"
  done
  # The extension finds the modules from its own directory by the path it is
  # built with; from where it was installed, that path leads to the modules.
  to_modules=$(realpath -m --relative-to="$root$PELO_PG_PKGLIBDIR" "$staged/$moduledir")
  [ "$to_modules" = "$PELO_PG_TO_MODULES" ] ||
    fail "the modules are at $to_modules from the extension, which looks at $PELO_PG_TO_MODULES"
  strings -n 3 "$root$PELO_PG_PKGLIBDIR/pelo.so" | grep -xF "$to_modules" >/dev/null ||
    fail "pelo.so is not built with the path $to_modules to the modules"
fi
while IFS= read -r -d '' path; do
  path=${path#.}
  case "$path" in "$prefix"/*) continue ;; esac
  for allowed in "${expected_outside[@]}"; do
    [ "$path" = "$allowed" ] && continue 2
  done
  fail "installed outside the prefix: $path"
done < <(cd "$root" && find . \( -type f -o -type l \) -print0)

# Installed under another prefix than the configured one, the extension (where
# pg_config says) would look for the modules where they are not: refused.
if [ -n "${PELO_PG_FILES:-}" ] && [ "${PELO_PG_RELOCATABLE:-}" != ON ]; then
  if DESTDIR=$work/elsewhere cmake --install "$build" --prefix /opt/elsewhere >"$work/elsewhere.log" 2>&1; then
    fail "an install under another prefix than the configured one was not refused"
  fi
  tr -s ' \n' ' ' <"$work/elsewhere.log" | grep -F "The PostgreSQL extension was built to find the modules in $prefix/" >/dev/null ||
    fail "an install under another prefix was refused without saying why: $(cat "$work/elsewhere.log")"
  [ ! -e "$work/elsewhere$PELO_PG_PKGLIBDIR/pelo.so" ] || fail "the refused install installed the extension"
fi

# Nothing of the installed tree may depend on the prefix it was installed into.
mv "$staged" "$work/moved"
moved=$work/moved

fnhost() { env -u FNHOST_MODULE_DIR "$moved/$bindir/fnhost" "$@"; }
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
fnhost info pelomane | grep -qx "file           $moved/$moduledir/pelomane.so" ||
  fail "the installed fnhost did not load the installed pelomane.so: $(fnhost info pelomane | head -1)"
fnhost explain YRDIF 2000-02-29 2004-03-01 | tail -1 | grep -q "the same bits" || fail "explain does not agree"

# The environment and the option still come first.
mkdir "$work/empty"
if FNHOST_MODULE_DIR="$work/empty" "$moved/$bindir/fnhost" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "FNHOST_MODULE_DIR was not used"
fi
if "$moved/$bindir/fnhost" --module-dir "$work/empty" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "--module-dir was not used"
fi
echo "check_install: the installed fnhost runs the installed modules; everything else is where it belongs"
