#!/usr/bin/env bash
# Makes dist/lumknowledge-<version>-win64.zip from a Windows cross-build directory (scripts/windows.sh makes
# one): the DLL, its import library, the public headers and the CMake package files as `cmake --install` lays
# them out, the Resources tree, the README's Windows section as README-windows.txt, and demo/, the demo host
# with the Qt DLLs and plug-ins it needs beside it in Qt's deployment layout.
#   scripts/package-windows.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build-windows}" && pwd)
dist_dir=$source_dir/dist

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
if ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw' "$build_dir/CMakeCache.txt"; then
    echo "$build_dir is not a Windows build: it was not configured with a MinGW toolchain file" >&2
    exit 1
fi
qt_major=$(cache_value LUM_QT_MAJOR_VERSION)
qt_major=${qt_major:-5}
qt_dir=$(cache_value "Qt${qt_major}_DIR")
qt_prefix=$(cd "$qt_dir/../../.." && pwd)
curl_library=$(cache_value CURL_LIBRARY_RELEASE)
[ -n "$curl_library" ] || curl_library=$(cache_value CURL_LIBRARY)
curl_bin=$(cd "$(dirname "$curl_library")/../bin" && pwd)

cmake --build "$build_dir" --target lumknowledge lumknowledge-demo lum_resources --parallel "${JOBS:-6}"

stage=$(mktemp -d)
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    rm -rf "$stage"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$stage/install" --strip >/dev/null
# The Qt 6 build has names of its own (lumknowledge-qt6.dll, LumKnowledgeQt6).
library=lumknowledge
if [ "$qt_major" = 6 ]; then
    library=lumknowledge-qt6
fi
version_file=$(find "$stage/install/lib/cmake" -name '*ConfigVersion.cmake' | head -1)
version=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$version_file")
# The kind of host: the architecture of the toolchain and the Qt major version.
arch=$(cache_value LUM_MINGW_ARCH)
case "${arch:-x86_64}" in
x86_64) windows=win64 exception_runtime=libgcc_s_seh-1.dll ;;
i686) windows=win32 exception_runtime=libgcc_s_dw2-1.dll ;;
*)
    echo "$build_dir: unknown LUM_MINGW_ARCH '$arch'" >&2
    exit 1
    ;;
esac
name=lumknowledge-$version-$windows
if [ "$qt_major" = 6 ]; then
    name=lumknowledge-qt6-$version-$windows
fi
root=$stage/$name
mv "$stage/install" "$root"

# The demo: a host program that loads the DLL beside it, with what Qt's windeployqt would put there.
demo=$root/demo
mkdir -p "$demo/platforms" "$demo/imageformats" "$demo/styles"
cp "$build_dir/bin/lumknowledge-demo.exe" "$root/bin/$library.dll" "$demo/"
"$(cache_value CMAKE_STRIP)" --strip-unneeded "$demo/lumknowledge-demo.exe"
cp -r "$root/bin/Resources" "$demo/"
for module in Core Gui Widgets Network; do
    cp "$qt_prefix/bin/Qt$qt_major$module.dll" "$demo/"
done
# Qt's own DLLs were built with the shared MinGW runtime; the panel and the demo have it linked in.
for runtime in "$exception_runtime" libstdc++-6.dll libwinpthread-1.dll; do
    cp "$qt_prefix/bin/$runtime" "$demo/"
done
cp "$curl_bin/libcurl-4.dll" "$demo/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$demo/platforms/"
cp "$qt_prefix/plugins/imageformats/qgif.dll" "$demo/imageformats/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$demo/styles/"
# The DLL imports libcurl (Schannel); a MinGW Qt host has none of its own, so it ships beside the DLL.
cp "$curl_bin/libcurl-4.dll" "$root/bin/"
cat >"$demo/run-demo.cmd" <<'CMD'
@echo off
rem Shows the knowledge panel against a knowledge service: run-demo.cmd https://kb.example.com/ [options]
rem Options: --language zh|en, --tenant CODE, --erp ACCOUNT, --app-id ID, --device-id ID, --ca-file PEM
if "%~1"=="" (
    echo usage: run-demo.cmd SERVICE_URL [options]
    exit /b 2
)
set "service=%~1"
shift
"%~dp0lumknowledge-demo.exe" --service-url "%service%" %1 %2 %3 %4 %5 %6 %7 %8 %9
CMD
sed -i 's/$/\r/' "$demo/run-demo.cmd"

python3 "$source_dir/scripts/check-windows-deployment.py" --objdump "$(cache_value CMAKE_OBJDUMP)" "$demo"

# The README's Windows section, in Windows line endings.
awk '/^## Windows/ { keep = 1 } /^## / && !/^## Windows/ { keep = 0 } keep' "$source_dir/README.md" \
    | sed 's/$/\r/' >"$root/README-windows.txt"
if [ ! -s "$root/README-windows.txt" ]; then
    echo "README.md has no Windows section" >&2
    exit 1
fi

mkdir -p "$dist_dir"
rm -f "$dist_dir/$name.zip"
(cd "$stage" && cmake -E tar cf "$dist_dir/$name.zip" --format=zip "$name")
echo "Wrote $dist_dir/$name.zip ($(du -h "$dist_dir/$name.zip" | cut -f1))"
