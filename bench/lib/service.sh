# Sourced by the benchmark drivers (which set $root, $out and the pids array they stop on exit): the local meeting
# service and the machine's load.

# Starts the meeting service on a free loopback port with the given options, logging to $out/service.log; waits (at
# most 30 s) for the address it prints first and puts it in $server. $1 names the caller in messages.
start_service() {
  local who=$1
  shift
  "$root/scripts/service" --host 127.0.0.1 --port 0 "$@" >"$out/service.log" 2>&1 &
  pids+=($!)
  server=""
  for _ in $(seq 300); do
    server=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$out/service.log" | head -1 || true)
    [ -n "$server" ] && break
    sleep 0.1
  done
  [ -n "$server" ] || { echo "$who: the meeting service did not start:" >&2; cat "$out/service.log" >&2; exit 1; }
}

# Says so when other work loads the machine: figures will be noisy. $1 names the caller.
warn_if_loaded() {
  awk -v who="$1" -v cores="$(nproc)" \
    '$1 > cores { printf "%s: warning: load average %s on %d cores; figures will be noisy\n", who, $1, cores }' \
    /proc/loadavg >&2
}
