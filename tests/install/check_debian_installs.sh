#!/usr/bin/env bash
# Installs the Debian packages (made by make_packages.sh) as users install
# them, with apt-get from the files (`apt-get install ./pelo_*.deb` and the
# rest), each with what it needs of the others, into a root of its own: each
# must work there and be removed cleanly. In the root, for each of
#   pelo (with sqlite3), python3-pelo, postgresql-15-pelo, r-cran-pelo, duckdb-pelo, and all
#   at once:
#   - apt-get installs it, with what it depends on (counted, and installed first);
#   - its host works where the package put it: fnhost and the SQLite shell; import pelo
#     (and the byte-code compiled by postinst); CREATE EXTENSION pelo in a throwaway
#     server of the installed PostgreSQL, whose backend binds pelo's modules through the
#     extension's links; library(pelo) in R; LOAD of the DuckDB extension where the package
#     put it, into a real DuckDB (DuckDB is not in Debian: the build's test driver and
#     DuckDB's library from the cache scripts/install-deps fills, copied into the root),
#     which binds pelo's modules;
#   - apt-get purge of the packages made here leaves the root's files as they were
#     with only their dependencies installed (apart from apt's and dpkg's own
#     records, caches and logs), and dpkg knows nothing more of them; then the
#     dependencies are purged too.
# MODE says what the root is:
#   system  this machine's own root, seen through an overlay in a mount namespace of
#           its own (every change goes to a temporary directory, removed at the end):
#           the dependencies are those installed here (scripts/install-deps), so
#           apt-get needs no network, and a dependency missing from a package's
#           control file goes unseen (check_packages.sh checks the fields). Seconds.
#   clean   a minimal Debian of this machine's release, made by debootstrap from the
#           Debian mirror this machine's apt uses, which also brings every dependency:
#           what a user of a fresh Debian sees. Minutes, and the mirror must answer.
# Run as root (mount namespaces, chroot); exits 77 (skipped) otherwise, or when
# the machine cannot make such a root. Nothing outside a temporary directory changes.
#   check_debian_installs.sh system|clean PACKAGE_DIR [BUSY_DIR...]
# BUSY_DIR: in the mode system, a directory that other work changes meanwhile
# (the source and build trees, whose other tests go on as this one runs), left
# out of the root's files compared before and after a purge; the TMPDIR of the
# run is one of them too.
# Environment, when the packages hold duckdb-pelo:
#   PELO_DUCKDB_DRIVER   the build's DuckDB test driver (build/tests/sql/duckdb_driver)
#   PELO_DUCKDB_LIBRARY  the directory of the libduckdb.so it runs with (the cache's
#                        1.4.4/, say)
set -euo pipefail
mode=$1 packages=$(realpath "$2")
shift 2
busy=()
if [ "$mode" = system ]; then
  for dir in "$@" ${TMPDIR:+"$TMPDIR"}; do
    [ -d "$dir" ] && busy+=("$(realpath "$dir")")
  done
fi

skip() { echo "check_debian_installs: skipped: $*"; exit 77; }
fail() { echo "check_debian_installs: $*" >&2; exit 1; }
case "$mode" in system | clean) ;; *) fail "no mode '$mode': system or clean" ;; esac
[ "$(id -u)" -eq 0 ] || skip "needs root for the mount namespace and chroot"
unshare -m true 2>/dev/null || skip "no mount namespaces here"
mapfile -t debs < <(find "$packages" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort)
[ "${#debs[@]}" -gt 0 ] || fail "no .deb in $packages"
duckdb=""
if compgen -G "$packages/duckdb-pelo_*.deb" >/dev/null; then
  [ -x "${PELO_DUCKDB_DRIVER:-}" ] && [ -f "${PELO_DUCKDB_LIBRARY:-}/libduckdb.so" ] ||
    fail "duckdb-pelo is to be loaded into DuckDB: set PELO_DUCKDB_DRIVER to the build's tests/sql/duckdb_driver" \
         "and PELO_DUCKDB_LIBRARY to the directory of a libduckdb.so (now '${PELO_DUCKDB_DRIVER:-}'," \
         "'${PELO_DUCKDB_LIBRARY:-}')"
  duckdb=$PELO_DUCKDB_DRIVER:$PELO_DUCKDB_LIBRARY/libduckdb.so
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
started=$SECONDS

