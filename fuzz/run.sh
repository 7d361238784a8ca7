#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on a
# copy of its seed corpus. Fails on any finding that is not a known one;
# ends with one summary line.
#
#   bash fuzz/run.sh [build dir]          (default: build/fuzz)
#   OZQ_FUZZ_SECONDS=30  time per target
#   OZQ_FUZZ_PARALLEL=2  targets run side by side
#   OZQ_FUZZ_TARGETS="fuzz_ipc_decode ..."  a subset
#
# Known findings are reproducers in fuzz/corpus/<target>/known-findings/:
# they are not seeds. Each is run first; the crash it gives (its kind and the
# first stack frame in this tree) is its signature, and a crash with the same
# signature during fuzzing is counted as known and fuzzing goes on. A known
# finding that no longer crashes is reported as mended: move its file up into
# the corpus, where it keeps guarding the mend.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
seconds=${OZQ_FUZZ_SECONDS:-30}
parallel=${OZQ_FUZZ_PARALLEL:-2}
all_targets="fuzz_ipc_decode fuzz_frame_extract fuzz_session_messages fuzz_player_arguments
             fuzz_y4m_header fuzz_hls_playlist fuzz_zqplay_options"
targets=${OZQ_FUZZ_TARGETS:-$all_targets}
# The same limits for the known reproducers and for fuzzing, so that a
# signature means the same in both.
# One allocation over 512 MB is a finding (a header that makes a parser ask
# for hundreds of MB); the process as a whole may grow further, since
# AddressSanitizer's quarantine of freed blocks and libFuzzer's own corpus
# reach 512 MB in a long run without any fault of ours.
limits=(-timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048)
# UBSan stops at the first report (the targets are built so) and prints the
# stack and the name of the check that the signature needs.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:report_error_type=1

log="$build.log"
mkdir -p "$build"
echo "== fuzz: configure and build ($build)"
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOZQ_BUILD_FUZZ=ON \
         -DOZQ_BUILD_TESTS=OFF -DOZQ_BUILD_BENCH=OFF &&
       cmake --build "$build" -j "${OZQ_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target ozq_fuzzers; } \
     >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz: BUILD FAILED (log: $log)"
  exit 1
fi

work="$build/runs"
rm -rf "$work"
mkdir -p "$work"

# signature <log>: the kind of the crash and the first stack frame in this
# tree, e.g. "AddressSanitizer: BUS | ReadInt32(unsigned char const*)".
signature() {
  local file=$1 kind frame
  kind=$(grep -m1 -oE 'check failed: .*' "$file")
  [ -n "$kind" ] || kind=$(grep -m1 -oE "terminate called after throwing an instance of '[^']*'" "$file")
  [ -n "$kind" ] || kind=$(grep -m1 -oE 'SUMMARY: UndefinedBehaviorSanitizer: [a-z-]+' "$file" | sed 's/^SUMMARY: //')
  [ -n "$kind" ] || kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [A-Za-z -]+' "$file" | sed 's/^ERROR: //')
  kind=$(echo "$kind" | sed -E 's/ +$//')
  frame=$(grep -F " $root/" "$file" | grep -E '^ *#[0-9]+ 0x[0-9a-f]+ in ' |
          grep -vF "$root/fuzz/FuzzCheck.h" | head -n 1 |
          sed -E 's/^ *#[0-9]+ 0x[0-9a-f]+ in //' | awk -v root=" $root/" '{ i = index($0, root); print substr($0, 1, i - 1) }')
  echo "${kind:-unknown crash} | ${frame:-no frame in the tree}"
}

