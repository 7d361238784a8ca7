#!/bin/sh
# The shared library exports CreateOstraZQPlayer and nothing else of ours.
so=$1
exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$')
echo "exports:" $exports
[ "$exports" = "CreateOstraZQPlayer" ] || { echo "expected CreateOstraZQPlayer as the only export"; exit 1; }
