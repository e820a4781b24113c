#!/usr/bin/env bash
# The Windows job, for each kind of Windows host: the MinGW cross SDK, the cross-build of the library, its tests
# and the demo, the whole suite under Wine against stand-ins on 127.0.0.1 (the kinds' suites side by side), and
# the zip for host teams (scripts/package-windows.sh).
#   scripts/windows.sh [KIND...]   the kinds, by the name of their zip (default: all of them); their table is
#                                  scripts/lib/windows-kinds.sh, and scripts/windows.sh --help lists it
# Environment:
#   BUILD_DIR          the build directory, when one kind is given
#   MINGW_SDK_PREFIX   the SDK, when one kind is given (default BUILD_DIR/mingw-sdk); when it holds none, the
#                      prebuilt one beside the repository (../shared/mingw-sdk/mingw-sdk{,-i686,-qt6}.tar.xz) is
#                      unpacked there, else scripts/mingw-sdk.sh makes it
#   JOBS               parallel build jobs, and test jobs shared by the suites (default 6)
#   LUM_CURL_BUILD_DIR where libcurl is rebuilt with the panel's fixes (scripts/patches/curl-*.patch) for an SDK
#                      that lacks them, once per architecture and kept for later runs (default build-windows-curl/)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/listening-port.sh
source "$source_dir/scripts/lib/listening-port.sh"
# shellcheck source=scripts/lib/windows-kinds.sh
source "$source_dir/scripts/lib/windows-kinds.sh"
cd "$source_dir"
case "${1:-}" in
-h | --help)
    echo "usage: $0 [KIND...]   (default: all of them); the kinds:"
    windows_kinds_table
    exit 0
    ;;
