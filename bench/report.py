#!/usr/bin/env python3
"""Turns the JSON output of the benchmark programs into the table of ratios
(library / baseline, both from the same run) and the data for the load plot.

Usage: report.py RESULTS_DIR   (reads RESULTS_DIR/*.json, writes
RESULTS_DIR/table.md and the plot data RESULTS_DIR/load.dat and
RESULTS_DIR/edits.dat, prints the table)."""

import glob
import json
import os
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read_runs(results_dir):
    """Median real time (ns) per run name, and every run's raw record."""
    medians, records = {}, {}
    for path in sorted(glob.glob(os.path.join(results_dir, "*.json"))):
        with open(path) as f:
            try:
                data = json.load(f)
            except ValueError:
                continue  # a program none of whose benchmarks matched the filter
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                print(f"error in {b['name']}: {b.get('error_message')}", file=sys.stderr)
                continue
            name = b.get("run_name", b["name"])
            is_median = b.get("aggregate_name") == "median"
            single = b.get("run_type") == "iteration" and name not in medians
            if is_median or single:
                medians[name] = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
                records[name] = b
    return medians, records


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


class Table:
    def __init__(self):
        self.rows = []
        self.missed = 0

    def add(self, what, library, baseline, ratio, target, met):
        if met is False:
            self.missed += 1
        verdict = "" if met is None else ("met" if met else "MISSED")
        self.rows.append((what, library, baseline, ratio, target, verdict))

    def markdown(self):
        head = ("What", "Library", "Baseline", "Ratio", "Target", "")
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines)


def rounds_by_size(records, prefix):
    """The records of a benchmark run in alternating rounds (one record per
    size, its figures as counters: "<side>_ms" and "<a>/<b>"), by size."""
    found = {}
    for name, b in records.items():
        m = re.fullmatch(re.escape(prefix) + r"/(\d+)(/.*)?", name)
        if m:
            found[int(m.group(1))] = b
    return dict(sorted(found.items()))


LOAD_HOSTS = (("moves", "values moved out"), ("copies", "values copied"))


def fmt_ratio(b, key):
    """A ratio from alternating rounds, with the quartiles of its rounds
    when the run gave them: the margin the median stands on."""
    text = f"{b[key]:.3f}x"
    if f"{key}_q1" in b:
        text += f" ({b[key + '_q1']:.2f}-{b[key + '_q3']:.2f})"
    return text


def load_rows(table, records):
    """CfgMgr::Load beside pugixml and boost::property_tree, each ratio the
    median over rounds of the ratio within one round (cfg_load_bench). The
    copying host is judged against pugixml's walk that copies too: a copy
    takes more heap than a moved string, whoever makes it."""
    loads = rounds_by_size(records, "BM_Load")
    for n, b in loads.items():
        rounds = f"{b['rounds']:.0f} rounds"
        judged = n >= 100
        for host, how in LOAD_HOSTS:
            # Each host against the pugixml walk that keeps values its way.
            base = "pugixml" if host == "moves" else "pugixml_copies"
            lib = b[f"library_{host}_ms"] * 1e6
            r = b[f"library_{host}/{base}"]
            table.add(f"Load, N = {n}, host with {how} ({rounds})", fmt_time(lib),
                      f"{base} {fmt_time(b[base + '_ms'] * 1e6)}",
                      fmt_ratio(b, f"library_{host}/{base}"),
                      "<= 1.05x" if judged else "-", r <= 1.05 if judged else None)
        table.add(f"Load, N = {n}, host with values copied, against the moving walk ({rounds})",
                  fmt_time(b["library_copies_ms"] * 1e6), f"pugixml {fmt_time(b['pugixml_ms'] * 1e6)}",
                  fmt_ratio(b, "library_copies/pugixml"), "report", None)
        for host, how in LOAD_HOSTS:
            lib = b[f"library_{host}_ms"] * 1e6
            r = b[f"library_{host}/ptree"]
            table.add(f"Load, N = {n}, host with {how} ({rounds})", fmt_time(lib),
                      f"ptree {fmt_time(b['ptree_ms'] * 1e6)}", fmt_ratio(b, f"library_{host}/ptree"),
                      "<= 0.25x" if judged else "-", r <= 0.25 if judged else None)
        if "reader/pugixml" in b:
            r = b["reader/pugixml"]
            table.add(f"Load, N = {n}: the reader alone, no manager ({rounds})",
                      fmt_time(b["reader_ms"] * 1e6), f"pugixml {fmt_time(b['pugixml_ms'] * 1e6)}",
                      fmt_ratio(b, "reader/pugixml"), "report", None)
    lo, hi = loads.get(1000), loads.get(10000)
    if lo and hi:
        per_lo, per_hi = lo["library_moves_ms"] * 1e3, hi["library_moves_ms"] * 1e2
        growth = per_hi / per_lo
        table.add("Load, per category, N = 10,000 vs 1,000", fmt_time(per_hi), fmt_time(per_lo),
                  f"{growth:.2f}", "linear (<= 1.25)", growth <= 1.25)


