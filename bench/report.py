#!/usr/bin/env python3
"""Turns the benchmark binaries' JSON output into the markdown results table.

Row names are "mode/library/input" (corpus rows), "scale/mode/library/records-SIZE" and
"adversarial/mode/library/shape/N". With repetitions the median is used. Ratios are each
peer's time divided by quillon's: above 1 means quillon is faster (or, for memory, smaller).

usage: report.py RESULTS.json... > results.md
"""

import json
import math
import os
import platform
import re
import subprocess
import sys

PEERS = ["pugixml", "rapidxml", "libxml2", "expat"]
PARSE_LIBRARIES = ["quillon", "quillon-strict"] + PEERS + ["memchr-floor"]
SYSTEM_PACKAGES = ["libpugixml-dev", "librapidxml-dev", "libxml2-dev", "libexpat1-dev",
                   "libbenchmark-dev", "shared-mime-info", "iso-codes", "xkb-data"]
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(paths):
    """Returns {row name: measurement} and the context of the first file."""
    rows, context = {}, None
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context = context or data.get("context", {})
        plain, medians = {}, {}
        for run in data.get("benchmarks", []):
            if run.get("error_occurred"):
                name = clean(run.get("run_name", run["name"]))
                rows[name] = {"error": run.get("error_message", "error")}
                continue
            name = clean(run.get("run_name", run["name"]))
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    medians[name] = run
            else:
                plain.setdefault(name, []).append(run)
        for name, runs in plain.items():
            if name not in medians:
                runs.sort(key=lambda r: r["real_time"])
                medians[name] = runs[len(runs) // 2]
        for name, run in medians.items():
            rows[name] = {
                "seconds": run["real_time"] * TIME_UNITS[run.get("time_unit", "ns")],
                "bytes_per_second": run.get("bytes_per_second"),
                "items_per_second": run.get("items_per_second"),
                "heap_per_byte": run.get("heap_per_byte"),
                "printed_bytes": run.get("printed_bytes"),
            }
    return rows, context or {}


def clean(name):
    name = re.sub(r"/real_time$", "", name)
    return re.sub(r"/iterations:\d+", "", name)


def geomean(values):
    values = [v for v in values if v and v > 0]
    if not values:
        return None
    return math.exp(sum(math.log(v) for v in values) / len(values))


def mbps(row):
    if not row or "error" in row or not row.get("bytes_per_second"):
        return None
    return row["bytes_per_second"] / 1e6


def fmt(value, digits=0):
    if value is None:
        return "—"
    return "{:,.{}f}".format(value, digits)


def ratio_text(value):
    return "—" if value is None else "%.2f" % value


# Generated shapes first, then the system documents; anything else after them by name.
FILE_ORDER = ["records.xml", "prose.xml", "mixed.xml", "freedesktop.org.xml", "iso_639-3.xml",
              "evdev.xml"]


def inputs_of(rows, mode):
    seen = set()
    for name in rows:
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == mode:
            seen.add(parts[2])
    return sorted(seen, key=lambda f: (FILE_ORDER.index(f) if f in FILE_ORDER else len(FILE_ORDER), f))


def time_table(rows, mode, libraries, peers, title):
    files = inputs_of(rows, mode)
    if not files:
        return []
    present = [lib for lib in libraries if any("%s/%s/%s" % (mode, lib, f) in rows
                                               for f in files)]
    peers = [p for p in peers if p in present]
    out = ["### %s" % title, "",
           "| file | " + " | ".join("%s MB/s" % lib for lib in present) + " | " +
           " | ".join("%s ÷ quillon" % p for p in peers) + " |",
           "|---" * (1 + len(present) + len(peers)) + "|"]
    speeds = {lib: [] for lib in present}
    ratios = {p: [] for p in peers}
    for f in files:
        cells = [f]
        for lib in present:
            row = rows.get("%s/%s/%s" % (mode, lib, f))
            if row and "error" in row:
                cells.append("failed")
            else:
                cells.append(fmt(mbps(row)))
                speeds[lib].append(mbps(row))
        mine = rows.get("%s/quillon/%s" % (mode, f))
        for p in peers:
            theirs = rows.get("%s/%s/%s" % (mode, p, f))
            value = None
            if mine and theirs and "seconds" in mine and "seconds" in theirs:
                value = theirs["seconds"] / mine["seconds"]
            ratios[p].append(value)
            cells.append(ratio_text(value))
        out.append("| " + " | ".join(cells) + " |")
    out.append("| **geometric mean** | " +
               " | ".join(fmt(geomean(speeds[lib])) for lib in present) + " | " +
               " | ".join(ratio_text(geomean(ratios[p])) for p in peers) + " |")
    return out + [""]


def memory_table(rows):
    files = inputs_of(rows, "memory")
    if not files:
        return []
    present = [lib for lib in PARSE_LIBRARIES
               if any("memory/%s/%s" % (lib, f) in rows for f in files)]
    peers = [p for p in PEERS if p in present]
    out = ["### Peak heap bytes while parsing, per input byte", "",
           "| file | " + " | ".join(present) + " | " +
           " | ".join("%s ÷ quillon" % p for p in peers) + " |",
           "|---" * (1 + len(present) + len(peers)) + "|"]
    values = {lib: [] for lib in present}
    ratios = {p: [] for p in peers}
    for f in files:
        cells = [f]
        for lib in present:
            row = rows.get("memory/%s/%s" % (lib, f)) or {}
            value = row.get("heap_per_byte")
            values[lib].append(value)
            cells.append("failed" if "error" in row else fmt(value, 2))
        mine = (rows.get("memory/quillon/%s" % f) or {}).get("heap_per_byte")
        for p in peers:
            theirs = (rows.get("memory/%s/%s" % (p, f)) or {}).get("heap_per_byte")
            value = theirs / mine if mine and theirs else None
            ratios[p].append(value)
            cells.append(ratio_text(value))
        out.append("| " + " | ".join(cells) + " |")
    out.append("| **geometric mean** | " +
               " | ".join(fmt(geomean(values[lib]), 2) for lib in present) + " | " +
               " | ".join(ratio_text(geomean(ratios[p])) for p in peers) + " |")
    return out + [""]


def scale_table(rows):
    found = {}
    for name, row in rows.items():
        parts = name.split("/")
        if len(parts) == 4 and parts[0] == "scale":
            found.setdefault((parts[1], parts[2]), {})[parts[3]] = row
    if not found:
        return []
    sizes = ["records-1KB", "records-1MB", "records-100MB"]
    out = ["### Throughput by input size (records shape)", "",
           "| mode | library | " + " | ".join(s.split("-")[1] + " MB/s" for s in sizes) +
           " | slowest ÷ fastest |", "|---|---|---|---|---|---|"]
    for (mode, lib), by_size in sorted(found.items(), key=lambda k: (k[0][1] != "quillon", k)):
        speeds = [mbps(by_size.get(s)) for s in sizes]
        known = [s for s in speeds if s]
        spread = min(known) / max(known) if len(known) > 1 else None
        out.append("| %s | %s | %s | %s |" % (mode, lib, " | ".join(fmt(s) for s in speeds),
                                              ratio_text(spread)))
    return out + [""]


def encoding_table(rows):
    """quillon parsing each document's UTF-8, UTF-16 and ISO-8859-1 twins; every row counts the
    UTF-8 twin's bytes, so the speed ratios are those of the same content. Goals: UTF-16 at
    least 0.5 of UTF-8's speed, ISO-8859-1 at least 2/3."""
    files = inputs_of(rows, "encoding")
    if not files:
        return []
    twins = ["utf8", "utf16", "latin1"]
    out = ["### Parse by input encoding (MB/s of the UTF-8 twin's bytes)", "",
           "| file | UTF-8 | UTF-16 | ISO-8859-1 | UTF-16 ÷ UTF-8 (goal ≥ 0.50) |"
           " ISO-8859-1 ÷ UTF-8 (goal ≥ 0.67) |", "|---|---|---|---|---|---|"]
    ratios = {"utf16": [], "latin1": []}
    for f in files:
        speeds = {t: mbps(rows.get("encoding/%s/%s" % (t, f))) for t in twins}
        cells = [f] + [fmt(speeds[t]) for t in twins]
        for t in ["utf16", "latin1"]:
            value = speeds[t] / speeds["utf8"] if speeds[t] and speeds["utf8"] else None
            ratios[t].append(value)
            cells.append(ratio_text(value))
        out.append("| " + " | ".join(cells) + " |")
    out.append("| **geometric mean** | | | | %s | %s |" % (ratio_text(geomean(ratios["utf16"])),
                                                          ratio_text(geomean(ratios["latin1"]))))
    return out + [""]


def adversarial_table(rows):
    found = {}
    for name, row in rows.items():
        parts = name.split("/")
        if len(parts) == 5 and parts[0] == "adversarial":
            found.setdefault((parts[1], parts[2], parts[3]), []).append((int(parts[4]), row))
    if not found:
        return []
    out = ["### Adversarial shapes", "",
           "Each shape at its full size and at a tenth of it; the last column is the time per "
           "item at full size divided by the time per item at a tenth (about 1 when the cost "
           "is linear).", "",
           "| shape | mode | library | tenth: ms | full: ms | full: ns per item | per-item "
           "growth |", "|---|---|---|---|---|---|---|"]
    for (mode, lib, shape), sized in sorted(found.items(), key=lambda k: k[0][2]):
        sized.sort(key=lambda s: s[0])
        (small_n, small), (full_n, full) = sized[0], sized[-1]
        if "error" in small or "error" in full:
            out.append("| %s | %s | %s | failed | failed | — | — |" % (shape, mode, lib))
            continue
        growth = (full["seconds"] / full_n) / (small["seconds"] / small_n)
        out.append("| %s (%s) | %s | %s | %s | %s | %s | %.2f |" % (
            shape, "{:,}".format(full_n), mode, lib, fmt(small["seconds"] * 1e3, 2),
            fmt(full["seconds"] * 1e3, 2), fmt(full["seconds"] / full_n * 1e9, 1), growth))
    return out + [""]


def machine(context):
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    versions = []
    for package in SYSTEM_PACKAGES:
        try:
            version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                     capture_output=True, text=True, check=True).stdout
            versions.append("%s %s" % (package, version))
        except (OSError, subprocess.CalledProcessError):
            pass
    load_avg = context.get("load_avg") or []
    lines = [
        "Machine: %s, %s logical CPUs, %s; %s." % (
            model or platform.processor() or "unknown CPU", context.get("num_cpus", "?"),
            platform.platform(), context.get("date", "")),
        "Load average when the run started: %s (other work on the machine skews the figures)."
        % ", ".join("%.2f" % v for v in load_avg) if load_avg else "",
        "Packages: %s." % ", ".join(versions) if versions else "",
    ]
    return [line for line in lines if line] + [""]


