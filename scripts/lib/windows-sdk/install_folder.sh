# Fills the Windows program's install folder from the SDK: the QML modules its screens import, the Qt and GStreamer
# plugins it loads, and every DLL any of them needs (found by their import tables), stripped. Sourced by
# scripts/build-windows after stages.sh.

# Where the DLLs come from: the SDK, then the mingw run-time (C++ library, gcc support, winpthreads).
dll_folders=("$prefix/bin" "$prefix/lib" "$gcc_runtime" "$mingw_sysroot/lib" "$mingw_sysroot/bin")

# The DLL names a PE file imports.
imported_dlls() { "$host-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }

find_dll() {
  local folder
  for folder in "${dll_folders[@]}"; do
    if [ -f "$folder/$1" ]; then
      printf '%s' "$folder/$1"
      return
    fi
  done
}

# Copies into the folder's top every DLL the given files need, directly or through each other; Windows' own DLLs
# (not found in the SDK) are left to Windows.
copy_needed_dlls() {
  local folder=$1
  shift
  local queue=("$@") file dll found
  declare -A seen=()
  while [ "${#queue[@]}" -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
      [ -n "$dll" ] && [ -z "${seen[${dll,,}]:-}" ] || continue
      seen[${dll,,}]=1
      found=$(find_dll "$dll")
      [ -n "$found" ] || continue
      [ -f "$folder/$dll" ] || cp "$found" "$folder/$dll"
      queue+=("$folder/$dll")
    done < <(imported_dlls "$file")
  done
}

fill_install_folder() {
  local folder=$1
  # Qt: the platform plugin, TLS through Windows' own Schannel, the multimedia backend behind the video sinks, and
  # the QML modules the screens import.
  mkdir -p "$folder/plugins" "$folder/qml" "$folder/gstreamer-1.0"
  local kind
  for kind in platforms tls multimedia; do
    [ ! -d "$prefix/plugins/$kind" ] || cp -r "$prefix/plugins/$kind" "$folder/plugins/"
  done
  rm -f "$folder"/plugins/*/*.debug
  local module
  while read -r module; do
    [ -d "$prefix/qml/$module" ] || continue
    mkdir -p "$folder/qml/$module"
    cp -r "$prefix/qml/$module/." "$folder/qml/$module/"
  done < <(/usr/lib/qt6/libexec/qmlimportscanner -rootPath "$root/src" -importPath "$prefix/qml" |
    python3 -c 'import json, sys
prefix = sys.argv[1] + "/qml/"
for entry in json.load(sys.stdin):
    path = entry.get("path", "")
    if path.startswith(prefix):
        print(path[len(prefix):])' "$prefix")
  printf '[Paths]\nPrefix = .\nPlugins = plugins\nQmlImports = qml\n' >"$folder/qt.conf"

  # GStreamer: every plugin the SDK built is one the program uses.
  cp "$prefix"/lib/gstreamer-1.0/*.dll "$folder/gstreamer-1.0/"

  local pe=("$folder/zelvaro.exe" "$folder/data/app.dll")
  mapfile -t -O "${#pe[@]}" pe < <(find "$folder/plugins" "$folder/qml" "$folder/gstreamer-1.0" -name '*.dll')
  copy_needed_dlls "$folder" "${pe[@]}"
  find "$folder" -name '*.dll' -o -name '*.exe' | xargs "$host-strip" --strip-unneeded
}
