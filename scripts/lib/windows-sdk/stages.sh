# The Windows SDK's stage machinery, sourced by scripts/windows-sdk and scripts/build-windows: where things live, the
# cross tools, fetching and unpacking Debian source packages, and running a component's build as a resumable stage.
#
# Each component installs into its own image (DESTDIR) under $sdk/<component>; the shared prefix $prefix is put
# together from the images by hard links before each stage, so a rebuilt component never leaves stale files behind.
# A stage is current when its key (its build function, its source version and its dependencies' keys) matches.

host=x86_64-w64-mingw32
sdk="${ZELVARO_WINDOWS_SDK:-$HOME/.cache/zelvaro/windows-sdk}"
prefix="$sdk/root"
jobs="${ZELVARO_JOBS:-2}"
vendor_src="${ZELVARO_VENDOR_SRC:-$root/../shared/vendor-src}"
mingw_sysroot=/usr/$host
gcc_runtime=$(dirname "$("$host-gcc-posix" -print-libgcc-file-name)")

components=()
declare -A component_source component_follow component_deps component_version

# component NAME SOURCE FOLLOW DEPS...: SOURCE is a Debian source package with its exact version (package=version) or
# an archive of ../shared/vendor-src (vendor:<archive>, its name carrying the version); FOLLOW the binary package of
# the Linux build whose upstream version it should match. Versions are pinned so that a stage, and a pack of stages,
# stays valid whatever apt offers later.
component() {
  local name=$1 source=$2 follow=$3
  shift 3
  components+=("$name")
  case "$source" in
  vendor:*) component_version[$name]=${source#vendor:} ;;
  *=*)
    component_version[$name]=${source#*=}
    source=${source%%=*}
    ;;
  *) die "component $name: no pinned version (write $source=<Debian source version>)" ;;
  esac
  component_source[$name]=$source
  component_follow[$name]=$follow
  component_deps[$name]="$*"
}

log() { printf '\033[1mwindows-sdk:\033[0m %s\n' "$*" >&2; }
die() {
  log "$*"
  exit 1
}

mebibytes() { awk -v bytes="$1" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }

# Windows form of a Unix path, for WINEPATH.
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# Wine runs the configure checks of glib and others; one server for the whole run, in the SDK's own prefix.
start_wine() {
  export WINEPREFIX="$sdk/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="$(wine_path "$prefix/bin");$(wine_path "$gcc_runtime");$(wine_path "$mingw_sysroot/lib")"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1 || true
}
stop_wine() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

# The pinned version of a component's source.
source_version() { printf '%s' "${component_version[$1]}"; }

# The Debian source version of the Linux build's package a component follows (empty when not installed).
linux_version() { dpkg-query -W -f='${source:Version}' "${component_follow[$1]}" 2>/dev/null || true; }

# Downloads a component's pinned source package into $sdk/sources (apt only).
fetch_source() {
  local name=$1 source=${component_source[$1]} version
  version=$(source_version "$name")
  case "$source" in
  vendor:*) return ;;
  esac
  mkdir -p "$sdk/sources"
  [ -f "$sdk/sources/${source}_${version#*:}.dsc" ] && return
  (cd "$sdk/sources" && apt-get source --download-only -q "$source=$version" >/dev/null 2>&1) && return
  local served
  served=$(apt-cache showsrc "$source" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -uVr | tr '\n' ' ')
  [ -n "$served" ] || die "apt offers no source of $source: is the deb-src entry there (scripts/bootstrap --windows-sdk)?"
  die "apt no longer serves $source $version (it offers: $served): pin one of those in scripts/lib/windows-sdk/components.sh"
}

# Unpacks a component's source (with Debian's patches) into $1.
unpack_source() {
  local name=$1 into=$2 source=${component_source[$1]}
  rm -rf "$into"
  case "$source" in
  vendor:*)
    local archive="$vendor_src/${source#vendor:}"
    [ -f "$archive" ] || die "missing $archive"
    mkdir -p "$into"
    tar -xf "$archive" -C "$into" --strip-components=1
    ;;
  *)
    local version
    version=$(source_version "$name")
    dpkg-source --no-check -x "$sdk/sources/${source}_${version#*:}.dsc" "$into" >/dev/null
    ;;
  esac
}

stage_key() {
  local name=$1 dep
  {
    echo "$name ${component_source[$name]} $(source_version "$name")"
    declare -f "build_$name"
    # The option arrays the build uses, with their values.
    local array
    for array in $(declare -f "build_$name" | grep -o '\${[a-z_]*\[@\]}' | tr -d '${}[]@' | sort -u); do
      declare -p "$array"
    done
    for dep in ${component_deps[$name]}; do stage_key "$dep"; done
  } | sha256sum | cut -c1-16
}

stage_current() { [ "$(cat "$sdk/$1/key" 2>/dev/null)" = "$(stage_key "$1")" ]; }

# Rebuilds $prefix from the images of the given components and their dependencies, in build order.
assemble_prefix() {
  local wanted=" $(closure "$@") " name
  rm -rf "$prefix"
  mkdir -p "$prefix"
  for name in "${components[@]}"; do
    [[ "$wanted" == *" $name "* ]] || continue
    [ -d "$sdk/$name/image$prefix" ] && cp -alf "$sdk/$name/image$prefix/." "$prefix/"
  done
  return 0
}

# The components named and everything they depend on.
closure() {
  local name dep
  declare -A seen=()
  local queue=("$@")
  while [ "${#queue[@]}" -gt 0 ]; do
    name=${queue[0]}
    queue=("${queue[@]:1}")
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    for dep in ${component_deps[$name]}; do queue+=("$dep"); done
  done
  echo "${!seen[@]}"
}

