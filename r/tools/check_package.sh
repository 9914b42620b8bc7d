#!/bin/sh
# R CMD check --as-cran of the R source package, offline, in a scratch
# directory: fails on any ERROR or WARNING and prints the NOTEs that remain.
# The PDF manual is not made (it needs LaTeX); the help pages are checked as
# Rd and as HTML.
#   check_package.sh R TARBALL
set -eu
R="$1" tarball="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tarball" "$scratch/"
cd "$scratch"
# Offline, the repository R CMD check reads (for its dependency checks) is an
# empty one of its own rather than CRAN's.
mkdir -p repository/src/contrib
: >repository/src/contrib/PACKAGES
printf 'options(repos = c(CRAN = "file://%s/repository"))\n' "$scratch" >profile.R
status=0
env TZ=UTC LC_ALL=C.UTF-8 _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  R_PROFILE="$scratch/profile.R" "$R" CMD check --as-cran --no-manual "$(basename "$tarball")" || status=$?
log=pelo.Rcheck/00check.log
[ -f "$log" ] || { echo "check_package.sh: R CMD check wrote no log" >&2; exit 1; }
if [ "$status" -ne 0 ] || grep -q '\.\.\. \(ERROR\|WARNING\)' "$log" || ! grep -q '^Status: ' "$log" \
   || grep -q '^Status: .*\(ERROR\|WARNING\)' "$log"; then
  for f in pelo.Rcheck/00install.out pelo.Rcheck/tests/*.Rout.fail; do
    [ -f "$f" ] && { echo "==> $f"; cat "$f"; }
  done
  echo "check_package.sh: R CMD check found errors or warnings" >&2
  exit 1
fi
grep '^Status: ' "$log"
sed -n '/\.\.\. NOTE$/,/^\* /p' "$log"
