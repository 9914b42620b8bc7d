#!/usr/bin/env bash
# Run by scripts/with-postgres, whose throwaway server sees the build installed
# by `cmake --install` with the configured prefix (into a staging directory
# that stands for /): CREATE EXTENSION pelo must work with nothing more, the
# server loading pelo.so from pg_config's library directory and the extension
# binding its own copies of the modules, installed beside it.
#   scripts/with-postgres BUILD_DIR check_postgresql_install.sh PKGLIBDIR
# PKGLIBDIR is where the extension is installed (absolute).
set -euo pipefail
pkglibdir=$1
fail() { echo "check_postgresql_install: $*" >&2; exit 1; }

# One session: the extension created, a call, then the shared objects this
# backend has mapped, read from the process's memory map.
got=$("$PSQL" -X -A -t -v ON_ERROR_STOP=1 -q 2>&1 <<'EOF'
CREATE EXTENSION pelo;
SELECT datdif(date '2019-01-15', date '2020-07-20', '30/360');
SELECT pg_backend_pid() AS pid \gset
\setenv PELO_BACKEND :pid
\! sed -n 's|^.* \(/.*\.so\)$|\1|p' "/proc/$PELO_BACKEND/maps" | sort -u
DROP EXTENSION pelo;
EOF
) || fail "$got"
[ "$(head -1 <<<"$got")" = 545 ] || fail "datdif gave $(head -1 <<<"$got")"
for file in "$PELO_PG_ROOT$pkglibdir/pelo.so" "$PELO_PG_ROOT$pkglibdir/pelo-modules/pelomane.so" \
            "$PELO_PG_ROOT$pkglibdir/pelo-modules/pelocrim.so"; do
  grep -qxF "$(realpath "$file")" <<<"$got" || fail "the backend did not load $file; it has: $(tail -n +2 <<<"$got")"
done
echo "check_postgresql_install: CREATE EXTENSION pelo after the install; the server loaded $pkglibdir/pelo.so and the modules beside it"
