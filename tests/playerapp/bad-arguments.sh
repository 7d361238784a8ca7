#!/bin/sh
# The player started by hand with a command line it cannot parse prints its
# usage on standard error and exits 6 at once (no connection attempt).
#   bad-arguments.sh PLAYER [RUNNER]
player=$1
runner=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
run() {
  # 8 s is far less than the 10 s a connection attempt would take.
  if [ -n "$runner" ]; then
    timeout 8 "$runner" "$player" "$@" >"$work/out" 2>"$work/err" </dev/null
  else
    timeout 8 "$player" "$@" >"$work/out" 2>"$work/err" </dev/null
  fi
  rc=$?
}
check() {
  run "$@"
  # Under Wine a start can be lost inside Wine's own start-up on a loaded
  # machine (exit 1, and not a byte from the program): tried once more.
  if [ -n "$runner" ] && [ "$rc" = 1 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ]; then
    echo "note: [$*]: the start under Wine gave exit 1 and no output; tried again"
    run "$@"
  fi
  if [ "$rc" != 6 ]; then
    echo "FAIL: [$*]: exit code $rc, expected 6; its standard error:"
    cat "$work/err"
    failures=$((failures + 1))
  elif ! grep -q "usage: ZQVideoPlayer /ipc NAME" "$work/err"; then
    echo "FAIL: [$*]: no usage message on stderr:"
    cat "$work/err"
    failures=$((failures + 1))
  fi
}
check
check --help
check /ipc name
check /ipc name /pid 1 /videoinfo e30= /initstatus not-base64
check /ipc name /pid x /videoinfo e30= /initstatus e30=
check /ipc name /pid 1 /videoinfo e30= /initstatus e30= /extra 1
[ "$failures" = 0 ] && echo "bad command lines: usage and exit 6"
[ "$failures" = 0 ]
