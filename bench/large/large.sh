#!/usr/bin/env bash
# Large-meeting receive benchmark: our client (bench_large, the real room screen drawn in a 1280x720 window under
# Xvfb) and the browser (headless Chromium with mediasoup-client), each alone in turn in a meeting of N participants
# whose N-1 others are the service's synthetic senders (--bench-senders: VP8 clips replayed in-process, three simulcast
# layers each). Prints a table; the JSON lines and logs stay in the output folder.
#
# Usage: bench/large/large.sh [--sizes 4,9,16,25] [--seconds 20] [--warmup 5] [--runs 1] [--build DIR] [--out DIR]
#                             [--clients ours,browser] [--no-build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib/service.sh
. "$root/bench/lib/service.sh"

sizes=4,9,16,25
seconds=20
warmup=5
runs=1
build="$root/build"
out=""
clients=ours,browser
try_build=1
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --no-build) try_build=0; shift ;;
    *) echo "large.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
ours="$build/bench/large/bench_large"

# Built and prepared first, outside the X server; then the runs happen inside one, 1280x720 like the window.
if [ -z "${ZELVARO_LARGE_XVFB:-}" ]; then
  if [ "$try_build" -eq 1 ] && [[ $clients == *ours* ]]; then
    flock /tmp/zelvaro-build.lock cmake --build "$build" -j2 --target bench_large >&2
  fi
  if [[ $clients == *ours* ]] && [ ! -x "$ours" ]; then
    echo "large.sh: $ours is missing (build the bench_large target)" >&2
    exit 1
  fi
  if [[ $clients == *browser* ]]; then
    command -v chromium >/dev/null && [ -d "$root/bench/sfu/node_modules" ] || "$root/scripts/bootstrap" --bench
    node "$root/bench/sfu/build.mjs"
  fi
  "$here/clips.sh" >/dev/null
  ZELVARO_LARGE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "${args[@]}"
fi

out=${out:-$(mktemp -d /tmp/zelvaro-bench-large.XXXXXX)}
mkdir -p "$out"
clips=$("$here/clips.sh")

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One worker: every meeting of the run lives on it, and the other core stays for the measured client.
start_service large.sh --workers 1 --bench-senders "$clips"
service_pid=${pids[-1]}
echo "large.sh: meeting service at $server; results in $out" >&2
warn_if_loaded large.sh

# Bounded: each size and run takes at most about warmup + seconds + 2 minutes per client.
node "$here/run.mjs" --server "$server" --ours "$ours" --sizes "$sizes" --seconds "$seconds" --warmup "$warmup" \
  --runs "$runs" --clients "$clients" --service-pid "$service_pid" >"$out/results.jsonl" 2> >(tee "$out/run.log" >&2) &
pids+=($!)
wait "${pids[-1]}"
node "$here/table.mjs" "$out/results.jsonl"
