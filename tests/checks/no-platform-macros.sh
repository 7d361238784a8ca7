#!/bin/sh
# Platform code lives in platform/ only. Exceptions: the public header's
# export macro, and examples/, which show a host's own code as a host writes
# it (waiting for the library's thread on Windows).
root=$1
hits=$(cd "$root" && grep -rnE '\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW32__|__MINGW64__)\b' \
  --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' . |
  grep -v '^\./platform/' | grep -v '^\./player/OstraZQPlayer\.h:' | grep -v '^\./examples/' | grep -v '^\./build')
if [ -n "$hits" ]; then
  echo "platform macros outside platform/:"
  echo "$hits"
  exit 1
fi
echo "no platform macros outside platform/"
