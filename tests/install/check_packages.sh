#!/usr/bin/env bash
# Checks what the .tar.gz and the Debian packages of a build (made by
# make_packages.sh) hold and declare, that none of their files holds a path of
# the build tree, and runs the hosts from them unpacked into a temporary
# directory. Nothing is installed on the system.
#   check_packages.sh PACKAGE_DIR BUILD_DIR MODULE_DIR   (MODULE_DIR relative to the prefix)
# Environment:
#   PELO_VERSION         the project's version
#   PELO_DEB_PACKAGES    the Debian packages the build makes, by name
#   PELO_PG_PKGLIBDIR, PELO_PG_EXTENSIONDIR  the PostgreSQL extension's directories
#                        under the prefix, and PELO_PG_FILES its files (as
#                        check_install.sh has them), when it is built
#   PELO_DUCKDB_BUILT    the DuckDB extension as the build made it, when it is
#                        built; PELO_DUCKDB_DRIVER and PELO_DUCKDB_LIBRARY the test
#                        driver and the directory of a DuckDB's libduckdb.so
#   PELO_LOAD_IN_ENGINES OFF: the SQLite shell and DuckDB are not asked to load
#                        the extensions (they cannot load an instrumented build's)
# Each Debian package holds its own part and nothing of another's:
#   pelo                fnhost, the modules, the man page, the guide and its
#                       pictures, the SQLite extension; depends on the C and
#                       C++ libraries only, and suggests sqlite3
#   python3-pelo        the Python package, its modules links to pelo's; depends
#                       on its interpreter, numpy and this very pelo, suggests
#                       pandas and Dask and recommends nothing
#   postgresql-15-pelo  the extension where PostgreSQL 15 looks, its modules links
#                       to pelo's (no copy); depends on postgresql-15 and this pelo
#   r-cran-pelo         the R package in /usr/lib/R/site-library, without its
#                       licence file; depends on the R it was built for (r-api-*)
#                       and the R packages it imports
#   duckdb-pelo         the DuckDB extension in /usr/lib/pelo/duckdb, byte for byte
#                       as a release build makes it (DuckDB's metadata after its
#                       ELF image still there; another build's stripped, the
#                       metadata appended again); depends on this pelo and the C
#                       and C++ libraries only (DuckDB is not in Debian)
set -euo pipefail
packages=$1 build=$2 moduledir=$3
read -ra expected_packages <<<"${PELO_DEB_PACKAGES:-pelo}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_packages: $*" >&2; exit 1; }
. "$(dirname "$0")/build_paths.sh"
version=${PELO_VERSION:?not set}

deb_of() {  # PACKAGE: its .deb
  local found
  found=$(find "$packages" -maxdepth 1 -name "${1}_*.deb")
  [ -n "$found" ] || fail "no package $1 made"
  echo "$found"
}
# What was made is what was expected.
made=$(find "$packages" -maxdepth 1 -name '*.deb' -printf '%f\n' | sed 's/_.*//' | sort)
[ "$made" = "$(printf '%s\n' "${expected_packages[@]}" | sort)" ] ||
  fail "the packages made are $(echo $made), not ${expected_packages[*]}"

