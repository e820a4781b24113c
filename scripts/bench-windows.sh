#!/usr/bin/env bash
# The benchmarks of one Windows kind under Wine (scripts/bench.sh KIND runs this): the MinGW cross-build of
# lum_bench in build-bench-KIND/ (with bench/minibench, as MinGW has no Google Benchmark), run in a Wine prefix
# of its own against stand-ins that the stand-in broker starts on the Linux side, the far-service rows through
# delay relays that the relay's own broker starts (bench/delay_relay.py --broker). Prints the construction, the
# first page and Change at 40 ms, destruction and memory, each against its floor measured in the same run, beside
# the Linux figures when build-bench/results holds a run (bench/goals.py), and the factory and first paint with
# the worst resources (lum_bench_resources, its table in results/resources.md). Not part of the test command.
#   scripts/bench-windows.sh KIND [resources]   (KIND: a kind of scripts/lib/windows-kinds.sh, such as win64;
#   resources: only lum_bench_resources)
# Environment: MINGW_SDK_PREFIX (default: the SDK scripts/windows.sh unpacked for the kind, else one unpacked
# here from ../shared/mingw-sdk), JOBS (build jobs, default 4).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/listening-port.sh
source "$source_dir/scripts/lib/listening-port.sh"
kind=${1:-}
part=${2:-all}
cold_runs=5 # processes for each first-panel figure
jobs=${JOBS:-4}
# shellcheck source=scripts/lib/windows-kinds.sh
source "$source_dir/scripts/lib/windows-kinds.sh"
if ! windows_kind "$kind"; then
    echo "usage: $0 $(windows_kinds_joined '|') [resources]" >&2
    exit 2
fi
windows_build=$build_name
case "$part" in
all | resources) ;;
*)
    echo "usage: $0 $(windows_kinds_joined '|') [resources]" >&2
    exit 2
    ;;
esac
build_dir=$source_dir/build-bench-$kind
results=$build_dir/results
wine=/usr/lib/wine/$wine_loader
wineserver=/usr/lib/wine/wineserver

packages=(mingw-w64-tools wine64 xz-utils fonts-dejavu-core)
add_windows_kind_packages
"$source_dir/scripts/setup-debian.sh" "${packages[@]}"

sdk_prefix=${MINGW_SDK_PREFIX:-}
if [ -z "$sdk_prefix" ]; then
    sdk_prefix=$source_dir/$windows_build/mingw-sdk
    if [ ! -f "$sdk_prefix/bin/libcurl-4.dll" ]; then
        sdk_prefix=$build_dir/mingw-sdk
    fi
fi
if [ ! -f "$sdk_prefix/lib/cmake/Qt$qt_major/Qt${qt_major}Config.cmake" ] || [ ! -f "$sdk_prefix/bin/libcurl-4.dll" ]; then
    mkdir -p "$sdk_prefix"
    tar -xJf "$source_dir/../shared/mingw-sdk/mingw-sdk$sdk_suffix.tar.xz" -C "$sdk_prefix" --strip-components=1
fi

"$source_dir/scripts/configure.sh" "$build_dir" -DBUILD_TESTING=ON -DLUM_BUILD_BENCHMARKS=ON -DLUM_BUILD_DEMO=OFF \
    -DLUM_BUILD_TOOLS=OFF -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" -DLUM_QT_MAJOR_VERSION="$qt_major" \
    -DCMAKE_PREFIX_PATH="$sdk_prefix"
cmake --build "$build_dir" --target lum_bench lum_bench_resources --parallel "$jobs"
rm -rf "$results"
mkdir -p "$results"

# A prefix, a wineserver and Wine's services of the run's own, and the two brokers on the Linux side.
export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEARCH=$winearch "$wine" wineboot -i >/dev/null 2>&1
fi
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wine" winecfg -v "$windows_version" >/dev/null 2>&1
"$wineserver" -w
"$wineserver" -p
"$wine" cmd /c exit
broker_pid='' relay_pid=''
finish() {
    for pid in $broker_pid $relay_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    "$wineserver" -k 2>/dev/null || true
}
trap finish EXIT
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
WINEPATH=$(echo "Z:$sdk_prefix/bin" | tr / '\\')
WINEQT_PLUGIN_PATH=$(echo "Z:$sdk_prefix/plugins" | tr / '\\')
export WINEPATH WINEQT_PLUGIN_PATH

