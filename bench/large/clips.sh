#!/usr/bin/env bash
# Makes the VP8 clips the service's synthetic senders replay (`--bench-senders <folder>`), once: one IVF file per
# camera layer (320x180, 640x360, 1280x720), 5 s at 24 fps, a keyframe every 24 frames, a ball moving on black with
# a running clock (a moving figure on a plain background, like Chromium's fake camera). Prints the folder.
#   bench/large/clips.sh [folder]      (default ${XDG_CACHE_HOME:-~/.cache}/zelvaro/bench-clips)
set -euo pipefail

folder=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvaro/bench-clips}
layers=("320 180 150000" "640 360 500000" "1280 720 1200000")

complete=1
for layer in "${layers[@]}"; do
  read -r w h _ <<<"$layer"
  [ -s "$folder/cam-${w}x${h}.ivf" ] || complete=0
done
if [ "$complete" = 1 ]; then
  echo "$folder"
  exit 0
fi

command -v gst-launch-1.0 >/dev/null || { echo "clips.sh: gst-launch-1.0 is missing (scripts/bootstrap installs it)" >&2; exit 1; }
mkdir -p "$folder"
work=$(mktemp -d "$folder/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT
for layer in "${layers[@]}"; do
  read -r w h bitrate <<<"$layer"
  # A bounded encode (120 buffers); the timeout only guards against a pipeline that never ends.
  timeout 120 gst-launch-1.0 -q videotestsrc num-buffers=120 pattern=ball \
    ! "video/x-raw,width=$w,height=$h,framerate=24/1" \
    ! timeoverlay font-desc="Sans $((h / 20))" \
    ! vp8enc deadline=1 cpu-used=4 end-usage=cbr target-bitrate="$bitrate" keyframe-max-dist=24 threads=2 \
    ! avmux_ivf ! filesink location="$work/cam-${w}x${h}.ivf" >&2
done
# Moved only once all three exist, so a run that fails half-way leaves no partial set behind.
mv "$work"/cam-*.ivf "$folder/"
echo "$folder"
