#!/usr/bin/env bash
# Pictures the demo window from the Windows zip, run under Wine with Qt's windows platform on a virtual X
# server, against a stand-in on 127.0.0.1: docs/screenshots/windows-demo-<language>.png. It runs the demo as a
# host team would, from the unpacked zip, so a DLL or plug-in missing from the zip shows here.
#   scripts/windows-screenshot.sh [BUILD_DIR] [LANGUAGE...]   (default build-windows, en zh)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/listening-port.sh
source "$source_dir/scripts/lib/listening-port.sh"
cd "$source_dir"
build_dir=$(cd "${1:-$source_dir/build-windows}" && pwd)
shift || true
languages=("$@")
((${#languages[@]})) || languages=(en zh)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

scripts/setup-debian.sh wine64 xvfb xauth fonts-noto-core fonts-noto-cjk
zip=$(scripts/package-windows.sh "$build_dir" | sed -n 's/^Wrote \(.*\.zip\) .*/\1/p')

work=$(mktemp -d)
standin_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
        kill -TERM "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
    fi
    WINEPREFIX=$build_dir/wineprefix-display "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

(cd "$work" && cmake -E tar xf "$zip")
demo_dir=$(echo "$work"/lumknowledge-*-win64/demo)

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
signing_keys=()
for tenant in CN TH ID; do
    signing_keys+=(--signing-key "$tenant.NORR.GROUP=$(cache_value "LUM_SIGNING_KEY_$tenant")")
done
files=$(python3 tools/standin/standin_certificates.py --kind trusted --dir "$work/certs")
json_value() {
    python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$files" "$1"
}
: >"$work/standin.out"
python3 tools/standin/lum_knowledge_standin.py --cert "$(json_value cert)" --key "$(json_value key)" \
    "${signing_keys[@]}" --quiet </dev/null >"$work/standin.out" &
standin_pid=$!
port=$(listening_port "$work/standin.out" "$standin_pid")
[ -n "$port" ] || { echo "The stand-in did not start" >&2; exit 1; }

# A prefix of its own: the windows platform needs a wineserver that knows the display.
export WINEPREFIX=$build_dir/wineprefix-display WINEDEBUG=-all
export QT_LOGGING_RULES="*.debug=false" WINEQT_LOGGING_RULES="*.debug=false"
windows_path() {
    local path="Z:$1"
    echo "${path//\//\\}"
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
fi
for language in "${languages[@]}"; do
    picture=$source_dir/docs/screenshots/windows-demo-$language.png
    rm -f "$picture"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$demo_dir/lumknowledge-demo.exe" \
        --service-url "https://127.0.0.1:$port/" --ca-file "$(windows_path "$(json_value ca_file)")" --language "$language" \
        --screenshot "$(windows_path "$picture")"
    "$wineserver" -k 2>/dev/null || true
    [ -s "$picture" ] || { echo "No picture was written for $language" >&2; exit 1; }
    echo "Wrote $picture"
done