def save_rows(table, records):
    """Saves against the durable write of the same bytes, every ratio the
    median over rounds of one run of the ratio within a round
    (cfg_save_bench)."""
    for n, b in rounds_by_size(records, "BM_CfgMgrSave").items():
        if "library/durable_write" not in b:
            continue
        r = b["library/durable_write"]
        table.add(f"Save(), N = {n}, every object changed ({b['rounds']:.0f} rounds)",
                  fmt_time(b["library_ms"] * 1e6),
                  f"write+fsync+rename each, one directory fsync "
                  f"{fmt_time(b['durable_write_ms'] * 1e6)}", fmt_ratio(b, "library/durable_write"),
                  "<= 1.10x", r <= 1.10)
        r = b["build/durable_write"]
        table.add(f"Save(), N = {n}: building the documents only", fmt_time(b["build_ms"] * 1e6),
                  f"write+fsync+rename each, one directory fsync "
                  f"{fmt_time(b['durable_write_ms'] * 1e6)}", f"{r:.3f}x", "-", None)
    for n, b in rounds_by_size(records, "BM_SavePaired").items():
        if "median_ratio" not in b:
            continue
        r = b["median_ratio"]
        rounds = f"{b['rounds']:.0f} rounds"
        table.add(f"Save(category), N = {n}, each file both ways in turn: median file ({rounds})",
                  f"{b['library_ms']:.0f} ms a round",
                  f"write+fsync+rename+fsync {b['baseline_ms']:.0f} ms a round", f"{r:.2f}x",
                  "<= 1.10x", r <= 1.10)
        table.add(f"Save(category), N = {n}, each file both ways in turn: sum ({rounds})", "-",
                  "-", f"{b['ratio']:.2f}x", "-", None)


def record_rows(table, records):
    """Classes declared with CfgRecord against the same classes written by
    hand, each ratio the median over rounds of one run (cfg_record_bench)."""
    rows = (("BM_RecordLoad", "record/hand_copies", "Load, N = {n}: CfgRecord / by hand",
             "hand_copies", "<= 1.10x"),
            ("BM_RecordLoad", "record/hand_moves",
             "Load, N = {n}: CfgRecord / by hand, values moved out", "hand_moves", None),
            ("BM_RecordLoad", "record/pugixml", "Load, N = {n}: CfgRecord / pugixml", "pugixml",
             "<= 1.10x"),
            ("BM_RecordSave", "record/hand", "Save(), N = {n}: CfgRecord / by hand", "hand",
             "<= 1.10x"),
            ("BM_RecordSavePaired", "record/hand",
             "Save, N = {n}, each file both ways in turn: CfgRecord / by hand", "hand", "<= 1.10x"),
            ("BM_RecordSavePaired", "median_file",
             "Save, N = {n}, each file both ways in turn: median file", "hand", None),
            ("BM_RecordBuild", "record/hand", "Building the documents, N = {n}: CfgRecord / by hand",
             "hand", None))
    for prefix, counter, what, base, target in rows:
        for n, b in rounds_by_size(records, prefix).items():
            if counter not in b:
                continue
            r = b[counter]
            table.add(f"{what.format(n=n)} ({b['rounds']:.0f} rounds)",
                      fmt_time(b["record_ms"] * 1e6), f"{base} {fmt_time(b[f'{base}_ms'] * 1e6)}",
                      fmt_ratio(b, counter), target or "-", r <= 1.10 if target else None)


