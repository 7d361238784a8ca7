#!/bin/sh
# The shared library exports the factory and the extension's three
# functions, and nothing else of ours.
expected='CreateOstraZQPlayer OstraZQPlayerGetFrameInfo OstraZQPlayerGetState OstraZQPlayerGetVersion'
so=$1
exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
echo "exports:" $exports
[ "$exports" = "$expected" ] || { echo "expected exactly: $expected"; exit 1; }
