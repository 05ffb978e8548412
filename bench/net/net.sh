#!/usr/bin/env bash
# Network benchmark: our client and the browser client (mediasoup-client in headless Chromium), one after the other,
# each on the client side of a shaped, lossy or cut link (scripts/netns), judged by a browser participant on the
# service side. Prints one table; the result lines, samples and logs stay in the output folder. Needs root.
#
# Usage: bench/net/net.sh [--runs N] [--profiles a,b] [--client ours|browser|both] [--seconds S] [--warmup S]
#                         [--picture clip|ball] [--timeout S] [--out DIR] [--build DIR] [--no-build]
# --picture: every camera plays bench/lib/webcam-clip.sh's webcam-like clip (the default), or draws its fake picture
# (ours a ball on black, Chromium its own animation) for quick runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib/service.sh
. "$root/bench/lib/service.sh"

runs=1
profiles=perfect,lossy2,lossy5,up200k,blackout,collapse
client=both
seconds=30
warmup=8
timeout_s=""
out=""
build="$root/build"
try_build=1
picture=clip
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --profiles) profiles=$2; shift 2 ;;
    --client) client=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --picture) picture=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) try_build=0; shift ;;
    -h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "net.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$client" in
  both) clients=browser,ours ;;
  ours | browser) clients=$client ;;
  *) echo "net.sh: --client takes ours, browser or both" >&2; exit 2 ;;
esac
case "$picture" in
  clip | ball) ;;
  *) echo "net.sh: --picture takes clip or ball" >&2; exit 2 ;;
esac
for n in "$runs" "$seconds" "$warmup"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "net.sh: --runs, --seconds and --warmup take counts" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "net.sh: needs root (network namespaces)" >&2; exit 2; }

# A hard limit for the whole measuring: two minutes for each profile and client, and two for setting up.
count_profiles=$(tr ',' '\n' <<<"$profiles" | grep -c .)
count_clients=$(tr ',' '\n' <<<"$clients" | grep -c .)
timeout_s=${timeout_s:-$((120 + runs * count_profiles * count_clients * (seconds + warmup + 80)))}

out=${out:-$(mktemp -d /tmp/zelvaro-bench-net.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# One run at a time: the namespace pair has a fixed name, so a pair left by a killed run is replaced, not doubled.
name=bench-net
mkdir -p /run/zelvaro-netns
exec 8>/run/zelvaro-netns/bench-net.run.lock
flock -n 8 || { echo "net.sh: another bench/net run is going on" >&2; exit 1; }

service_pid=""
runner_pid=""
# Stops what this run started, by id, and removes the namespaces (ending whatever still runs inside them).
cleanup() {
  trap - EXIT INT TERM
  for pid in $runner_pid $service_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $runner_pid $service_pid; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  "$root/scripts/netns" down "$name" || true
  rm -rf "$out/tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$root/scripts/bootstrap" --bench
node "$root/bench/sfu/build.mjs"
clip=""
[ "$picture" = ball ] || clip=$("$root/bench/lib/webcam-clip.sh")

# Ours is measured from a copy taken under the build lock: other builds relink the original while the run goes on.
ours=""
if [[ ",$clients," == *",ours,"* ]]; then
  if [ "$try_build" -eq 1 ] && [ -f "$build/CMakeCache.txt" ]; then
    flock /tmp/zelvaro-build.lock cmake --build "$build" -j2 --target bench_sfu_client >&2
  fi
  built="$build/bench/sfu/bench_sfu_client"
  [ -x "$built" ] || { echo "net.sh: $built not found; build it or pass --client browser" >&2; exit 1; }
  mkdir -p "$out/tmp"
  ours="$out/tmp/bench_sfu_client"
  flock /tmp/zelvaro-build.lock cp "$built" "$ours"
fi
# The client's state as measured: the commit, and any uncommitted work in src/ (its diff and new files are kept
# beside the results).
state="$(git -C "$root" rev-parse --short HEAD)"
if [ -n "$(git -C "$root" status --porcelain -- src)" ]; then
  state="$state with uncommitted work in src/"
  { git -C "$root" diff HEAD -- src; git -C "$root" ls-files --others --exclude-standard -- src | sed 's/^/new file: /'; } \
    >"$out/src.diff"
fi

pair=$("$root/scripts/netns" up "$name")
eval "$pair"
mkdir -p "$out/tmp"

server="http://$NETNS_SVC_IP:8080"
ip netns exec "$NETNS_SVC" "$root/scripts/service" --host "$NETNS_SVC_IP" --port 8080 --inspect \
  >"$out/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  grep -q "$server" "$out/service.log" && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "$server" "$out/service.log" ||
  { echo "net.sh: the meeting service did not start:" >&2; cat "$out/service.log" >&2; exit 1; }

echo "net.sh: service at $server in $NETNS_SVC, measured clients in $NETNS_CLI; client state $state;" \
  "picture $picture; results in $out; at most ${timeout_s} s" >&2
warn_if_loaded net.sh

results="$out/results.jsonl"
: >"$results"
# In the background, so that Ctrl-C reaches the trap at once; `timeout` forwards the TERM it gets to the conductor.
TMPDIR="$out/tmp" timeout --kill-after=20 "$timeout_s" \
  ip netns exec "$NETNS_SVC" node "$here/run.mjs" --server "$server" --netns "$name" --results "$results" \
  --series "$out/series" --clients "$clients" --profiles "$profiles" --runs "$runs" --warmup "$warmup" \
  --seconds "$seconds" ${ours:+--ours "$ours"} ${clip:+--clip "$clip"} 2> >(tee "$out/run.log" >&2) &
runner_pid=$!
status=0
wait "$runner_pid" || status=$?
runner_pid=""
[ "$status" -ne 124 ] || echo "net.sh: stopped by the hard time-out (${timeout_s} s); the table holds what finished" >&2

{
  echo "bench/net, $(date -u +%Y-%m-%d), client state $state, picture $picture${clip:+ ($(basename "$clip"))}," \
    "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  node "$here/table.mjs" "$results"
} | tee "$out/table.md"
exit "$status"
