#!/usr/bin/env bash
# `pip install --no-build-isolation .` from a copy of the checkout into a fresh
# virtual environment over Debian's python3 and its packages
# (--system-site-packages), offline (--no-index); then the package must import
# from the environment and bind the module files inside it. The build may not
# need PostgreSQL, SQLite's headers, R, GoogleTest or Google Benchmark: CMake
# is told that none of them is there. Run as root, where mount namespaces can
# be made, the header-only libraries from outside that the project's library
# code does not compile (PELO_HIDDEN_HEADERS, directories separated by colons)
# are hidden too, so that the build shows it needs only a C++ compiler,
# Python's headers, numpy and pybind11 (and CMake, which drives it). The
# package's metadata must be there for importlib.metadata and pip show, with
# the project's version (PELO_VERSION). The copy has no
# history, so it gets the stamp of the checkout's commit as a release step
# writes it (cmake/SourceStamp.cmake), and the installed modules must carry
# that commit and its time (fnhost info reads them).
#   check_pip_install.sh SOURCE_DIR PYTHON FNHOST
set -euo pipefail
source=$1 python=$2 fnhost=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_pip_install: $*" >&2; exit 1; }

# The checkout without build trees and version control, and its stamp.
mkdir "$work/src"
tar -C "$source" --exclude='./build*' --exclude='./.git' --exclude='*.egg-info' -cf - . | tar -C "$work/src" -xf -
cmake -DFROM="$source" -DTO="$work/src" -P "$source/cmake/SourceStamp.cmake" || fail "cannot write the stamp"
read -r commit epoch < <(grep -v '^#' "$work/src/cmake/source-stamp.txt")
"$python" -m venv --system-site-packages "$work/venv"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
hidden+=" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPELO_PG_CONFIG=/nonexistent/pg_config"
hidden+=" -DSQLITE3_INCLUDE_DIR=/nonexistent/include -DPELO_R=/nonexistent/R -DPELO_RSCRIPT=/nonexistent/Rscript"
pip_install() {
  (cd "$work/src" && env -u SOURCE_DATE_EPOCH PELO_CMAKE_ARGS="$hidden" "$@" "$work/venv/bin/pip" install \
    --no-build-isolation --no-index .)
}
headers=${PELO_HIDDEN_HEADERS:-}
if [ -n "$headers" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  echo "check_pip_install: building with $headers hidden"
  # shellcheck disable=SC2016
  pip_install unshare -m sh -c 'set -e; mount --make-rprivate /; IFS=:
    for directory in $1; do [ -d "$directory" ] && mount -t tmpfs -o ro,size=1k none "$directory"; done
    shift; exec "$@"' sh "$headers" >"$work/pip.log" 2>&1 || { tail -40 "$work/pip.log"; fail "pip install failed"; }
else
  [ -z "$headers" ] || echo "check_pip_install: not root, or no mount namespace: $headers not hidden"
  pip_install >"$work/pip.log" 2>&1 || { tail -40 "$work/pip.log"; fail "pip install failed"; }
fi

site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
got=$(cd "$work" && "$work/venv/bin/python" -c '
import pelo
print(pelo.__file__)
print(" ".join(sorted(pelo.module_files().values())))
print(pelo.yrdif(0.0, 400.0, "ACT/360"))
') || fail "import pelo failed"
[ "$(sed -n 1p <<<"$got")" = "$site/pelo/__init__.py" ] || fail "pelo came from $(sed -n 1p <<<"$got")"
[ "$(sed -n 2p <<<"$got")" = "$site/pelo/modules/pelocrim.so $site/pelo/modules/pelomane.so" ] ||
  fail "pelo bound $(sed -n 2p <<<"$got")"
[ "$(sed -n 3p <<<"$got")" = "1.1111111111111112" ] || fail "pelo gave $(sed -n 3p <<<"$got")"
for typed in py.typed _api.pyi _pelo.pyi; do
  [ -f "$site/pelo/$typed" ] || fail "pelo installed by pip has no $typed: type checkers would not read its annotations"
done
# The files themselves, not links: the environment holds its own copy.
for module in pelomane.so pelocrim.so; do
  [ -f "$site/pelo/modules/$module" ] && [ ! -L "$site/pelo/modules/$module" ] ||
    fail "pelo installed by pip has no file $module of its own"
done
# Stamped with the checkout's commit and that commit's time.
info=$("$fnhost" info "$site/pelo/modules/pelomane.so") || fail "fnhost info failed: $info"
grep -q "^notice .*, built from commit ${commit:0:14}\.\$" <<<"$info" ||
  fail "the module is not stamped with commit ${commit:0:14}: $(grep '^notice' <<<"$info")"
grep -q "^built .* ($epoch)\$" <<<"$info" || fail "the module is not stamped with the time $epoch: $(grep '^built' <<<"$info")"
license=$("$work/venv/bin/python" -c 'import importlib.metadata as m; print(m.metadata("pelo")["License"])')
[ "$license" = MIT ] || fail "the package's metadata gives the licence as '$license', not MIT"
version=$(cd "$work" && "$work/venv/bin/python" -c 'import importlib.metadata as m; print(m.version("pelo"))')
[ "$version" = "$PELO_VERSION" ] || fail "importlib.metadata gives pelo's version as '$version', not $PELO_VERSION"
shown=$(cd "$work" && "$work/venv/bin/python" -m pip show pelo 2>&1) || fail "pip show pelo failed: $shown"
for line in "Name: pelo" "Version: $PELO_VERSION" "License: MIT" "Location: $site" "Requires: numpy"; do
  grep -qxF "$line" <<<"$shown" || fail "pip show pelo does not say '$line': $shown"
done
echo "check_pip_install: pelo installed by pip imports from $site, binds its own modules, stamped with ${commit:0:14}"
