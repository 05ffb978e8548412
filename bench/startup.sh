#!/usr/bin/env bash
# Cold start of the program to its first drawn frame, and its resident memory on the home screen a second later:
# the median of several runs under Xvfb. Usage: bench/startup.sh [path/to/zelvaro] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="${1:-$root/build/runner/linux/zelvaro}"
runs="${2:-7}"

measure() {
  local data log pid
  data=$(mktemp -d)
  log="$data/log"
  : >"$log"  # made first: the wait below may read it before the background job has opened it
  XDG_DATA_HOME="$data" QT_LOGGING_RULES="zelvaro.runner.debug=true" "$program" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do grep -q "first frame drawn" "$log" && break; sleep 0.05; done
  sleep 1
  local ms rss
  ms=$(grep -o "first frame drawn after [0-9]*" "$log" | grep -o "[0-9]*$")
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
  echo "$ms $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

export -f measure
results=$(xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "program='$program'; $(declare -f measure); for i in \$(seq $runs); do measure; done")
echo "runs: $runs"
echo "first frame (ms, median): $(echo "$results" | awk '{print $1}' | median)"
echo "resident memory on the home screen (KiB, median): $(echo "$results" | awk '{print $2}' | median)"
