#!/bin/sh
# zqplay as a user runs it, against the scripted fake player (which echoes
# every command it receives as the text event "cmd:<name>|<payload>"):
# exit codes, the lines it prints, the commands it sends, its snapshots.
#   zqplay-host.sh HOST_DIR EMPTY_DIR EXE FORMAT [RUNNER...]
host=$(cd "$1" && pwd) || exit 1
empty=$(cd "$2" && pwd) || exit 1
exe=$3
format=$4
shift 4
# The runner (Wine for the Windows build) is "$@"; zqplay is run from a
# scratch directory so relative snapshot paths land there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
# Wine hands a Windows program its arguments in the character set of the
# Unix locale: UTF-8, for the names beyond ASCII below.
LC_ALL=C.UTF-8
export LC_ALL

# zq DIR ARGS...: runs zqplay from DIR, bounded; rc in $rc, output in out/err.
if [ $# -gt 0 ]; then
  zq() {
    dir=$1
    shift
    timeout 120 "$RUNNER" "$dir/$exe" "$@" >out.crlf 2>err.crlf </dev/null
    rc=$?
    # Windows writes its text streams with CR LF line ends.
    tr -d '\r' <out.crlf >out
    tr -d '\r' <err.crlf >err
  }
  RUNNER=$1
else
  RUNNER=
  zq() {
    dir=$1
    shift
    timeout 120 "$dir/$exe" "$@" >out 2>err </dev/null
    rc=$?
  }
fi

fail() {
  echo "FAIL: $case_name: $*"
  echo "--- stdout"; cat out
  echo "--- stderr"; cat err
  failures=$((failures + 1))
}
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_line() { grep -Fxq -- "$1" out || fail "no line: $1"; }
expect_no_line() { ! grep -Fxq -- "$1" out || fail "unexpected line: $1"; }
expect_err() { grep -Fq -- "$1" err || fail "stderr lacks: $1"; }
# Windows writes the path with a backslash.
expect_snapshot() {
  grep -Eq "^snapshot $1 snaps[/\\\\]src1-frame-00000$1\\.$format\$" out || fail "no snapshot line for frame $1"
}
expect_end() { grep -Eq "^end $1 frames=$2 seconds=[0-9.]+ reason=$3\$" out || fail "no end line: end $1 frames=$2 ... reason=$3"; }

case_name="an unknown option is a usage error"
zq "$host" --bogus
expect_rc 2
expect_err "unknown option --bogus"
expect_err "zqplay --help"

case_name="help lists the options and succeeds"
zq "$host" --help
expect_rc 0
grep -q -- "--snapshot-every" out || fail "no --snapshot-every in --help"

case_name="a missing local file is named before anything plays"
zq "$host" --play '{"script":[]}' missing-clip.y4m
expect_rc 3
expect_err "no such file: missing-clip.y4m"
[ ! -s out ] || fail "something was opened"
zq "$host" --file 3 --info '{"path":"missing-clip.mp4"}'
expect_rc 3
expect_err "no such file: missing-clip.mp4"
zq "$host" --play '{"videourl":"file:missing-clip.y4m"}'
expect_rc 3
expect_err "no such file: missing-clip.y4m"

case_name="a file: URL is percent-decoded, as the player decodes it"
zq "$host" --play '{"videourl":"file:missing%20clip.y4m"}'
expect_rc 3
expect_err "no such file: missing clip.y4m"
printf 'YUV4MPEG2 W2 H2 F1:1\n' >'a b.y4m'
zq "$host" --play '{"videourl":"file:a%20b.y4m","script":[{"op":"connect"},{"op":"status","code":1},{"op":"waitcommand"}]}'
expect_rc 0
expect_end 1 0 end-of-media
rm -f 'a b.y4m'

case_name="names beyond ASCII reach zqplay whole"
# Cyrillic has no place in Windows' Western ANSI code page, through which
# Wine would pass a narrow argv: the name would come as question marks.
zq "$host" --play '{"script":[]}' missing-клип.y4m
expect_rc 3
expect_err "no such file: missing-клип.y4m"
zq "$host" --snapshot snaps-клип --play '{"script":[{"op":"connect"},{"op":"announce"},{"op":"frame","width":8,"height":4,"count":1,"sync":1},{"op":"status","code":1},{"op":"waitcommand"}]}'
expect_rc 0
grep -Eq "^snapshot 1 snaps-клип[/\\\\]src1-frame-000001\\.$format\$" out || fail "no snapshot line in snaps-клип"
[ -s "snaps-клип/src1-frame-000001.$format" ] || fail "no snapshot file in snaps-клип"

case_name="a local source that is no regular file is named before anything plays"
# A FIFO (Linux only: Wine does not show one to a Windows program).
if [ -z "$RUNNER" ]; then
  mkfifo fifo.y4m
  zq "$host" --play '{"script":[]}' fifo.y4m
  expect_rc 3
  expect_err "not a regular file: fifo.y4m"
  [ ! -s out ] || fail "something was opened"
  rm -f fifo.y4m
fi

case_name="a player process that cannot start is named with its directory"
zq "$empty" 'pattern:64x64@30'
expect_rc 4
expect_err "the player process could not be started or ended before it connected"
expect_err "$(basename "$empty")"
expect_err "(it is not there)"
expect_line "status -2 player-gone"
expect_end 1 0 not-started

case_name="events, statuses and snapshots are printed one per line"
# The gap lets the host take each frame before the next: two frames waiting
# at once would lose the older, as the frame pool is meant to.
zq "$host" --snapshot snaps --snapshot-every 3 --play '{"script":[{"op":"connect"},{"op":"announce"},{"op":"text","text":"{\"event\":\"opened\",\"width\":8,\"height\":4,\"fps\":30}"},{"op":"frame","width":8,"height":4,"count":6,"sync":1,"gap":20},{"op":"text","text":"line with  two spaces"},{"op":"status","code":1},{"op":"waitcommand"}]}'
expect_rc 0
grep -q '^open 1 play {"script":\[{"op":"connect"},{"op":"announce"},{"op":"text"' out || fail "no open line"
expect_line 'text {"event":"opened","width":8,"height":4,"fps":30}'
expect_line "text line with  two spaces"
expect_line "status 1 end-of-media"
expect_snapshot 3
expect_snapshot 6
expect_end 1 6 end-of-media
for n in 3 6; do
  [ -s "snaps/src1-frame-00000$n.$format" ] || fail "snapshot file of frame $n missing"
done
[ ! -e "snaps/src1-frame-000001.$format" ] || fail "frame 1 was written"
if [ "$format" = png ]; then
  head -c 8 "snaps/src1-frame-000003.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
    fail "not a PNG file"
else
  [ "$(head -c 2 "snaps/src1-frame-000003.bmp")" = BM ] || fail "not a BMP file"
fi

case_name="off a terminal the status line goes to standard error, once a second"
# Standard output keeps its event lines, the text events among them.
status_script='{"script":[{"op":"connect"},{"op":"announce"},{"op":"text","text":"{\"event\":\"opened\",\"duration\":10,\"frameRate\":25}"},{"op":"text","text":"{\"event\":\"progress\",\"position\":1.5,\"duration\":10,\"dropped\":1,\"volume\":0.5}"},{"op":"text","text":"{\"event\":\"warning\",\"message\":\"late\"}"},{"op":"frame","width":4,"height":2,"count":400,"gap":10}]}'
zq "$host" --seconds 2.6 --play "$status_script"
expect_rc 0
expect_line 'text {"event":"progress","position":1.5,"duration":10,"dropped":1,"volume":0.5}'
expect_line 'text {"event":"warning","message":"late"}'
grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} / 00:00:10\.000  [0-9.]+ fps  dropped 1  vol 50$' err ||
  fail "no status line on stderr"
