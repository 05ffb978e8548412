# The components of the Windows SDK in build order: each `component` line names its Debian source package with the
# exact version built (or an archive of ../shared/vendor-src), the Linux package whose upstream version it matches,
# and what it needs; `build_<name>` builds it into $image. Sourced after stages.sh.
#
# A new version here rebuilds that stage and what depends on it, and no pack made before matches any more. Bookworm's
# mirrors keep only the newest point release of a package: when apt stops serving a pinned version, scripts/windows-sdk
# says which ones it offers.

component libffi libffi=3.4.4-1 libffi-dev
build_libffi() {
  autotools_env
  cd "$build"
  "$src/configure" --host=$host --prefix="$prefix" --disable-static --enable-shared --disable-docs \
    --disable-multi-os-directory
  make -j"$jobs"
  make install DESTDIR="$image"
}

component pcre2 pcre2=10.42-1+deb12u2 libpcre2-dev
build_pcre2() {
  autotools_env
  cd "$build"
  "$src/configure" --host=$host --prefix="$prefix" --disable-static --enable-shared --disable-pcre2grep-jit
  make -j"$jobs"
  make install DESTDIR="$image"
}

# Only gettext's runtime library: glib needs libintl, and Windows has none.
component gettext gettext=0.21-12 gettext
build_gettext() {
  autotools_env
  settle_autotools_outputs
  cd "$build"
  "$src/gettext-runtime/configure" --host=$host --prefix="$prefix" --disable-static --enable-shared \
    --disable-java --disable-csharp --disable-libasprintf --disable-c++ --enable-threads=windows \
    --without-libiconv-prefix --disable-rpath
  make -C intl -j"$jobs"
  make -C intl install DESTDIR="$image"
}

component glib glib2.0=2.74.6-2+deb12u9 libglib2.0-dev libffi pcre2 gettext
build_glib() {
  meson_build -Dtests=false -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dselinux=disabled \
    -Dxattr=false -Dlibmount=disabled -Ddtrace=false -Dsystemtap=false -Dsysprof=disabled -Dnls=enabled
}

component openssl openssl=3.0.22-1~deb12u2 libssl-dev
build_openssl() {
  cd "$build"
  perl "$src/Configure" mingw64 --cross-compile-prefix="$host-" --prefix="$prefix" --libdir=lib shared no-tests \
    no-ui-console
  make -j"$jobs"
  make install_sw DESTDIR="$image"
}

component libsrtp2 libsrtp2=2.5.0-3 libsrtp2-dev openssl
build_libsrtp2() {
  meson_build -Dcrypto-library=openssl -Dtests=disabled -Ddoc=disabled
}

# VP8 only (the program's one video codec); libvpx builds no DLL for Windows, so the vpx plugin takes it in.
component libvpx libvpx=1.12.0-1+deb12u5 libvpx7
build_libvpx() {
  cd "$build"
  CROSS="$host-" CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-gcc-ar-posix" \
    "$src/configure" --target=x86_64-win64-gcc --prefix="$prefix" --as=nasm --enable-static --disable-shared \
    --enable-pic --enable-vp8 --disable-vp9 --disable-examples --disable-tools --disable-docs --disable-unit-tests
  make -j"$jobs"
  make install DESTDIR="$image"
}

component opus opus=1.3.1-3 libopus0
build_opus() {
  autotools_env
  cd "$build"
  # Opus's own hardening (stack protector, fortified memcpy) needs gcc's libssp on mingw, which libtool cannot find
  # for a DLL: it would build only a static library.
  CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" "$src/configure" --host=$host --prefix="$prefix" --disable-static \
    --enable-shared --disable-doc --disable-extra-programs --disable-stack-protector
  make -j"$jobs"
  make install DESTDIR="$image"
}

# libjpeg for jpegdec: USB cameras send their larger sizes at full frame rate only as MJPEG.
component libjpeg_turbo libjpeg-turbo=1:2.1.5-2 libjpeg62-turbo
build_libjpeg_turbo() {
  cmake_build -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_LIBDIR=lib
}

# The voice processing behind webrtcdsp (echo cancellation, noise suppression, gain control): the 0.3 series, which
# GStreamer 1.22's webrtcdsp builds against and the Linux build uses.
component webrtc_audio webrtc-audio-processing=0.3-1 libwebrtc-audio-processing1
build_webrtc_audio() {
  autotools_env
  settle_autotools_outputs
  cd "$build"
  "$src/configure" --host=$host --prefix="$prefix" --disable-static --enable-shared
  make -j"$jobs"
  make install DESTDIR="$image"
}

component gstreamer gstreamer1.0=1.22.0-2+deb12u1 libgstreamer1.0-dev glib
build_gstreamer() {
  meson_build -Dtests=disabled -Dexamples=disabled -Dbenchmarks=disabled -Ddoc=disabled -Dintrospection=disabled \
    -Dnls=disabled -Dlibunwind=disabled -Dlibdw=disabled -Dbash-completion=disabled -Dptp-helper-permissions=none \
    -Dtools=enabled -Dcheck=disabled
}

# Only the elements the program and its tests use (every optional feature off, introspection among them).
gst_plugins=(-Dauto_features=disabled -Dexamples=disabled -Dtests=disabled -Ddoc=disabled -Dnls=disabled
  -Dorc=disabled)

