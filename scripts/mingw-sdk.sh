#!/usr/bin/env bash
# Builds a Windows cross SDK that a Windows build of the panel needs, from Debian's own packages: the MinGW-w64
# compilers in their POSIX thread model, libcurl 7.88.1 with Schannel (source package curl) and a Qt qtbase,
# for one kind of host:
#   Qt 5.15.8 (qtbase-opensource-src) for 64-bit (x86_64) or 32-bit (i686) Windows: about 7 minutes on 15 cores,
#   roughly an hour on 2;
#   Qt 6.4.2 (qt6-base) for 64-bit Windows, cross-built with CMake and Ninja against the machine's Debian Qt 6 of
#   the same version as the host Qt (QT_HOST_PATH): about 5 minutes of Qt build on 12 cores.
#
# Usage:  scripts/mingw-sdk.sh [PREFIX] [STAGE...]
#   PREFIX  install prefix of the SDK (default: $MINGW_SDK_PREFIX)
#   STAGE   any of: deps sources curl qt runtime toolchain   (default: all, in order); "deps sources curl"
#           builds libcurl alone (Qt's sources are fetched only for a run with the qt stage)
# Environment (optional):
#   MINGW_ARCH              x86_64 (64-bit Windows, the default) or i686 (32-bit Windows)
#   MINGW_QT_MAJOR_VERSION  5 (the default) or 6 (x86_64 only: Qt 6's MinGW kits are 64-bit)
#   WORKDIR  where sources, builds and logs go   (default ${TMPDIR:-/tmp}/mingw-sdk-work)
#   JOBS     parallel jobs                      (default $(nproc))
#   SKIP_APT=1  do not run apt-get (packages and the deb-src entry already there)
#   QT_HOST_PATH, QT_HOST_PATH_CMAKE_DIR  the host Qt 6 (default /usr, /usr/lib/x86_64-linux-gnu/cmake)
#
# Every stage logs to $WORKDIR/logs-<kind>/<stage>.log and appends its wall time to timings.txt there; builds go
# to $WORKDIR/build-<kind> (kind: x86_64-qt5, i686-qt5, x86_64-qt6); the sources in $WORKDIR/src are shared.
# Re-running a stage rebuilds it from a clean build directory (sources are only fetched if missing).
set -euo pipefail

PREFIX=${1:-${MINGW_SDK_PREFIX:-}}
if [ -z "$PREFIX" ]; then
    echo "usage: scripts/mingw-sdk.sh PREFIX [STAGE...] (or set MINGW_SDK_PREFIX)" >&2
    exit 2
fi
shift || true
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac
STAGES=${*:-"deps sources curl qt runtime toolchain"}

MINGW_ARCH=${MINGW_ARCH:-x86_64}
QT_MAJOR=${MINGW_QT_MAJOR_VERSION:-5}
case "$MINGW_ARCH" in
x86_64)
    DEB_ARCH=x86-64 # Debian's package names: g++-mingw-w64-x86-64-posix, ...
    # Linker hardening for curl; high-entropy ASLR exists only for 64-bit images.
    CURL_LDFLAGS="-Wl,--dynamicbase,--nxcompat,--high-entropy-va"
    # GCC's exception-handling runtime: SEH on x86_64.
    EH_DLL_CANDIDATES="libgcc_s_seh-1.dll"
    ;;
i686)
    DEB_ARCH=i686
    # 32-bit images may use 4 GiB under WoW64. GCC links 32-bit DLLs against the shared libgcc for its 64-bit
    # arithmetic helpers; -static-libgcc keeps libcurl-4.dll from importing libgcc_s_dw2-1.dll.
    CURL_LDFLAGS="-Wl,--dynamicbase,--nxcompat,--large-address-aware -static-libgcc"
    # 32-bit GCC unwinds with DWARF-2 or setjmp/longjmp, as it was configured; stage_runtime takes the one it has.
    EH_DLL_CANDIDATES="libgcc_s_dw2-1.dll libgcc_s_sjlj-1.dll"
    ;;
*)
    echo "MINGW_ARCH must be x86_64 or i686, not '$MINGW_ARCH'" >&2
    exit 2
    ;;
esac
case "$QT_MAJOR:$MINGW_ARCH" in
5:*) ;;
6:x86_64) ;;
6:*)
    echo "Qt 6 is built for x86_64 only: Qt 6's MinGW kits, and so its hosts, are 64-bit" >&2
    exit 2
    ;;
