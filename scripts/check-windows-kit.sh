#!/usr/bin/env bash
# Checks a Windows kit as a host team meets it, from the zips alone: unpacks them, then
#   - the deployment: every DLL that the demo's binaries import is in demo\, every one the panel's DLL imports
#     is in bin\ or the host's Qt (check-windows-deployment.py);
#   - README-windows.txt's claims, the version resource and the split debug information (check-windows-kit.py);
#   - the bundled stand-in, started as run-standin.cmd starts it, and the demo, started through run-demo.cmd
#     with every option at once under Wine, showing titles from it;
#   - the demo again with another program's libcurl-4.dll (older, without curl_multi_wakeup) beside its exe and on
#     PATH, and that no binary of the kit imports a libcurl under libcurl's own name;
#   - a host project (packaging/windows/kit-host) configured against the unpacked kit with the build's
#     toolchain and CMAKE_PREFIX_PATH, built, run under Wine against the stand-in, and installed;
#   - two qmake hosts built with the SDK's qmake, one with the kit's .pri, one with CONFIG += lumknowledge and
#     QMAKEFEATURES, each run under Wine from every folder its exe is built into and installed with make install
#     (the installed DLLs byte for byte the kit's); the .pri's refusal of an MSVC qmake platform, and of the other Qt and
#     the other architecture with the qmake of each other kind's SDK that is unpacked beside this one
#     (LUM_KIT_CHECK_QMAKES names them instead);
#   - Authenticode: with LUM_SIGN_PKCS12, that every binary of the kit verifies; without, a certificate made
#     here signs a copy of the panel's DLL, which verifies, and which fails to once a byte of it is changed.
#   scripts/check-windows-kit.sh BUILD_DIR KIT_ZIP DEBUG_ZIP
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/listening-port.sh
source "$source_dir/scripts/lib/listening-port.sh"
build_dir=$(cd "$1" && pwd)
kit_zip=$2
debug_zip=$3
# The demo shows the stand-in's first page within a second or two under Wine.
demo_timeout_s=30
started=$(date +%s)

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
fail() {
    echo "check-windows-kit.sh: $*" >&2
    exit 1
}
step() {
    echo "-- kit check: $* ($(($(date +%s) - started)) s)"
}
windows_path() {
    local path="Z:$1"
    echo "${path//\//\\}"
}

qt_major=$(cache_value LUM_QT_MAJOR_VERSION)
qt_major=${qt_major:-5}
qt_prefix=$(cd "$(cache_value "Qt${qt_major}_DIR")/../../.." && pwd)
objdump=$(cache_value CMAKE_OBJDUMP)
toolchain=$(cache_value CMAKE_TOOLCHAIN_FILE)
# The Wine of the build's toolchain (wine for 32-bit programs, wine64 for 64-bit ones).
wine=${WINE:-$(cache_value LUM_WINE_EXECUTABLE)}
wine=${wine:-/usr/lib/wine/wine64}

work=$(mktemp -d)
standin_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
        kill -TERM "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

step "unpacking $(basename "$kit_zip") and $(basename "$debug_zip")"
(cd "$work" && cmake -E tar xf "$kit_zip" && cmake -E tar xf "$debug_zip")
# No entry may carry an executable bit: an installer strips such a file, which breaks a signed DLL.
python3 - "$kit_zip" "$debug_zip" <<'PY' || fail "a zip holds files with an executable bit"
import sys
import zipfile
bad = ["%s: %s %o" % (path, info.filename, info.external_attr >> 16)
       for path in sys.argv[1:] for info in zipfile.ZipFile(path).infolist()
       if not info.is_dir() and (info.external_attr >> 16) & 0o111]
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
kit=$work/$(basename "$kit_zip" .zip)
debug_kit=$work/$(basename "$debug_zip" .zip)
if [ ! -d "$kit" ] || [ ! -d "$debug_kit" ]; then
    fail "the zips do not hold the folders named after them"
fi
library=$(sed -n 's/^  bin\\\([^ ]*\)\.dll .*/\1/p' "$kit/README-windows.txt" | head -1)
[ -f "$kit/bin/$library.dll" ] || fail "README-windows.txt does not name the kit's DLL first in its list"
package_dir=$(find "$kit/lib/cmake" -mindepth 1 -maxdepth 1 -type d | head -1)
version=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$package_dir"/*ConfigVersion.cmake)

step "deployment"
python3 "$source_dir/scripts/check-windows-deployment.py" --objdump "$objdump" "$kit/demo"
python3 "$source_dir/scripts/check-windows-deployment.py" --objdump "$objdump" --host-provides '^qt[56]' "$kit/bin"