# Runs one component's stage unless it is current. The build function runs in $src with $build and $image set.
run_stage() {
  local name=$1 dep
  for dep in ${component_deps[$name]}; do stage_current "$dep" || die "$name needs $dep, which is not built"; done
  if stage_current "$name"; then
    log "$name $(source_version "$name"): built ($(cat "$sdk/$name/time") s)"
    return
  fi
  fetch_source "$name"
  log "$name $(source_version "$name"): building"
  assemble_prefix ${component_deps[$name]}
  local dir="$sdk/$name" started version
  version=$(source_version "$name")
  # An attempt that failed or was stopped left its sources and build behind: the next one of the same version goes
  # on from there (the build systems redo what changed options touch), which matters for Qt's hour-long stages.
  if [ "$(cat "$dir/attempt" 2>/dev/null)" = "$version" ] && [ -d "$dir/src" ]; then
    log "$name: resuming the last attempt's build"
    rm -rf "$dir/image" "$dir/key"
    # The stage's time is the sum of its attempts: an attempt ended when its log was last written.
    if [ -f "$dir/started" ]; then
      echo $(($(cat "$dir/spent" 2>/dev/null || echo 0) + $(stat -c %Y "$dir/log") - $(cat "$dir/started"))) \
        >"$dir/spent"
    fi
  else
    rm -rf "$dir"
    mkdir -p "$dir"
    unpack_source "$name" "$dir/src"
    echo "$version" >"$dir/attempt"
  fi
  started=$(date +%s)
  echo "$started" >"$dir/started"
  # Not under `||`, which would turn off `set -e` inside the build.
  set +e
  (
    set -euo pipefail
    src="$dir/src" build="$dir/build" image="$dir/image"
    mkdir -p "$build" "$image"
    cd "$src"
    set -x
    "build_$name"
  ) >"$dir/log" 2>&1
  local status=$?
  set -e
  [ "$status" -eq 0 ] || die "$name failed: see $dir/log ($(tail -n 3 "$dir/log" | tr '\n' ' '))"
  echo $(($(cat "$dir/spent" 2>/dev/null || echo 0) + $(date +%s) - started)) >"$dir/time"
  du -sb "$dir/image" | cut -f1 >"$dir/size"
  rm -rf "$dir/build" "$dir/src" "$dir/attempt" "$dir/spent" "$dir/started"
  stage_key "$name" >"$dir/key"
  log "$name: built in $(cat "$dir/time") s, $(mebibytes "$(cat "$dir/size")") MiB installed"
}

# The cross tools for autotools-style builds.
autotools_env() {
  export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-gcc-ar-posix" RANLIB="$host-gcc-ranlib-posix"
  export NM="$host-gcc-nm-posix" STRIP="$host-strip" WINDRES="$host-windres" RC="$host-windres" DLLTOOL="$host-dlltool"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$mingw_sysroot/lib/pkgconfig" PKG_CONFIG_PATH=
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" CFLAGS="-O2" CXXFLAGS="-O2"
}

# Debian's patches touch autotools inputs, after which make wants to regenerate everything with the exact autotools
# versions upstream used; the generated files in the tarball are meant to be used as they are.
settle_autotools_outputs() {
  local pattern
  for pattern in aclocal.m4 configure Makefile.in config.h.in '*.h.in'; do
    find "$src" -name "$pattern" -exec touch {} +
    sleep 1
  done
}

# Sources written on Windows include headers in any case (<Mferror.h>, "QUrl.h"), while mingw's and Qt's files are
# lower case: a folder of links under the spelling the sources use, for the include path. Prints the folder.
case_folded_headers() {
  local shims="$build/case-folded-headers" header folder
  mkdir -p "$shims"
  grep -rhoE '#include [<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]' "$src" | sed -E 's/#include [<"]//; s/[>"]$//' |
    sort -u | while read -r header; do
    for folder in "$mingw_sysroot/include" "$prefix"/include/Qt*; do
      if [ ! -f "$folder/$header" ] && [ -f "$folder/${header,,}" ]; then
        ln -sf "$folder/${header,,}" "$shims/$header"
        break
      fi
    done
  done
  printf '%s' "$shims"
}

# A meson cross file for the SDK prefix.
write_meson_cross() {
  mkdir -p "$sdk"
  cat >"$sdk/meson-cross.ini" <<CROSS
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-gcc-ar-posix'
ranlib = '$host-gcc-ranlib-posix'
nm = '$host-gcc-nm-posix'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
exe_wrapper = 'wine'

[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig', '$mingw_sysroot/lib/pkgconfig']

[built-in options]
c_args = ['-I$prefix/include']
cpp_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib']
cpp_link_args = ['-L$prefix/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
}

# meson setup + install into the image; the arguments are the project's options.
meson_build() {
  local again=()
  [ ! -d "$build/meson-private" ] || again=(--reconfigure)
  meson setup "${again[@]}" "$build" "$src" --cross-file "$sdk/meson-cross.ini" --prefix "$prefix" --libdir lib \
    --buildtype release -Ddefault_library=shared --wrap-mode nodownload "$@"
  ninja -C "$build" -j "$jobs"
  DESTDIR="$image" meson install -C "$build" --no-rebuild
}

# cmake configure + install into the image, with the SDK's toolchain.
cmake_build() {
  ZELVARO_WINDOWS_PREFIX="$prefix" cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  ZELVARO_WINDOWS_PREFIX="$prefix" cmake --build "$build" -j "$jobs"
  DESTDIR="$image" cmake --install "$build"
}
