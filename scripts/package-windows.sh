#!/usr/bin/env bash
# Makes the Windows kit of a cross-build directory (scripts/windows.sh makes one), then checks it
# (scripts/check-windows-kit.sh):
#   dist/<kit>.zip        bin/ (the panel's DLL, the libcurl it imports, Resources/), lib/ (import library, CMake
#                         package), include/, demo/ (the demo host ready to run, the stand-in service),
#                         README-windows.txt, docs/ (the documents a Windows host team reads, as text), LICENSE.txt,
#                         THIRD-PARTY-NOTICES.txt, licenses/
#   dist/<kit>-debug.zip  bin/<dll>.debug, the DLL's debug information, which its .gnu_debuglink names
# <kit> is lumknowledge-<version>-win64 (Qt 5, x86_64), lumknowledge-<version>-win32 (Qt 5, i686) or
# lumknowledge-qt6-<version>-win64 (Qt 6, x86_64): the kind comes from the build directory's cache alone.
#   scripts/package-windows.sh [BUILD_DIR]   (default build-windows)
#   LUM_SIGN_PKCS12=FILE [LUM_SIGN_PASSWORD_FILE=FILE] [LUM_SIGN_TIMESTAMP_URL=URL]
#       sign every .dll and .exe of the kit with Authenticode (scripts/sign-windows.sh); unsigned without
#   LUM_KIT_CERTIFICATE_DAYS=N   days the demo stand-in's certificate is valid (default 365)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build-windows}" && pwd)
dist_dir=$source_dir/dist
cache=$build_dir/CMakeCache.txt

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$cache"
}
fail() {
    echo "package-windows.sh: $*" >&2
    exit 1
}
[ -f "$cache" ] || fail "$build_dir has no CMakeCache.txt"

# The kind, from the cache: the target architecture (the cross binutils' prefix, x86_64-w64-mingw32-objdump)
# and the Qt major version.
objdump=$(cache_value CMAKE_OBJDUMP)
triplet=$(basename "$objdump")
triplet=${triplet%-objdump}
case $triplet in
*-w64-mingw32) ;;
*) fail "$build_dir is not a MinGW build for Windows: its objdump is $objdump" ;;
esac
case ${triplet%%-*} in
x86_64) windows_bits=64 ;;
i686) windows_bits=32 ;;
*) fail "unknown Windows architecture of $triplet" ;;
esac
qt_major=$(cache_value LUM_QT_MAJOR_VERSION)
qt_major=${qt_major:-5}
# The Qt 6 build has names of its own (lumknowledge-qt6.dll, LumKnowledgeQt6), so that both can be installed.
if [ "$qt_major" = 6 ]; then
    kit_prefix=lumknowledge-qt6 library=lumknowledge-qt6 package=LumKnowledgeQt6
else
    kit_prefix=lumknowledge library=lumknowledge package=LumKnowledge
fi
qt_dir=$(cache_value "Qt${qt_major}_DIR")
qt_prefix=$(cd "$qt_dir/../../.." && pwd)
curl_dll=$(cache_value LUM_CURL_DLL)
strip=$(cache_value CMAKE_STRIP)

cmake --build "$build_dir" --target lumknowledge lumknowledge-demo lum_resources --parallel "${JOBS:-6}"

stage=$(mktemp -d)
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    rm -rf "$stage"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$stage/install" --strip >/dev/null
cmake --install "$build_dir" --prefix "$stage/debug-install" --component debug >/dev/null
version_file=$stage/install/lib/cmake/$package/${package}ConfigVersion.cmake
version=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$version_file")
[ -n "$version" ] || fail "no version in $version_file"
name=$(cache_value LUM_WINDOWS_KIT_NAME)
[ "$name" = "$kit_prefix-$version-win$windows_bits" ] \
    || fail "the build names its kit '$name', not $kit_prefix-$version-win$windows_bits: reconfigure $build_dir"
root=$stage/$name
mv "$stage/install" "$root"
[ -f "$stage/debug-install/bin/$library.dll.debug" ] \
    || fail "the build has no $library.dll.debug (LUM_SPLIT_DEBUG_INFO)"

