#!/bin/sh
# The test's TMPDIR is the run's own directory (temporary_directory.cmake), and
# the tools that leave files in the temporary directory take it from there.
set -eu
fail() { echo "check_temporary_directory: $*" >&2; exit 1; }
case "${TMPDIR:-}" in
  */pelo-tests.*) ;;
  *) fail "TMPDIR is '${TMPDIR:-}', not a directory of this run" ;;
esac
[ "${PELO_TEST_TMPDIR:-}" = "$TMPDIR" ] && [ -d "$TMPDIR" ] || fail "no run directory $TMPDIR"
[ "$(stat -c %a "$TMPDIR")" = 755 ] || fail "$TMPDIR has mode $(stat -c %a "$TMPDIR"), not 755"
made=$(mktemp)
case "$made" in "$TMPDIR"/*) rm -f "$made" ;; *) rm -f "$made"; fail "mktemp made $made outside $TMPDIR" ;; esac
got=$(/usr/bin/python3 -c 'import tempfile; print(tempfile.gettempdir())')
[ "$got" = "$TMPDIR" ] || fail "Python's temporary directory is $got"
echo "check_temporary_directory: the tests' temporary files go to $TMPDIR"
