#!/usr/bin/env bash
# Builds outside a git checkout are stamped with the commit they are made from.
# The working tree is committed into a scratch repository at a known time, the
# commit archived with git archive and the archive's sources built (the two
# modules only): both modules must carry that commit and its time, as fnhost
# info reads them. The same tree with neither history nor a filled-in stamp
# must fail to configure, saying why; and the source package that CPack makes
# from BUILD_DIR must carry the stamp of SOURCE_DIR. Nothing outside a
# temporary directory changes.
#   check_archive_build.sh SOURCE_DIR BUILD_DIR FNHOST
set -euo pipefail
source=$1 build=$2 fnhost=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_archive_build: $*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH
configure() {  # SOURCE BUILD: the modules alone, nothing else the project builds
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DPELO_BUILD_TESTS=OFF -DPELO_BUILD_BENCHMARKS=OFF \
    -DPELO_BUILD_SQL_HOSTS=OFF -DPELO_BUILD_PYTHON=OFF -DPELO_BUILD_FNHOST=OFF -DPELO_BUILD_R=OFF
}

# The working tree, without build trees, history or byte-code.
mkdir "$work/tree"
tar -C "$source" --exclude='./build*' --exclude='./.git' --exclude='*.egg-info' --exclude='__pycache__' -cf - . |
  tar -C "$work/tree" -xf -

# Neither a checkout nor an archive: no stamp, so no build.
if configure "$work/tree" "$work/unstamped" >"$work/unstamped.log" 2>&1; then
  fail "a tree without history or stamp was configured"
fi
tr -s ' \n' ' ' <"$work/unstamped.log" | grep "is neither a git checkout nor a tree made by git archive" >/dev/null ||
  fail "a tree without history or stamp failed to configure without saying why: $(tail -5 "$work/unstamped.log")"

# A commit of it, 2031-05-06 12:34:56 UTC, and an archive of that commit.
epoch=1935837296
git() { command git -C "$work/tree" -c user.name=pelo -c user.email=pelo@pelo.invalid "$@"; }
git init -q
git add -A
GIT_COMMITTER_DATE="@$epoch +0000" GIT_AUTHOR_DATE="@$epoch +0000" git commit -q -m "archived"
commit=$(git rev-parse HEAD)
mkdir "$work/archive"
git archive --format=tar HEAD | tar -x -C "$work/archive"
[ ! -e "$work/archive/.git" ] || fail "the archive holds a repository"

configure "$work/archive" "$work/build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the archive's sources do not configure"; }
cmake --build "$work/build" --target pelomane pelocrim >"$work/build.log" 2>&1 ||
  { tail -20 "$work/build.log"; fail "the archive's sources do not build"; }
for module in pelomane pelocrim; do
  info=$("$fnhost" info "$work/build/modules/$module.so") || fail "fnhost info $module.so failed: $info"
  for line in "release        PELO-1.00-310506" "release date   May  6 2031" \
              "notice         pelo day-count modules PELO-1.00-20310506, built from commit ${commit:0:14}." \
              "built          2031-05-06 12:34:56 UTC ($epoch)"; do
    grep -qxF "$line" <<<"$info" || fail "$module.so built from the archive does not say '$line':
$info"
  done
done

# The source package: the checkout's stamp, where the package leaves out .git
# (a directory, or in a worktree of the checkout a file naming one).
if [ -e "$source/.git" ]; then
  expected=$(command git -C "$source" log -1 --format='%H %ct')
else
  expected=$(grep -v '^#' "$source/cmake/source-stamp.txt")
fi
(cd "$work" && cpack --config "$build/CPackSourceConfig.cmake" -B "$work/source-package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack of the source package failed"; }
tarball=$(find "$work/source-package" -maxdepth 1 -name 'pelo-*-Source.tar.gz')
[ -n "$tarball" ] || fail "no source package made"
stamp=$(tar -xzOf "$tarball" --wildcards '*/cmake/source-stamp.txt' | grep -v '^#')
[ "$stamp" = "$expected" ] || fail "the source package is stamped '$stamp', not '$expected'"

echo "check_archive_build: modules built from an archive of $commit carry its commit and time"