# Wine: the build's prefix when the suite has made one, else one of this check's own.
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix} WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
fi
# Qt's offscreen platform from the SDK (the kit's demo has the windows one, which needs a display); Wine hands
# QT_* variables on only as WINEQT_*.
WINEQT_PLUGIN_PATH=$(windows_path "$qt_prefix/plugins")
export WINEQT_QPA_PLATFORM=offscreen WINEQT_PLUGIN_PATH
export WINEQT_LOGGING_RULES="*.debug=false" WINEQT_FORCE_STDERR_LOGGING=1

step "the README's claims, the version resource, the debug information"
{
    python3 "$kit/demo/standin/run_standin.py" --help
    cmake --help
} >"$work/options.txt"
python3 "$source_dir/scripts/check-windows-kit.py" --kit "$kit" --debug-kit "$debug_kit" --library "$library" \
    --version "$version" --objdump "$objdump" --options-file "$work/options.txt"

step "the bundled stand-in"
: >"$work/standin.out"
python3 "$kit/demo/standin/run_standin.py" --port 0 --quiet </dev/null >"$work/standin.out" 2>"$work/standin.err" &
standin_pid=$!
port=$(listening_port "$work/standin.out" "$standin_pid")
[ -n "$port" ] || fail "the bundled stand-in did not start: $(cat "$work/standin.err")"
authority=$(windows_path "$kit/demo/standin/authority.pem")

step "the demo through run-demo.cmd, every option at once"
"$wine" cmd /c "$(windows_path "$kit/demo/run-demo.cmd")" "https://127.0.0.1:$port/" --language zh \
    --tenant CN.NORR.GROUP --erp kit.check --app-id lum_demo_host --device-id kit-check-0001 --ca-file "$authority" \
    --screenshot "$(windows_path "$work/demo.png")" --screenshot-timeout "$demo_timeout_s" >"$work/demo.log" 2>&1 \
    || fail "the demo showed no titles from the stand-in: $(cat "$work/demo.log")"
[ -s "$work/demo.png" ] || fail "the demo wrote no screenshot"

step "the demo beside another program's libcurl-4.dll"
# Hosts ship libcurl-4.dll of their own build and age; the panel's libcurl has a name of its own, so neither
# copy takes the other's place, in the exe's folder or on PATH.
other_demo=$work/demo-other-curl
cp -r "$kit/demo" "$other_demo"
"${objdump%objdump}gcc" -shared -static -O2 -o "$other_demo/libcurl-4.dll" \
    "$source_dir/packaging/windows/kit-host/other_libcurl.c" || fail "could not build the other libcurl-4.dll"
if "$objdump" -p "$other_demo/libcurl-4.dll" | grep -q 'curl_multi_wakeup'; then
    fail "the other libcurl-4.dll exports curl_multi_wakeup, so it shows nothing"
fi
mkdir -p "$work/other-curl-path"
cp "$other_demo/libcurl-4.dll" "$work/other-curl-path/"
WINEPATH="$(windows_path "$work/other-curl-path")" "$wine" cmd /c "$(windows_path "$other_demo/run-demo.cmd")" \
    "https://127.0.0.1:$port/" --ca-file "$authority" --screenshot "$(windows_path "$work/demo-other-curl.png")" \
    --screenshot-timeout "$demo_timeout_s" >"$work/demo-other-curl.log" 2>&1 \
    || fail "the demo beside another libcurl-4.dll showed no titles: $(cat "$work/demo-other-curl.log")"
# The other copy in the place of the panel's own must break the demo, or the run above shows nothing.
cp "$other_demo/libcurl-4.dll" "$other_demo/lumknowledge-curl.dll"
if "$wine" cmd /c "$(windows_path "$other_demo/run-demo.cmd")" "https://127.0.0.1:$port/" --ca-file "$authority" \
    --screenshot "$(windows_path "$work/demo-replaced-curl.png")" --screenshot-timeout 5 \
    >"$work/demo-replaced-curl.log" 2>&1; then
    fail "the demo showed titles with the other libcurl in the place of its own: the check above proves nothing"
fi
while IFS= read -r -d '' binary; do
    if "$objdump" -p "$binary" | grep -qi 'DLL Name: libcurl'; then
        fail "$(basename "$binary") imports a libcurl under libcurl's own name"
    fi
done < <(find "$kit" \( -iname '*.dll' -o -iname '*.exe' \) ! -iname 'libcurl*' -print0)

step "a host project against the unpacked kit"
host_build=$work/host-build
cmake -S "$source_dir/packaging/windows/kit-host" -B "$host_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$qt_prefix;$kit" -DLUM_KIT_QT_MAJOR_VERSION="$qt_major" -DCMAKE_BUILD_TYPE=Release \
    >"$work/host-configure.log" 2>&1 || fail "the host project did not configure: $(cat "$work/host-configure.log")"
cmake --build "$host_build" --parallel "${JOBS:-6}" >"$work/host-build.log" 2>&1 \
    || fail "the host project did not build: $(cat "$work/host-build.log")"