component gst_base gst-plugins-base1.0=1.22.0-3+deb12u7 libgstreamer-plugins-base1.0-dev gstreamer opus
build_gst_base() {
  meson_build "${gst_plugins[@]}" -Dtools=enabled -Dapp=enabled -Daudioconvert=enabled -Daudiomixer=enabled \
    -Daudiorate=enabled -Daudioresample=enabled -Daudiotestsrc=enabled -Dcompositor=enabled \
    -Dvideoconvertscale=enabled -Dvideorate=enabled -Dvideotestsrc=enabled -Dvolume=enabled -Dopus=enabled \
    -Dtypefind=enabled -Dplayback=enabled -Drawparse=enabled
}

component gst_good gst-plugins-good1.0=1.22.0-5+deb12u4 gstreamer1.0-plugins-good gst_base libvpx libjpeg_turbo
build_gst_good() {
  meson_build "${gst_plugins[@]}" -Drtp=enabled -Drtpmanager=enabled -Dvpx=enabled -Dautodetect=enabled \
    -Ddirectsound=enabled -Dudp=enabled -Ddebugutils=enabled -Dvideofilter=enabled -Dlevel=enabled -Djpeg=enabled
}

component libnice libnice=0.1.21-1 libnice-dev gst_base openssl
build_libnice() {
  meson_build -Dgstreamer=enabled -Dcrypto-library=openssl -Dgupnp=disabled -Dexamples=disabled -Dtests=disabled \
    -Dgtk_doc=disabled -Dintrospection=disabled
}

# webrtcbin and what it needs (dtls, srtp, sctp with the bundled usrsctp), the inter elements of the sound output,
# the microphone's voice processing (webrtcdsp), and Windows' capture and playback: kernel-streaming cameras
# (ksvideosrc), WASAPI and DirectSound sound, D3D11 and GDI screen capture. Not here: the Media Foundation camera
# source and WASAPI2 build only with MSVC (and C++/WinRT).
component gst_bad gst-plugins-bad1.0=1.22.0-4+deb12u8 libgstreamer-plugins-bad1.0-dev gst_base libsrtp2 openssl libnice webrtc_audio
build_gst_bad() {
  meson_build "${gst_plugins[@]}" -Dwebrtc=enabled -Ddtls=enabled -Dsrtp=enabled -Dsctp=enabled \
    -Dsctp-internal-usrsctp=enabled -Dinter=enabled -Dvideoparsers=enabled -Drtp=enabled -Dsdp=enabled \
    -Dwebrtcdsp=enabled -Dwinks=enabled -Dwasapi=enabled -Dd3d11=enabled -Dwinscreencap=enabled \
    -Ddirectsound=enabled
}

# Qt: Debian's Qt 6.4.2 host tools (moc, rcc, qmlcachegen, qsb) build the Windows modules.
qt_options=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON)

component qtbase qt6-base=6.4.2+dfsg-10 qt6-base-dev
build_qtbase() {
  cmake_build "${qt_options[@]}" -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_widgets=OFF -DFEATURE_testlib=OFF -DINPUT_openssl=no
}

component qtshadertools qt6-shadertools=6.4.2-1 qt6-shadertools-dev qtbase
build_qtshadertools() { cmake_build "${qt_options[@]}" -DCMAKE_PREFIX_PATH="$prefix"; }

component qtdeclarative vendor:qtdeclarative-6.4.2.tar.xz qt6-declarative-dev qtbase qtshadertools
build_qtdeclarative() {
  cmake_build "${qt_options[@]}" -DCMAKE_PREFIX_PATH="$prefix" -DFEATURE_qml_debug=OFF \
    -DFEATURE_quick_designer=OFF -DFEATURE_qml_network=ON
}

component qtwebsockets vendor:qtwebsockets-6.4.2.tar.xz qt6-websockets-dev qtbase qtdeclarative
build_qtwebsockets() { cmake_build "${qt_options[@]}" -DCMAKE_PREFIX_PATH="$prefix"; }

# Qt Multimedia names Media Foundation's libraries and headers capitalised (Mf, <Mferror.h>), which mingw's lower-case
# files match only on a case-blind file system: the libraries are named here, the headers linked.
component qtmultimedia qt6-multimedia=6.4.2-5 qt6-multimedia-dev qtbase qtshadertools qtdeclarative
build_qtmultimedia() {
  local lib=$mingw_sysroot/lib
  cmake_build "${qt_options[@]}" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-I$(case_folded_headers)" \
    -DFEATURE_gstreamer=OFF -DFEATURE_spatialaudio=OFF \
    -DFEATURE_spatialaudio_quick3d=OFF -DWMF_MF_LIBRARY="$lib/libmf.a" -DWMF_MFUUID_LIBRARY="$lib/libmfuuid.a" \
    -DWMF_MFPLAT_LIBRARY="$lib/libmfplat.a" -DWMF_MFCORE_LIBRARY="$lib/libmfcore.a" \
    -DWMF_PROPSYS_LIBRARY="$lib/libpropsys.a"
}

component qcoro vendor:qcoro-0.8.0.tar.xz qcoro-qt6-dev qtbase qtdeclarative qtwebsockets
build_qcoro() {
  cmake_build -DCMAKE_PREFIX_PATH="$prefix" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTTEST=OFF -DQCORO_WITH_QTQUICK=ON -DQCORO_WITH_QML=ON \
    -DQCORO_WITH_QTWEBSOCKETS=ON
}