[ "$(grep -c ' / 00:00:10\.000 ' err)" -le 3 ] || fail "more than a status line a second"
! grep -q ' / 00:00:10\.000 \|^warning: ' out || fail "a status or notice line on stdout"
zq "$host" --seconds 1.6 --no-progress --play "$status_script"
expect_rc 0
! grep -q ' / 00:00:10\.000 ' err || fail "a status line despite --no-progress"

case_name="timed commands reach the player process with their payloads"
zq "$host" --at 0:Pause --at 0.1:Resume --at 0.2:Seek=2.5 --at '0.3:SetVbr=h"d' \
  --at 0.4:SetVolume=0.5 --at 0.5:SetLoopCount=-1 --at 0.6:Refresh --at '0.7:Custom={"k":1}' \
  --at '0.8:Seek={"value": 1}' --at 0.9:StepFrame --at 1.5:Stop \
  --play '{"script":[{"op":"connect"},{"op":"announce"}]}'
expect_rc 0
expect_line "command Pause"
expect_line "text cmd:Pause|"
expect_line "text cmd:Resume|"
expect_line 'text cmd:Seek|{"value": 2.50}'
expect_line 'text cmd:SetVbr|{"vbr":"h\"d"}'
expect_line 'text cmd:SetVolume|{"value": 0.50}'
expect_line 'text cmd:SetLoopCount|{"loopCount": -1}'
expect_line "text cmd:Refresh|"
expect_line 'text cmd:Custom|{"k":1}'
expect_line 'text cmd:Seek|{"value": 1}'
expect_line "text cmd:StepFrame|"
expect_line "command Stop"
expect_end 1 0 stopped

case_name="numbers beyond a float or an int are clamped, not fatal"
zq "$host" --at 0:Seek=1e39 --at 0.1:Seek=-1e39 --at 0.2:SetVolume=1e39 --at 0.3:SetLoopCount=2147483647 \
  --at 0.5:Stop --play '{"script":[{"op":"connect"},{"op":"announce"}]}'
