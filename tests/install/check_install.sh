#!/usr/bin/env bash
# Installs a build as `cmake --install` does and checks it from the outside:
#   - with the configured prefix, into a staging directory (DESTDIR):
#     everything lands under the prefix or, for the PostgreSQL extension, where
#     the server looks, and nowhere else; no installed file holds a path of the
#     build tree; the installed prefix, moved elsewhere, runs its fnhost with
#     no option or environment naming a module directory (it finds the
#     installed modules by itself, and without them names the directory it
#     searched);
#   - with another prefix given at install time (`--prefix DIR`, no DESTDIR):
#     the whole tree under DIR works from there, and the PostgreSQL extension,
#     whose place is PostgreSQL's, is left out with one line saying how to
#     install it apart;
#   - the extension alone (`--component postgresql`), staged.
#   check_install.sh BUILD_DIR PREFIX BINDIR MODULE_DIR MANDIR DOCDIR
# PREFIX is the configured one; the last four are relative to it. With the SQL
# hosts, the environment describes the PostgreSQL extension's install:
#   PELO_PG_PKGLIBDIR, PELO_PG_EXTENSIONDIR  where its files go (absolute)
#   PELO_PG_FILES                            its files, relative to those (pelo.so
#                                            and its copies of the modules first)
#   PELO_PG_RELOCATABLE                      ON when it is installed under the prefix
# and the SQLite extension is loaded into the sqlite3 shell unless
# PELO_LOAD_IN_ENGINES is OFF (the shell cannot load an instrumented build's).
# With the DuckDB extension, PELO_DUCKDB_BUILT names the built file (the
# installed one must be it byte for byte, its metadata at its end intact), and
# PELO_DUCKDB_DRIVER and PELO_DUCKDB_LIBRARY, when set, the test driver and a
# DuckDB library to load the installed one from under another prefix.
set -euo pipefail
build=$1 prefix=$2 bindir=$3 moduledir=$4 mandir=$5 docdir=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }
. "$(dirname "$0")/build_paths.sh"

with_pg=false
pg_apart=false
if [ -n "${PELO_PG_FILES:-}" ]; then
  with_pg=true
  [ "${PELO_PG_RELOCATABLE:-}" = ON ] || pg_apart=true
  read -ra pg_files <<<"$PELO_PG_FILES"
fi
pg_paths() {  # the extension's files, where pg_config says
  local file
  for file in "${pg_files[@]}"; do
    case "$file" in
      *.so) echo "$PELO_PG_PKGLIBDIR/$file" ;;
      *) echo "$PELO_PG_EXTENSIONDIR/$file" ;;
    esac
  done
}

# --- the configured prefix, staged -------------------------------------------------

root=$work/root
DESTDIR=$root cmake --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install failed"; }
staged=$root$prefix

for file in "$bindir/fnhost" "$moduledir/pelomane.so" "$moduledir/pelocrim.so" "$mandir/man1/fnhost.1.gz" \
            "$docdir/guide.md" "$docdir/pictures/yrdif-act-365.svg" "$docdir/copyright" "$docdir/changelog.gz"; do
  [ -f "$staged/$file" ] || fail "not installed: $file"
done
gzip -dc "$staged/$mandir/man1/fnhost.1.gz" | grep -q '^\.TH FNHOST 1' || fail "the manual page is not fnhost(1)"

# Everything is under the prefix, but for the PostgreSQL extension where pg_config says.
expected_outside=()
if $with_pg; then
  mapfile -t expected_outside < <(pg_paths)
  for file in "${expected_outside[@]}"; do
    [ -f "$root$file" ] || fail "the PostgreSQL extension's $file is not installed"
  done
  # Its own copies of the modules, found from its directory.
  for module in pelomane.so pelocrim.so; do
    cmp -s "$root$PELO_PG_PKGLIBDIR/pelo-modules/$module" "$staged/$moduledir/$module" ||
      fail "the extension's $module is not the installed module"
  done
