#!/bin/sh
# zqplay.exe --window under Wine on a virtual X display (Xvfb, started and
# stopped here), run as a user runs it, with DISPLAY set: the SDL window
# opens at the frame's size, shows the test
# pattern's white and blue bars where they belong, and q pressed in it stops
# the source. Exit 77 (skipped) without Xvfb, xwd or xdotool.
#   zqplay-window-wine.sh RUNNER ZQPLAY_EXE
runner=$1
exe=$2
for tool in Xvfb xwd xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: no $tool"; exit 77; }
done
work=$(mktemp -d)
xvfb=
zq=
# The runner gives a program with a display a prefix, and so a wineserver
# and a desktop, of its own (Wine's desktop keeps the display of the program
# that made it). That wineserver is ended before and after the test, so no
# desktop outlives its Xvfb, and none made for another display is reused.
display_prefix=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrazq/wine}-display
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
end_wine() {
  WINEPREFIX=$display_prefix "$wineserver" -k >/dev/null 2>&1
  WINEPREFIX=$display_prefix "$wineserver" -w >/dev/null 2>&1
}
cleanup() {
  [ -n "$zq" ] && kill "$zq" 2>/dev/null
  end_wine
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out" 2>/dev/null
  echo "--- stderr"; cat "$work/err" 2>/dev/null
  exit 1
}

# Xvfb writes the display's number to fd 3 once it takes connections;
# -noreset keeps it from resetting, and dropping a client that is still
# connecting, each time its last client (an xdotool step) leaves.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

end_wine
# Made on first use (without a display; its boot ends before zqplay starts).
"$runner" --version >/dev/null 2>&1 || fail "cannot make the Wine prefix $display_prefix"
"$runner" "$exe" --window --no-progress 'pattern:160x120@30,d=60' \
  >"$work/out" 2>"$work/err" </dev/null &
zq=$!

# The title counts the frames once they come; Wine may take a while to start.
window=
deadline=$(( $(date +%s) + 60 ))
while [ -z "$window" ] && [ "$(date +%s)" -lt $deadline ]; do
  window=$(xdotool search --name '^zqplay: frames [1-9]' 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.1
done
[ -n "$window" ] || fail "no window with frames in its title in 60 s; windows: $(xwininfo -root -tree 2>&1 | grep -v '^ *$' | head -n 40)"

# pixel X Y: "B G R" of the screenshot (a 32-bit Z pixmap, least
# significant byte first, after the big-endian header and the colour map).
word() { od -An -tu1 -j "$1" -N4 "$work/shot.xwd" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
pixel() {
  at=$(( $(word 0) + $(word 76) * 12 + $2 * $(word 48) + $1 * 4 ))
  od -An -tu1 -j "$at" -N3 "$work/shot.xwd" | awk '{ print $1, $2, $3 }'
}
shown=
i=0
while [ -z "$shown" ] && [ $i -lt 50 ]; do
  if xwd -silent -id "$window" >"$work/shot.xwd" 2>/dev/null &&
     [ "$(word 16)x$(word 20)" = "160x120" ] &&
     [ "$(pixel 10 40)" = "255 255 255" ] && [ "$(pixel 130 40)" = "255 0 0" ]; then
    shown=yes
  else
    sleep 0.1
    i=$((i + 1))
  fi
done
[ -n "$shown" ] || fail "the window does not show the pattern at 160x120 (size $(word 16)x$(word 20), white bar $(pixel 10 40), blue bar $(pixel 130 40))"

xdotool windowfocus --sync "$window" key q || fail "xdotool could not press q"
i=0
while kill -0 "$zq" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$zq" 2>/dev/null && fail "zqplay still plays 20 s after q"
wait "$zq"
rc=$?
zq=
tr -d '\r' <"$work/out" >"$work/out.lf" && mv "$work/out.lf" "$work/out"
[ "$rc" = 0 ] || fail "exit code $rc"
grep -Eq '^end 1 frames=[0-9]+ seconds=[0-9.]+ reason=stopped$' "$work/out" || fail "no end line with reason=stopped"
echo "the window showed the pattern and q stopped it"
