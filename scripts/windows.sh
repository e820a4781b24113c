#!/usr/bin/env bash
# The Windows job: the MinGW cross SDK, the cross-build of the library, its tests and the demo, the whole suite
# under Wine against stand-ins on 127.0.0.1, and the zip for host teams (scripts/package-windows.sh).
#   BUILD_DIR          the cross-build directory (default build-windows)
#   MINGW_SDK_PREFIX   the SDK; when it holds none, the prebuilt one beside the repository
#                      (../shared/mingw-sdk/mingw-sdk.tar.xz) is unpacked there, else scripts/mingw-sdk.sh makes it
#   JOBS               parallel build and test jobs (default 6)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
build_dir=${BUILD_DIR:-$source_dir/build-windows}
jobs=${JOBS:-6}
export MINGW_SDK_PREFIX=${MINGW_SDK_PREFIX:-$build_dir/mingw-sdk}
prebuilt_sdk=$source_dir/../shared/mingw-sdk/mingw-sdk.tar.xz
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
# The broker says LISTENING within a second; this only bounds a broken start.
listen_timeout_s=15
started=$(date +%s)

step() {
    echo "== $* ($(($(date +%s) - started)) s)"
}

step "Debian packages"
scripts/setup-debian.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    mingw-w64-tools wine64 xvfb xauth xz-utils fonts-dejavu-core osslsigncode

step "MinGW SDK in $MINGW_SDK_PREFIX"
if [ ! -f "$MINGW_SDK_PREFIX/lib/cmake/Qt5/Qt5Config.cmake" ] || [ ! -f "$MINGW_SDK_PREFIX/bin/libcurl-4.dll" ]; then
    if [ -f "$prebuilt_sdk" ]; then
        echo "Unpacking the prebuilt SDK $prebuilt_sdk"
        mkdir -p "$MINGW_SDK_PREFIX"
        tar -xJf "$prebuilt_sdk" -C "$MINGW_SDK_PREFIX" --strip-components=1
    else
        scripts/mingw-sdk.sh "$MINGW_SDK_PREFIX"
    fi
fi

step "Cross-build in $build_dir"
scripts/configure.sh "$build_dir" -DBUILD_TESTING=ON \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$MINGW_SDK_PREFIX"
cmake --build "$build_dir" --parallel "$jobs"

step "Wine prefix"
export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
fi
# One persistent wineserver and Wine's services for the whole run, else every test waits for them to start;
# a server still running for this prefix (wineboot's, or an earlier run's) goes first.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p
"$wine" cmd /c exit

broker_pid=
broker_out=$build_dir/standin-broker.out
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [ -n "$broker_pid" ] && kill -0 "$broker_pid" 2>/dev/null; then
        kill -TERM "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
    fi
    "$wineserver" -k 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step "Stand-in broker"
: >"$broker_out"
python3 tools/standin/standin_broker.py </dev/null >"$broker_out" 2>"$build_dir/standin-broker.log" &
broker_pid=$!
port=
for ((tries = 0; tries < listen_timeout_s * 10; ++tries)); do
    port=$(sed -n 's/^LISTENING 127\.0\.0\.1 \([0-9][0-9]*\)$/\1/p' "$broker_out")
    if [ -n "$port" ] || ! kill -0 "$broker_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The stand-in broker did not start:" >&2
    cat "$build_dir/standin-broker.log" >&2
    exit 1
fi
export LUM_STANDIN_BROKER=127.0.0.1:$port

step "The suite under Wine"
(cd "$build_dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600)

step "The zip"
scripts/package-windows.sh "$build_dir"
step "Done"
