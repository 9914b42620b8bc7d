#!/usr/bin/env bash
# A module exports mcn_main and tkvercn1 and nothing else.
set -euo pipefail
status=0
for module in "$@"; do
  exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | sort | tr '\n' ' ')
  if [ "$exported" != "mcn_main tkvercn1 " ]; then
    echo "$module exports: $exported" >&2
    status=1
  fi
done
exit $status
