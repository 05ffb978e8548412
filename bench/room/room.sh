#!/usr/bin/env bash
# The room benchmark under Xvfb (OpenGL through llvmpipe): 25 participants with video while the Meeting changes ten
# times a second. Usage: bench/room/room.sh [build dir] [seconds] [cameras]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$root/build}"
seconds="${2:-10}"
cameras="${3:-6}"
exec xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$build/bench/room/bench_room" "$seconds" "$cameras"