*)
    echo "MINGW_QT_MAJOR_VERSION must be 5 or 6, not '$QT_MAJOR'" >&2
    exit 2
    ;;
esac
KIND=$MINGW_ARCH-qt$QT_MAJOR

WORKDIR=${WORKDIR:-${TMPDIR:-/tmp}/mingw-sdk-work}
JOBS=${JOBS:-$(nproc)}
SRCDIR=$WORKDIR/src
PATCHDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/patches
BLDDIR=$WORKDIR/build-$KIND
LOGDIR=$WORKDIR/logs-$KIND
HOST=$MINGW_ARCH-w64-mingw32
CURL_UPSTREAM=7.88.1
QT5_UPSTREAM=5.15.8
QT6_UPSTREAM=6.4.2
QT_HOST_PATH=${QT_HOST_PATH:-/usr}
QT_HOST_PATH_CMAKE_DIR=${QT_HOST_PATH_CMAKE_DIR:-/usr/lib/x86_64-linux-gnu/cmake}

mkdir -p "$SRCDIR" "$BLDDIR" "$LOGDIR" "$PREFIX"

# --- POSIX thread model compilers -------------------------------------------
# Debian ships $HOST-{gcc,g++}-{posix,win32}; the un-suffixed
# names are alternatives.  We never rely on the alternative: a shim directory
# first in PATH maps the un-suffixed names (used by Qt's win32-g++ mkspec via
# CROSS_COMPILE=$HOST- and by curl's configure --host) to -posix.
SHIM=$WORKDIR/posix-shim
mkdir -p "$SHIM"
for t in gcc g++ c++ cpp; do
    ln -sfn "/usr/bin/$HOST-$t-posix" "$SHIM/$HOST-$t"
done
export PATH="$SHIM:$PATH"

log() { echo "[$(date +%H:%M:%S)] $*"; }

run_stage() {   # run_stage NAME FUNCTION
    local name=$1 fn=$2 t0 t1 rc=0
    t0=$(date +%s)
    log "stage $name: start (log: $LOGDIR/$name.log)"
    # (not "|| rc=$?": that would disable set -e inside the stage)
    set +e
    ( set -euo pipefail; "$fn" ) > "$LOGDIR/$name.log" 2>&1
    rc=$?
    set -e
    t1=$(date +%s)
    printf '%-10s %6ss  jobs=%s nproc=%s rc=%s  %s\n' "$name" $((t1 - t0)) "$JOBS" "$(nproc)" "$rc" \
        "$(date -u +%FT%TZ)" >> "$LOGDIR/timings.txt"
    if [ "$rc" != 0 ]; then
        log "stage $name: FAILED rc=$rc after $((t1 - t0))s; tail of log:"
        tail -n 40 "$LOGDIR/$name.log"
        exit "$rc"
    fi
    log "stage $name: ok in $((t1 - t0))s"
}

# Keep mirror addresses out of our logs.
scrub() { sed -E 's#[a-z]+://[^ ]+#<mirror>#g'; }

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
DEB_SRC_LIST=/etc/apt/sources.list.d/lumknowledge-deb-src.sources

# apt-get source needs a deb-src entry for bookworm; a fresh Debian 12 machine has only deb entries. This adds,
# for each enabled bookworm deb entry, the same one as deb-src, in a file of its own.
add_deb_src() {
    if grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ \
        && [ "${FORCE_DEB_SRC:-0}" != 1 ]; then
        echo "a deb-src entry is there already"
        return 0
    fi
    local entries
    entries=$(python3 - <<'PY'
import glob, re
out = []
# deb822 files: stanzas separated by blank lines
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path, encoding="utf-8").read()):
        fields = dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", stanza, re.MULTILINE))
        if "deb" not in fields.get("Types", "").split() or fields.get("Enabled", "yes") == "no":
            continue
        if not any(suite.startswith("bookworm") for suite in fields.get("Suites", "").split()):
            continue
        lines = ["Types: deb-src"] + ["%s: %s" % (k, v) for k, v in fields.items() if k != "Types"]
        out.append("\n".join(lines))
# one-line files
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    for line in text.splitlines():
        match = re.match(r"^\s*deb\s+((\[[^]]*\]\s+)?\S+\s+bookworm\S*\s+.*)$", line)
        if match:
            words = match.group(1).split()
            options = []
            while words and words[0].startswith("["):
                options.append(words.pop(0))
            uri, suite, components = words[0], words[1], words[2:]
            out.append("Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s" % (uri, suite, " ".join(components)))