def batch_rows(table, records):
    for n, b in rounds_by_size(records, "BM_SaveChanged").items():
        r = b["batched/one_by_one"]
        table.add(f"Save() of N = {n} changed categories ({b['rounds']:.0f} rounds)",
                  fmt_time(b["batched_ms"] * 1e6),
                  f"Save(category) of each {fmt_time(b['one_by_one_ms'] * 1e6)}",
                  fmt_ratio(b, "batched/one_by_one"),
                  "<= 0.80x", r <= 0.80)


def account_rows(table, records):
    walks = rounds_by_size(records, "BM_Walk")
    ratios = {}
    for n, b in walks.items():
        ratios[n] = b["library/map"]
        table.add(f"GetUser walk, n = {n} ({b['rounds']:.0f} rounds)",
                  fmt_time(b["library_ms"] * 1e6), f"std::map {fmt_time(b['map_ms'] * 1e6)}",
                  f"{ratios[n]:.2f}x", "<= 1.5x", ratios[n] <= 1.5)
    if len(ratios) >= 2:
        lo, hi = min(ratios), max(ratios)
        g = ratios[hi] / ratios[lo]
        table.add(f"GetUser walk, ratio at {hi} / ratio at {lo}", f"{ratios[hi]:.2f}",
                  f"{ratios[lo]:.2f}", f"{g:.2f}", "<= 1.3", g <= 1.3)


THREAD_TARGETS = {"different": (8, 6.0), "one": (8, 0.5)}


def thread_rows(table, records):
    """Look-ups from several threads: medians over rounds of ratios taken
    within one round (bench/cfg_threads_bench.cpp)."""
    b = next((b for name, b in records.items() if name.startswith("BM_ReadScaling")), None)
    if b is None:
        return
    cpus = b.get("cpus", 0)
    for pattern in ("different", "one"):
        for t in (1, 2, 4, 8):
            key = f"{t}_{pattern}"
            if f"scaling_{key}" not in b:
                continue
            scaling = b[f"scaling_{key}"]
            goal_threads, goal = THREAD_TARGETS[pattern]
            judged = t == goal_threads and cpus >= t
            what = f"GetCfgData, {t} thread{'s' if t > 1 else ''}, {pattern} categor" + (
                "ies" if pattern == "different" else "y") + f", {cpus:.0f} CPUs"
            table.add(what, f"{b[f'per_second_{key}'] / 1e6:.1f} M/s total",
                      f"one lock: {b[f'base_scaling_{key}']:.2f}x of 1 thread; library at "
                      f"{b[f'vs_base_{key}']:.2f}x the lock's rate; ceiling "
                      f"{b.get(f'ceiling_{key}', float('nan')):.2f}x",
                      f"{scaling:.2f}x of 1 thread (lowest round {b[f'scaling_lowest_{key}']:.2f})",
                      f">= {goal}x" if judged else "report", scaling >= goal if judged else None)


READ_RUNS = (("alone", "GetCfgData, reader alone"),
             ("during_saves", "GetCfgData during Save() in a loop"),
             ("one_lock_during_saves", "GetCfgData during Save(), one lock across the save"))


def read_rows(table, records):
    for run, what in READ_RUNS:
        b = next((b for name, b in records.items() if name.startswith(f"BM_Reads/{run}/")), None)
        if b is None or "max_ns" not in b:
            continue
        judged = run == "during_saves"
        share, longest = b["slow_share"], b["max_ns"]
        table.add(f"{what}: p50 / p99.9", f"{fmt_time(b['p50_ns'])} / {fmt_time(b['p999_ns'])}",
                  "-", "-", "report", None)
        table.add(f"{what}: longest call", fmt_time(longest), "-", "-",
                  "<= 10 ms" if judged else "report", longest <= 1e7 if judged else None)
        table.add(f"{what}: share of time in calls over 1 ms", f"{100 * share:.3g} %",
                  f"{b['slow_calls']:.0f} of {b['calls']:.3g} calls", "-",
                  "< 1 %" if judged else "report", share < 0.01 if judged else None)


