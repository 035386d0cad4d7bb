#!/usr/bin/env bash
# Start-up to the first mapped window, as a whole process under Xvfb: Tavrel's main program and
# Sylpheed side by side, interleaved, each with a fresh empty profile per run; prints the medians and
# their ratio. Tavrel is timed with its speech module (which connects to speech-dispatcher, started
# on demand) and with the recording speech double, which shows the start-up without the speech
# server.
#
# Usage: bench/startup_window_bench.sh [tavrel binary] [runs] [speech double]
#   (default: build-rel/product/tavrel, 11 runs, build-rel/tests/support/speechdouble/vxsprec.so). Needs xvfb, xdotool and sylpheed: the benchmark
#   alone needs Sylpheed; install it with apt-get install sylpheed xdotool (it is no dependency of
#   Tavrel).
set -euo pipefail
cd "$(dirname "$0")/.."
TAVREL=${1:-build-rel/product/tavrel}
RUNS=${2:-11}
DOUBLE=${3:-build-rel/tests/support/speechdouble/vxsprec.so}
for tool in Xvfb xdotool sylpheed; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done
[ -x "$TAVREL" ] || { echo "no program at $TAVREL"; exit 1; }

WORK=$(mktemp -d /tmp/tavrel-startup-bench-XXXXXX)
. bench/xvfb.sh
RUNTIME="$WORK/runtime"
mkdir -p "$RUNTIME"
chmod 700 "$RUNTIME"
cleanup() {
  # The speech servers that Tavrel started on demand in this benchmark's folder.
  for pid in $(pgrep -f '^[^ ]*speech-dispatcher ' || true); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "$WORK" && kill -KILL "$pid" 2>/dev/null
  done
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb

# Milliseconds from the start of the command until a window of its process is mapped (viewable).
time_to_window() {
  local home=$1
  shift
  mkdir -p "$home/config" "$home/data"
  local start end pid
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$RUNTIME" \
    QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 4000); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      end=$(date +%s%N)
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo $(((end - start) / 1000000))
      return
    fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo 99999
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

: >"$WORK/tavrel.ms"
: >"$WORK/double.ms"
: >"$WORK/sylpheed.ms"
for run in $(seq "$RUNS"); do
  time_to_window "$WORK/t$run" "$TAVREL" >>"$WORK/tavrel.ms"
  [ -f "$DOUBLE" ] && TAVREL_SPEECH_MODULE="$(realpath "$DOUBLE")" time_to_window "$WORK/d$run" "$TAVREL" >>"$WORK/double.ms"
  time_to_window "$WORK/s$run" sylpheed >>"$WORK/sylpheed.ms"
done
SYLPHEED_MS=$(median <"$WORK/sylpheed.ms")
echo "runs: $RUNS, fresh empty profile each, first mapped window of the process"
echo "Sylpheed                       median $SYLPHEED_MS ms   ($(tr '\n' ' ' <"$WORK/sylpheed.ms"))"
for kind in tavrel double; do
  [ -s "$WORK/$kind.ms" ] || continue
  MS=$(median <"$WORK/$kind.ms")
  name=$([ "$kind" = tavrel ] && echo "Tavrel (speech module)" || echo "Tavrel (speech double)")
  printf '%-30s median %s ms   (%s)\n' "$name" "$MS" "$(tr '\n' ' ' <"$WORK/$kind.ms")"
  awk -v t="$MS" -v s="$SYLPHEED_MS" -v n="$name" 'BEGIN { printf "%s time over Sylpheed time: %.2f (goal 0.7)\n", n, t / s }'
done
