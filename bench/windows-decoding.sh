#!/bin/sh
# The Windows player's decoding against the native Linux ffmpeg, in one run:
# e2e_bench.exe's decoding part under Wine (the reference player in fast
# mode, first frame to end of media) and `ffmpeg -benchmark ... -pix_fmt
# bgra -f null -` (its rtime) take turns on the same clip, so that a change
# in the machine's load falls on both; the medians are compared. From inside
# Wine the host's ffmpeg cannot be started, so this script runs it.
#   bench/windows-decoding.sh [--build DIR] [--rounds N] [--size WxH] [--seconds S]
# Defaults: build/windows, 3 rounds, the e2e clip (1920x1080, 20 s at 30 fps,
# H.264 veryfast). Prints each turn, the medians and the ratio; fails only
# when something cannot run.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
rounds=3
size=1920x1080
seconds=20
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--size WxH] [--seconds S]" >&2; exit 2 ;;
  esac
done
bench=$build/bench/e2e_bench.exe
[ -f "$bench" ] || { echo "no $bench: build the Windows tree first" >&2; exit 2; }
ffmpeg=/usr/bin/ffmpeg
[ -x "$ffmpeg" ] || { echo "no $ffmpeg (scripts/setup installs it)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/clip.mp4
frames=$((seconds * 30))
"$ffmpeg" -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30" -t "$seconds" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$clip" || { echo "could not make the clip" >&2; exit 1; }
# Wine sees this machine's / as Z:.
winclip=$(printf 'Z:%s' "$clip" | tr / '\\')

echo "clip: $size, $frames frames, H.264; $(nproc) cores; $(uptime | sed 's/.*load/load/')"
: >"$work/player"
: >"$work/ffmpeg"
round=1
while [ "$round" -le "$rounds" ]; do
  "$root/cmake/wine-run" "$bench" --only decoding --clip "$winclip" --clip-frames "$frames" --rounds 1 \
    </dev/null >"$work/bench.out" 2>&1
  player=$(sed -n 's/^reference player (median of 1): \([0-9.]*\) fps written.*/\1/p' "$work/bench.out")
  if [ -z "$player" ]; then
    cat "$work/bench.out"
    echo "round $round: the Windows player gave no figure" >&2
    exit 1
  fi
  echo "$player" >>"$work/player"
  "$ffmpeg" -nostdin -hide_banner -benchmark -i "$clip" -pix_fmt bgra -f null - >"$work/ffmpeg.out" 2>&1
  rtime=$(sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' "$work/ffmpeg.out")
  [ -n "$rtime" ] || { cat "$work/ffmpeg.out"; echo "round $round: ffmpeg gave no rtime" >&2; exit 1; }
  native=$(awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.1f", f / t }')
  echo "$native" >>"$work/ffmpeg"
  echo "round $round: Windows player $player fps, native ffmpeg $native fps"
  round=$((round + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
player=$(median "$work/player")
native=$(median "$work/ffmpeg")
awk -v p="$player" -v n="$native" -v r="$rounds" 'BEGIN {
  ratio = p / n
  printf "median of %d: Windows player (Wine) %.1f fps, native ffmpeg %.1f fps, ratio %.2f (target 0.90: %s)\n",
         r, p, n, ratio, (ratio >= 0.9 ? "met" : "not met")
}'
echo "after the run: $(uptime | sed 's/.*load/load/')"