def heap_rows(table, records):
    for name, b in sorted(records.items()):
        if not name.startswith("BM_LoadPeakHeap/") or "peak_bytes" not in b:
            continue
        n = name.split("/")[1]
        peak, limit = b["peak_bytes"], b["limit_bytes"]
        table.add(f"Peak heap during Load, N = {n}", f"{peak / 2**20:.1f} MiB",
                  f"bound {limit / 2**20:.1f} MiB (held {b['held_bytes'] / 2**20:.1f} MiB)",
                  f"{peak / limit:.3f}", "<= 1.0", peak <= limit)
        table.add(f"Heap beyond what is kept, N = {n}",
                  f"{b['transient_bytes'] / 1024:.1f} KiB",
                  f"largest file {b['largest_file_bytes'] / 1024:.1f} KiB", "-",
                  f"{b['allocs_per_category']:.0f} allocations per category", None)


LOAD_SIDES = ("library_moves", "library_copies", "pugixml", "ptree")


def write_plot_data(records, path):
    with open(path, "w") as f:
        f.write("# N  " + "  ".join(f"{side}_ms" for side in LOAD_SIDES) + "\n")
        for n, b in rounds_by_size(records, "BM_Load").items():
            cols = [b.get(f"{side}_ms") for side in LOAD_SIDES]
            f.write(f"{n} " + " ".join("NaN" if c is None else f"{c:.4f}" for c in cols) + "\n")


def reload_rows(table, records):
    for n, b in rounds_by_size(records, "BM_Reload").items():
        # A reload loads each file into a new object first, then the held
        # object in place from the same bytes, keeping its content in one
        # serialisation meanwhile: two loads and a serialisation.
        r = b["per_two_loads_and_a_serialisation"]
        table.add(f"Reload, N = {n}: against two first loads and a serialisation "
                  f"({b['rounds']:.0f} rounds)", fmt_time(b["reload_ms"] * 1e6),
                  f"first load {fmt_time(b['first_load_ms'] * 1e6)}, serialising "
                  f"{fmt_time(b['serialise_ms'] * 1e6)}",
                  f"{r:.2f}x", "about 1 (<= 1.25 with noise)", r <= 1.25)


def edits_rows(table, records):
    """Taking in hand edits (bench/cfg_edits_bench.cpp): medians over rounds of
    ratios taken within one round."""
    rows = (("BM_ReloadNothingChanged", "ReloadChanged, nothing changed",
             "bare stat of each file", 2.0),
            ("BM_ReloadOneChanged", "ReloadChanged, one file replaced",
             "Load(category) + ReloadChanged with nothing changed", 1.2),
            ("BM_SaveUnchanged", "Save(), nothing changed since the last save",
             "durable write of the same bytes", 0.05))
    for prefix, what, baseline, goal in rows:
        for name, b in sorted(records.items(), key=lambda item: int(item[0].split("/")[1])
                              if item[0].split("/")[1].isdigit() else 0):
            if not name.startswith(prefix + "/") or "median_ratio" not in b:
                continue
            n = name.split("/")[1]
            r = b["median_ratio"]
            table.add(f"{what}, N = {n}", f"{b['library_ms']:.3g} ms",
                      f"{baseline} {b['baseline_ms']:.3g} ms",
                      f"{r:.3f}x" if goal < 0.1 else f"{r:.2f}x", f"<= {goal}x", r <= goal)


def write_edits_data(records, path):
    """ReloadChanged with nothing changed against N bare stats, per N."""
    rows = []
    for name, b in records.items():
        parts = name.split("/")
        if parts[0] == "BM_ReloadNothingChanged" and parts[1].isdigit() and "library_ms" in b:
            rows.append((int(parts[1]), b["library_ms"], b["baseline_ms"]))
    with open(path, "w") as f:
        f.write("# N  reload_changed_ms  bare_stat_ms\n")
        for n, lib, base in sorted(rows):
            f.write(f"{n} {lib:.4f} {base:.4f}\n")


def main():
    results = sys.argv[1]
    medians, records = read_runs(results)
    table = Table()
    load_rows(table, records)
    reload_rows(table, records)
    save_rows(table, records)
    edits_rows(table, records)
    record_rows(table, records)
    batch_rows(table, records)
    account_rows(table, records)
    thread_rows(table, records)
    read_rows(table, records)
    heap_rows(table, records)
    text = table.markdown()
    with open(os.path.join(results, "table.md"), "w") as f:
        f.write(text + "\n")
    write_plot_data(records, os.path.join(results, "load.dat"))
    write_edits_data(records, os.path.join(results, "edits.dat"))
    print(text)
    print(f"\n{table.missed} target(s) missed" if table.missed else "\nevery target met")


if __name__ == "__main__":
    main()
