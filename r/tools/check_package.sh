#!/bin/sh
# R CMD check --as-cran of the R source package, in a scratch directory:
# fails on any ERROR or WARNING, and on the NOTE of an installed size too
# large, and prints the NOTEs that remain. It adds to the command a user runs
# (R CMD check --as-cran pelo_<version>.tar.gz) only what a machine without
# LaTeX and without a network needs, and says so as it runs:
#   --no-manual                          no PDF manual, which needs LaTeX (the help
#                                        pages are still checked as Rd and as HTML);
#   _R_CHECK_CRAN_INCOMING_REMOTE_=false no look-up of the package on CRAN;
#   _R_CHECK_SYSTEM_CLOCK_=FALSE         no time server asked whether the clock is right;
#   R_PROFILE (repos)                    an empty repository of its own instead of
#                                        CRAN's, for the checks of the dependencies;
#   TZ=UTC LC_ALL=C.UTF-8                one time zone and locale, whatever the machine's.
#   check_package.sh R TARBALL
set -eu
R="$1" tarball="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tarball" "$scratch/"
cd "$scratch"
mkdir -p repository/src/contrib
: >repository/src/contrib/PACKAGES
printf 'options(repos = c(CRAN = "file://%s/repository"))\n' "$scratch" >profile.R
echo "check_package.sh: R CMD check --as-cran --no-manual (no LaTeX here), offline" \
     "(_R_CHECK_CRAN_INCOMING_REMOTE_=false, _R_CHECK_SYSTEM_CLOCK_=FALSE, an empty repository), TZ=UTC LC_ALL=C.UTF-8"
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
if grep -q 'checking installed package size \.\.\. NOTE' "$log"; then
  echo "check_package.sh: the installed package is too large (debug information?)" >&2
  exit 1
fi