print("\n\n".join(out))
PY
)
    if [ -z "$entries" ]; then
        echo "no bookworm deb entry to add a deb-src entry for" >&2
        return 1
    fi
    printf '%s\n' "$entries" | "${SUDO[@]}" tee "$DEB_SRC_LIST" >/dev/null
    echo "added $DEB_SRC_LIST"
}

# --- stage: deps --------------------------------------------------------------
stage_deps() {
    if [ "${SKIP_APT:-0}" = 1 ]; then echo "SKIP_APT=1"; return 0; fi
    export DEBIAN_FRONTEND=noninteractive
    add_deb_src
    "${SUDO[@]}" apt-get update 2>&1 | scrub
    local qt_packages=()
    if [ "$QT_MAJOR" = 6 ]; then
        # the host Qt 6 whose tools the cross-built Qt runs, of the same version
        qt_packages=(qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools)
    fi
    "${SUDO[@]}" apt-get install -y --no-install-recommends \
        "g++-mingw-w64-$DEB_ARCH-posix" "gcc-mingw-w64-$DEB_ARCH-posix" \
        "binutils-mingw-w64-$DEB_ARCH" "mingw-w64-$DEB_ARCH-dev" mingw-w64-tools "${qt_packages[@]}" \
        dpkg-dev build-essential python3 perl pkg-config \
        autoconf automake libtool make cmake ninja-build xz-utils fonts-dejavu-core \
        2>&1 | scrub
    # sanity: the posix compilers exist and std::mutex / condition_variable compile
    "$HOST-g++" -v 2>&1 | grep -E 'Thread model|gcc version'
    "$HOST-g++" -v 2>&1 | grep -q 'Thread model: posix'
    cat > "$BLDDIR/mutex_check.cpp" <<'EOF'
#include <mutex>
#include <condition_variable>
#include <thread>
int main() {
    std::mutex m; std::condition_variable cv; bool ready = false;
    std::thread t([&] { std::lock_guard<std::mutex> g(m); ready = true; cv.notify_one(); });
    std::unique_lock<std::mutex> l(m); cv.wait(l, [&] { return ready; }); t.join();
    return ready ? 0 : 1;
}
EOF
    "$HOST-g++" -std=c++17 -O2 "$BLDDIR/mutex_check.cpp" -o "$BLDDIR/mutex_check.exe"
    echo "std::mutex/std::condition_variable/std::thread compile OK with $(readlink -f "$(command -v $HOST-g++)")"
    if [ "$QT_MAJOR" = 6 ]; then
        # the host Qt must be the version that is cross-built
        dpkg-query -W -f='${Package} ${Version}\n' qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
        grep -rq "$QT6_UPSTREAM" "$QT_HOST_PATH_CMAKE_DIR/Qt6Core/Qt6CoreConfigVersionImpl.cmake"
        ls "$QT_HOST_PATH_CMAKE_DIR/Qt6HostInfo" "$QT_HOST_PATH/lib/qt6/libexec/moc"
    fi
}

# --- stage: sources -----------------------------------------------------------
# The Qt source tree of this kind: Debian's qtbase of Qt 5 or Qt 6.
qt_source_dir() {
    if [ "$QT_MAJOR" = 5 ]; then
        ls -d "$SRCDIR"/qtbase-opensource-src-$QT5_UPSTREAM* | head -1
    else
        ls -d "$SRCDIR"/qt6-base-$QT6_UPSTREAM* | head -1
    fi
}

# Qt's sources (qtbase is large) only for a run that builds Qt: "deps sources curl" builds libcurl alone.
wants_qt_sources() {
    case " $STAGES " in *" qt "*) return 0 ;; *) return 1 ;; esac
}

