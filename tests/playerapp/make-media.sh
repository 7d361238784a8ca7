#!/bin/sh
# CTest's fixture playerapp_media: makes the clips of the player's media
# tests and ffmpeg's reference values for them into <dir>, natively, for a
# build whose tests cannot start the build machine's ffmpeg (Windows under
# Wine). The recipes come from the test code: <writer> (through the
# emulator, if one is given) writes one script per suite, run here side by
# side. The tests find the directory in OZQ_TEST_MEDIA.
#
#   sh make-media.sh <dir> <writer> [emulator...]
set -u
dir=$1
writer=$2
shift 2
rm -rf "$dir"
mkdir -p "$dir" || exit 1
if [ $# -gt 0 ]; then
  # Wine shows the root of the file system as drive Z:.
  target="Z:$(printf '%s' "$dir" | tr / '\\')"
else
  target=$dir
fi
if ! "$@" "$writer" "$target"; then
  echo "make-media.sh: $writer could not write the recipes into $target" >&2
  exit 1
fi
pids=
for script in "$dir"/*.sh; do
  sh "$script" >"${script%.sh}.log" 2>&1 &
  pids="$pids $!"
done
failed=0
for pid in $pids; do
  wait "$pid" || failed=1
done
for script in "$dir"/*.sh; do
  name=$(basename "$script" .sh)
  if [ -f "$dir/$name.done" ]; then
    echo "$name: made"
  else
    echo "$name: FAILED"
    cat "$dir/$name.log"
  fi
done
exit $failed
