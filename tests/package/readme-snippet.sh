#!/bin/sh
# The C++ block that follows the marker line in the README is the given
# source file exactly, so the program a reader pastes is one that compiles.
#   readme-snippet.sh README SOURCE
readme=$1
source=$2
snippet=$(mktemp)
trap 'rm -f "$snippet"' EXIT
awk '/^<!-- the program below is examples\/minimal_host\/main.cpp/ { found = 1; next }
     found && !inblock && /^```cpp$/ { inblock = 1; next }
     inblock && /^```$/ { exit }
     inblock { print }' "$readme" >"$snippet"
if [ ! -s "$snippet" ]; then
  echo "FAIL: no marked C++ block in $readme"
  exit 1
fi
if ! diff -u "$source" "$snippet"; then
  echo "FAIL: the README's program differs from $source"
  exit 1
fi
echo "the README's program is $source"
