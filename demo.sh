#!/usr/bin/env bash
# Builds the demo host and shows the knowledge panel against the bundled stand-in service on 127.0.0.1.
# Without a display it writes a screenshot instead. Extra arguments go to the demo, e.g. ./demo.sh --language zh
set -euo pipefail
cd "$(dirname "$0")"
source_dir=$PWD
# shellcheck source=scripts/lib/listening-port.sh
source "$source_dir/scripts/lib/listening-port.sh"
# LUM_QT_MAJOR_VERSION=6 ./demo.sh shows the Qt 6 build, from build-qt6/ as test.sh builds it.
qt_major=${LUM_QT_MAJOR_VERSION:-}
if [ "$qt_major" = 6 ]; then
    build_dir=${BUILD_DIR:-$source_dir/build-qt6}
else
    build_dir=${BUILD_DIR:-$source_dir/build}
fi
cert_dir=$build_dir/demo-certs
screenshot=$build_dir/demo-screenshot.png
standin_log=$build_dir/demo-standin.log
# The stand-in starts in well under a second; this only bounds a broken start.

scripts/setup-debian.sh xvfb xauth fonts-noto-core fonts-noto-cjk
scripts/configure.sh "$build_dir" ${qt_major:+"-DLUM_QT_MAJOR_VERSION=$qt_major"}
cmake --build "$build_dir" --target lumknowledge-demo --parallel "$(nproc)"

# The stand-in must check signatures with the keys the library was configured with, so they come from the cache.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
signing_keys=()
for tenant in CN TH ID; do
    key=$(cache_value "LUM_SIGNING_KEY_$tenant")
    if [ -n "$key" ]; then
        signing_keys+=(--signing-key "$tenant.NORR.GROUP=$key")
    fi
done

scripts/standin-cert.sh "$cert_dir"

standin_pid=
standin_out=$(mktemp)
# shellcheck disable=SC2317 # run by the EXIT trap
stop_standin() {
    if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
        kill -TERM "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
    fi
    rm -f "$standin_out"
}
trap stop_standin EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

python3 tools/standin/lum_knowledge_standin.py --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" \
    "${signing_keys[@]}" </dev/null >"$standin_out" 2>"$standin_log" &
standin_pid=$!

port=$(listening_port "$standin_out" "$standin_pid")
if [ -z "$port" ]; then
    echo "The stand-in service did not start; its log is $standin_log:" >&2
    cat "$standin_log" >&2
    exit 1
fi
echo "Stand-in knowledge service on https://127.0.0.1:$port/ (log: $standin_log)"

export LUM_KNOWLEDGE_BASE_URL="https://127.0.0.1:$port/"
export LUM_KNOWLEDGE_CA_FILE="$cert_dir/cert.pem"
demo=("$build_dir/bin/lumknowledge-demo")

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): writing a screenshot instead."
    rm -f "$screenshot"
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a "${demo[@]}" --screenshot "$screenshot" "$@" || status=$?
    else
        QT_QPA_PLATFORM=offscreen "${demo[@]}" --screenshot "$screenshot" "$@" || status=$?
    fi
    if [ -f "$screenshot" ]; then
        echo "Screenshot: $screenshot"
    fi
else
    "${demo[@]}" "$@" || status=$?
fi
exit "$status"
