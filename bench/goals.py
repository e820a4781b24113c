#!/usr/bin/env python3
"""Prints the floor-relative goals of one or more runs of scripts/bench.sh side by side, one column per platform:
each figure is stated against its own floor, measured in the same run on the same platform (the bare widget
tree of the panel's shape, the POST on a kept libcurl handle, the TLS handshake the platform's TLS library
offers, with and without a resumed session).

Usage: bench/goals.py RESULTS_DIR [RESULTS_DIR...]   (each the results/ folder of one run; its platform.txt names it)
A figure a run did not measure is shown as "-"."""

import json
import os
import statistics
import sys

COLD_RUNS = 5


def load(results, name):
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as handle:
        return json.load(handle)["benchmarks"]


def median_of(entries, prefix):
    for entry in entries or []:
        if entry.get("aggregate_name") == "median" and entry["run_name"].startswith(prefix + "/"):
            return entry
    return None


def iterations_of(entries, prefix):
    return [e for e in entries or [] if e.get("run_type") == "iteration" and e["run_name"].startswith(prefix + "/")
            and not e.get("error_occurred")]


def cold_median(results, name, counter="real_time"):
    values = []
    for index in range(1, COLD_RUNS + 1):
        entries = load(results, "%s-%d" % (name, index))
        if entries and not entries[0].get("error_occurred") and counter in entries[0]:
            values.append(entries[0][counter])
    return statistics.median(values) if values else None


def verdict(ok):
    return "met" if ok else "MISSED"


def figures(results):
    """(label, value text, judged) for every row, by row key."""
    rows = {}
    main = load(results, "main")
    panel = median_of(main, "BM_PanelConstruction")
    bare = median_of(main, "BM_BareTree")
    if panel and bare:
        ratio = panel["real_time"] / bare["real_time"]
        rows["warm"] = ("%.2f× (%.2f vs %.2f ms) %s" % (ratio, panel["real_time"], bare["real_time"],
                                                         verdict(ratio <= 1.2)))
    for key, name, judged in (("cold_host", "host", True), ("cold_bare", "bare", False),
                              ("cold_shown", "shown", False)):
        first = cold_median(results, "cold-" + name)
        floor = cold_median(results, "cold-floor-" + name)
        if first is not None and floor is not None:
            ratio = first / floor
            rows[key] = "%.2f× (%.1f vs %.1f ms)%s" % (ratio, first, floor,
                                                      " " + verdict(ratio <= 1.5) if judged else "")
    far = median_of(load(results, "far"), "BM_FarService/rtt_ms:40")
    if far:
        ratio = far["change_to_kept"]
        rebuild = median_of(main, "BM_Rebuild/entries:12/mode:0")
        handed = ""
        if "panel_answer_ms" in far:
            handed = "; click to the worker's answer %.1f ms, its answer to the page shown %.1f ms" % (
                far["panel_answer_ms"], far["answer_shown_ms"])
        rows["change"] = "%.3f (%.1f vs %.1f ms; click to the exchange's log line %.1f ms%s%s) %s" % (
            ratio, far["panel_change_ms"], far["bare_kept_ms"], far["panel_exchange_ms"], handed,
            "; the rebuild of 12 rows alone %.1f ms" % rebuild["real_time"] if rebuild else "", verdict(ratio <= 1.05))
        resumed = far.get("bare_resumed_ms")
        if resumed is not None:
            rows["later_page"] = "%.1f ms = resumed floor %.1f %+.1f ms (full handshake %.1f) %s" % (
                far["first_page_ms"], resumed, far["first_page_ms"] - resumed, far["bare_new_ms"],
                verdict(far["first_page_ms"] - resumed <= 10))
    first_floor = cold_median(results, "far-first-bare", "bare_first_ms")
    for key, name in (("first_page", "far-first"), ("first_page_nodetect", "far-first-nodetect")):
        first_page = cold_median(results, name, "first_page_ms")
        if first_page is None or first_floor is None:
            continue
        line = cold_median(results, name, "exchange_line_ms")
        rows[key] = ("%.1f ms = floor %.1f %+.1f ms (a later bare POST, new handle: %.1f; the floor's TCP / "
                     "TLS / request: %.0f / %.0f / %.0f ms%s) %s") % (
            first_page, first_floor, first_page - first_floor, cold_median(results, name, "bare_new_ms"),
            cold_median(results, "far-first-bare", "tcp_ms"), cold_median(results, "far-first-bare", "tls_ms"),
            cold_median(results, "far-first-bare", "request_ms"),
            "; the panel's exchange line after %.0f ms, its construction %.0f ms" % (
                line, cold_median(results, name, "construction_ms")) if line is not None else "",
            verdict(first_page - first_floor <= 15) if key == "first_page" else "")
    destroy = [e["real_time"] for state in range(5) for e in iterations_of(main, "BM_DestroyLatency/state:%d" % state)]
    if destroy:
        rows["destroy"] = "%.2f / %.2f ms %s" % (statistics.median(destroy), max(destroy), verdict(max(destroy) < 20))
    memory = load(results, "memory")
    if memory and not memory[0].get("error_occurred"):
        rows["memory"] = "%.0f / %.0f KiB" % (memory[0]["rss_per_live_panel_KiB"],
                                              memory[0]["heap_per_live_panel_KiB"])
    return rows


ROWS = [
    ("warm", "a later panel's construction ÷ the bare same-shape tree, same run (medians of 10 × 20)", "≤ 1.2×"),
    ("cold_host", "the first panel of a process ÷ the first bare tree of a process, a host window shown first "
                  "(medians of 5 processes each)", "≤ 1.5×"),
    ("cold_bare", "the same, the first widgets of the process at all", ""),
    ("cold_shown", "the same after a host window, up to the first paint: built, shown and drawn once", ""),
    ("later_page", "a later panel's first page at 40 ms round trip, beyond the pause, against a new handle that "
                   "resumes its TLS session (medians of 3 × 15)", "≤ floor + 10 ms"),
    ("first_page", "the first panel's first page at 40 ms round trip, beyond the pause, a host window shown first, "
                   "against the first bare POST of a process: a full handshake (medians of 5 processes each)",
     "≤ floor + 15 ms"),
    ("first_page_nodetect", "the same with the desktop's automatic proxy detection off (Windows only: the first "
                            "look-up of the system's proxy then reads the settings alone)", ""),
    ("change", "Change at 40 ms round trip ÷ POST on a kept handle (median of 3 × 15 ratios)", "≤ 1.05"),
    ("destroy", "destruction in any of the worker's five states, median / worst of 75", "< 20 ms"),
    ("memory", "resident / private (Windows) or heap (Linux) memory per live panel, 20 panels", ""),
]


def platform_of(results):
    path = os.path.join(results, "platform.txt")
    if os.path.exists(path):
        with open(path) as handle:
            return handle.read().strip()
    return os.path.basename(os.path.dirname(os.path.abspath(results)))


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    columns = [(platform_of(results), figures(results)) for results in argv]
    print("| figure | goal | " + " | ".join(name for name, _ in columns) + " |")
    print("| --- | --- |" + " --- |" * len(columns))
    for key, label, goal in ROWS:
        print("| %s | %s | %s |" % (label, goal, " | ".join(rows.get(key, "-") for _, rows in columns)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