field() { dpkg-deb --field "$(deb_of "$1")" "$2"; }
holds() {  # PACKAGE PATH...: the package holds each path (file or link)
  local package=$1 path
  shift
  for path in "$@"; do
    grep -qE "^[-l]\S* \.$path( -> .*)?\$" "$work/$package.contents" || fail "$package does not hold $path"
  done
}
depends_on() {  # PACKAGE DEPENDENCY...: each is among its Depends, as written
  local package=$1 dependency depends
  shift
  depends=", $(field "$package" Depends),"
  for dependency in "$@"; do
    [[ "$depends" == *", $dependency,"* ]] || fail "$package does not depend on '$dependency': $depends"
  done
}
links_to_pelo() {  # PACKAGE DIR: DIR/pelomane.so and pelocrim.so are relative links to pelo's
  local package=$1 dir=$2 module target
  for module in pelomane.so pelocrim.so; do
    target=$(sed -n "s|^l.* \.$dir/$module -> ||p" "$work/$package.contents")
    [ -n "$target" ] || fail "$package's $dir/$module is not a link"
    [[ "$target" != /* ]] || fail "$package's $dir/$module is an absolute link: $target"
    [ "$(realpath -m "$dir/$target")" = "/usr/$moduledir/$module" ] ||
      fail "$package's $dir/$module leads to $(realpath -m "$dir/$target"), not pelo's /usr/$moduledir/$module"
  done
}

for package in "${expected_packages[@]}"; do
  deb=$(deb_of "$package")
  dpkg-deb --contents "$deb" | awk '{ $2 = $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$work/$package.contents"
  info=$(dpkg-deb --info "$deb")
  for want in "Package: $package" "Version: $version" "Architecture: $(dpkg --print-architecture)" "Source: pelo"; do
    grep -q "^ $want\$" <<<"$info" || fail "$package does not declare '$want'"
  done
  depends_on "$package" "$(field "$package" Depends | grep -o 'libc6 ([^)]*)')"
  grep -q ' \./usr/local/' "$work/$package.contents" && fail "$package installs into /usr/local"
  grep -q "^-.* \./usr/share/doc/$package/copyright\$" "$work/$package.contents" ||
    fail "$package has no /usr/share/doc/$package/copyright"
  # No two packages hold the same file.
  grep -v '/$' "$work/$package.contents" | sed 's/^\S* \(\S*\).*/\1/' >>"$work/all-files"
done
shared=$(sort "$work/all-files" | uniq -d)
[ -z "$shared" ] || fail "files held by two packages: $shared"

# pelo.
holds pelo /usr/bin/fnhost "/usr/$moduledir/pelomane.so" "/usr/$moduledir/pelocrim.so" \
  /usr/share/man/man1/fnhost.1.gz /usr/share/doc/pelo/guide.md /usr/share/doc/pelo/pictures/yrdif-act-365.svg
grep -qE ' \./usr/lib/(python3|postgresql|R)/' "$work/pelo.contents" && fail "pelo holds another package's files"
[ -z "$(field pelo Recommends)" ] || fail "pelo recommends $(field pelo Recommends)"
# (and, built with sanitizers, on their run-time libraries)
[ -z "$(field pelo Depends | tr ',' '\n' | grep -vE '^ *(libc6|libstdc\+\+6|libgcc-s1|lib[a-z]*san[0-9]+)( |$)')" ] ||
  fail "pelo depends on more than the C and C++ libraries: $(field pelo Depends)"

for package in "${expected_packages[@]}"; do
  case "$package" in
    pelo) ;;
    python3-pelo)
      site=/usr/lib/python3/dist-packages
      holds "$package" "$site/pelo/__init__.py" "$site/pelo/py.typed"
      grep -qE "^-.* \.$site/pelo/_pelo\.cpython-[0-9]+-[^ ]*\.so\$" "$work/$package.contents" ||
        fail "$package holds no extension _pelo"
      links_to_pelo "$package" "$site/pelo/modules"
      depends_on "$package" python3-numpy "pelo (= $version)"
      grep -qE '(^|, )python3 \(>= 3\.[0-9]+\), python3 \(<< 3\.[0-9]+\)' <<<"$(field "$package" Depends)" ||
        fail "$package does not depend on the interpreter it was built for: $(field "$package" Depends)"
      [ -z "$(field "$package" Recommends)" ] || fail "$package recommends $(field "$package" Recommends)"
      [ "$(field "$package" Suggests)" = "python3-pandas, python3-dask" ] ||
        fail "$package suggests '$(field "$package" Suggests)', not pandas and Dask" ;;
    postgresql-*-pelo)
      major=${package#postgresql-}
      major=${major%-pelo}
      [ "$PELO_PG_PKGLIBDIR" = "lib/postgresql/$major/lib" ] || fail "$package is not for $PELO_PG_PKGLIBDIR"
      read -ra pg_files <<<"$PELO_PG_FILES"
      for file in "${pg_files[@]}"; do
        case "$file" in
          *.so) holds "$package" "/usr/$PELO_PG_PKGLIBDIR/$file" ;;
          *) holds "$package" "/usr/$PELO_PG_EXTENSIONDIR/$file" ;;
        esac
      done
      links_to_pelo "$package" "/usr/$PELO_PG_PKGLIBDIR/pelo-modules"
      depends_on "$package" "postgresql-$major" "pelo (= $version)" ;;
    r-cran-pelo)
      library=/usr/lib/R/site-library/pelo
      holds "$package" "$library/DESCRIPTION" "$library/NAMESPACE" "$library/libs/pelo.so" \
        "$library/modules/pelomane.so" "$library/modules/pelocrim.so" "$library/help/pelo.rdb"
      grep -q " \.$library/LICENSE\$" "$work/$package.contents" && fail "$package holds the licence file"
      depends_on "$package" r-cran-jsonlite
      grep -qE '(^|, )r-base-core \(>= [^)]+\), r-api-[0-9.]+(,|$)' <<<"$(field "$package" Depends)" ||
        fail "$package does not depend on the R it was built for: $(field "$package" Depends)" ;;
    duckdb-pelo)
      holds "$package" "/usr/$moduledir/duckdb/pelo.duckdb_extension"
      depends_on "$package" "pelo (= $version)"
      others=$(field "$package" Depends | tr ',' '\n' |
                 grep -vE '^ *(pelo|libc6|libstdc\+\+6|libgcc-s1|lib[a-z]*san[0-9]+)( |$)' || true)
      [ -z "$others" ] ||
        fail "$package depends on more than pelo and the C and C++ libraries: $(field "$package" Depends)"
      [ -z "$(field "$package" Recommends)$(field "$package" Suggests)" ] ||
        fail "$package recommends or suggests packages: $(field "$package" Recommends) $(field "$package" Suggests)" ;;
    *) fail "a package no check knows: $package" ;;
  esac
