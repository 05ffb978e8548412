# Sourced by scripts/bootstrap (which sets $root): installs the local meeting service's npm packages and builds
# its mediasoup worker once into a cache folder outside node_modules, keyed by the pinned mediasoup version.
# Quick when both are present. The worker build takes /tmp/zelvaro-build.lock so that it never runs beside
# another heavy build; a caller that already holds that lock sets ZELVARO_BUILD_LOCK_HELD=1.

_zelvaro_service_deps() {
  local service="$root/service"
  local worker
  worker=$(node "$service/src/worker-bin.js")

  # npm records the installed tree in node_modules/.package-lock.json; a newer package-lock.json means a change.
  local installed="$service/node_modules/.package-lock.json"
  if [ ! -f "$installed" ] || [ "$service/package-lock.json" -nt "$installed" ]; then
    echo "bootstrap: installing the meeting service's npm packages"
    # With MEDIASOUP_WORKER_BIN set, mediasoup's install script does not try to download or build a worker.
    (cd "$service" && MEDIASOUP_WORKER_BIN="$worker" npm ci --no-audit --no-fund --loglevel=error)
  fi

  # A cached worker whose system libraries have gone (a Debian upgrade) is rebuilt.
  if [ -x "$worker" ] && ldd "$worker" 2>/dev/null | grep -q 'not found'; then
    echo "bootstrap: the cached mediasoup worker misses libraries; rebuilding it"
    rm -f "$worker"
  fi

  if [ ! -x "$worker" ]; then
    echo "bootstrap: building the mediasoup worker into $worker (a few minutes, once)"
    local build=("$service/worker-build/build-worker.sh" "$service/node_modules/mediasoup" "$worker")
    if [ -n "${ZELVARO_BUILD_LOCK_HELD:-}" ]; then
      "${build[@]}"
    else
      # Whoever held the lock before us may have built it already.
      flock /tmp/zelvaro-build.lock bash -c '[ -x "${@: -1}" ] || exec "$@"' _ "${build[@]}"
    fi
  fi

  export MEDIASOUP_WORKER_BIN="$worker"
}

_zelvaro_service_deps
unset -f _zelvaro_service_deps
