#!/usr/bin/env bash
# The benches' webcam-like camera picture: prints the folder that holds it, generating it first when the cache has
# none for this version of the generator. In the folder:
#   frames/frame-0000.jpg ...  240 JPEG frames (1280x720, quality 93), played in a loop at 24 fps by our fake camera
#                              (tests/support/fake_devices.*, FakeDeviceSet::cameraClip)
#   clip.y4m                   the same frames decoded (I420), for Chromium's --use-file-for-fake-video-capture
# The picture (webcam-clip.py): a head and shoulders moving in front of a Plasma wallpaper photo, with slow exposure
# changes and sensor noise. The cache (~/.cache/zelvaro/webcam-clip/) is keyed by the hash of this script, the
# generator and the photo, so a change to either makes a new clip; older ones are removed.
#
# Usage: bench/lib/webcam-clip.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
photo=/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg
generator="$here/webcam-clip.py"
# Debian's interpreter: its python3-numpy and python3-pil (scripts/bootstrap --bench), whatever python3 is first on PATH.
python=/usr/bin/python3

[ -r "$photo" ] || { echo "webcam-clip.sh: $photo is missing; run scripts/bootstrap --bench" >&2; exit 1; }
cache="${XDG_CACHE_HOME:-$HOME/.cache}/zelvaro/webcam-clip"
key=$(cat "$0" "$generator" "$photo" | sha256sum | cut -c1-16)
clip="$cache/$key"
mkdir -p "$cache"

# One generation at a time; a second caller waits for the first one's result (at most 5 minutes).
exec 9>"$cache/.lock"
flock -w 300 9 || { echo "webcam-clip.sh: another generation holds $cache/.lock" >&2; exit 1; }

if [ ! -f "$clip/done" ]; then
  started=$(date +%s)
  echo "webcam-clip.sh: generating the clip into $clip (about a minute)" >&2
  for old in "$cache"/*; do [ "$old" = "$cache/.lock" ] || rm -rf "$old"; done
  work="$clip.partial"
  mkdir -p "$work/frames"
  "$python" "$generator" "$photo" "$work/frames"
  # Decoded by GStreamer's jpegdec, the decoder of our fake camera, so that both clients send the same pixels.
  gst-launch-1.0 -q multifilesrc location="$work/frames/frame-%04d.jpg" index=0 \
    caps="image/jpeg,framerate=24/1" ! jpegdec ! videoconvert ! video/x-raw,format=I420,width=1280,height=720 ! \
    y4menc ! filesink location="$work/clip.y4m"
  # Each frame: "FRAME\n" and the I420 picture.
  frames=$(find "$work/frames" -name 'frame-*.jpg' | wc -l)
  header=$(head -1 "$work/clip.y4m" | wc -c)
  expected=$((header + frames * (6 + 1280 * 720 * 3 / 2)))
  actual=$(stat -c %s "$work/clip.y4m")
  [ "$actual" -eq "$expected" ] ||
    { echo "webcam-clip.sh: clip.y4m has $actual bytes, not $expected" >&2; exit 1; }
  touch "$work/done"
  mv "$work" "$clip"
  echo "webcam-clip.sh: generated in $(($(date +%s) - started)) s" >&2
fi
echo "$clip"