for dll in "$kit/bin/"*.dll; do
    grep -qx "$dll" "$host_build/runtime-dlls.txt" \
        || fail "\$<TARGET_RUNTIME_DLLS> of the host lacks $(basename "$dll"): $(cat "$host_build/runtime-dlls.txt")"
    [ -f "$host_build/$(basename "$dll")" ] || fail "lumknowledge_deploy did not copy $(basename "$dll")"
done
[ -f "$host_build/Resources/skin/style_k.css" ] || fail "lumknowledge_deploy did not copy Resources"
LUM_KNOWLEDGE_BASE_URL="https://127.0.0.1:$port/" LUM_KNOWLEDGE_CA_FILE="$authority" \
    WINEPATH="$(windows_path "$qt_prefix/bin")" "$wine" "$host_build/kit_host.exe" >"$work/host.log" 2>&1 \
    || fail "the host showed no styled titles: $(cat "$work/host.log")"
cmake --install "$host_build" --prefix "$work/host-install" >/dev/null
for file in kit_host.exe "$library.dll" lumknowledge-curl.dll Resources/skin/style_k.css Resources/language/lumknowledge_zh.qm
do
    [ -f "$work/host-install/bin/$file" ] || fail "installing the host left out bin/$file"
done

# Every DLL of the kit's bin\ and Resources\ beside the exe in DIR, each DLL byte for byte the kit's (an
# installer that strips a DLL rewrites it, and a signature with it).
check_beside() {
    local dir=$1 what=$2 dll
    for dll in "$kit/bin/"*.dll; do
        cmp -s "$dll" "$dir/$(basename "$dll")" || fail "$what: $dir holds no copy of the kit's $(basename "$dll")"
    done
    [ -f "$dir/Resources/skin/style_k.css" ] || fail "$what: $dir has no Resources"
}
check_beside "$work/host-install/bin" "installing the CMake host"

step "qmake hosts against the unpacked kit: the .pri, and the feature with QMAKEFEATURES"
qmake=$qt_prefix/bin/qmake
pri=$(find "$kit/lib/qmake" -maxdepth 1 -name '*.pri')
[ "$(echo "$pri" | wc -l)" = 1 ] && [ -f "$pri" ] || fail "lib\\qmake holds no single .pri: $pri"
[ -f "$kit/lib/qmake/features/lumknowledge.prf" ] || fail "lib\\qmake\\features has no lumknowledge.prf"
run_qmake_host() {
    local kind=$1 exe_dirs=$2 dir=$work/qmake-$1 exe_dir
    mkdir -p "$dir"
    (cd "$dir" && QMAKEFEATURES=$kit/lib/qmake/features "$qmake" "$source_dir/packaging/windows/kit-host/kit_host_$kind.pro" \
        LUM_KIT_PRI="$pri" LUM_KIT="$kit" LUM_INSTALL_DIR="$dir-install/bin" && make -j "${JOBS:-6}" all) \
        >"$dir.log" 2>&1 || fail "the qmake host ($kind) did not build: $(cat "$dir.log")"
    if [ -n "$(find "$dir" -name 'moc_lumknowledge*')" ]; then
        fail "moc ran on the panel's header in the qmake host ($kind): $(find "$dir" -name 'moc_lumknowledge*')"
    fi
    for exe_dir in $exe_dirs; do
        check_beside "$dir/$exe_dir" "the qmake host ($kind)"
        LUM_KNOWLEDGE_BASE_URL="https://127.0.0.1:$port/" LUM_KNOWLEDGE_CA_FILE="$authority" \
            WINEPATH="$(windows_path "$qt_prefix/bin")" "$wine" "$dir/$exe_dir/kit_host.exe" >"$dir-run.log" 2>&1 \
            || fail "the qmake host ($kind, $exe_dir) showed no styled titles: $(cat "$dir-run.log")"
    done
    (cd "$dir" && make install) >"$dir-install.log" 2>&1 \
        || fail "make install of the qmake host ($kind) failed: $(cat "$dir-install.log")"
    [ -f "$dir-install/bin/kit_host.exe" ] || fail "make install of the qmake host ($kind) left out kit_host.exe"
    check_beside "$dir-install/bin" "make install of the qmake host ($kind)"
}
run_qmake_host pri "release debug"
run_qmake_host feature out
grep -q "took .*lumknowledge.h out of HEADERS" "$work/qmake-feature.log" \
    || fail "the feature did not say that it took the panel's header out of HEADERS: $(cat "$work/qmake-feature.log")"