# fuzz_target <name>: writes "<execs> <known hits> <new findings> <mended>"
# to $work/<name>.result and its messages to $work/<name>.out.
fuzz_target() {
  local t=$1 bin="$build/fuzz/$1" dir="$work/$1"
  local out="$dir.out" corpus="$dir/corpus" known_sigs="$dir/known.sigs"
  mkdir -p "$corpus" "$dir/artifacts"
  : >"$known_sigs"
  : >"$out"
  find "$root/fuzz/corpus/$t" -maxdepth 1 -type f -exec cp {} "$corpus/" \;
  local mended=0 execs=0 known=0 new=0
  for k in "$root/fuzz/corpus/$t/known-findings"/*; do
    [ -f "$k" ] || continue
    if "$bin" "${limits[@]}" "$k" >"$dir/known.log" 2>&1; then
      echo "$t: known finding $(basename "$k") no longer crashes: mended, move it into the corpus" >>"$out"
      mended=$((mended + 1))
    else
      signature "$dir/known.log" >>"$known_sigs"
    fi
  done
  local start now left round=0
  start=$(date +%s)
  while :; do
    now=$(date +%s)
    left=$((seconds - (now - start)))
    [ "$left" -gt 0 ] || break
    round=$((round + 1))
    local runlog="$dir/run$round.log"
    rm -f "$dir/artifacts"/*
    "$bin" "${limits[@]}" -max_total_time="$left" -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/" "$corpus" >"$runlog" 2>&1
    local rc=$?
    local n
    n=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$runlog" | grep -oE '[0-9]+$' | tail -n 1)
    [ -n "$n" ] || n=$(grep -oE '^#[0-9]+' "$runlog" | tail -n 1 | tr -d '#')
    execs=$((execs + ${n:-0}))
    [ "$rc" -eq 0 ] && break
    local artifact sig
    artifact=$(ls "$dir/artifacts"/* 2>/dev/null | head -n 1)
    sig=$(signature "$runlog")
    if [ -n "$artifact" ] && grep -qxF "$sig" "$known_sigs"; then
      known=$((known + 1))
      continue
    fi
    new=$((new + 1))
    local keep="$build/findings/$t"
    mkdir -p "$keep"
    [ -n "$artifact" ] && cp "$artifact" "$keep/"
    cp "$runlog" "$keep/"
    {
      echo "$t: NEW FINDING: $sig"
      [ -n "$artifact" ] && echo "  input ($(stat -c %s "$artifact") bytes, kept in $keep): $(head -c 256 "$artifact" | od -An -tx1 -v | tr -s ' \n' ' ')"
      grep -E '^ *#[0-9]+ 0x' "$runlog" | grep -F "$root/" | head -n 8 | sed 's/^/  /'
      echo "  log: $keep/$(basename "$runlog")"
    } >>"$out"
    break
  done
  [ "$known" -gt 0 ] && echo "$t: known findings hit $known times: $(sort -u "$known_sigs" | tr '\n' ';')" >>"$out"
  echo "$execs $known $new $mended" >"$dir.result"
}

echo "== fuzz: ${seconds} s per target, $parallel at a time"
running=0
for t in $targets; do
  fuzz_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# A session run that crashed left its frame event and 32 MiB block behind;
# the target removes such leftovers when it starts, and its own at exit.
if [[ " $targets " == *" fuzz_session_messages "* ]]; then
  mkdir -p "$work/empty"
  "$build/fuzz/fuzz_session_messages" -runs=0 "$work/empty" >/dev/null 2>&1
fi

total=0 known=0 new=0 mended=0 ran=0
for t in $targets; do
  [ -f "$work/$t.out" ] && cat "$work/$t.out"
  read -r e k n m <"$work/$t.result" || { e=0; k=0; n=1; m=0; echo "$t: no result"; }
  printf '  %-24s %12s executions\n' "$t" "$e"
  total=$((total + e)); known=$((known + k)); new=$((new + n)); mended=$((mended + m)); ran=$((ran + 1))
done
line="$ran targets, $total executions, $new new findings, $known known findings hit, $mended mended"
if [ "$new" -gt 0 ]; then
  echo "fuzz: FAILED: $line"
  exit 1
fi
echo "fuzz: $line"
