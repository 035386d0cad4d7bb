#!/usr/bin/env bash
# Sync calls (fsync, fdatasync, sync_file_range, syncfs) of Tavrel's main program from its start on a
# fresh empty profile to its first mapped window under Xvfb, counted with strace over several runs;
# prints min/median/max and the files they went to.
#
# Usage: bench/first_start_syncs.sh [tavrel binary] [runs] [speech double]
#   (default: build-rel/product/tavrel, 5 runs, build-rel/tests/support/speechdouble/vxsprec.so).
#   Needs xvfb, xdotool and strace.
set -euo pipefail
cd "$(dirname "$0")/.."
TAVREL=${1:-build-rel/product/tavrel}
RUNS=${2:-5}
DOUBLE=${3:-build-rel/tests/support/speechdouble/vxsprec.so}
for tool in Xvfb xdotool strace; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done
[ -x "$TAVREL" ] || { echo "no program at $TAVREL"; exit 1; }
[ -f "$DOUBLE" ] || { echo "no speech double at $DOUBLE"; exit 1; }

WORK=$(mktemp -d /tmp/tavrel-syncs-bench-XXXXXX)
. bench/xvfb.sh
cleanup() {
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb

: >"$WORK/counts"
for run in $(seq "$RUNS"); do
  home="$WORK/h$run"
  mkdir -p "$home/config" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=xcb TAVREL_SPEECH_MODULE="$(realpath "$DOUBLE")" \
    strace -f -qq -y -e trace=fsync,fdatasync,sync_file_range,syncfs -o "$WORK/trace$run" "$TAVREL" \
    >/dev/null 2>&1 &
  tracer=$!
  pid=""
  for _ in $(seq 4000); do
    [ -n "$pid" ] || pid=$(pgrep -P "$tracer" | head -1 || true)
    if [ -n "$pid" ] && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      grep -c -E '^[0-9]+ +(fsync|fdatasync|sync_file_range|syncfs)\(' "$WORK/trace$run" >>"$WORK/counts" || echo 0 >>"$WORK/counts"
      cp "$WORK/trace$run" "$WORK/seen$run"
      break
    fi
    sleep 0.01
  done
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
done
echo "runs: $RUNS, fresh empty profile each, sync calls until the first mapped window (goal: at most 10)"
sort -n "$WORK/counts" | awk '{a[NR]=$1} END {printf "min %d  median %d  max %d\n", a[1], a[int((NR + 1) / 2)], a[NR]}'
echo "files synced in the last run:"
grep -o -E '\((-?[0-9]+)<[^>]*>' "$WORK/seen$RUNS" | sed 's/^([0-9-]*<//; s/>$//' | sed "s|$WORK/h$RUNS|~|" | sort | uniq -c | sort -rn
