#!/usr/bin/env bash
# Soak benchmark: our client stays in a meeting of the local service while other clients of ours come and go
# (camera, screen sharing, chat, hand, reactions), under Xvfb. Prints the staying client's memory, descriptors,
# threads and GStreamer objects over the run; the samples (CSV) and every log stay in the output folder.
#
# Usage: bench/soak/soak.sh [--minutes N] [--churners K] [--build DIR] [--out DIR] [--no-build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib/service.sh
. "$root/bench/lib/service.sh"

minutes=30
churners=2
build="$root/build"
out=""
try_build=1
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --churners) churners=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) try_build=0; shift ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -ge 2 ] || { echo "soak.sh: --minutes takes a count of 2 or more" >&2; exit 2; }
[[ "$churners" =~ ^[1-3]$ ]] || { echo "soak.sh: --churners takes 1, 2 or 3" >&2; exit 2; }

# Built first, outside the X server; then the whole run happens inside one (screen sharing needs a screen).
if [ -z "${ZELVARO_SOAK_XVFB:-}" ]; then
  if [ "$try_build" -eq 1 ]; then
    flock /tmp/zelvaro-build.lock cmake --build "$build" -j2 --target bench_soak >&2
  fi
  ZELVARO_SOAK_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "${args[@]}"
fi

client="$build/bench/soak/bench_soak"
[ -x "$client" ] || { echo "soak.sh: no $client; build the target bench_soak" >&2; exit 1; }
out=${out:-$(mktemp -d /tmp/zelvaro-bench-soak.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The timeline, in seconds on the staying client's clock (0 = joined): alone until 30; churners from then until
# minutes*60; alone for a minute before each checkpoint (5 and 15 minutes, when the run is long enough to churn after
# them) and after the end; lines every 30 s until minutes*60 + 90.
stay_seconds=$((minutes * 60 + 90))
churn_seconds=$((minutes * 60 - 30))
quiet=""
checkpoints=""
for m in 5 15; do
  if [ $((m * 60 + 120)) -le $((minutes * 60)) ]; then
    # On the churners' clock, which starts at 30.
    quiet="$quiet${quiet:+,}$((m * 60 - 90)):$((m * 60 - 20))"
    checkpoints="$checkpoints${checkpoints:+,}$((m * 60))"
  fi
done

pids=()
clients=()
interrupted=0
cleanup() {
  trap - EXIT INT TERM
  # Ctrl-C reached every process of the run: the clients are leaving their meetings; a second signal would cut that.
  if [ "$interrupted" -eq 1 ]; then
    for pid in "${clients[@]}"; do
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'interrupted=1; exit 130' INT
trap 'exit 143' TERM

start_service soak.sh --workers 1
echo "soak.sh: meeting service at $server; samples and logs in $out" >&2
warn_if_loaded soak.sh

# The staying client makes the meeting (as its host) and prints its lines on standard output.
QT_QPA_PLATFORM=offscreen "$client" stay --server "$server" --seconds "$stay_seconds" --interval 30 \
  >"$out/soak.csv" 2>"$out/stay.log" &
stay_pid=$!
pids+=("$stay_pid")
clients+=("$stay_pid")
for _ in $(seq 900); do
  grep -q '^30,in,' "$out/soak.csv" && break
  kill -0 "$stay_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^30,in,' "$out/soak.csv" || { echo "soak.sh: the staying client did not join:" >&2; cat "$out/stay.log" >&2; exit 1; }
meeting=$(grep -o 'meeting [a-z-]*' "$out/stay.log" | head -1 | cut -d' ' -f2)

# Cycles of 24, 32 and 40 s, 7 s apart.
churner_pids=()
for i in $(seq "$churners"); do
  QT_QPA_PLATFORM=xcb "$client" churn --server "$server" --meeting "$meeting" --person "Churner $i" \
    --seconds "$churn_seconds" --cycle $((16 + 8 * i)) --offset $((7 * (i - 1))) ${quiet:+--quiet "$quiet"} \
    --linger 300 \
    >"$out/churn-$i.log" 2>&1 &
  churner_pids+=($!)
  clients+=($!)
  pids+=($!)
done
echo "soak.sh: meeting $meeting, $churners churner(s), $minutes minutes; the summary comes at the end" >&2

# Everything ends by itself; the limit is for a client that hangs.
deadline=$((SECONDS + stay_seconds + 180))
while kill -0 "$stay_pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "soak.sh: the staying client did not finish in time" >&2; exit 1; }
  sleep 2
done
wait "$stay_pid" || echo "soak.sh: the staying client failed; see $out/stay.log" >&2
# The churners left the meeting a minute and a half ago and have been idle since (so the libraries they share with
# the staying client kept splitting the same way until its last line); they end on TERM.
for pid in "${churner_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
for pid in "${churner_pids[@]}"; do
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
cat "$out"/churn-*.log | grep -h 'made [0-9]* visits' >"$out/churn-tally.txt" || true

echo
node "$here/summary.mjs" "$out/soak.csv" --minutes "$minutes" --checkpoints "$checkpoints" \
  --tally "$out/churn-tally.txt" --log "$out/stay.log" | tee "$out/summary.txt"
