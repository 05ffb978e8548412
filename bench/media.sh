#!/usr/bin/env bash
# CPU (percent of one core) and peak resident memory of the camera preview (1280 x 720 at 24 fps, captured and drawn)
# and of a 1080p screen capture at 15 fps, each beside a gst-launch-1.0 pipeline doing the same capture as the floor.
# Runs under Xvfb with a 1920 x 1080 screen. Usage: bench/media.sh [build dir] [seconds]
set -euo pipefail
if [ -z "${ZELVARO_BENCH_XVFB:-}" ]; then
  ZELVARO_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
seconds="${2:-10}"

measure() {
  local label=$1
  shift
  local usage
  usage=$(mktemp)
  /usr/bin/time -o "$usage" -f "$label %e %U %S %M" "$@" 2>/dev/null
  awk '{printf "%-20s cpu %5.1f %%   peak rss %6.1f MB\n", $1, 100 * ($3 + $4) / $2, $5 / 1024}' "$usage"
  rm -f "$usage"
}

measure preview "$build/bench/bench_media" preview "$seconds"
measure preview-floor gst-launch-1.0 -q videotestsrc is-live=true pattern=ball num-buffers=$((24 * seconds)) \
  ! video/x-raw,width=1280,height=720,framerate=24/1 ! videoconvert ! video/x-raw,format=I420 ! fakesink
measure screen-1080p "$build/bench/bench_media" screen "$seconds"
measure screen-1080p-floor gst-launch-1.0 -q ximagesrc use-damage=false num-buffers=$((15 * seconds)) \
  ! video/x-raw,framerate=15/1 ! videoconvert ! video/x-raw,format=I420 ! fakesink