if [ "$mode" = system ]; then
  mkdir -p "$work/probe/lower" "$work/probe/upper" "$work/probe/work" "$work/probe/merged"
  unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work" "$1/merged"' \
    sh "$work/probe" 2>/dev/null || skip "no overlay mounts here"
  mkdir "$work/upper" "$work/overlay-work" "$work/root"
  prepare='mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/overlay-work" "$1/root"'
else
  command -v debootstrap >/dev/null || skip "no debootstrap (scripts/install-deps --clean-root installs it)"
  . /etc/os-release
  # The mirror this machine's apt uses, and its lists for the root (Debian's own
  # only: keys for any other are not in a fresh root).
  sources=$(grep -lsE '^(URIs:|deb) *\S*/debian/?( |$)' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list |
            head -1 || true)
  mirror=$(grep -hoE '^(URIs:|deb( \[[^]]*\])?) *\S*/debian/?( |$)' "$sources" | sed -n 1p | awk '{print $NF}')
  [ -n "$mirror" ] || skip "no Debian mirror in this machine's apt sources"
  echo "check_debian_installs: debootstrap $VERSION_CODENAME from $mirror"
  debootstrap --variant=minbase "$VERSION_CODENAME" "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap failed"; }
  if [[ "$sources" == *.sources ]]; then
    rm -f "$work/root/etc/apt/sources.list"
    cp "$sources" "$work/root/etc/apt/sources.list.d/"
  fi
  echo "check_debian_installs: the clean root took $((SECONDS - started)) s"
  prepare=true
fi