step "the .pri refuses what the panel cannot run in"
# A kit's name from a Qt's major version and QT_ARCH (the names of scripts/package-windows.sh).
kit_for() {
    case "$1.$2" in
    5.x86_64) echo "lumknowledge-$version-win64.zip" ;;
    5.i386) echo "lumknowledge-$version-win32.zip" ;;
    6.x86_64) echo "lumknowledge-qt6-$version-win64.zip" ;;
    *) echo "none" ;;
    esac
}
# expect_refusal WHAT TEXT QMAKE-COMMAND...: qmake stops on the .pri host with TEXT in its message.
expect_refusal() {
    local what=$1 text=$2 dir=$work/refusal
    shift 2
    rm -rf "$dir" && mkdir -p "$dir"
    # What qmake would otherwise ask a compiler that is not on this machine (MSVC's cl).
    printf '%s' "${refusal_stash:-}" >"$dir/.qmake.stash"
    if (cd "$dir" && "$@" "$source_dir/packaging/windows/kit-host/kit_host_pri.pro" LUM_KIT_PRI="$pri" \
        LUM_INSTALL_DIR="$dir/install") >"$dir.log" 2>&1; then
        fail "the .pri took $what: $(cat "$dir.log")"
    fi
    grep -qF "$text" "$dir.log" || fail "the .pri's refusal of $what does not say '$text': $(cat "$dir.log")"
    echo "refused $what: $(grep -o 'LumKnowledge: .*' "$dir.log")"
}
refusal_stash='QMAKE_CXX.QMAKE_MSC_VER = 1929
QMAKE_CXX.QMAKE_MSC_FULL_VER = 192930133
QMAKE_CXX.COMPILER_MACROS = QMAKE_MSC_VER QMAKE_MSC_FULL_VER
QMAKE_CXX.INCDIRS = C:/msvc/include
QMAKE_CXX.LIBDIRS = C:/msvc/lib
'
expect_refusal "an MSVC platform" "only a MinGW platform (win32-g++)" "$qmake" -platform win32-msvc
refusal_stash=
# The other kinds' SDKs, where the Windows job has unpacked them beside this one.
refused_qt=0 refused_arch=0
for other_qmake in ${LUM_KIT_CHECK_QMAKES:-$source_dir/build-windows*/mingw-sdk/bin/qmake}; do
    [ -x "$other_qmake" ] || continue
    other_prefix=$(cd "$(dirname "$other_qmake")/.." && pwd)
    [ "$other_prefix" = "$qt_prefix" ] && continue
    other_major=$(sed -n 's/^QT_MAJOR_VERSION = //p' "$other_prefix/mkspecs/qconfig.pri")
    other_arch=$(sed -n '/^} else {/,/^}/s/^ *QT_ARCH = //p' "$other_prefix/mkspecs/qconfig.pri")
    if [ "$other_major" != "$qt_major" ]; then
        what="Qt $other_major ($other_arch)" refused_qt=1
    else
        what="$other_arch" refused_arch=1
    fi
    expect_refusal "a project of $what" "take $(kit_for "$other_major" "$other_arch")" "$other_qmake"
done
((refused_qt)) || echo "no project of the other Qt refused: no SDK of it is unpacked beside this one"
((refused_arch)) || echo "no project of Qt $qt_major for another architecture refused: no such SDK is unpacked beside this one"

step "Authenticode"
if [ -n "${LUM_SIGN_PKCS12:-}" ]; then
    ca_file=${LUM_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}
    while IFS= read -r -d '' binary; do
        osslsigncode verify -CAfile "$ca_file" -in "$binary" >/dev/null 2>&1 || fail "$binary is not signed"
    done < <(find "$kit" \( -iname '*.dll' -o -iname '*.exe' \) -print0)
else
    certs=$work/signing
    mkdir -p "$certs"
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=LumKnowledge test code signing" \
        -keyout "$certs/key.pem" -out "$certs/cert.pem" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=codeSigning" -addext "basicConstraints=critical,CA:FALSE" 2>/dev/null
    echo "kit check $RANDOM$RANDOM" >"$certs/password"
    openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -out "$certs/test.p12" \
        -passout "file:$certs/password"
    cp "$kit/bin/$library.dll" "$certs/"
    LUM_SIGN_PKCS12=$certs/test.p12 LUM_SIGN_PASSWORD_FILE=$certs/password LUM_SIGN_CA_FILE=$certs/cert.pem \
        "$source_dir/scripts/sign-windows.sh" "$certs/$library.dll" >/dev/null
    # A changed byte in the code must break the signature, or the verification proves nothing.
    cp "$certs/$library.dll" "$certs/changed.dll"
    printf '\xcc' | dd of="$certs/changed.dll" bs=1 seek=4096 conv=notrunc status=none
    if osslsigncode verify -CAfile "$certs/cert.pem" -in "$certs/changed.dll" >/dev/null 2>&1; then
        fail "a changed copy of the signed $library.dll still verifies"
    fi
fi
step "passed"