stage_sources() {
    cd "$SRCDIR"
    if ! ls -d curl-$CURL_UPSTREAM >/dev/null 2>&1; then
        apt-get source curl 2>&1 | scrub
    fi
    ( cd "$SRCDIR"/curl-$CURL_UPSTREAM && dpkg-parsechangelog -S Version )
    if ! wants_qt_sources; then
        echo "no qt stage in this run: Qt's sources are not fetched"
        return 0
    fi
    if [ "$QT_MAJOR" = 5 ] && ! ls -d qtbase-opensource-src-$QT5_UPSTREAM* >/dev/null 2>&1; then
        apt-get source qtbase-opensource-src 2>&1 | scrub
    fi
    if [ "$QT_MAJOR" = 6 ] && ! ls -d qt6-base-$QT6_UPSTREAM* >/dev/null 2>&1; then
        apt-get source qt6-base 2>&1 | scrub
    fi
    # Debian's +dfsg qtbase tarball drops src/3rdparty/wintab (Wacom licence).
    # The windows platform plugin needs <wintab.h>/<pktdef.h> for tablet support;
    # use Wine's LGPL headers from Debian's libwine-dev (extracted, not installed)
    # instead of disabling the tabletevent feature (that would change QWidget's
    # vtable and break ABI compatibility with stock Qt builds).
    if [ ! -f "$SRCDIR/wintab/wintab.h" ]; then
        rm -rf "$SRCDIR/libwine-dev"; mkdir -p "$SRCDIR/libwine-dev" "$SRCDIR/wintab"
        ( cd "$SRCDIR/libwine-dev" && apt-get download libwine-dev 2>&1 | scrub && dpkg-deb -x libwine-dev_*.deb x )
        for h in wintab.h pktdef.h; do
            sed -e 's/DECL_WINELIB_TYPE_AW(\([A-Za-z_]*\))/__MINGW_TYPEDEF_AW(\1)/' \
                -e 's/WINELIB_NAME_AW(/__MINGW_NAME_AW(/g' \
                "$SRCDIR/libwine-dev/x/usr/include/wine/wine/windows/$h" > "$SRCDIR/wintab/$h"
        done
        # Wacom's header (which Qt expects) also defines API as the calling convention
        sed -i 's|^#define __WINE_WINTAB_H$|&\n#ifndef API\n#define API WINAPI\n#endif|' "$SRCDIR/wintab/wintab.h"
        grep -q '^#define API WINAPI' "$SRCDIR/wintab/wintab.h"
    fi
    local src
    src=$(qt_source_dir)
    if [ "$QT_MAJOR" = 6 ]; then
        # Qt 6's windows plugin looks for them in src/3rdparty/wintab, not on an include path
        mkdir -p "$src/src/3rdparty/wintab"
        cp "$SRCDIR/wintab/wintab.h" "$SRCDIR/wintab/pktdef.h" "$src/src/3rdparty/wintab/"
    fi
    ls -l "$SRCDIR"
    ( cd "$src" && dpkg-parsechangelog -S Version )
}

# --- stage: curl --------------------------------------------------------------
stage_curl() {
    local b=$BLDDIR/curl
    rm -rf "$b"; mkdir -p "$b"
    # Debian applies all patches, then pops the last two (gnutls, nss flavours)
    # to get the plain "libcurl" source.  Do the same on a copy.
    ( cd "$SRCDIR/curl-$CURL_UPSTREAM" && tar -cf - --exclude=debian/build* --exclude=.pc . ) | tar -xf - -C "$b"
    cd "$b"
    patch -R -p1 < debian/patches/99_nss.patch
    patch -R -p1 < debian/patches/90_gnutls.patch
    # The panel's own fixes to libcurl (scripts/patches/curl-*.patch), each named in the SDK so that the tests
    # know what this libcurl does.
    local fix
    mkdir -p "$PREFIX/share/lumknowledge-curl-patches"
    for fix in "$PATCHDIR"/curl-*.patch; do
        patch -p1 < "$fix"
        cp "$fix" "$PREFIX/share/lumknowledge-curl-patches/"
    done
    ./buildconf            # = autoreconf -fi (Debian does this too)
    cp "$SRCDIR/curl-$CURL_UPSTREAM/ltmain.sh" .   # Debian's patched ltmain.sh, as debian/rules does
    ./configure --host=$HOST --prefix="$PREFIX" \
        --enable-shared --disable-static \
        --with-schannel --without-openssl --without-gnutls --without-wolfssl \
        --without-mbedtls --without-bearssl --without-rustls --without-nss \
        --without-ca-bundle --without-ca-path --without-ca-fallback \
        --disable-ldap --disable-ldaps --without-libpsl --without-brotli \
        --without-zstd --without-libidn2 --without-winidn --without-libssh2 \
        --without-libssh --without-nghttp2 --without-ngtcp2 --without-nghttp3 \
        --without-librtmp --without-zlib --without-libgsasl \
        --enable-sspi --enable-ipv6 --enable-threaded-resolver --disable-pthreads \
        --disable-manual --disable-dependency-tracking \
        CFLAGS="-O2" LDFLAGS="$CURL_LDFLAGS"
    make -j"$JOBS"
    make install-strip
    # drop libtool archives (contain build paths, useless for CMake users)
    rm -f "$PREFIX"/lib/libcurl.la
    ls -l "$PREFIX/bin" "$PREFIX/lib" | grep -i curl
    "$HOST-objdump" -p "$PREFIX"/bin/libcurl*.dll | grep 'DLL Name' | sort -u
}