# What runs in the root, as its root: bash is essential, in a minimal Debian too.
cat >"$work/steps.sh" <<'STEPS'
set -euo pipefail
mode=$1
shift
debs=/tmp/pelo-debs
prune_busy=()
for dir in "$@"; do prune_busy+=(-o -path "$dir"); done
fail() { echo "check_debian_installs: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
# No service starts when its package is installed (the postgresql-15 cluster).
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
# Nor does man-db index the manual pages at each install and removal (seconds
# each, over all of this machine's pages in the mode system).
rm -f /var/lib/man-db/auto-update
# The clean root up to date, as a user's system is.
if [ "$mode" = clean ]; then
  apt-get update -qq
  apt-get dist-upgrade -y -q >/tmp/upgrade.log 2>&1 || { cat /tmp/upgrade.log; fail "apt-get dist-upgrade failed"; }
fi

deb() { echo "$debs/$(cd "$debs" && ls "$1"_*.deb)"; }
installed() { dpkg-query -W -f '${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort; }
# The root's files, but for apt's and dpkg's records, caches and logs, and
# the places where the machine's own work goes on meanwhile (seen through the
# overlay, in the mode system): the busy directories given.
files() {
  find / -xdev \( -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \
                  -o -path /tmp -o -path /var/tmp -o -path /run -o -path /root -o -path /home -o -path /work \
                  "${prune_busy[@]}" \) \
    -prune -o -print | sort
}

ours() { grep -xE 'pelo|.+-pelo' || true; }
# case_of NAME FILE...: apt-get install of the files (and of the named packages
# of the archive); what the install brings besides them is installed first,
# so that the purge of the packages made here must leave the root's files as
# they were with only those; then the host's check, the purge, and the purge
# of the rest.
case_of() {
  local name=$1 plan made_here others lean started=$SECONDS
  shift
  echo "check_debian_installs: $name: apt-get install $(printf '%s\n' "$@" | sed 's|^.*/|./|' | tr '\n' ' ')"
  installed >/tmp/packages.before
  plan=$(apt-get install -s -q "$@" 2>&1) || { echo "$plan"; fail "apt-get install $* would fail"; }
  # (Packages new to the root: an upgrade is "Inst NAME [VERSION] ...".)
  plan=$(sed -n 's/^Inst \([^ :]*\) (.*/\1/p' <<<"$plan" | sort)
  made_here=$(ours <<<"$plan" | tr '\n' ' ')
  others=$(comm -23 <(echo "$plan") <(ours <<<"$plan") | tr '\n' ' ')
  lean=$(apt-get install -s -q --no-install-recommends "$@" 2>&1 | grep -c '^Inst [^ ]* (' || true)
  echo "check_debian_installs: $name: $(wc -w <<<"$made_here") packages made here and $(wc -w <<<"$others") others" \
       "from the archive ($((lean - $(wc -w <<<"$made_here"))) without the Recommends of those)"
  if [ -n "$others" ]; then
    apt-get install -y -q $others >/tmp/install.log 2>&1 || { cat /tmp/install.log; fail "apt-get install $others failed"; }
  fi
  files >/tmp/files.before
  installed >/tmp/packages.others
  apt-get install -y -q "$@" >/tmp/install.log 2>&1 || { cat /tmp/install.log; fail "apt-get install $* failed"; }
  [ "$(comm -13 /tmp/packages.others <(installed) | tr '\n' ' ')" = "$made_here" ] ||
    fail "apt-get install $* brought $(comm -13 /tmp/packages.others <(installed) | tr '\n' ' '), not $made_here"
  "check_${name//-/_}" || fail "$name does not work as installed"
  apt-get purge -y -q $made_here >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt-get purge $made_here failed"; }
  for package in $made_here; do
    [ -z "$(dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null)" ] ||
      fail "dpkg still knows $package after its purge: $(dpkg-query -W -f '${db:Status-Abbrev}' "$package")"
  done
  files >/tmp/files.after
  diff /tmp/files.before /tmp/files.after >/tmp/files.diff ||
    fail "the purge of $made_here left the root changed:
$(grep '^[<>]' /tmp/files.diff | head -40)"
  if [ -n "$others" ]; then
    apt-get purge -y -q $others >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt-get purge $others failed"; }
  fi
  [ -z "$(comm -3 /tmp/packages.before <(installed))" ] ||
    fail "after $name, the packages installed are not those before: $(comm -3 /tmp/packages.before <(installed))"
  echo "check_debian_installs: $name: installed, worked and purged ($((SECONDS - started)) s)"
}

check_pelo() {
  local got
  got=$(fnhost call YRDIF 2019-01-15 2020-07-20 ACT/360) && [ "$got" = "1.5333333333333334 (status 0)" ] ||
    fail "fnhost call gave '$got'"
  grep -qx 'file           /usr/lib/pelo/pelomane.so' <<<"$(fnhost info pelomane)" || fail "fnhost did not bind /usr/lib/pelo/pelomane.so"
  got=$(sqlite3 -batch :memory: '.load /usr/lib/pelo/sqlite/pelo' "SELECT datdif('2019-01-15', '2020-07-20', '30/360')") &&
    [ "$got" = 545.0 ] || fail "the SQLite extension gave '$got'"
}

check_python3_pelo() {
  local got site=/usr/lib/python3/dist-packages/pelo
  got=$(cd /tmp && env -u PYTHONPATH /usr/bin/python3 -c 'import numpy as np, pelo
print(pelo.__file__)
print(pelo.yrdif(np.datetime64("2019-01-15"), np.datetime64("2020-07-20"), "ACT/360"))') ||
    fail "import pelo failed: $got"
  [ "$got" = "$site/__init__.py
1.5333333333333334" ] || fail "the Python package gave: $got"
  compgen -G "$site/__pycache__/__init__.cpython-*.pyc" >/dev/null || fail "postinst compiled no byte-code"
  if [ "$mode" = clean ] && /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
    fail "pandas came with python3-pelo"
  fi
}

check_postgresql_15_pelo() {
  local pg=/usr/lib/postgresql/15/bin got
  mkdir -p /tmp/pg && chown postgres /tmp/pg
  runuser -u postgres -- "$pg/initdb" -D /tmp/pg/data -A trust >/tmp/pg/initdb.log 2>&1 ||
    { cat /tmp/pg/initdb.log; return 1; }
  runuser -u postgres -- "$pg/pg_ctl" -D /tmp/pg/data -l /tmp/pg/server.log -w \
    -o "-c listen_addresses='' -k /tmp/pg" start >/dev/null || { cat /tmp/pg/server.log; return 1; }
  got=$(runuser -u postgres -- psql -h /tmp/pg -X -A -t -q -v ON_ERROR_STOP=1 postgres 2>&1 <<'SQL'
CREATE EXTENSION pelo;
SELECT datdif(date '2019-01-15', date '2020-07-20', '30/360');
SELECT pg_backend_pid() AS pid \gset
\setenv PELO_BACKEND :pid
\! sed -n 's|^.* \(/.*\.so\)$|\1|p' "/proc/$PELO_BACKEND/maps" | sort -u
SQL
) || { runuser -u postgres -- "$pg/pg_ctl" -D /tmp/pg/data -m fast stop >/dev/null; fail "psql: $got"; }
  runuser -u postgres -- "$pg/pg_ctl" -D /tmp/pg/data -m fast -w stop >/dev/null
  rm -rf /tmp/pg
  [ "$(head -1 <<<"$got")" = 545 ] || fail "datdif in PostgreSQL gave: $got"
  for file in /usr/lib/postgresql/15/lib/pelo.so /usr/lib/pelo/pelomane.so /usr/lib/pelo/pelocrim.so; do
    grep -qx "$file" <<<"$got" || fail "the backend did not bind $file; it has: $(tail -n +2 <<<"$got")"
  done
}

check_r_cran_pelo() {
  local got
  got=$(cd /tmp && Rscript --vanilla -e 'library(pelo)
cat(find.package("pelo"), datdif(as.Date("2019-01-15"), as.Date("2020-07-20"), c("30/360", "ACT/ACT")), "\n")') ||
    fail "library(pelo) in R: $got"
  [ "$got" = "/usr/lib/R/site-library/pelo 545 552 " ] || fail "the R package gave: $got"
}

# The DuckDB the root has no package of: the test driver and DuckDB's library,
# in /tmp/pelo-duckdb. LD_DEBUG shows the files the loader binds.
check_duckdb_pelo() {
  local got extension=/usr/lib/pelo/duckdb/pelo.duckdb_extension module dates="DATE '2019-01-15', DATE '2020-07-20'"
  got=$(cd /tmp && printf '%s\n' "LOAD '$extension'" "SELECT yrdif($dates, 'ACT/360'), datdif($dates, '30/360')" |
          LD_DEBUG=files LD_LIBRARY_PATH=/tmp/pelo-duckdb /tmp/pelo-duckdb/duckdb_driver 2>/tmp/duckdb.debug) ||
    fail "the DuckDB driver failed: $got $(grep -v '^ *[0-9]*:' /tmp/duckdb.debug)"
  [ "$got" = "$(printf 'rows 0\nrows 1\n0x1.8888888888889p+0|0x1.108p+9')" ] || fail "the DuckDB extension gave: $got"
  for module in "$extension" /usr/lib/pelo/pelomane.so /usr/lib/pelo/pelocrim.so; do
    grep -qE "file=$module \[0\];  dynamically loaded by" /tmp/duckdb.debug ||
      fail "DuckDB did not bind $module; it bound:" \
           "$(sed -n 's/^.*file=\([^ ]*\) .*dynamically loaded.*/\1/p' /tmp/duckdb.debug)"
  done
  rm -f /tmp/duckdb.debug
}

made() { compgen -G "$debs/${1}_*.deb" >/dev/null; }
check_all() {
  check_pelo
  ! made python3-pelo || check_python3_pelo
  ! made postgresql-15-pelo || check_postgresql_15_pelo
  ! made r-cran-pelo || check_r_cran_pelo
  ! made duckdb-pelo || check_duckdb_pelo
}

# sqlite3 is suggested: the shell a user of the extension installs with it.
case_of pelo "$(deb pelo)" sqlite3
for package in python3-pelo postgresql-15-pelo r-cran-pelo duckdb-pelo; do
  made "$package" || continue
  with_pelo=$(deb pelo)
  [ "$package" = r-cran-pelo ] && with_pelo=""  # it carries its own modules
  case_of "$package" "$(deb "$package")" $with_pelo
done
all=()
for file in "$debs"/*.deb; do all+=("$file"); done
case_of all "${all[@]}" sqlite3
echo "check_debian_installs: each package installs, works and is purged cleanly"
STEPS

unshare -m -p -f sh -c '
  set -e
  mount --make-rprivate /
  '"$prepare"'
  root=$1/root
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  [ -e "$root/etc/resolv.conf" ] || cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir "$root/tmp/pelo-debs"
  cp "$1/steps.sh" "$root/tmp/steps.sh"
  cp "$2"/*.deb "$root/tmp/pelo-debs/"
  chmod -R a+rX "$root/tmp/pelo-debs"
  if [ -n "$4" ]; then
    mkdir "$root/tmp/pelo-duckdb"
    cp "${4%%:*}" "$root/tmp/pelo-duckdb/duckdb_driver"
    cp "${4#*:}" "$root/tmp/pelo-duckdb/libduckdb.so"
  fi
  # The root has a /tmp of its own: a TMPDIR of the test run outside it is not there.
  work=$1 mode=$3
  shift 4
  exec chroot "$root" /usr/bin/env -u TMPDIR /bin/bash /tmp/steps.sh "$mode" "$@" 2>&1
 ' sh "$work" "$packages" "$mode" "$duckdb" "${busy[@]}" || fail "the packages did not install, work or go cleanly in the $mode root"
echo "check_debian_installs: the packages installed, worked and went cleanly in the $mode root ($((SECONDS - started)) s)"
