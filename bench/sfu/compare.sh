#!/usr/bin/env bash
# Side-by-side SFU benchmark: our client (bench_sfu_client) and headless Chromium with mediasoup-client, one after
# the other against the same local meeting service and the same senders. Prints a table of ours, the browser's,
# the ratio and the target. Results (JSON lines) are kept in the output folder.
#
# Usage: bench/sfu/compare.sh [--runs N] [--seconds S] [--picture clip|ball] [--build DIR] [--out DIR] [--no-build]
# --picture: every camera plays bench/lib/webcam-clip.sh's webcam-like clip (the default), or draws its fake picture.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib/service.sh
. "$root/bench/lib/service.sh"

runs=7
seconds=20
build="$root/build"
out=""
try_build=1
picture=clip
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --picture) picture=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) try_build=0; shift ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$picture" in
  clip | ball) ;;
  *) echo "compare.sh: --picture takes clip or ball" >&2; exit 2 ;;
esac
out=${out:-$(mktemp -d /tmp/zelvaro-bench-sfu.XXXXXX)}
mkdir -p "$out"

"$root/scripts/bootstrap" --bench
node "$here/build.mjs"
# The same picture for both clients: Chromium plays the clip's y4m, ours its JPEG frames.
browser_picture=()
ours_picture=()
if [ "$picture" = clip ]; then
  clip=$("$root/bench/lib/webcam-clip.sh")
  browser_picture=(--video-file "$clip/clip.y4m")
  ours_picture=(--camera-clip "$clip/frames")
fi

# Our side: built only when the build folder already knows the target (the C++ tree is not configured here).
ours=""
if [ "$try_build" -eq 1 ] && [ -f "$build/CMakeCache.txt" ] &&
  cmake --build "$build" --target help 2>/dev/null | grep -q 'bench_sfu_client'; then
  flock /tmp/zelvaro-build.lock cmake --build "$build" -j2 --target bench_sfu_client >&2 || true
fi
for candidate in "$build/bench/sfu/bench_sfu_client" "$build/bench/bench_sfu_client"; do
  if [ -x "$candidate" ]; then ours=$candidate; break; fi
done
[ -n "$ours" ] || echo "compare.sh: bench_sfu_client not found under $build; the table will show the browser only" >&2

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

start_service compare.sh
echo "compare.sh: meeting service at $server; picture $picture; results in $out" >&2
# Other work on the machine slows both clients and starves the senders' bandwidth estimation: say so.
warn_if_loaded compare.sh

# Starts K senders (browser tabs in a browser of their own, never measured) in a new meeting; sets sender_pid and
# meeting.
start_senders() {
  local count=$1 log="$out/senders-$1.jsonl"
  node "$here/run-browser.mjs" senders --server "$server" --count "$count" "${browser_picture[@]}" >"$log" \
    2>"$out/senders-$1.log" &
  sender_pid=$!
  pids+=("$sender_pid")
  meeting=""
  for _ in $(seq 600); do
    meeting=$(node -e 'for (const l of require("fs").readFileSync(process.argv[1], "utf8").split("\n")) { try { const o = JSON.parse(l); if (o.meeting) { console.log(o.meeting); break; } } catch {} }' "$log")
    [ -n "$meeting" ] && return 0
    kill -0 "$sender_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "compare.sh: $count sender(s) did not start:" >&2
  cat "$out/senders-$1.log" >&2
  exit 1
}

stop_senders() {
  kill "$sender_pid" 2>/dev/null || true
  wait "$sender_pid" 2>/dev/null || true
}

browser_results="$out/browser.jsonl"
ours_results="$out/ours.jsonl"
: >"$browser_results"
: >"$ours_results"

run_ours() {
  [ -n "$ours" ] || return 0
  "$ours" "$@" --server "$server" --meeting "$meeting" "${ours_picture[@]}" >>"$ours_results" 2>>"$out/ours.log" ||
    echo "compare.sh: bench_sfu_client $1 failed (exit $?); see $out/ours.log" >&2
}

# (a) join time and first remote frame: one sender in the meeting.
start_senders 1
node "$here/run-browser.mjs" join --server "$server" --meeting "$meeting" --runs "$runs" "${browser_picture[@]}" \
  >>"$browser_results"
run_ours join --runs "$runs"
stop_senders

# (b) CPU and memory: sending the 720p camera in three layers, receiving three senders.
start_senders 3
node "$here/run-browser.mjs" load --server "$server" --meeting "$meeting" --seconds "$seconds" --remotes 3 \
  "${browser_picture[@]}" >>"$browser_results"
run_ours load --seconds "$seconds" --remotes 3
stop_senders

echo
node "$here/table.mjs" "$browser_results" "$ours_results"