# --- stage: qt ----------------------------------------------------------------
stage_qt() {
    if [ "$QT_MAJOR" = 5 ]; then
        build_qt5
    else
        build_qt6
    fi
}

build_qt5() {
    local src b
    src=$(qt_source_dir)
    b=$BLDDIR/qtbase
    rm -rf "$b"; mkdir -p "$b"; cd "$b"
    echo "### $(date +%s) configure start"
    # -platform linux-g++ : host tools (qmake, moc, rcc, uic, qlalr, ...) are built
    #                       for this machine and installed in $PREFIX/bin
    # -xplatform win32-g++ + CROSS_COMPILE : target libraries/plugins (.dll); for
    #                       i686 Qt adds -msse2 -mstackrealign -mfpmath=sse itself
    "$src/configure" -prefix "$PREFIX" \
        -opensource -confirm-license -release -shared \
        -platform linux-g++ -xplatform win32-g++ \
        -device-option CROSS_COMPILE=$HOST- \
        -nomake examples -nomake tests \
        -no-opengl -no-direct2d -no-vulkan -no-dbus -no-icu -no-fontconfig \
        -no-openssl \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz \
        -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql \
        -I "$SRCDIR/wintab"
    echo "### $(date +%s) configure done"
    make -j"$JOBS"
    echo "### $(date +%s) make done"
    make install
    echo "### $(date +%s) install done"
    ls "$PREFIX/bin" "$PREFIX/plugins"/*
    file "$PREFIX/bin/moc" "$PREFIX/bin/Qt5Core.dll"
}

# write_qt6_build_toolchain FILE SRC BUILD: the toolchain file that Qt 6 itself is built with.
write_qt6_build_toolchain() {
    # -ffile-prefix-map keeps the build machine's paths out of the __FILE__
    # strings (QtTest, Q_ASSERT/qWarning locations) compiled into the DLLs.
    local maps="-ffile-prefix-map=$2=qtbase -ffile-prefix-map=$3=qtbase-build"
    cat > "$1" <<TOOLCHAIN
set(CMAKE_C_FLAGS_INIT   "$maps")
set(CMAKE_CXX_FLAGS_INIT "$maps")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $MINGW_ARCH)
set(CMAKE_C_COMPILER   $HOST-gcc-posix)
set(CMAKE_CXX_COMPILER $HOST-g++-posix)
set(CMAKE_RC_COMPILER  $HOST-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$HOST)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

build_qt6() {
    local src b tc
    src=$(qt_source_dir)
    b=$BLDDIR/qtbase
    tc=$BLDDIR/build-toolchain.cmake
    rm -rf "$b"; mkdir -p "$b"
    write_qt6_build_toolchain "$tc" "$src" "$b"
    echo "### $(date +%s) configure start"
    local args=(
        -G Ninja -S "$src" -B "$b"
        -DCMAKE_TOOLCHAIN_FILE="$tc"
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$PREFIX"
        -DQT_HOST_PATH="$QT_HOST_PATH"
        -DQT_HOST_PATH_CMAKE_DIR="$QT_HOST_PATH_CMAKE_DIR"
        -DBUILD_SHARED_LIBS=ON
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
        -DQT_BUILD_MANUAL_TESTS=OFF
        # modules: Core Gui Widgets Network Test only
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_sql=OFF
        -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF
        # Debian's cross.patch enables androiddeployqt when cross-compiling
        -DFEATURE_androiddeployqt=OFF
        # plugins a widget library does not need: the direct2d QPA plugin (only
        # direct2d1_1: FEATURE_direct2d=OFF would also drop the DirectWrite font
        # database from Gui that the windows plugin needs), TUIO touch input
        -DFEATURE_direct2d1_1=OFF -DFEATURE_tuiotouch=OFF
        # no OpenGL / Vulkan / ICU / OpenSSL (TLS is libcurl's Schannel)
        -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_desktop=OFF
        -DFEATURE_opengl_dynamic=OFF -DFEATURE_opengles2=OFF
        -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
        -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_glib=OFF
        # bundled third-party libraries
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
        -DFEATURE_system_pcre2=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF
        -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF -DFEATURE_fontconfig=OFF
        # image formats: gif, ico (jpeg plugin off)
        -DFEATURE_gif=ON -DFEATURE_ico=ON -DFEATURE_jpeg=OFF
    )
    printf 'cmake'; printf ' %q' "${args[@]}"; echo
    cmake "${args[@]}"
    echo "### $(date +%s) configure done"
    cmake --build "$b" --parallel "$JOBS"
    echo "### $(date +%s) build done"
    cmake --install "$b" --strip
    echo "### $(date +%s) install done"
    relocate_qt6
    ls "$PREFIX/bin" "$PREFIX/plugins"/*
    file "$PREFIX/bin/Qt6Core.dll"
}

# Takes the build machine's paths out of the installed Qt 6 text files, so the SDK can be moved (Qt's CMake
# packages are relocatable already).
relocate_qt6() {
    cd "$PREFIX"
    # Qt's toolchain wrapper (used by bin/qt-cmake) chain-loads the toolchain
    # Qt was configured with: point it at the SDK's own toolchain file.
    sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")$|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../share/cmake/mingw-toolchain.cmake")|' \
        lib/cmake/Qt6/qt.toolchain.cmake
    # install prefix for further Qt modules built against this Qt: wherever it is now
    sed -i 's|^\( *set(qtbi_orig_prefix \)".*")$|\1"${QT_BUILD_INTERNALS_RELOCATABLE_INSTALL_PREFIX}")|' \
        lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake
    # pkg-config files: prefix relative to the .pc file
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' lib/pkgconfig/Qt6*.pc
    # qmake .prl files: drop the build directory
    sed -i '/^QMAKE_PRL_BUILD_DIR = /d' lib/*.prl
    # bundled freetype/libpng for qmake: their installed private headers
    sed -i 's|^QMAKE_INCDIR_FREETYPE = .*|QMAKE_INCDIR_FREETYPE = $$[QT_INSTALL_HEADERS]/QtFreetype|' \
        mkspecs/modules/qt_ext_freetype.pri
    sed -i 's|^QMAKE_INCDIR_LIBPNG = .*|QMAKE_INCDIR_LIBPNG = $$[QT_INSTALL_HEADERS]/QtPng|' \
        mkspecs/modules/qt_ext_libpng.pri
    # bin/qmake and bin/qtpaths run the host's Qt 6 tools with bin/target_qt.conf;
    # Qt writes HostPrefix/HostData relative to the install location, so make the
    # host paths absolute (Debian's) and the target data the SDK itself.
    cat > bin/target_qt.conf <<QTCONF
[Paths]
Prefix=..
HostPrefix=..
HostBinaries=$QT_HOST_PATH/lib/qt6/bin
HostLibraries=$QT_HOST_PATH/lib/x86_64-linux-gnu
HostLibraryExecutables=$QT_HOST_PATH/lib/qt6/libexec
HostData=.
Sysroot=
SysrootifyPrefix=false
TargetSpec=win32-g++
HostSpec=linux-g++
QTCONF
    echo "files still naming the work directory or prefix:"
    grep -rl -e "$WORKDIR" -e "$PREFIX" . || echo "  none"
}

# --- stage: runtime -----------------------------------------------------------
stage_runtime() {
    # GCC/winpthreads runtime DLLs needed by every C++ program and by Qt/curl.
    # The exception-handling DLL: the first candidate the compiler has
    # (-print-file-name prints the bare name back when it finds nothing).
    local eh_dll="" c
    for c in $EH_DLL_CANDIDATES; do
        if [ -f "$("$HOST-g++" -print-file-name=$c)" ]; then eh_dll=$c; break; fi
    done
    [ -n "$eh_dll" ] || { echo "none of $EH_DLL_CANDIDATES found"; exit 1; }
    # ... and it must be the one libstdc++ links against (no "objdump | grep -q":
    # with pipefail, grep quitting early makes objdump die of SIGPIPE)
    local imports
    imports=$("$HOST-objdump" -p "$("$HOST-g++" -print-file-name=libstdc++-6.dll)")
    grep -q "DLL Name: $eh_dll" <<<"$imports" || { echo "libstdc++-6.dll does not import $eh_dll"; exit 1; }
    mkdir -p "$PREFIX/bin"
    for dll in libstdc++-6.dll $eh_dll libwinpthread-1.dll; do
        f=$("$HOST-g++" -print-file-name=$dll)
        [ -f "$f" ] || { echo "missing $dll"; exit 1; }
        install -m 0644 "$f" "$PREFIX/bin/$dll"
        # Debian's copies carry debug info (libstdc++-6.dll is ~23 MB): strip
        "$HOST-strip" --strip-unneeded "$PREFIX/bin/$dll"
        echo "$dll <- $f ($(stat -c %s "$PREFIX/bin/$dll") bytes after strip)"
    done
    if [ "$QT_MAJOR" = 5 ]; then
        # host tools: qmake is built unstripped
        strip --strip-unneeded "$PREFIX/bin/qmake" || true
        # qt.conf next to the host tools so qmake reports relocatable paths
        printf '[Paths]\nPrefix=..\n' > "$PREFIX/bin/qt.conf"
    fi
    # Qt's freetype font database (used by the offscreen/minimal QPA plugins on
    # Windows) looks in <prefix>/lib/fonts; Qt ships no fonts, so add DejaVu.
    mkdir -p "$PREFIX/lib/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$PREFIX/lib/fonts/"
    ls "$PREFIX/lib/fonts"
}

# --- stage: toolchain ---------------------------------------------------------
# A toolchain file inside the SDK, for projects built against it alone (Qt 6's qt-cmake loads it); the panel's
# own build uses cmake/toolchain-mingw-w64.cmake.
stage_toolchain() {
    mkdir -p "$PREFIX/share/cmake"
    local wine_names=wine
    if [ "$MINGW_ARCH" = x86_64 ]; then
        wine_names="wine64 wine"
    fi
    {
        cat <<TOOLCHAIN
# CMake toolchain file for this MinGW-w64 SDK ($MINGW_ARCH, Qt $QT_MAJOR, POSIX thread model).
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=<sdk>/share/cmake/mingw-toolchain.cmake ...
get_filename_component(_sdk "\${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(MINGW_SDK_PREFIX "\${_sdk}" CACHE PATH "MinGW cross SDK prefix")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $MINGW_ARCH)
set(CMAKE_C_COMPILER   $HOST-gcc-posix)
set(CMAKE_CXX_COMPILER $HOST-g++-posix)
set(CMAKE_RC_COMPILER  $HOST-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$HOST "\${MINGW_SDK_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "\${MINGW_SDK_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# run cross-built test executables (ctest, try_run) under Wine
find_program(MINGW_WINE NAMES $wine_names PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MINGW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "\${MINGW_WINE}")
endif()
TOOLCHAIN
        if [ "$QT_MAJOR" = 5 ]; then
            cat <<'TOOLCHAIN'
# Qt 5 linguist tools (lrelease, lupdate): the machine's, of the same Qt 5.15.
if(NOT Qt5LinguistTools_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake)
  set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH "host Qt5 linguist tools")
endif()
TOOLCHAIN
        else
            cat <<TOOLCHAIN
# Qt 6 host tools (moc, rcc, uic, lrelease, ...): the machine's Qt 6 of the same version.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH "$QT_HOST_PATH" CACHE PATH "host Qt 6 prefix")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR "$QT_HOST_PATH_CMAKE_DIR" CACHE PATH "host Qt 6 CMake packages")
endif()
if(NOT Qt6LinguistTools_DIR AND EXISTS "\${QT_HOST_PATH_CMAKE_DIR}/Qt6LinguistTools/Qt6LinguistToolsConfig.cmake")
  set(Qt6LinguistTools_DIR "\${QT_HOST_PATH_CMAKE_DIR}/Qt6LinguistTools" CACHE PATH "host Qt 6 linguist tools")
endif()
TOOLCHAIN
        fi
    } > "$PREFIX/share/cmake/mingw-toolchain.cmake"
    echo "wrote $PREFIX/share/cmake/mingw-toolchain.cmake"
}

for s in $STAGES; do
    case "$s" in
        deps|sources|curl|qt|runtime|toolchain) run_stage "$s" "stage_$s" ;;
        *) echo "unknown stage $s" >&2; exit 2 ;;
    esac
done
log "done; SDK ($KIND) at $PREFIX"
du -sh "$PREFIX"
