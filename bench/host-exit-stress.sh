#!/bin/sh
# Runs a host program many times and counts the runs that did not end with
# exit code 0: the race of a host that returns from main while the library's
# thread that called its callback's Release is still ending shows only as a
# rare crash at exit (under Wine: exit 139), so it is counted, not tested
# once.
#   host-exit-stress.sh RUNS PROGRAM [ARGS...]
# RUNNER (environment, optional): a program to start PROGRAM with, such as
# cmake/wine-run. Every run is bounded by 60 s (a hang counts as abnormal).
# Exit 0 when every run ended normally, 1 otherwise.
runs=$1
shift
[ -n "$runs" ] && [ $# -gt 0 ] || { echo "usage: host-exit-stress.sh RUNS PROGRAM [ARGS...]" >&2; exit 2; }
abnormal=0
codes=""
log=$(mktemp)
trap 'rm -f "$log"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  if [ -n "$RUNNER" ]; then
    timeout 60 "$RUNNER" "$@" >"$log" 2>&1 </dev/null
  else
    timeout 60 "$@" >"$log" 2>&1 </dev/null
  fi
  rc=$?
  if [ "$rc" != 0 ]; then
    abnormal=$((abnormal + 1))
    codes="$codes $rc"
    echo "run $i: exit $rc"
    tail -5 "$log"
  fi
done
echo "$(basename "$1"): $runs runs, $abnormal abnormal exits${codes:+ (codes:$codes)}"
[ "$abnormal" = 0 ]