expect_rc 0
grep -Eq '^text cmd:Seek\|\{"value": 3402823[0-9]{32}\.00\}$' out || fail "no Seek to the largest float"
grep -Eq '^text cmd:Seek\|\{"value": -3402823[0-9]{32}\.00\}$' out || fail "no Seek to the lowest float"
grep -q '^text cmd:SetVolume|' out || fail "no SetVolume"
expect_line 'text cmd:SetLoopCount|{"loopCount": 2147483647}'
expect_end 1 0 stopped

case_name="commands due at a frame count wait for that frame"
zq "$host" --at 3f:Pause --play '{"script":[{"op":"connect"},{"op":"announce"},{"op":"frame","width":4,"height":2,"count":2,"sync":1},{"op":"wait","ms":400},{"op":"text","text":"two-frames-sent"},{"op":"frame","width":4,"height":2,"count":2,"sync":1},{"op":"wait","ms":400},{"op":"status","code":1},{"op":"waitcommand"}]}'
expect_rc 0
first=$(grep -n -Fx "text two-frames-sent" out | cut -d: -f1)
paused=$(grep -n -Fx "text cmd:Pause|" out | cut -d: -f1)
[ -n "$first" ] && [ -n "$paused" ] && [ "$paused" -gt "$first" ] ||
  fail "Pause was not sent after the third frame"

case_name="--frames stops the source after that many frames"
zq "$host" --frames 5 --play '{"script":[{"op":"connect"},{"op":"announce"},{"op":"frame","width":4,"height":2,"count":400,"gap":10}]}'
expect_rc 0
grep -Eq '^end 1 frames=([5-9]|[1-9][0-9]) seconds=[0-9.]+ reason=frames$' out ||
  fail "no end line with reason=frames"

case_name="--window without a display says so once and plays on"
DISPLAY= WAYLAND_DISPLAY= zq "$host" --window --frames 5 --play '{"script":[{"op":"connect"},{"op":"announce"},{"op":"frame","width":4,"height":2,"count":400,"gap":10}]}'
expect_rc 0
grep -Eq '^end 1 frames=([5-9]|[1-9][0-9]) seconds=[0-9.]+ reason=frames$' out ||
  fail "no end line with reason=frames"
[ "$(grep -c 'playing on without a window' err)" = 1 ] || fail "not one line that there is no window"

case_name="a stream open carries its fields and the initial status"
zq "$host" --seconds 1 --init-status '{"volume":0.5}' --stream rtmp://h/live --src S --wze W \
  --uid U --sid I --vbr hd --platform P --client-type 3 --stat-extra E
expect_rc 0
expect_line 'text videoinfo:{"playurl":"rtmp://h/live","src":"S","wze":"W","uid":"U","sid":"I","vbrname":"hd","platform":"P","client_type":3,"statLogExtraInfo":"E"}'
expect_line 'text initstatus:{"volume":0.5}'
expect_end 1 0 seconds

case_name="--start, --volume, --loop and --mute reach the player in the initial status"
# Over the members of --init-status, the others kept.
script='{"script":[{"op":"connect"},{"op":"report"},{"op":"status","code":1},{"op":"waitcommand"}]}'
zq "$host" --init-status '{"volume":0.5,"paused":false}' --start 1:30 --volume 30 --loop -1 --play "$script"
expect_rc 0
expect_line 'text initstatus:{"volume":0.3,"paused":false,"position":90,"loopCount":-1}'
zq "$host" --volume 30 --mute --play "$script"
expect_rc 0
expect_line 'text initstatus:{"volume":0}'
zq "$host" --volume 101 --play "$script"
expect_rc 2
expect_err "--volume wants a number from 0 to 100"
zq "$host" --fullscreen --play "$script"
expect_rc 0
expect_err "--fullscreen is for the window of --window"

case_name="an error status fails the run and stops the list"
zq "$host" --play '{"script":[{"op":"connect"},{"op":"status","code":2},{"op":"waitcommand"}]}' \
  --play '{"script":[{"op":"connect"}]}'
expect_rc 1
expect_line "status 2 cannot-open"
expect_err "cannot-open (status 2)"
expect_end 1 0 status
grep -q '^open 2 ' out && fail "the second source was opened"

case_name="a player process that leaves without a status fails the run"
zq "$host" --play '{"script":[{"op":"connect"},{"op":"text","text":"bye"},{"op":"exit"}]}'
expect_rc 1
expect_line "text bye"
expect_line "status -2 player-gone"
expect_err "the player process ended without a status"
expect_end 1 0 player-gone

case_name="sources play one after the other, each with its own player"
zq "$host" --play '{"script":[{"op":"connect"},{"op":"status","code":1},{"op":"waitcommand"}]}' \
  --file 4 --info '{"script":[{"op":"connect"},{"op":"report"},{"op":"status","code":1},{"op":"waitcommand"}]}'
expect_rc 0
expect_end 1 0 end-of-media
expect_line 'open 2 file 4 {"script":[{"op":"connect"},{"op":"report"},{"op":"status","code":1},{"op":"waitcommand"}]}'
grep -Fq 'text exe:OstraZQPlayerApp' out || fail "PlayFile did not start OstraZQPlayerApp"
expect_end 2 0 end-of-media

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all zqplay checks passed"
