#!/usr/bin/env bash
# Builds the Windows (x86_64-w64-mingw32) cross SDK that the Windows build of the panel needs, from Debian's
# own packages: the MinGW-w64 compilers in their POSIX thread model, libcurl 7.88.1 with Schannel (source
# package curl) and Qt 5.15.8 qtbase (source package qtbase-opensource-src). About 7 minutes on 15 cores,
# roughly an hour on 2.
#
# Usage:  scripts/mingw-sdk.sh [PREFIX] [STAGE...]
#   PREFIX  install prefix of the SDK (default: $MINGW_SDK_PREFIX)
#   STAGE   any of: deps sources curl qt runtime   (default: all, in order)
# Environment (optional):
#   WORKDIR  where sources, builds and logs go   (default ${TMPDIR:-/tmp}/mingw-sdk-work)
#   JOBS     parallel jobs                      (default $(nproc))
#   SKIP_APT=1  do not run apt-get (packages and the deb-src entry already there)
#
# Every stage logs to $WORKDIR/logs/<stage>.log and appends its wall time to $WORKDIR/logs/timings.txt.
# Re-running a stage rebuilds it from a clean build directory (sources are only fetched if missing).
set -euo pipefail

PREFIX=${1:-${MINGW_SDK_PREFIX:-}}
if [ -z "$PREFIX" ]; then
    echo "usage: scripts/mingw-sdk.sh PREFIX [STAGE...] (or set MINGW_SDK_PREFIX)" >&2
    exit 2
fi
shift || true
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac
STAGES=${*:-"deps sources curl qt runtime"}

WORKDIR=${WORKDIR:-${TMPDIR:-/tmp}/mingw-sdk-work}
JOBS=${JOBS:-$(nproc)}
SRCDIR=$WORKDIR/src
BLDDIR=$WORKDIR/build
LOGDIR=$WORKDIR/logs
HOST=x86_64-w64-mingw32
CURL_UPSTREAM=7.88.1
QT_UPSTREAM=5.15.8

mkdir -p "$SRCDIR" "$BLDDIR" "$LOGDIR" "$PREFIX"

# --- POSIX thread model compilers -------------------------------------------
# Debian ships x86_64-w64-mingw32-{gcc,g++}-{posix,win32}; the un-suffixed
# names are alternatives.  We never rely on the alternative: a shim directory
# first in PATH maps the un-suffixed names (used by Qt's win32-g++ mkspec via
# CROSS_COMPILE=x86_64-w64-mingw32- and by curl's configure --host) to -posix.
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
    "${SUDO[@]}" apt-get install -y --no-install-recommends \
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
        binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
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
}

# --- stage: sources -----------------------------------------------------------
stage_sources() {
    cd "$SRCDIR"
    if ! ls -d curl-$CURL_UPSTREAM >/dev/null 2>&1; then
        apt-get source curl 2>&1 | scrub
    fi
    if ! ls -d qtbase-opensource-src-$QT_UPSTREAM* >/dev/null 2>&1; then
        apt-get source qtbase-opensource-src 2>&1 | scrub
    fi
    # Debian's +dfsg qtbase tarball drops src/3rdparty/wintab (Wacom licence).
    # The windows platform plugin needs <wintab.h>/<pktdef.h> for tablet support;
    # use Wine's LGPL headers from Debian's libwine-dev (extracted, not installed)
    # instead of disabling the tabletevent feature (that would change QWidget's
    # vtable and break ABI compatibility with stock Qt 5.15 builds).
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
    ls -l "$SRCDIR"
    ( cd "$SRCDIR"/curl-$CURL_UPSTREAM && dpkg-parsechangelog -S Version )
    ( cd "$SRCDIR"/qtbase-opensource-src-$QT_UPSTREAM* && dpkg-parsechangelog -S Version )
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
        CFLAGS="-O2" LDFLAGS="-Wl,--dynamicbase,--nxcompat,--high-entropy-va"
    make -j"$JOBS"
    make install-strip
    # drop libtool archives (contain build paths, useless for CMake users)
    rm -f "$PREFIX"/lib/libcurl.la
    ls -l "$PREFIX/bin" "$PREFIX/lib" | grep -i curl
    "$HOST-objdump" -p "$PREFIX"/bin/libcurl*.dll | grep 'DLL Name' | sort -u
}

# --- stage: qt ----------------------------------------------------------------
stage_qt() {
    local src b
    src=$(ls -d "$SRCDIR"/qtbase-opensource-src-$QT_UPSTREAM* | head -1)
    b=$BLDDIR/qtbase
    rm -rf "$b"; mkdir -p "$b"; cd "$b"
    echo "### $(date +%s) configure start"
    # -platform linux-g++ : host tools (qmake, moc, rcc, uic, qlalr, ...) are built
    #                       for this machine and installed in $PREFIX/bin
    # -xplatform win32-g++ + CROSS_COMPILE : target libraries/plugins (.dll)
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

# --- stage: runtime -----------------------------------------------------------
stage_runtime() {
    # GCC/winpthreads runtime DLLs needed by every C++ program and by Qt/curl.
    mkdir -p "$PREFIX/bin"
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        f=$("$HOST-g++" -print-file-name=$dll)
        [ -f "$f" ] || { echo "missing $dll"; exit 1; }
        install -m 0644 "$f" "$PREFIX/bin/$dll"
        # Debian's copies carry debug info (libstdc++-6.dll is ~23 MB): strip
        "$HOST-strip" --strip-unneeded "$PREFIX/bin/$dll"
        echo "$dll <- $f ($(stat -c %s "$PREFIX/bin/$dll") bytes after strip)"
    done
    # host tools: qmake is built unstripped
    strip --strip-unneeded "$PREFIX/bin/qmake" || true
    # qt.conf next to the host tools so qmake reports relocatable paths
    printf '[Paths]\nPrefix=..\n' > "$PREFIX/bin/qt.conf"
    # Qt's freetype font database (used by the offscreen/minimal QPA plugins on
    # Windows) looks in <prefix>/lib/fonts; Qt ships no fonts, so add DejaVu.
    mkdir -p "$PREFIX/lib/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$PREFIX/lib/fonts/"
    ls "$PREFIX/lib/fonts"
}

for s in $STAGES; do
    case "$s" in
        deps|sources|curl|qt|runtime) run_stage "$s" "stage_$s" ;;
        *) echo "unknown stage $s" >&2; exit 2 ;;
    esac
done
log "done; SDK at $PREFIX"
du -sh "$PREFIX"