# Copies into DIR every DLL that a binary below DIR imports and that is one of the SDK's (Qt's, libcurl's, the
# MinGW runtime's), until nothing is missing: what windeployqt would put beside the executable.
deploy_imports() {
    local dir=$1 added=1 binary import
    while ((added)); do
        added=0
        while IFS= read -r -d '' binary; do
            while IFS= read -r import; do
                [ -e "$dir/$import" ] && continue
                if [ -f "$qt_prefix/bin/$import" ]; then
                    cp "$qt_prefix/bin/$import" "$dir/"
                    added=1
                elif [ -f "$(dirname "$curl_dll")/$import" ]; then
                    cp "$(dirname "$curl_dll")/$import" "$dir/"
                    added=1
                fi
            done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p')
        done < <(find "$dir" -iname '*.dll' -print0 -o -iname '*.exe' -print0)
    done
}

# The demo: a host program that loads the DLL beside it, with Qt's DLLs and the plug-ins it needs.
demo=$root/demo
mkdir -p "$demo/platforms" "$demo/imageformats" "$demo/styles" "$demo/standin"
cp "$build_dir/bin/lumknowledge-demo.exe" "$demo/"
"$strip" --strip-unneeded "$demo/lumknowledge-demo.exe"
cp "$root/bin/"*.dll "$demo/"
cp -r "$root/bin/Resources" "$demo/"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$demo/platforms/"
cp "$qt_prefix/plugins/imageformats/qgif.dll" "$demo/imageformats/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$demo/styles/"
deploy_imports "$demo"
windows_text() {
    sed 's/$/\r/' "$1" >"$2"
}
windows_text "$source_dir/packaging/windows/run-demo.cmd" "$demo/run-demo.cmd"
windows_text "$source_dir/packaging/windows/run-standin.cmd" "$demo/run-standin.cmd"

# The stand-in service, which needs only Python 3, with a certificate for https://127.0.0.1 that Schannel takes
# (an authority and a server certificate it signed; the authority's key is not kept, so it signs nothing else).
cp "$source_dir/tools/standin/lum_knowledge_standin.py" "$source_dir/tools/standin/sample_articles.json" \
    "$source_dir/packaging/windows/run_standin.py" "$demo/standin/"
python3 "$source_dir/tools/standin/standin_certificates.py" --kind trusted --dir "$stage/certs" \
    --days "${LUM_KIT_CERTIFICATE_DAYS:-365}" >/dev/null
cp "$stage/certs/authority.pem" "$demo/standin/authority.pem"
cp "$stage/certs/server-cert.pem" "$demo/standin/server-cert.pem"
cp "$stage/certs/server-key.pem" "$demo/standin/server-key.pem"
certificate_end=$(openssl x509 -in "$demo/standin/authority.pem" -noout -enddate | sed 's/^notAfter=//')
# A trial build signs with the test keys of scripts/configure.sh, which the stand-in then needs too; a release
# build's keys are never written into the kit.
test_key() {
    sed -n "s/.*-DLUM_SIGNING_KEY_$1=\([0-9a-f]*\).*/\1/p" "$source_dir/scripts/configure.sh"
}
trial=1
for tenant in CN TH ID; do
    [ "$(cache_value "LUM_SIGNING_KEY_$tenant")" = "$(test_key "$tenant")" ] || trial=0
done
if ((trial)); then
    for tenant in CN TH ID; do
        echo "$tenant.NORR.GROUP=$(test_key "$tenant")"
    done >"$demo/standin/signing-keys.txt"
    standin_keys="This kit is a trial build: its DLL signs requests with the stand-in's test
keys, which demo\\standin\\signing-keys.txt holds, so the stand-in accepts them."
else
    standin_keys="This kit's DLL signs requests with its release keys, which the kit does not
hold: give the stand-in each tenant's key, as in
    demo\\run-standin.cmd --signing-key CN.NORR.GROUP=<32 hex digits>
or it answers every request with \"Invalid signature\" (the empty page)."
fi

# The texts: README-windows.txt for this kind, the licence and the notices, in Windows line endings.
runtime_dlls=
for dll in "$root/bin/"*.dll; do
    [ "$(basename "$dll")" = "$library.dll" ] || runtime_dlls+="${runtime_dlls:+ }$(basename "$dll")"
done
# The 32-bit libcurl imports the shared libgcc (and so winpthreads), which a host's Qt may bring too.
runtime_note=
if [ "$runtime_dlls" != lumknowledge-curl.dll ]; then
    runtime_note="lumknowledge-curl.dll imports the others. A host whose Qt ships DLLs of the same names (Qt's own
