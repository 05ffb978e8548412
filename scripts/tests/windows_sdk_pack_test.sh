#!/usr/bin/env bash
# scripts/windows-sdk --pack / --unpack on a small SDK of two fake components: a round trip into another prefix,
# and the packs that must be refused or partly rebuilt.
set -euo pipefail
# shellcheck source=scaffold.sh
. "$(dirname "$0")/scaffold.sh"
export ZELVARO_WINDOWS_SDK="$work/built"
# shellcheck source=../lib/windows-sdk/stages.sh
. "$root/scripts/lib/windows-sdk/stages.sh"
# shellcheck source=../lib/windows-sdk/pack.sh
. "$root/scripts/lib/windows-sdk/pack.sh"

component alpha alpha-src=1.0-1 alpha-dev
build_alpha() { make; }
component beta vendor:beta-2.0.tar.xz beta-dev alpha
build_beta() { ninja; }

# Built stages as run_stage leaves them: a pkg-config file naming the prefix, a binary that names it too, links.
for name in alpha beta; do
  image="$sdk/$name/image$prefix"
  mkdir -p "$image/lib/pkgconfig" "$image/bin"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nName: %s\n' "$prefix" "$name" >"$image/lib/pkgconfig/$name.pc"
  printf 'MZ\0\0%s\0' "$prefix" >"$image/bin/$name.dll"
  ln -s "$name.dll" "$image/bin/$name-1.dll"
  ln "$image/bin/$name.dll" "$image/bin/$name-hard.dll"
  echo 12 >"$sdk/$name/time"
  echo 34 >"$sdk/$name/size"
  echo "log of $name" >"$sdk/$name/log"
  stage_key "$name" >"$sdk/$name/key"
done
built_prefix=$prefix
pack="$work/packs/sdk.tar.zst"
pack_sdk "$pack" 2>/dev/null
expect "the manifest is the pack's first member" '[ "$(tar --zstd -tf "$pack" | head -n1)" = manifest ]'
expect "the manifest names versions and keys" \
  'pack_manifest "$pack" | grep -qx "component alpha alpha-src 1.0-1 $(stage_key alpha)"'
expect "a pack of this checkout matches it" 'pack_matches "$pack"'

# Unpacked on a machine whose cache is elsewhere: the prefix moves, text files follow it, binaries stay as built.
sdk="$work/elsewhere/sdk" prefix="$work/elsewhere/sdk/root"
unpack_sdk "$pack" 2>/dev/null
expect "every stage is current after unpacking" 'stage_current alpha && stage_current beta'
expect "the stage's time, size and log come along" \
  '[ "$(cat "$sdk/beta/time") $(cat "$sdk/beta/size") $(cat "$sdk/beta/log")" = "12 34 log of beta" ]'
expect "pkg-config files name the new prefix" 'grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/alpha.pc"'
expect "binaries are not edited" 'cmp -s "$prefix/bin/beta.dll" "$work/built/beta/image$built_prefix/bin/beta.dll"'
expect "symbolic links stay links" '[ "$(readlink "$prefix/bin/alpha-1.dll")" = alpha.dll ]'
expect "hard links stay one file" '[ "$(stat -c %i "$sdk/alpha/image$prefix/bin/alpha.dll")" = \
  "$(stat -c %i "$sdk/alpha/image$prefix/bin/alpha-hard.dll")" ]'
expect "nothing of the unpacking is left" '[ -z "$(find "$sdk" -maxdepth 1 -name "unpack.*")" ]'

# Refused, leaving the stages as they were: another pinned version, a missing or extra component, not a pack.
unpacked_keys=$(cat "$sdk/alpha/key" "$sdk/beta/key")
refused() {
  local out
  if out=$(unpack_sdk "$pack" 2>&1); then return 1; fi
  grep -qF "$1" <<<"$out" && [ "$(cat "$sdk/alpha/key" "$sdk/beta/key")" = "$unpacked_keys" ] &&
    [ -f "$prefix/lib/pkgconfig/beta.pc" ]
}
component_version[alpha]=1.0-2
expect "a pack of another version is refused, naming it" 'refused "alpha is 1.0-1, pinned 1.0-2"'
expect "it does not match either" '! pack_matches "$pack"'
component_version[alpha]=1.0-1
components+=(gamma)
component_source[gamma]=gamma-src component_version[gamma]=3
expect "a pack lacking a component is refused" 'refused "gamma is missing"'
components=(alpha)
expect "a pack with a component unknown here is refused" 'refused "beta is not a component here"'
components=(alpha beta)
printf 'hello\n' >"$work/hello" && tar --zstd -cf "$work/other.tar.zst" -C "$work" hello
expect "a tarball that is not a pack is refused" '! (unpack_sdk "$work/other.tar.zst") 2>/dev/null'

# Same versions, another build of beta: unpacked, but beta is stale for scripts/windows-sdk, and CI would not use it.
build_beta() { ninja -v; }
expect "a pack of another build does not match" '! pack_matches "$pack"'
expect "it unpacks and names the stage to rebuild" \
  '(unpack_sdk "$pack" 2>&1 | grep -q "rebuilds: beta") && stage_current alpha && ! stage_current beta'

# Packing needs every stage built.
expect "packing with a stage not built is refused" '! (pack_sdk "$work/packs/partial.tar.zst") 2>/dev/null &&
  [ ! -e "$work/packs/partial.tar.zst" ]'

[ "$failures" -eq 0 ]
