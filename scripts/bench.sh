#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, build-bench/) and runs them, then prints the medians and the ratios
# that the goals are stated in (bench/README.md). Not part of the test command.
# Usage: scripts/bench.sh [hostile|resources]   (hostile: only the hostile replies and the stalled lookup,
# lum_bench_hostile; resources: only the factory and first paint with the worst resources, lum_bench_resources)
#        scripts/bench.sh KIND [resources]   the cross-build of a Windows kind of scripts/lib/windows-kinds.sh (win64,
#        ...) under Wine (scripts/bench-windows.sh; resources: only lum_bench_resources)
# LUM_QT_MAJOR_VERSION=6 scripts/bench.sh measures the Qt 6 build, in build-bench-qt6/.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/windows-kinds.sh
source "$source_dir/scripts/lib/windows-kinds.sh"
if windows_kind "${1:-}"; then
    exec "$source_dir/scripts/bench-windows.sh" "$@"
fi
qt_major=${LUM_QT_MAJOR_VERSION:-}
if [ "$qt_major" = 6 ]; then
    build_dir=${BENCH_BUILD_DIR:-$source_dir/build-bench-qt6}
else
    build_dir=${BENCH_BUILD_DIR:-$source_dir/build-bench}
fi
results=$build_dir/results
cold_runs=5 # processes for each first-panel figure
part=${1:-all}
case "$part" in
all | hostile | resources) ;;
*)
    echo "usage: $0 [hostile | resources | $(windows_kinds_joined ' | ')]" >&2
    exit 2
    ;;
esac
jobs=${JOBS:-$(nproc)}

"$source_dir/scripts/setup-debian.sh" libbenchmark-dev
"$source_dir/scripts/configure.sh" "$build_dir" -DBUILD_TESTING=ON -DLUM_BUILD_BENCHMARKS=ON -DLUM_BUILD_DEMO=OFF \
    -DLUM_BUILD_TOOLS=OFF ${qt_major:+"-DLUM_QT_MAJOR_VERSION=$qt_major"}
cmake --build "$build_dir" --target lum_bench lum_bench_hostile lum_bench_resources --parallel "$jobs"
bench=$build_dir/bin/lum_bench
rm -rf "$results"
mkdir -p "$results"

run() {
    local name=$1 filter=$2
    shift 2
    echo "== $name" >&2
    "$bench" --benchmark_filter="$filter" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" \
        >"$results/$name.log" 2>&1 || { cat "$results/$name.log" >&2; exit 1; }
}

# The hostile replies and the stalled lookup. Its own program, which counts the heap; the memory run in a process
# of its own, so that only its panels are counted. The stalled lookup needs root (a mount namespace and port 53).
run_hostile() {
    local name=$1 filter=$2
    echo "== $name" >&2
    "$build_dir/bin/lum_bench_hostile" --benchmark_filter="$filter" --benchmark_out="$results/$name.json" \
        --benchmark_out_format=json >"$results/$name.log" 2>&1 || { cat "$results/$name.log" >&2; exit 1; }
}
# The worst resources within the caps: each case a process of its own, from an application directory of its own.
echo "== resources" >&2
"$build_dir/bin/lum_bench_resources" >"$results/resources.md" 2>"$results/resources.log" ||
    { cat "$results/resources.log" >&2; exit 1; }
if [ "$part" = resources ]; then
    cat "$results/resources.md"
    exit 0
fi
run_hostile hostile '^BM_(DestroyMidDecode|DestroyInStalledLookup|WorstPageGaps)'
run_hostile hostile-memory '^BM_WorkerPeakMemory'
if [ "$part" = hostile ]; then
    summary_only_hostile=1
else
    summary_only_hostile=0
fi

if ((summary_only_hostile == 0)); then
# The interleavable benchmarks in one process, their repetitions shuffled so that drift in the machine's load
# reaches every side of a comparison alike.
run main '^BM_(GuiTimerGaps|Exchange|ExchangeSideBySide|PanelConstruction/|BareTree/|ConstructionInHost|ConstructionPart|Rebuild|DestroyLatency)' \
    --benchmark_enable_random_interleaving=true
