#!/usr/bin/env bash
# The chat-flood benchmark under Xvfb (OpenGL through llvmpipe): the room of 25 participants with video while one of
# them floods the chat. Usage: bench/room/chat_flood.sh [build dir] [messages] [per second] [cameras]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$root/build}"
messages="${2:-18000}"
rate="${3:-100}"
cameras="${4:-6}"
exec xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$build/bench/room/bench_room" --chat-flood \
  "$messages" "$rate" "$cameras"