def main():
    paths = [p for p in sys.argv[1:] if os.path.exists(p)]
    if not paths:
        sys.exit("usage: report.py RESULTS.json...")
    rows, context = load(paths)
    out = ["## quillon benchmark results", ""] + machine(context)
    out += ["MB/s are input bytes per second, in every mode. Ratios are the peer's time divided "
            "by quillon's (above 1: quillon is faster). Each figure is the median of the "
            "repetitions. Every round builds and frees a fresh document; the benchmark fixes glibc's "
            "heap thresholds, so freed memory is reused from round to round (blocks over 32 MiB "
            "are still mapped afresh).", ""]
    out += time_table(rows, "parse", PARSE_LIBRARIES, PEERS, "Parse")
    out += time_table(rows, "read", PARSE_LIBRARIES, PEERS,
                      "Parse, then read every name, attribute value and text")
    printing = time_table(rows, "print-compact", ["quillon", "pugixml"], ["pugixml"],
                          "Print to memory, compact")
    printing += time_table(rows, "print-indented", ["quillon", "pugixml"], ["pugixml"],
                           "Print to memory, indented")
    if printing and not any(name.startswith("print-") and "/quillon/" in name for name in rows):
        printing.insert(0, "quillon's print rows did not build (no printer in the library "
                           "yet); pugixml's are shown alone.\n")
    out += printing
    out += time_table(rows, "save-file", ["quillon", "pugixml"], ["pugixml"],
                      "Save to a file by path, indented")
    out += time_table(rows, "save-file-stream", ["quillon", "pugixml"], ["pugixml"],
                      "Save to a file through a FILE*, indented")
    for mode, what in (("xpath-count-elements", "count(//*)"),
                       ("xpath-with-attributes", "count(//*[@*])"),
                       ("xpath-all-text", "string-length(string(/))")):
        out += time_table(rows, mode, ["quillon", "libxml2"], ["libxml2"],
                          "XPath %s on the parsed document, compiled once" % what)
    out += memory_table(rows)
    out += scale_table(rows)
    out += encoding_table(rows)
    out += adversarial_table(rows)
    print("\n".join(out))


if __name__ == "__main__":
    main()
