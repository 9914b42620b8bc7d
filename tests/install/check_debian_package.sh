#!/usr/bin/env bash
# The Debian package (made by make_packages.sh) as Debian's policy and its own
# packages have it: lintian reports no error and no warning; the copyright file
# is machine-readable and carries LICENSE; the changelog is of the package's
# version; no maintainer script runs ldconfig (the modules and extensions are
# plug-ins loaded by path, outside the linker's search path) and none is
# triggered by it; the Python package's byte-code is compiled after
# installation and removed before removal, as dh_python3 does it; the Python
# package reaches the one copy of the module files; the description names
# every host the package carries. Nothing is installed on the system.
#   check_debian_package.sh PACKAGE_DIR SOURCE_DIR
set -euo pipefail
packages=$1 source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_debian_package: $*" >&2; exit 1; }

deb=$(find "$packages" -maxdepth 1 -name 'pelo_*.deb')
[ -n "$deb" ] || fail "no .deb in $packages"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"

# lintian's own notes (such as on running as root) go to its standard error.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || [ -s "$work/lintian.out" ]; then
  cat "$work/lintian.out" "$work/lintian.err" >&2
  fail "lintian does not pass $(basename "$deb")"
fi

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
doc=$work/root/usr/share/doc/pelo

# The copyright file: Debian's machine-readable format, all files under the
# licence of LICENSE, whose text it carries.
[ -f "$doc/copyright" ] || fail "no /usr/share/doc/pelo/copyright"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$doc/copyright" || fail "the copyright file has no stanza for all files"
[ "$(grep -c '^License: Expat$' "$doc/copyright")" = 2 ] || fail "the copyright file does not license the files as Expat"
licence_text() { sed -n '/^Permission is hereby granted/,$p'; }
diff <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' | licence_text) \
     <(licence_text <"$source/LICENSE") >/dev/null ||
  fail "the copyright file's licence text is not LICENSE's"

# The changelog of a native package, in Debian's format, of this version.
[ -f "$doc/changelog.gz" ] || fail "no /usr/share/doc/pelo/changelog.gz"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
version=$(dpkg-deb --field "$deb" Version)
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest entry is not of version $version"

# No ldconfig, by script or trigger.
if grep -l ldconfig "$work/control"/* 2>/dev/null; then
  fail "a maintainer script or control file names ldconfig"
fi
[ ! -e "$work/control/triggers" ] || fail "the package declares triggers: $(cat "$work/control/triggers")"

# The Python package: byte-code compiled by postinst and removed by prerm,
# none shipped; its modules are links to the one copy in /usr/lib/pelo.
site=$work/root/usr/lib/python3/dist-packages/pelo
if [ -d "$site" ]; then
  grep -qx '[[:space:]]*py3compile -p pelo' "$work/control/postinst" || fail "postinst does not byte-compile the package"
  grep -qx '[[:space:]]*py3clean -p pelo' "$work/control/prerm" || fail "prerm does not remove the byte-code"
  for script in postinst prerm; do
    sh -n "$work/control/$script" || fail "$script is not a valid shell script"
  done
  [ -z "$(find "$work/root" -name '*.pyc' -o -name __pycache__)" ] || fail "the package ships byte-code"
  for module in pelomane.so pelocrim.so; do
    [ -L "$site/modules/$module" ] || fail "the Python package's $module is a copy, not a link"
    [ "$(readlink -f "$site/modules/$module")" = "$work/root/usr/lib/pelo/$module" ] ||
      fail "the Python package's $module leads to $(readlink -f "$site/modules/$module")"
  done
fi

# The description names every host in the package.
description=$(dpkg-deb --field "$deb" Description | tr '\n' ' ' | tr -s ' ')
hosts=()
[ -e "$work/root/usr/bin/fnhost" ] && hosts+=("fnhost")
[ -d "$site" ] && hosts+=("the Python package pelo")
[ -n "$(find "$work/root/usr/lib" -path '*/sqlite/pelo.so')" ] && hosts+=("the SQLite extension")
[ -d "$work/root/usr/lib/postgresql" ] && hosts+=("the PostgreSQL 15 extension pelo")
[ "${#hosts[@]}" -gt 0 ] || fail "the package holds no host"
for host in "${hosts[@]}"; do
  grep -qF -- "- $host" <<<"$description" || fail "the description does not name $host: $description"
done

echo "check_debian_package: $(basename "$deb") is lintian-clean, with copyright, changelog and scripts as Debian's own"
