#!/bin/sh
# The DLL may import system DLLs only, never a MinGW runtime DLL.
objdump=$1
dll=$2
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
echo "imports of $(basename "$dll"):" $imports
bad=$(echo "$imports" | grep -E 'libgcc|libstdc|libwinpthread|pthread|mingw|cjson')
if [ -n "$bad" ]; then
  echo "MinGW runtime DLLs imported: $bad"
  exit 1
fi
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -v 'Table' | awk '{print $NF}')
echo "exports:" $exports
[ "$exports" = "CreateOstraZQPlayer" ] || { echo "expected CreateOstraZQPlayer as the only export"; exit 1; }
