#!/usr/bin/env bash
# `cmake --install` by an account that may not write PostgreSQL's directories
# (nobody), from root's build tree. Run as root, in a mount namespace of its
# own where the configured prefix is an empty directory of that account's and
# the build's install manifest a file it may write; nothing outside the
# namespace changes. There:
#   - with the configured prefix, the tree installs and works, and the
#     PostgreSQL extension is left out with one line saying why and how to
#     install it apart; fnhost runs, and with the Python package built,
#     `import pelo` works with no PYTHONPATH;
#   - with DESTDIR, the extension is staged with the rest;
#   - with another prefix, the tree installs there and works from there.
# Exits 77 (skipped) when not run as root or without mount namespaces.
#   check_unprivileged_install.sh BUILD_DIR PREFIX BINDIR MODULE_DIR
# Environment: PELO_PG_FILES (set when the PostgreSQL extension is built),
# PELO_PG_RELOCATABLE, and PELO_PYTHON, the interpreter the package is built
# for (empty without it).
set -euo pipefail
build=$1 prefix=$2 bindir=$3 moduledir=$4
user=${PELO_INSTALL_USER:-nobody}

skip() { echo "check_unprivileged_install: skipped: $*"; exit 77; }
fail() { echo "check_unprivileged_install: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root to act as another account"
id -u "$user" >/dev/null 2>&1 || skip "no account $user"
unshare -m true 2>/dev/null || skip "no mount namespaces here"
[ -d "$prefix" ] || skip "the configured prefix $prefix does not exist to be covered"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/prefix" "$work/stage" "$work/other" "$work/logs"
: >"$work/manifest"
chown "$user" "$work/prefix" "$work/stage" "$work/other" "$work/logs" "$work/manifest"
[ -e "$build/install_manifest.txt" ] || : >"$build/install_manifest.txt"

pg_apart=false
[ -n "${PELO_PG_FILES:-}" ] && [ "${PELO_PG_RELOCATABLE:-}" != ON ] && pg_apart=true

# What runs as the account, inside the namespace: each step's output in a log
# of its own, the checks below read them.
cat >"$work/steps.sh" <<'EOF'
set -u
build=$1 prefix=$2 bindir=$3 work=$4 python=$5
cd "$work/logs"
cmake --install "$build" >prefix.log 2>&1; echo $? >prefix.status
env -u FNHOST_MODULE_DIR "$prefix/$bindir/fnhost" call DATDIF 2019-01-15 2020-07-20 ACT/ACT >fnhost.out 2>&1
if [ -n "$python" ]; then
  env -u PYTHONPATH "$python" -c 'import pelo; print(pelo.__file__); print(pelo.datdif(pelo.to_datetime64(21199.0),
      pelo.to_datetime64(21751.0), "ACT/ACT"))' >python.out 2>&1
fi
DESTDIR=$work/stage cmake --install "$build" >stage.log 2>&1; echo $? >stage.status
cmake --install "$build" --prefix "$work/other" >other.log 2>&1; echo $? >other.status
env -u FNHOST_MODULE_DIR "$work/other/$bindir/fnhost" call DATDIF 2019-01-15 2020-07-20 30/360 >other-fnhost.out 2>&1
EOF
unshare -m sh -c '
  mount --make-rprivate / &&
  mount --bind "$1/prefix" "$2" &&
  mount --bind "$1/manifest" "$3/install_manifest.txt" &&
  exec runuser -u "$4" -- bash "$1/steps.sh" "$3" "$2" "$5" "$1" "$6"' \
  sh "$work" "$prefix" "$build" "$user" "$bindir" "${PELO_PYTHON:-}" || fail "the steps as $user did not run"

logs=$work/logs
status() { [ "$(cat "$logs/$1.status")" = 0 ] || { cat "$logs/$1.log" >&2; fail "$2"; }; }
status prefix "cmake --install as $user failed"
if $pg_apart; then
  grep -F "pelo: the PostgreSQL extension was not installed (" "$logs/prefix.log" | grep -qF "cannot be written" ||
    fail "as $user, the install did not say that it left out the PostgreSQL extension: $(cat "$logs/prefix.log")"
fi
[ "$(cat "$logs/fnhost.out")" = "552 (status 0)" ] || fail "fnhost installed by $user gave: $(cat "$logs/fnhost.out")"
if [ -n "${PELO_PYTHON:-}" ]; then
  [ "$(sed -n 2p "$logs/python.out")" = 552.0 ] && sed -n 1p "$logs/python.out" | grep -q "^$prefix/" ||
    fail "import pelo with no PYTHONPATH after the install by $user: $(cat "$logs/python.out")"
fi

status stage "cmake --install with DESTDIR as $user failed"
if $pg_apart; then
  [ -n "$(find "$work/stage" -path '*/pelo-modules/pelomane.so')" ] && [ -n "$(find "$work/stage" -name pelo.control)" ] ||
    fail "as $user with DESTDIR, the PostgreSQL extension was not staged: $(cat "$logs/stage.log")"
fi

status other "cmake --install --prefix as $user failed"
[ "$(cat "$logs/other-fnhost.out")" = "545 (status 0)" ] ||
  fail "fnhost installed by $user under another prefix gave: $(cat "$logs/other-fnhost.out")"

echo "check_unprivileged_install: $user installs under the configured prefix, with DESTDIR and under another prefix"