done

# All of them unpacked into one root, as installed together: no build paths,
# and the hosts there find the modules that pelo put there.
root=$work/deb-root
for package in "${expected_packages[@]}"; do
  dpkg-deb -x "$(deb_of "$package")" "$root"
done
no_build_paths "$root" "$build"
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  grep -qF ' .symtab' <<<"$(readelf -S "$file")" && fail "${file#"$root"} is not stripped"
done < <(find "$root" -type f -print0)

run_from() {  # ROOT BINDIR: a call through the unpacked fnhost and modules
  local got
  got=$(env -u FNHOST_MODULE_DIR "$1/$2/fnhost" call DATDIF 2019-01-15 2020-07-20 30/360 2>&1) ||
    fail "fnhost from $1 failed: $got"
  [ "$got" = "545 (status 0)" ] || fail "fnhost from $1 gave '$got'"
  grep -qx "file           $1/$moduledir/pelocrim.so" <<<"$(env -u FNHOST_MODULE_DIR "$1/$2/fnhost" info pelocrim)" ||
    fail "fnhost from $1 did not load its own pelocrim.so"
}
run_from "$root/usr" bin
sqlite_extension=$root/usr/$moduledir/sqlite/pelo.so
if [ -n "${PELO_PG_FILES:-}" ]; then
  holds pelo "/usr/$moduledir/sqlite/pelo.so"
  if [ "${PELO_LOAD_IN_ENGINES:-ON}" = ON ]; then
    got=$(sqlite3 -batch :memory: ".load ${sqlite_extension%.so}" \
            "SELECT datdif('2019-01-15', '2020-07-20', '30/360')" 2>&1) || fail "the packaged SQLite extension: $got"
    [ "$got" = "545.0" ] || fail "the packaged SQLite extension gave '$got'"
  fi
  for module in pelomane.so pelocrim.so; do
    [ "$root/usr/$PELO_PG_PKGLIBDIR/pelo-modules/$module" -ef "$root/usr/$moduledir/$module" ] ||
      fail "the packaged PostgreSQL extension's $module is not pelo's"
  done
