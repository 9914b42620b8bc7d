#!/usr/bin/env bash
# Each Debian package (made by make_packages.sh) as Debian's policy and its own
# packages have it, each on its own: lintian reports no error and no warning;
# its copyright file is machine-readable and carries LICENSE; its changelog is
# of the package's version; no maintainer script runs ldconfig (the modules and
# extensions are plug-ins loaded by path, outside the linker's search path) and
# none is triggered by it; the package with the Python package compiles its
# byte-code after installation and removes it before removal, as dh_python3
# does it, and ships none; every package's description begins with its own
# summary, pelo's names the hosts it carries, and the DuckDB extension's says
# how DuckDB loads it (DuckDB is not in Debian, so no dependency does). Nothing
# is installed on the system.
#   check_debian_package.sh PACKAGE_DIR SOURCE_DIR
set -euo pipefail
packages=$1 source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_debian_package: $*" >&2; exit 1; }
# A command that fails outside a check says which, rather than ending the run silently.
trap 'echo "check_debian_package: line $LINENO: $BASH_COMMAND failed" >&2' ERR

mapfile -t debs < <(find "$packages" -maxdepth 1 -name '*.deb' | sort)
[ "${#debs[@]}" -gt 0 ] || fail "no .deb in $packages"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
licence_text() { sed -n '/^Permission is hereby granted/,$p'; }
summaries=""

# lintian on each package on its own, all at once; its own notes (such as on
# running as root) go to its standard error, and its laboratory to a
# temporary directory of this run.
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  mkdir "$work/lintian-$name"
  (TMPDIR=$work/lintian-$name lintian --fail-on error,warning "$deb" >"$work/$name.lintian" 2>"$work/$name.lintian-notes"
   echo $? >"$work/$name.lintian-status") &
done
wait
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  if [ "$(cat "$work/$name.lintian-status")" != 0 ] || [ -s "$work/$name.lintian" ]; then
    cat "$work/$name.lintian" "$work/$name.lintian-notes" >&2
    fail "lintian does not pass $name"
  fi
done

for deb in "${debs[@]}"; do
  package=$(dpkg-deb --field "$deb" Package)

  root=$work/$package/root control=$work/$package/control
  mkdir -p "$work/$package"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$control"
  doc=$root/usr/share/doc/$package

  # The copyright file: Debian's machine-readable format, all files under the
  # licence of LICENSE, whose text it carries.
  [ -f "$doc/copyright" ] || fail "$package has no /usr/share/doc/$package/copyright"
  head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package's copyright file is not in the machine-readable format"
  grep -qx 'Files: \*' "$doc/copyright" || fail "$package's copyright file has no stanza for all files"
  [ "$(grep -c '^License: Expat$' "$doc/copyright")" = 2 ] ||
    fail "$package's copyright file does not license the files as Expat"
  diff <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' | licence_text) \
       <(licence_text <"$source/LICENSE") >/dev/null ||
    fail "$package's copyright file's licence text is not LICENSE's"

  # The changelog of a native package, in Debian's format, of this version.
  [ -f "$doc/changelog.gz" ] || fail "$package has no /usr/share/doc/$package/changelog.gz"
  gzip -dc "$doc/changelog.gz" >"$work/changelog"
  version=$(dpkg-deb --field "$deb" Version)
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "$package's changelog's latest entry is not of version $version"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = "$(dpkg-deb --field "$deb" Source)" ] ||
    fail "$package's changelog is not of its source package $(dpkg-deb --field "$deb" Source)"

  # No ldconfig, by script or trigger.
  if grep -l ldconfig "$control"/* 2>/dev/null; then
    fail "a maintainer script or control file of $package names ldconfig"
  fi
  [ ! -e "$control/triggers" ] || fail "$package declares triggers: $(cat "$control/triggers")"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$control/$script" ] || sh -n "$control/$script" || fail "$package's $script is not a valid shell script"
  done

  # The Python package: byte-code compiled by postinst and removed by prerm,
  # by this package's name, and none shipped. Only its package has scripts.
  [ -z "$(find "$root" -name '*.pyc' -o -name __pycache__)" ] || fail "$package ships byte-code"
  if [ -d "$root/usr/lib/python3/dist-packages" ]; then
    grep -qx "[[:space:]]*py3compile -p $package" "$control/postinst" ||
      fail "$package's postinst does not byte-compile the package"
    grep -qx "[[:space:]]*py3clean -p $package" "$control/prerm" || fail "$package's prerm does not remove the byte-code"
  else
    for script in preinst postinst prerm postrm; do
      [ ! -e "$control/$script" ] || fail "$package, without a Python package, has a $script"
    done
  fi

  # Its own summary.
  summary=$(dpkg-deb --field "$deb" Description | sed -n 1p)  # sed reads it all: no closed pipe under pipefail
  [[ "$summaries" != *"|$summary|"* ]] || fail "$package's summary is another package's: $summary"
  summaries+="|$summary|"
done

# pelo's description names every host it carries.
root=$work/pelo/root
description=$(dpkg-deb --field "$(find "$packages" -maxdepth 1 -name 'pelo_*.deb')" Description | tr '\n' ' ' | tr -s ' ')
[ -e "$root/usr/bin/fnhost" ] && { grep -qF "fnhost, the reference host's command line" <<<"$description" ||
  fail "pelo's description does not name fnhost: $description"; }
[ -n "$(find "$root/usr/lib" -path '*/sqlite/pelo.so')" ] && { grep -qF "The SQLite extension" <<<"$description" ||
  fail "pelo's description does not name the SQLite extension: $description"; }

# duckdb-pelo's description: the statement that loads it, by the path the
# package puts it at, and the setting an unsigned extension needs.
duckdb_deb=$(find "$packages" -maxdepth 1 -name 'duckdb-pelo_*.deb')
if [ -n "$duckdb_deb" ]; then
  extension=$(dpkg-deb --contents "$duckdb_deb" | sed -n 's|^-.* \.\(/.*\.duckdb_extension\)$|\1|p')
  [ -n "$extension" ] || fail "duckdb-pelo holds no .duckdb_extension"
  description=$(dpkg-deb --field "$duckdb_deb" Description)
  grep -qxF "   LOAD '$extension';" <<<"$description" ||
    fail "duckdb-pelo's description does not show, verbatim, LOAD '$extension': $description"
  grep -qw allow_unsigned_extensions <<<"$description" ||
    fail "duckdb-pelo's description does not name allow_unsigned_extensions: $description"
fi

echo "check_debian_package: $(cd "$packages" && echo *.deb) each lintian-clean, with copyright, changelog and scripts as Debian's own"
