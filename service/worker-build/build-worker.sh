#!/usr/bin/env bash
# Builds mediasoup's worker against Debian's libraries instead of the bundled ones that its meson project would
# download. Usage: build-worker.sh <mediasoup package dir> <output binary path>
# The package in node_modules is left untouched: the build works on a copy of its worker/ folder, and the binary is
# moved into place only once it is complete, so the output path never holds a partial file.
set -euo pipefail

pkg=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${ZELVARO_BUILD_JOBS:-2}

work=$(mktemp -d "${TMPDIR:-/tmp}/mediasoup-worker-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -r "$pkg/worker" "$work/worker"
cd "$work/worker"

# Local subprojects that wrap the system libraries replace the download wraps.
rm -f subprojects/*.wrap
for dir in "$here"/subprojects/*/; do
  name=$(basename "$dir")
  mkdir -p "subprojects/$name"
  cp "$dir"/* "subprojects/$name/"
  cp "$here/stub.c" "subprojects/$name/stub.c"
done

# Debian 12 has meson 1.0.1; the project's files need nothing newer.
sed -i -E "s/meson_version: *'>= *[0-9.]+'/meson_version: '>= 0.63.0'/" meson.build

meson setup build --buildtype=release --wrap-mode=nodownload >"$work/setup.log" 2>&1 || {
  cat "$work/setup.log" >&2
  exit 1
}
ninja -C build -j "$jobs" mediasoup-worker

mkdir -p "$(dirname "$out")"
cp build/mediasoup-worker "$out.tmp.$$"
strip "$out.tmp.$$" 2>/dev/null || true
mv -f "$out.tmp.$$" "$out"
echo "mediasoup worker built: $out"
