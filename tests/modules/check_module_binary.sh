#!/usr/bin/env bash
# Reads a built module file and fails unless it is hardened and exposes and
# needs no more than it should:
#   - exports mcn_main and tkvercn1 and no other symbol;
#   - full RELRO (a GNU_RELRO segment and immediate binding) and a stack that is
#     not executable;
#   - the stack protector in place (it imports __stack_chk_fail);
#   - no library call that fortification would check left unchecked;
#   - no import that allocates, locks, or touches files or the environment: an
#     evaluation can do none of these if the module cannot even name them.
set -uo pipefail

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

for module in "$@"; do
  [ -f "$module" ] || { fail "$module" "no such file"; continue; }

  exported=$(nm -D --defined-only "$module" | awk '{print $NF}' |
    grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | sort | tr '\n' ' ')
  [ "$exported" = "mcn_main tkvercn1 " ] || fail "$module" "exports more or less than mcn_main and tkvercn1: $exported"

  program_headers=$(readelf -lW "$module")
  grep -q 'GNU_RELRO' <<<"$program_headers" || fail "$module" "no RELRO segment"
  stack=$(grep 'GNU_STACK' <<<"$program_headers")
  [ -n "$stack" ] || fail "$module" "no GNU_STACK header: the stack would be executable"
  grep -q 'RWE' <<<"$stack" && fail "$module" "executable stack"

  dynamic=$(readelf -dW "$module")
  grep -q -E 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$module" "no immediate binding (-z now)"

  imports=$(nm -D --undefined-only "$module" | awk '{print $NF}' | sed 's/@.*//')
  grep -q -x '__stack_chk_fail' <<<"$imports" || fail "$module" "no stack protector"

  unchecked=$(grep -x -E 'memcpy|memmove|memset|strcpy|stpcpy|strncpy|strcat|strncat|sprintf|vsprintf|snprintf|vsnprintf|gets|fgets|read|printf|fprintf' <<<"$imports" | tr '\n' ' ')
  [ -z "$unchecked" ] || fail "$module" "unfortified calls: $unchecked"

  forbidden=$(grep -E '^(malloc|calloc|realloc|free|posix_memalign|aligned_alloc|_Zn[wa]|_Zd[la]|pthread_|mtx_|sem_|__cxa_guard|fopen|open|getenv|dlopen|mmap)' <<<"$imports" | tr '\n' ' ')
  [ -z "$forbidden" ] || fail "$module" "imports what an evaluation must not use: $forbidden"
done

[ "$failures" -eq 0 ] || exit 1
echo "checked: $*"
