# Packs of the Windows SDK: every built stage (its image, key, time, size and log) in one zstd tarball whose first
# member, `manifest`, names the prefix it was built for and each component's source, pinned version and stage key.
# A pack made on one machine is unpacked on another instead of building for hours. Sourced after stages.sh and the
# components.

pack_format="zelvaro-windows-sdk-pack 1"

# The manifest of the components as this checkout defines them.
sdk_manifest() {
  local name
  echo "$pack_format"
  echo "prefix $prefix"
  for name in "${components[@]}"; do
    echo "component $name ${component_source[$name]} $(source_version "$name") $(stage_key "$name")"
  done
}

# The manifest inside a pack file.
pack_manifest() { tar --zstd -xOf "$1" --occurrence=1 manifest 2>/dev/null; }

# Why a pack does not hold the pinned versions (one line each), or nothing when it does.
pack_version_mismatches() {
  local manifest=$1 name source version
  [ "$(head -n1 <<<"$manifest")" = "$pack_format" ] || {
    echo "not a pack of this SDK (no \"$pack_format\" manifest)"
    return
  }
  declare -A packed=()
  while read -r _ name source version _; do
    packed[$name]="$source $version"
  done < <(grep '^component ' <<<"$manifest")
  for name in "${components[@]}"; do
    if [ -z "${packed[$name]:-}" ]; then
      echo "$name is missing"
    elif [ "${packed[$name]}" != "${component_source[$name]} $(source_version "$name")" ]; then
      echo "$name is ${packed[$name]#* }, pinned ${component_version[$name]}"
    fi
    unset "packed[$name]"
  done
  for name in "${!packed[@]}"; do echo "$name is not a component here"; done
}

# The components whose packed stage key differs from this checkout's: their build changed since the pack was made.
pack_stale_stages() {
  local manifest=$1 name key
  while read -r _ name _ _ key; do
    [ "$key" = "$(stage_key "$name")" ] || echo "$name"
  done < <(grep '^component ' <<<"$manifest")
}

# True when a pack holds exactly the stages this checkout would build (versions and builds): nothing to rebuild.
pack_matches() {
  local manifest
  manifest=$(pack_manifest "$1") || return 1
  [ -z "$(pack_version_mismatches "$manifest")" ] && [ -z "$(pack_stale_stages "$manifest")" ]
}

# Escapes a string for the pattern side of a sed s|||, and for its replacement side.
sed_pattern() { printf '%s' "$1" | sed 's/[][\.*^$|/]/\\&/g'; }
sed_replacement() { printf '%s' "$1" | sed 's/[\|&]/\\&/g'; }

# pack_sdk FILE: writes every stage, all of which must be current, into FILE.
pack_sdk() {
  local file=$1 name members=() work
  for name in "${components[@]}"; do
    stage_current "$name" || die "$name is not built: run scripts/windows-sdk first"
    members+=("$name/key" "$name/time" "$name/size" "$name/log" "$name/image$prefix")
  done
  work=$(mktemp -d)
  sdk_manifest >"$work/manifest"
  mkdir -p "$(dirname "$file")"
  # The images are stored relative to the prefix, which unpack_sdk puts wherever its own prefix is.
  tar --zstd -cf "$file.partial" -C "$work" manifest -C "$sdk" \
    --transform "s|^\([^/]*\)/image$(sed_pattern "$prefix")|\1/image|" "${members[@]}"
  rm -rf "$work"
  mv "$file.partial" "$file"
  log "packed ${#components[@]} stages into $file ($(mebibytes "$(stat -c %s "$file")") MiB)"
}

# unpack_sdk FILE: replaces the SDK's stages by the pack's when the pack holds the pinned versions; stages whose build
# changed since are unpacked as they are and left for scripts/windows-sdk to rebuild.
unpack_sdk() {
  local file=$1 manifest mismatches name packed_prefix work
  [ -f "$file" ] || die "no pack $file"
  manifest=$(pack_manifest "$file") || die "$file is not a pack (no manifest)"
  mismatches=$(pack_version_mismatches "$manifest")
  [ -z "$mismatches" ] || die "$file does not hold the pinned versions: $(paste -sd ';' <<<"$mismatches" |
    sed 's/;/; /g')"
  packed_prefix=$(sed -n 's/^prefix //p' <<<"$manifest")
  mkdir -p "$sdk"
  work=$(mktemp -d "$sdk/unpack.XXXXXX")
  tar --zstd -xf "$file" -C "$work"
  for name in "${components[@]}"; do
    rm -rf "${sdk:?}/$name"
    mkdir -p "$sdk/$name/image$(dirname "$prefix")"
    mv "$work/$name/image" "$sdk/$name/image$prefix"
    mv "$work/$name/key" "$work/$name/time" "$work/$name/size" "$work/$name/log" "$sdk/$name/"
    # pkg-config files, CMake packages and libtool archives name the prefix they were built for.
    if [ "$packed_prefix" != "$prefix" ]; then
      { grep -rlIZF -- "$packed_prefix" "$sdk/$name/image$prefix" || true; } |
        xargs -0 -r sed -i "s|$(sed_pattern "$packed_prefix")|$(sed_replacement "$prefix")|g"
    fi
  done
  rm -rf "$work"
  assemble_prefix "${components[@]}"
  local stale
  stale=$(pack_stale_stages "$manifest" | paste -sd ' ')
  log "unpacked ${#components[@]} stages from $file into $sdk"
  [ -z "$stale" ] || log "built differently here, so scripts/windows-sdk rebuilds: $stale"
}