MinGW kits do) puts one of each beside its exe: keep the newer, as libgcc's and
winpthreads' DLLs stay compatible with programs of older GCCs."
fi
# The panel's fixes that the SDK's libcurl was built with (scripts/mingw-sdk.sh records them beside it): the kit
# carries them with curl's source offer, and its texts say so; a libcurl built without any is said to be Debian's.
curl_fixes=()
curl_fixes_dir=$(dirname "$curl_dll")/../share/lumknowledge-curl-patches
if [ -d "$curl_fixes_dir" ]; then
    while IFS= read -r -d '' fix; do
        curl_fixes+=("$fix")
    done < <(find "$curl_fixes_dir" -maxdepth 1 -name 'curl-*.patch' -print0 | sort -z)
fi
sources_row='' curl_patch_note='' curl_patches=''
if ((${#curl_fixes[@]} > 0)); then
    mkdir -p "$root/sources/curl"
    sources_row="  sources\\curl\\ | the panel's fixes to curl's source, which its libcurl has"
    curl_patch_note="
lumknowledge-curl.dll is built from Debian's curl source with the panel's own
fixes (THIRD-PARTY-NOTICES.txt says what each does), which this kit holds:"
    curl_patches="The build applied the panel's own fixes to that source; each is in this kit
(and in the panel's source tree, scripts/patches/), under the curl licence
below:"
    for fix in "${curl_fixes[@]}"; do
        windows_text "$fix" "$root/sources/curl/$(basename "$fix")"
        curl_patch_note+="
  sources\\curl\\$(basename "$fix")"
        # What the fix does: its Subject header, which may go on over indented lines up to a blank one.
        description=$(sed -n '/^Subject: /,/^$/{s/^Subject: //;s/^ //;p}' "$fix" | tr '\n' ' ')
        curl_patches+="
  sources\\curl\\$(basename "$fix"):
$(fold -s -w 74 <<<"$description" | sed -e 's/ *$//' -e '/^$/d' -e 's/^/    /')"
    done
else
    curl_patches="The build applied no change of its own to that source."
fi
# libgcc and winpthreads as lumknowledge-curl.dll has them: linked in, or DLLs of bin\ that it imports.
if [ "$runtime_dlls" = lumknowledge-curl.dll ]; then
    curl_runtime="lumknowledge-curl.dll has libgcc linked in and imports no runtime DLL."
else
    curl_runtime="lumknowledge-curl.dll imports DLLs of them in bin\\:"
    for dll in $runtime_dlls; do
        [ "$dll" = lumknowledge-curl.dll ] || curl_runtime+=" bin\\$dll"
    done
    curl_runtime+="."
fi
qt_version=$(sed -n 's/^QT_VERSION = \([0-9.]*\)$/\1/p' "$qt_prefix/mkspecs/qconfig.pri")
[ -n "$qt_version" ] || fail "no QT_VERSION in $qt_prefix/mkspecs/qconfig.pri"
# The documents a Windows host team reads, as plain text; README-windows.txt points to them, and its log section is
# the "Diagnostics" section of docs/operations.md.
kit_docs=README.md,docs/windows.md,docs/embedding.md,docs/operations.md,docs/styling.md,docs/accessibility.md
mkdir -p "$root/docs"
for doc in ${kit_docs//,/ }; do
    python3 "$source_dir/scripts/markdown-to-text.py" --kit-docs "$kit_docs" "$doc" >"$stage/document.txt"
    windows_text "$stage/document.txt" "$root/docs/$(basename "$doc" .md).txt"
done
diagnostics=$(python3 "$source_dir/scripts/markdown-to-text.py" --kit-docs "$kit_docs" --section Diagnostics \
    docs/operations.md)
readme=$stage/README-windows.txt
if [ -n "${LUM_SIGN_PKCS12:-}" ]; then
    signed="this kit's are signed"
else
    signed="this kit's are not"
fi
sed -e "s|@VERSION@|$version|g" -e "s|@LIBRARY@|$library|g" -e "s|@PACKAGE@|$package|g" \
    -e "s|@QT_MAJOR@|$qt_major|g" -e "s|@QT_VERSION@|$qt_version|g" -e "s|@WINDOWS_BITS@|$windows_bits|g" \
    -e "s|@ARCH@|${triplet%%-*}|g" -e "s|@KIT@|$name|g" -e "s|@RUNTIME_DLLS@|$runtime_dlls|g" \
    -e "s|@CERTIFICATE_END@|$certificate_end|g" -e "s|@SIGNED@|$signed|g" \
    "$source_dir/packaging/windows/README-windows.txt.in" >"$readme"
# The stand-in's paragraph; the log lines as plain text; and the template's two-column lists ("  left | right")
# aligned for this kit's names.
python3 - "$readme" "$standin_keys" "$runtime_note" "$diagnostics" "$sources_row" "$curl_patch_note" <<'PY'
import re
import sys
path, keys, runtime_note, diagnostics, sources_row, curl_patch_note = sys.argv[1:7]
text = open(path, encoding="utf-8").read().replace("@STANDIN_KEYS@", keys)
text = text.replace("\n@DIAGNOSTICS@\n", "\n" + diagnostics + "\n" if diagnostics else "")
for placeholder, value in (("@SOURCES_ROW@", sources_row), ("@CURL_PATCH_NOTE@", curl_patch_note)):
    text = text.replace(placeholder + "\n", value + "\n" if value else "")
lines = text.replace("@RUNTIME_NOTE@\n", runtime_note + "\n" if runtime_note else "").split("\n")
row = re.compile(r"^(\s+\S.*?) \| (.*)$")
out, block = [], []
for line in lines + [""]:
    match = row.match(line)
    if match:
        block.append(match.groups())
        continue
    if block:
        width = max(len(left) for left, _ in block) + 2
        out += [left.ljust(width) + right for left, right in block]
        block = []
    out.append(line)
open(path, "w", encoding="utf-8").write("\n".join(out[:-1]))
PY
if grep -n '@[A-Z_]*@' "$readme"; then
    fail "README-windows.txt.in has a placeholder that was not filled in"
fi
windows_text "$readme" "$root/README-windows.txt"
windows_text "$source_dir/LICENSE" "$root/LICENSE.txt"
python3 - "$source_dir/packaging/windows/THIRD-PARTY-NOTICES.txt" "$stage/THIRD-PARTY-NOTICES.txt" \
    "$curl_patches" "$curl_runtime" <<'PY'
import sys
source, target, curl_patches, curl_runtime = sys.argv[1:5]
text = open(source, encoding="utf-8").read()
text = text.replace("@CURL_PATCHES@", curl_patches).replace("@CURL_RUNTIME@", curl_runtime)
open(target, "w", encoding="utf-8").write(text)
PY
if grep -n '@[A-Z_]*@' "$stage/THIRD-PARTY-NOTICES.txt"; then
    fail "THIRD-PARTY-NOTICES.txt has a placeholder that was not filled in"
fi
windows_text "$stage/THIRD-PARTY-NOTICES.txt" "$root/THIRD-PARTY-NOTICES.txt"
mkdir -p "$root/licenses"
windows_text /usr/share/common-licenses/LGPL-3 "$root/licenses/LGPL-3.0.txt"
windows_text /usr/share/common-licenses/GPL-3 "$root/licenses/GPL-3.0.txt"

if [ -n "${LUM_SIGN_PKCS12:-}" ]; then
    find "$root" \( -iname '*.dll' -o -iname '*.exe' \) -print0 | xargs -0 "$source_dir/scripts/sign-windows.sh"
fi

# No file of the kit is executable in the zip's modes: an installer (qmake's make install, for one) strips a file
# with the executable bit, which rewrites a DLL and breaks its signature. Windows does not read the bit.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +

mkdir -p "$dist_dir"
zip=$dist_dir/$name.zip
debug_zip=$dist_dir/$name-debug.zip
rm -f "$zip" "$debug_zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
mv "$stage/debug-install" "$stage/$name-debug"
(cd "$stage" && cmake -E tar cf "$debug_zip" --format=zip "$name-debug")

"$source_dir/scripts/check-windows-kit.sh" "$build_dir" "$zip" "$debug_zip"
echo "Wrote $zip ($(du -h "$zip" | cut -f1))"
echo "Debug information: $debug_zip ($(du -h "$debug_zip" | cut -f1))"
