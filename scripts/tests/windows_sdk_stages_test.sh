#!/usr/bin/env bash
# The Windows SDK's stage machinery on a fresh machine and with pinned versions, without building anything.
set -euo pipefail
# shellcheck source=scaffold.sh
. "$(dirname "$0")/scaffold.sh"
export ZELVARO_WINDOWS_SDK="$work/never-made/sdk"
# shellcheck source=../lib/windows-sdk/stages.sh
. "$root/scripts/lib/windows-sdk/stages.sh"

expect "the meson cross file is written where no cache folder exists yet" \
  '(write_meson_cross) 2>/dev/null && grep -q "^exe_wrapper = .wine.$" "$sdk/meson-cross.ini"'

component alpha alpha-src=1:2.0-3+deb12u1 alpha-dev
component beta vendor:beta-4.5.tar.xz beta-dev alpha
expect "a Debian source's version is its pin" '[ "$(source_version alpha)" = "1:2.0-3+deb12u1" ] &&
  [ "${component_source[alpha]}" = alpha-src ]'
expect "a vendor archive's version is its name" '[ "$(source_version beta)" = beta-4.5.tar.xz ]'
expect "a component without a pinned version is refused" \
  '! (component gamma gamma-src gamma-dev) 2>/dev/null'
build_alpha() { make; }
build_beta() { ninja; }
key=$(stage_key beta)
component_version[alpha]=1:2.0-3+deb12u2
expect "a new pin of a dependency changes the stage's key" '[ "$(stage_key beta)" != "$key" ]'

[ "$failures" -eq 0 ]
