#!/bin/sh
# Each block of the README that follows a marker line
#   <!-- the program below is FILE, ... -->   (or "the file below is FILE")
# is FILE exactly, so what a reader pastes is what CI builds.
#   readme-snippet.sh README ROOT FILE...
readme=$1
root=$2
shift 2
snippet=$(mktemp)
trap 'rm -f "$snippet"' EXIT
status=0
for file in "$@"; do
  awk -v file="$file" '
    !found && (index($0, "<!-- the program below is " file ",") == 1 ||
               index($0, "<!-- the file below is " file ",") == 1) { found = 1; next }
    found && !inblock && /^```[a-z]*$/ { inblock = 1; next }
    inblock && /^```$/ { exit }
    inblock { print }' "$readme" >"$snippet"
  if [ ! -s "$snippet" ]; then
    echo "FAIL: no marked block for $file in $readme"
    status=1
  elif ! diff -u "$root/$file" "$snippet"; then
    echo "FAIL: the README's block differs from $file"
    status=1
  else
    echo "the README's block is $file"
  fi
done
exit $status