esac
jobs=${JOBS:-6}
kinds=("$@")
if ((${#kinds[@]} == 0)); then
    kinds=("${windows_kinds[@]}")
fi
if ((${#kinds[@]} > 1)) && [ -n "${BUILD_DIR:-}${MINGW_SDK_PREFIX:-}" ]; then
    echo "BUILD_DIR and MINGW_SDK_PREFIX name the directories of one kind; give one kind with them" >&2
    exit 2
fi
started=$(date +%s)

step() {
    echo "== $* ($(($(date +%s) - started)) s)"
}

# kind_settings KIND: the kind's settings (scripts/lib/windows-kinds.sh) and where its build and prefix go.
kind_settings() {
    if ! windows_kind "$1"; then
        echo "unknown kind '$1': $(windows_kinds_joined ', ' ' or ')" >&2
        exit 2
    fi
    build_dir=${BUILD_DIR:-$source_dir/$build_name}
    sdk_prefix=${MINGW_SDK_PREFIX:-$build_dir/mingw-sdk}
    wine=/usr/lib/wine/$wine_loader
}

for kind in "${kinds[@]}"; do
    kind_settings "$kind"
done
curl_build_dir=${LUM_CURL_BUILD_DIR:-$source_dir/build-windows-curl}
# The bound of one libcurl build (packages and source, or one architecture's curl stage): about 2 minutes here,
# so a configure or make that hangs ends the job long before CI's own limit does.
curl_build_timeout_s=1200

# has_curl_fixes PREFIX: whether the libcurl in PREFIX was built with every fix of scripts/patches/, as
# scripts/mingw-sdk.sh records them in share/lumknowledge-curl-patches/.
has_curl_fixes() {
    local fix
    [ -f "$1/bin/libcurl-4.dll" ] || return 1
    for fix in "$source_dir"/scripts/patches/curl-*.patch; do
        cmp -s "$fix" "$1/share/lumknowledge-curl-patches/$(basename "$fix")" || return 1
    done
}

# build_fixed_curl ARCH...: libcurl with the panel's fixes, for each architecture into curl_build_dir/ARCH, where
# later runs and the other kind of the same architecture take it as it is: scripts/mingw-sdk.sh's stages for
# libcurl alone (the packages and Debian's curl source once, then the architectures' curl builds side by side,
# whose configure runs are mostly one core each), with the flags of the SDKs' own libcurl.
build_fixed_curl() {
    local arch started_at pids=() index failed=0
    started_at=$(date +%s)
    for arch in "$@"; do
        rm -rf "${curl_build_dir:?}/$arch" "$curl_build_dir/build-$arch-qt5"
    done
    WORKDIR=$curl_build_dir MINGW_ARCH=$1 MINGW_QT_MAJOR_VERSION=5 JOBS=$jobs \
        timeout "$curl_build_timeout_s" scripts/mingw-sdk.sh "$curl_build_dir/$1" deps sources
    for arch in "$@"; do
        WORKDIR=$curl_build_dir MINGW_ARCH=$arch MINGW_QT_MAJOR_VERSION=5 JOBS=$jobs \
            timeout "$curl_build_timeout_s" scripts/mingw-sdk.sh "$curl_build_dir/$arch" curl \
            >"$curl_build_dir/curl-$arch.log" 2>&1 &
        pids+=($!)
    done
    for index in "${!pids[@]}"; do
        arch=${*:index+1:1}
        if ! wait "${pids[$index]}"; then
            echo "libcurl for $arch failed (or took over $curl_build_timeout_s s):" >&2
            failed=1
        fi
        cat "$curl_build_dir/curl-$arch.log"
        # The build tree is not needed again: the installed files are.
        rm -rf "$curl_build_dir/build-$arch-qt5"
    done
    ((failed == 0)) || return 1
    echo "libcurl for $* built in $(($(date +%s) - started_at)) s"
}

# install_fixed_curl ARCH SDK: the fixed libcurl of ARCH in the place of the SDK's: the DLL, its import library,
# the headers and the record of the fixes, which the build reads.
install_fixed_curl() {
    local built=$curl_build_dir/$1 sdk=$2
    echo "Putting the libcurl of $built into $sdk"
    install -m 0644 "$built/bin/libcurl-4.dll" "$sdk/bin/libcurl-4.dll"
    install -m 0644 "$built/lib/libcurl.dll.a" "$sdk/lib/libcurl.dll.a"
    rm -rf "$sdk/include/curl" "$sdk/share/lumknowledge-curl-patches"
    cp -r "$built/include/curl" "$sdk/include/curl"
    mkdir -p "$sdk/share"
    cp -r "$built/share/lumknowledge-curl-patches" "$sdk/share/lumknowledge-curl-patches"
    has_curl_fixes "$sdk"
}

step "Debian packages"
packages=(mingw-w64-tools wine64 xvfb xauth xz-utils fonts-dejavu-core osslsigncode)
for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    add_windows_kind_packages
done
scripts/setup-debian.sh "${packages[@]}"

for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    step "$kind: MinGW SDK in $sdk_prefix"
    if [ ! -f "$sdk_prefix/lib/cmake/Qt$qt_major/Qt${qt_major}Config.cmake" ] \
        || [ ! -f "$sdk_prefix/bin/libcurl-4.dll" ]; then
        prebuilt_sdk=$source_dir/../shared/mingw-sdk/mingw-sdk$sdk_suffix.tar.xz
        if [ -f "$prebuilt_sdk" ]; then
            echo "Unpacking the prebuilt SDK $prebuilt_sdk"
            mkdir -p "$sdk_prefix"
            tar -xJf "$prebuilt_sdk" -C "$sdk_prefix" --strip-components=1
        else
            MINGW_ARCH=$arch MINGW_QT_MAJOR_VERSION=$qt_major scripts/mingw-sdk.sh "$sdk_prefix"
        fi
    fi

    # The Qt 6 SDK's qmake names no cross compilers (its qdevice.pri has no CROSS_COMPILE), so a qmake host
    # would be built with the machine's g++; the Qt 5 SDKs' have it from Qt's configure.
    if [ "$qt_major" = 6 ] && ! grep -q '^CROSS_COMPILE *=' "$sdk_prefix/mkspecs/qdevice.pri"; then
        echo "CROSS_COMPILE = $arch-w64-mingw32-" >>"$sdk_prefix/mkspecs/qdevice.pri"
    fi
done

# The prebuilt SDKs' libcurl lacks the panel's fixes: each kind whose SDK lacks one gets the fixed libcurl of its
# architecture, built once.
curl_arches=()
for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    if ! has_curl_fixes "$sdk_prefix" && ! has_curl_fixes "$curl_build_dir/$arch" \
        && [[ " ${curl_arches[*]} " != *" $arch "* ]]; then
        curl_arches+=("$arch")
    fi
done
if ((${#curl_arches[@]} > 0)); then
    step "libcurl with the fixes of scripts/patches/ for ${curl_arches[*]} in $curl_build_dir"
    build_fixed_curl "${curl_arches[@]}"
fi
for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    if ! has_curl_fixes "$sdk_prefix"; then
        install_fixed_curl "$arch" "$sdk_prefix"
    fi
done

for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    step "$kind: cross-build in $build_dir"
    scripts/configure.sh "$build_dir" -DBUILD_TESTING=ON \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" -DLUM_QT_MAJOR_VERSION="$qt_major" \
        -DCMAKE_PREFIX_PATH="$sdk_prefix"
    cmake --build "$build_dir" --parallel "$jobs"
done

# run_suite KIND: the kind's whole suite under Wine, in a prefix of its own with its own wineserver and its own
# stand-in broker, so that the kinds' suites can run side by side. Runs in a subshell of its own.
run_suite() {
    kind_settings "$1"
    local test_jobs=$2
    export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all
    # Not local: the EXIT trap reads them after the function has returned.
    wineserver=/usr/lib/wine/wineserver broker_pid=
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        WINEARCH=$winearch "$wine" wineboot -i >/dev/null 2>&1
    fi
    # One persistent wineserver and Wine's services for the whole run, else every test waits for them to start;
    # a server still running for this prefix (wineboot's, or an earlier run's) goes first.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    "$wine" winecfg -v "$windows_version" >/dev/null 2>&1
    "$wineserver" -w
    "$wineserver" -p
    "$wine" cmd /c exit

    local broker_out=$build_dir/standin-broker.out
    # shellcheck disable=SC2317 # run by the EXIT trap
    finish() {
        if [ -n "$broker_pid" ] && kill -0 "$broker_pid" 2>/dev/null; then
            kill -TERM "$broker_pid" 2>/dev/null || true
            wait "$broker_pid" 2>/dev/null || true
        fi
        "$wineserver" -k 2>/dev/null || true
    }
    trap finish EXIT

    : >"$broker_out"
    python3 tools/standin/standin_broker.py </dev/null >"$broker_out" 2>"$build_dir/standin-broker.log" &
    broker_pid=$!
    local port
    port=$(listening_port "$broker_out" "$broker_pid")
    if [ -z "$port" ]; then
        echo "The stand-in broker did not start:" >&2
        cat "$build_dir/standin-broker.log" >&2
        return 1
    fi
    export LUM_STANDIN_BROKER=127.0.0.1:$port
    echo "$1: Wine $("$wine" --version) ($winearch prefix, $windows_version), broker on $LUM_STANDIN_BROKER"
    (cd "$build_dir" && ctest --output-on-failure --parallel "$test_jobs" --timeout 600)
}

# The suites mostly wait (for Wine's process starts and the stand-ins), so they share the test jobs side by side.
test_jobs=$(((jobs + ${#kinds[@]} - 1) / ${#kinds[@]}))
if ((${#kinds[@]} == 1)); then
    step "The suite under Wine: ${kinds[0]}, $test_jobs test jobs"
else
    step "The suites under Wine: ${kinds[*]}, side by side, $test_jobs test jobs each"
fi
suite_pids=()
for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    (run_suite "$kind" "$test_jobs") >"$build_dir/wine-suite.log" 2>&1 &
    suite_pids+=($!)
done
trap 'kill -TERM "${suite_pids[@]}" 2>/dev/null || true; exit 130' INT
trap 'kill -TERM "${suite_pids[@]}" 2>/dev/null || true; exit 143' TERM
failed=()
for index in "${!kinds[@]}"; do
    kind_settings "${kinds[$index]}"
    if wait "${suite_pids[$index]}"; then
        result=passed
    else
        result=FAILED
        failed+=("${kinds[$index]}")
    fi
    step "${kinds[$index]}: the suite $result ($build_dir/wine-suite.log)"
    cat "$build_dir/wine-suite.log"
done
trap - INT TERM
if ((${#failed[@]} > 0)); then
    echo "The suite failed under Wine for: ${failed[*]}" >&2
    exit 1
fi

for kind in "${kinds[@]}"; do
    kind_settings "$kind"
    step "$kind: the zip"
    scripts/package-windows.sh "$build_dir"
done
step "Done"