# The worst resources within the caps, as on Linux: each case a process of its own (a Wine process started by
# QProcess), from an application directory of its own in the prefix's temporary folder. No stand-in: the panels
# stay on their loading page.
echo "== $kind: resources" >&2
"$wine" "$build_dir/bin/lum_bench_resources.exe" >"$results/resources.md" 2>"$results/resources.log" ||
    { cat "$results/resources.log" >&2; exit 1; }
if [ "$part" = resources ]; then
    echo "Windows $kind under $("$wine" --version), Qt $qt_major; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    tr -d '\r' <"$results/resources.md"
    exit 0
fi
python3 "$source_dir/tools/standin/standin_broker.py" </dev/null >"$build_dir/standin-broker.out" \
    2>"$build_dir/standin-broker.log" &
broker_pid=$!
python3 "$source_dir/bench/delay_relay.py" --broker </dev/null >"$build_dir/relay-broker.out" \
    2>"$build_dir/relay-broker.log" &
relay_pid=$!
broker_port=$(listening_port "$build_dir/standin-broker.out" "$broker_pid")
relay_port=$(listening_port "$build_dir/relay-broker.out" "$relay_pid")
if [ -z "$broker_port" ] || [ -z "$relay_port" ]; then
    echo "A broker did not start:" >&2
    cat "$build_dir/standin-broker.log" "$build_dir/relay-broker.log" >&2
    exit 1
fi
export LUM_STANDIN_BROKER=127.0.0.1:$broker_port LUM_BENCH_RELAY_BROKER=127.0.0.1:$relay_port
bench=$build_dir/bin/lum_bench.exe

run() {
    local name=$1 filter=$2
    shift 2
    echo "== $kind: $name" >&2
    "$wine" "$bench" --benchmark_filter="$filter" --benchmark_out="$(echo "Z:$results/$name.json" | tr / '\\')" \
        --benchmark_out_format=json "$@" >"$results/$name.log" 2>&1 || { cat "$results/$name.log" >&2; exit 1; }
}

# The desktop's "Automatically detect settings", on as on a new Windows desktop (no value in the prefix): the
# first look-up of the system's proxy in a process runs WinHTTP's detection of a proxy server.
connections='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
"$wine" reg delete "$connections" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true

# As on Linux: what can share a process interleaved in one, each first panel, first page and the memory in
# processes of their own. Only the 40 ms round trip: a round at 150 ms takes half a minute under Wine.
run main '^BM_(PanelConstruction/|BareTree/|Rebuild/entries:12/mode:0/|DestroyLatency)' --benchmark_enable_random_interleaving=true
for i in $(seq 1 $cold_runs); do
    run "cold-bare-$i" '^BM_PanelConstructionCold/host_shown_first:0/'
    run "cold-host-$i" '^BM_PanelConstructionCold/host_shown_first:1/'
    run "cold-floor-bare-$i" '^BM_BareTreeCold/host_shown_first:0/'
    run "cold-floor-host-$i" '^BM_BareTreeCold/host_shown_first:1/'
    run "cold-shown-$i" '^BM_PanelShownCold/'
    run "cold-floor-shown-$i" '^BM_BareTreeShownCold/'
    run "far-first-$i" '^BM_FarFirstPanel/'
    run "far-first-bare-$i" '^BM_FarFirstBare/'
done
# The first page again with the detection off (a direct connection, version 0x46 of the settings' layout), so that
# the panel's own part shows apart from WinHTTP's; then the prefix's default again.
"$wine" reg add "$connections" /v DefaultConnectionSettings /t REG_BINARY \
    /d 46000000000000000100000000000000000000000000000000000000 /f >/dev/null
for i in $(seq 1 $cold_runs); do
    run "far-first-nodetect-$i" '^BM_FarFirstPanel/'
done
"$wine" reg delete "$connections" /v DefaultConnectionSettings /f >/dev/null
run far '^BM_FarService/rtt_ms:40/'
run memory '^BM_Memory/'

echo "Windows $kind under $("$wine" --version), Qt $qt_major" >"$results/platform.txt"
linux_results=()
if [ -f "$source_dir/build-bench/results/platform.txt" ]; then
    linux_results=("$source_dir/build-bench/results")
fi
{
    echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
    echo
    python3 "$source_dir/bench/goals.py" "${linux_results[@]}" "$results"
    echo
    echo "The worst resources within the caps (lum_bench_resources):"
    echo
    tr -d '\r' <"$results/resources.md"
} | tee "$results/summary.md"