fi
while IFS= read -r -d '' path; do
  path=${path#.}
  case "$path" in "$prefix"/*) continue ;; esac
  for allowed in "${expected_outside[@]}"; do
    [ "$path" = "$allowed" ] && continue 2
  done
  fail "installed outside the prefix: $path"
done < <(cd "$root" && find . \( -type f -o -type l \) -print0)
no_build_paths "$root" "$build"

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
fnhost explain YRDIF 2019-01-15 2020-07-20 ACT/360 | tail -1 | grep -q "the same bits" || fail "explain does not agree"

# The environment and the option still come first.
mkdir "$work/empty"
if FNHOST_MODULE_DIR="$work/empty" "$moved/$bindir/fnhost" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "FNHOST_MODULE_DIR was not used"
fi
if "$moved/$bindir/fnhost" --module-dir "$work/empty" call YRDIF 1 2 >/dev/null 2>&1; then
  fail "--module-dir was not used"
fi

# Without its module directory the installed fnhost looks nowhere else, and says where it looked.
mv "$moved/$moduledir" "$work/modules-away"
if got=$(fnhost call YRDIF 2019-01-15 2020-07-20 ACT/360 2>&1); then
  fail "the installed fnhost evaluated without its modules: $got"
fi
[ "$got" = "fnhost: module directory '$moved/$moduledir' does not exist" ] ||
  fail "without its modules the installed fnhost said: $got"
mv "$work/modules-away" "$moved/$moduledir"

# --- another prefix, given at install time ------------------------------------------

other=$work/other
cmake --install "$build" --prefix "$other" >"$work/other.log" 2>&1 || { cat "$work/other.log"; fail "cmake --install --prefix failed"; }
# Every file it names is under the new prefix.
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\|Linking\): \([^ ]*\).*$/\2/p' "$work/other.log" | grep -v "^$other/" || true)
[ -z "$outside" ] || fail "an install with --prefix $other wrote outside it: $outside"
if $pg_apart; then
  notice=$(grep -F "pelo: the PostgreSQL extension was not installed" "$work/other.log") ||
    fail "an install under another prefix did not say what became of the PostgreSQL extension: $(cat "$work/other.log")"
  grep -qF "cmake --install $build --component postgresql" <<<"$notice" ||
    fail "the line on the PostgreSQL extension does not say how to install it: $notice"
fi
for file in "$bindir/fnhost" "$moduledir/pelomane.so" "$moduledir/pelocrim.so" "$docdir/guide.md" \
            "$mandir/man1/fnhost.1.gz"; do
  [ -f "$other/$file" ] || fail "not installed under $other: $file"
done
got=$(env -u FNHOST_MODULE_DIR "$other/$bindir/fnhost" call DATDIF 2019-01-15 2020-07-20 ACT/ACT 2>&1) ||
  fail "fnhost under $other failed: $got"
[ "$got" = "552 (status 0)" ] || fail "fnhost under $other gave '$got'"
if $with_pg && [ "${PELO_LOAD_IN_ENGINES:-ON}" = ON ]; then
  got=$(sqlite3 -batch :memory: ".load $other/$moduledir/sqlite/pelo" \
          "SELECT yrdif('2019-01-15', '2020-07-20', 'ACT/360')" 2>&1) || fail "the SQLite extension under $other: $got"
  [ "$got" = "1.53333333333333" ] || fail "the SQLite extension under $other gave '$got'"
fi
if [ -n "${PELO_DUCKDB_BUILT:-}" ]; then
  duckdb_extension=$other/$moduledir/duckdb/pelo.duckdb_extension
  cmp -s "$PELO_DUCKDB_BUILT" "$duckdb_extension" || fail "the DuckDB extension is not installed as it was built"
fi
if [ -n "${PELO_DUCKDB_BUILT:-}" ] && [ -n "${PELO_DUCKDB_DRIVER:-}" ]; then
  # It finds the modules installed beside it, in the directory above its own.
  # (No leak check at the driver's exit, as in the DuckDB tests: in the address
  # sanitizer's build the checker's stopping of DuckDB's threads fails now and then.)
  got=$(printf '%s\n' "LOAD '$duckdb_extension'" "SELECT datdif(DATE '2019-01-15', DATE '2020-07-20', 'ACT/ACT')" |
          LD_LIBRARY_PATH=$PELO_DUCKDB_LIBRARY LSAN_OPTIONS=detect_leaks=0 "$PELO_DUCKDB_DRIVER" 2>&1) ||
    fail "the DuckDB extension under $other: $got"
  [ "$got" = "$(printf 'rows 0\nrows 1\n0x1.14p+9')" ] || fail "the DuckDB extension under $other gave '$got'"
fi
no_build_paths "$other" "$build"

# --- the PostgreSQL extension apart ---------------------------------------------------

if $pg_apart; then
  pg_root=$work/pg
  DESTDIR=$pg_root cmake --install "$build" --component postgresql >"$work/pg.log" 2>&1 ||
    { cat "$work/pg.log"; fail "cmake --install --component postgresql failed"; }
  diff <(pg_paths | sort) <(cd "$pg_root" && find . \( -type f -o -type l \) | sed 's/^\.//' | sort) >"$work/pg.diff" ||
    fail "the component postgresql installed other files than the extension's: $(cat "$work/pg.diff")"
fi

echo "check_install: the installed trees work from where they lie; everything is where it belongs"