fi

# The DuckDB extension, as the build made it: DuckDB reads its metadata from
# the end of the file (a section "duckdb_signature" of 512 bytes after the ELF
# image: eight fields of 32 bytes, the last the magic "4", then the signature),
# which a strip would drop. Loaded into DuckDB from ROOT, it binds the modules
# in the directory above its own, which are ROOT's.
duckdb_from() {  # ROOT
  local extension=$1/$moduledir/duckdb/pelo.duckdb_extension got field fields=()
  # (A build that keeps a symbol table in it has it stripped, its metadata kept.)
  if grep -qF ' .symtab' <<<"$(readelf -S "$PELO_DUCKDB_BUILT")"; then
    cmp -s <(tail -c 534 "$PELO_DUCKDB_BUILT") <(tail -c 534 "$extension") ||
      fail "the DuckDB extension under $1 does not end in the metadata the build appended"
  else
    cmp -s "$PELO_DUCKDB_BUILT" "$extension" || fail "the DuckDB extension under $1 is not the file the build made"
  fi
  [ "$(tail -c 534 "$extension" | head -c 22 | od -An -tx1 | tr -d ' \n')" = \
    "00930410$(printf duckdb_signature | od -An -tx1 | tr -d ' \n')8004" ] ||
    fail "the DuckDB extension under $1 does not end in DuckDB's metadata"
  for field in 0 1 2 3 4 5 6 7; do
    fields+=("$(tail -c $((512 - 32 * field)) "$extension" | head -c 32 | tr -d '\0')")
  done
  [ "${fields[*]:3}" = "C_STRUCT v$version v1.2.0 linux_amd64 4" ] ||
    fail "the DuckDB extension under $1 carries the metadata '${fields[*]}'"
  [ "${PELO_LOAD_IN_ENGINES:-ON}" = ON ] || return 0
  got=$(printf '%s\n' "LOAD '$extension'" "SELECT datdif(DATE '2019-01-15', DATE '2020-07-20', '30/360')" |
          LD_DEBUG=files LD_LIBRARY_PATH=$PELO_DUCKDB_LIBRARY "$PELO_DUCKDB_DRIVER" 2>"$work/duckdb.debug") ||
    fail "the DuckDB extension under $1: $got $(grep -v '^ *[0-9]*:' "$work/duckdb.debug")"
  [ "$got" = "$(printf 'rows 0\nrows 1\n0x1.108p+9')" ] || fail "the DuckDB extension under $1 gave '$got'"
  for module in pelomane.so pelocrim.so; do
    grep -qE "file=$1/$moduledir/$module \[0\];  dynamically loaded by" "$work/duckdb.debug" ||
      fail "the DuckDB extension under $1 did not bind its $module"
  done
}
if [ -n "${PELO_DUCKDB_BUILT:-}" ]; then
  duckdb_from "$root/usr"
fi

# The archive: one top directory holding the installed tree.
tarball=$(find "$packages" -maxdepth 1 -name 'pelo-*.tar.gz')
[ -n "$tarball" ] || fail "no .tar.gz made"
mkdir "$work/tgz-root"
tar -xzf "$tarball" -C "$work/tgz-root"
no_build_paths "$work/tgz-root" "$build"
top=$(find "$work/tgz-root" -mindepth 1 -maxdepth 1 -type d)
if [ -n "${PELO_PG_FILES:-}" ]; then
  [ -f "$top/$moduledir/sqlite/pelo.so" ] || fail "the archive does not hold the SQLite extension"
  for module in pelomane.so pelocrim.so; do
    [ "$top/$PELO_PG_PKGLIBDIR/pelo-modules/$module" -ef "$top/$moduledir/$module" ] ||
      fail "the archive's PostgreSQL extension does not reach its $module"
  done
fi
run_from "$top" bin
if [ -n "${PELO_DUCKDB_BUILT:-}" ]; then
  duckdb_from "$top"
fi

echo "check_packages: ${expected_packages[*]} and $(basename "$tarball") hold their parts, and the hosts work from them"