# Each of these needs a process of its own: the first panel of a process and the first bare tree (its floor),
# the first panel's first page through the relay, 550 panels, and memory.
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
run growth '^BM_PanelConstructionGrowth/'
# Through the delay relay: its rounds are long and take turns within themselves.
run far '^BM_FarService/'
run memory '^BM_Memory/'
fi

{
    echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
    free -h | sed -n '1,2p'
    echo
    if ((summary_only_hostile == 0)); then
    python3 - "$results" <<'PYTHON'
import glob
import json
import statistics
import sys

results = sys.argv[1]


def load(name):
    with open("%s/%s.json" % (results, name)) as handle:
        return json.load(handle)["benchmarks"]


main = load("main")


def median_of(prefix):
    for entry in main:
        if entry.get("aggregate_name") == "median" and entry["run_name"].startswith(prefix + "/"):
            return entry
    raise KeyError(prefix)


def runs_of(prefix):
    return [e for e in main if e.get("run_type") == "iteration" and e["run_name"].startswith(prefix + "/")]


def verdict(ok):
    return "met" if ok else "MISSED"


rows = []


def row(measure, value, goal="", judged=None):
    rows.append((measure, value, goal, "" if judged is None else verdict(judged)))


gui = {load_: median_of("BM_GuiTimerGaps/load:%d" % load_) for load_ in (0, 1, 2)}
for load_, name in ((0, "no panel"), (1, "panel idle"), (2, "during a 1.5 s exchange")):
    worst = gui[load_]["real_time"]
    row("1. worst gap of a 1 ms timer, %s (median of 11 runs of 1.5 s; p99 gap %.2f ms)" % (
        name, gui[load_]["p99_gap_ms"]), "%.2f ms" % worst, "< 2 ms" if load_ == 2 else "",
        worst < 2 if load_ == 2 else None)

side = median_of("BM_ExchangeSideBySide")
row("2. sendbyHttpPost / bare libcurl POST, in turns (median of 3 x 150 ratios)", "%.3f (%.2f vs %.2f ms)" % (
    side["library_to_bare"], side["library_ms"], side["bare_ms"]), "<= 1.05", side["library_to_bare"] <= 1.05)
row("2. the same on a kept LumSession (its connection reused)", "%.3f (%.2f ms)" % (side["with_abort_to_bare"],
    side["with_abort_ms"]), "<= 1.05", side["with_abort_to_bare"] <= 1.05)
exchange = {c: median_of("BM_Exchange/client:%d" % c)["real_time"] for c in (0, 1, 2)}
row("2. the three as separate benchmarks, interleaved (medians of 15 x 20)",
    "%.2f / %.2f / %.2f ms" % (exchange[0], exchange[1], exchange[2]))

warm = median_of("BM_PanelConstruction")["real_time"]
cold_host = statistics.median(load("cold-host-%d" % i)[0]["real_time"] for i in range(1, 6))
cold_bare = statistics.median(load("cold-bare-%d" % i)[0]["real_time"] for i in range(1, 6))
row("3. construction, factory call to return (warm median of 10 x 20)", "%.2f ms" % warm, "< 5 ms", warm < 5)
row("3. first panel of a host that has shown a window (median of 5 processes)", "%.2f ms" % cold_host, "< 5 ms",
    cold_host < 5)
row("3. first widget of the process at all (fontconfig start-up included)", "%.2f ms" % cold_bare)
translations = median_of("BM_ConstructionPart/part:0")["real_time"]
style = median_of("BM_ConstructionPart/part:1")["real_time"]
row("3. part: initLanguage (two translators loaded and installed)", "%.3f ms (%.0f%%)" % (translations, 100 * translations / warm))
row("3. part: initStyle (style sheet read and set)", "%.3f ms (%.0f%%)" % (style, 100 * style / warm))
rest = warm - translations - style
row("3. part: setupUI (widget tree, worker start, first request), the rest", "%.3f ms (%.0f%%)" % (rest, 100 * rest / warm))
for widgets in (0, 2000):
    host = median_of("BM_ConstructionInHost/host_widgets:%d" % widgets)
    row("3. in a host window of %d widgets: construction + the events it leaves" % widgets,
        "%.2f + %.2f ms" % (host["construct_ms"], host["events_after_ms"]))
growth = load("growth")[0]
row("3. construction after 500 earlier panels (vs. panels 2-51)",
    "%.2f ms vs %.2f ms (x%.2f)" % (growth["after_500_median_ms"], growth["early_median_ms"], growth["late_to_early"]))

per_entry = {}
for count in (12, 100, 1000):
    time = median_of("BM_Rebuild/entries:%d/mode:0" % count)["real_time"]
    per_entry[count] = time / count
    row("4. onRunFinished, %d records (from the loading page)" % count,
        "%.2f ms = %.3f ms/entry" % (time, per_entry[count]), "<= 0.1 ms/entry" if count == 1000 else "",
        per_entry[count] <= 0.1 if count == 1000 else None)
row("4. per-entry cost, 1000 vs 12 records (1.0 = linear)", "%.2f" % (per_entry[1000] / per_entry[12]))
for count in (12, 1000):
    with_events = median_of("BM_Rebuild/entries:%d/mode:1" % count)["real_time"]
    shown = median_of("BM_Rebuild/entries:%d/mode:2" % count)["real_time"]
    row("4. %d records: with the events it leaves / on the shown list page" % count,
        "%.2f ms / %.2f ms" % (with_events, shown))

names = ["idle, waiting for a request", "in the 100 ms pause before an answer", "in the 50 ms pause after it",
         "inside a never-answering exchange", "inside a drip-fed reply"]
for state, name in enumerate(names):
    prefix = "BM_DestroyLatency/state:%d" % state
    worst = max(e["real_time"] for e in runs_of(prefix))
    row("5. destruction, %s (median / worst of 15)" % name,
        "%.2f / %.2f ms" % (median_of(prefix)["real_time"], worst), "< 20 ms", worst < 20)

memory = load("memory")[0]
row("6. resident memory per live panel (20 panels)", "%.0f KiB" % memory["rss_per_live_panel_KiB"])
row("6. heap per live panel", "%.0f KiB" % memory["heap_per_live_panel_KiB"])
row("6. address space per live panel (reserved: the worker thread's stack and its malloc arena)", "%.0f KiB" % memory["vm_per_live_panel_KiB"])
row("6. resident memory kept after all 20 are destroyed", "%.0f KiB" % memory["rss_kept_after_all_destroyed_KiB"])
row("6. heap kept per destroyed panel", "%.0f B" % memory["heap_kept_per_destroyed_panel_B"])
row("6. .qm file mappings kept per destroyed panel", "%.0f" % memory["qm_mappings_kept_per_destroyed_panel"])
row("6. the two translators of one construction, loaded alone", "%.0f B heap, %.1f KiB resident" % (
    memory["translators_heap_per_construction_B"], memory["translators_rss_per_construction_KiB"]))

far = [e for e in load("far") if e.get("aggregate_name") == "median"]
for rtt in (40, 150):
    entry = next(e for e in far if e["run_name"].startswith("BM_FarService/rtt_ms:%d/" % rtt))
    ratio = entry["change_to_kept"]
    row("7. %d ms round trip: Change cycle beyond the 100 ms pause / bare POST on a kept handle (median of 3 x 15 "
        "ratios)" % rtt, "%.2f (%.1f vs %.1f ms)" % (ratio, entry["panel_change_ms"], entry["bare_kept_ms"]),
        "<= 1.1", ratio <= 1.1)
    row("7. %d ms round trip: the panel's exchange alone (click to its log line) / bare POST, new handle / first "
        "page after construction beyond the pause" % rtt, "%.1f / %.1f / %.1f ms" % (
            entry["panel_exchange_ms"], entry["bare_new_ms"], entry["first_page_ms"]))

print("| measure | value | goal | |")
print("| --- | --- | --- | --- |")
for measure, value, goal, judged in rows:
    print("| %s | %s | %s | %s |" % (measure, value, goal, judged))
PYTHON
    echo
    fi
    python3 - "$results" <<'PYTHON'
import json
import statistics
import sys

results = sys.argv[1]
CAP = 1024 * 1024


def load(name):
    with open("%s/%s.json" % (results, name)) as handle:
        return json.load(handle)["benchmarks"]


def runs(entries, prefix):
    return [e for e in entries if e.get("run_type") == "iteration" and e["run_name"].startswith(prefix + "/")
            and not e.get("error_occurred")]


def verdict(ok):
    return "met" if ok else "MISSED"


hostile = load("hostile")
memory = load("hostile-memory")
rows = []
for reply in range(4):
    done = runs(hostile, "BM_DestroyMidDecode/reply:%d" % reply)
    if not done:
        rows.append(("8. destruction mid-decode, reply %d" % reply, "skipped, see hostile.log", "< 20 ms", ""))
        continue
    times = [e["real_time"] for e in done]
    rows.append(("8. destruction mid-decode of %s (median / worst of %d; worker left to end by itself %d times; "
                 "its envelope / list decode alone %.0f / %.0f ms)" % (
                     done[0]["label"], len(done), sum(e["released"] for e in done),
                     statistics.median(e["envelope_decode_ms"] for e in done),
                     statistics.median(e["list_decode_ms"] for e in done)),
                 "%.2f / %.2f ms" % (statistics.median(times), max(times)), "< 20 ms", verdict(max(times) < 20)))
done = runs(hostile, "BM_DestroyInStalledLookup")
if done:
    times = [e["real_time"] for e in done]
    rows.append(("8. destruction inside a stalled name lookup (median / worst of %d; worker left to end by itself "
                 "%d times)" % (len(done), sum(e["released"] for e in done)),
                 "%.2f / %.2f ms" % (statistics.median(times), max(times)), "< 20 ms", verdict(max(times) < 20)))
else:
    rows.append(("8. destruction inside a stalled name lookup", "skipped, see hostile.log (needs root)", "< 20 ms", ""))
for reply in range(4):
    done = runs(memory, "BM_WorkerPeakMemory/reply:%d" % reply)
    if not done:
        continue
    peak = statistics.median(e["heap_peak_MiB"] for e in done)
    rows.append(("9. worker's peak heap for %s (median of %d; JSON tree alone %.1f MiB; peak resident growth "
                 "%.1f MiB)" % (done[0]["label"], len(done), statistics.median(e["json_tree_MiB"] for e in done),
                                max(e["rss_peak_growth_MiB"] for e in done)),
                 "%.1f MiB = %.1f x the cap" % (peak, peak * 1024 * 1024 / CAP), "<= 16 x the cap",
                 verdict(peak * 1024 * 1024 <= 16 * CAP)))
for mode, name in ((0, "while the worst page arrives and is shown"), (1, "while its 50 titles are hovered, tool tips shown")):
    done = runs(hostile, "BM_WorstPageGaps/mode:%d" % mode)
    if not done:
        continue
    gaps = [e["real_time"] for e in done]
    rows.append(("10. worst gap of a 1 ms timer %s (median / worst of %d)" % (name, len(done)),
                 "%.1f / %.1f ms" % (statistics.median(gaps), max(gaps)), "< 50 ms", verdict(max(gaps) < 50)))

print("| measure | value | goal | |")
print("| --- | --- | --- | --- |")
for measure, value, goal, judged in rows:
    print("| %s | %s | %s | %s |" % (measure, value, goal, judged))
PYTHON
    if ((summary_only_hostile == 0)); then
        echo "Each platform against its own floors (bench/goals.py; Windows columns from scripts/bench.sh <kind>):"
        echo
        echo "Linux, Qt ${qt_major:-5}" >"$results/platform.txt"
        windows_results=()
        for kind in "${windows_kinds[@]}"; do
            if [ -f "$source_dir/build-bench-$kind/results/platform.txt" ]; then
                windows_results+=("$source_dir/build-bench-$kind/results")
            fi
        done
        python3 "$source_dir/bench/goals.py" "$results" "${windows_results[@]}"
    fi
} | tee "$results/summary.md"
