#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Summaries for bench/run.

    report.py row JSON NAME PICTURE SHIFT COLOURS KIB_GLOMPH KIB_CP KIB_CONVERT
        one tab-separated line per command of a hyperfine JSON export
    report.py table RESULTS.TSV
        the markdown table of mean times, ratios to cp and peak memory,
        then each goal and whether it is met
"""

import json
import os
import sys

# The goals: mean time against cp of the same file, and peak memory.
TIME_LIMIT = {"sample": 2.0, "many-colour": 3.0}
MEMORY_LIMIT_MIB = 5.0


def rows(json_path, name, picture, shift, colours, *peaks):
    with open(json_path) as f:
        results = json.load(f)["results"]
    for result, kib in zip(results, peaks):
        print("\t".join([name, picture, shift, colours, result["command"],
                         f"{result['mean']:.6f}", f"{result['stddev']:.6f}",
                         f"{result['median']:.6f}", kib]))


def table(results_path):
    with open(results_path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    groups = {}
    for name, picture, shift, colours, command, mean, stddev, median, kib in lines:
        group = groups.setdefault((name, picture), {"shift": shift, "colours": colours})
        group[command] = (float(mean), float(stddev), int(kib) / 1024, float(median))

    print(f"{os.uname().sysname} {os.uname().release} {os.uname().machine}, "
          f"{os.cpu_count()} cores; mean ± standard deviation of whole runs (hyperfine -N); "
          "ratio = mean (or median) time over that of cp on the same file; "
          "memory = peak resident set (GNU time %M), the largest of five runs.")
    print()
    print("| program | picture | shift | output colours | program time | cp time | convert time "
          "| program / cp | median program / cp | convert / cp | program memory | cp memory | convert memory |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    goals = []
    for (name, picture), g in groups.items():
        own, copy, magick = g[name], g["cp"], g["convert"]
        ratio = own[0] / copy[0]
        print(f"| {name} | {picture} | {g['shift']} | {g['colours']} "
              f"| {own[0] * 1e3:.2f} ± {own[1] * 1e3:.2f} ms | {copy[0] * 1e3:.2f} ± {copy[1] * 1e3:.2f} ms "
              f"| {magick[0] * 1e3:.1f} ± {magick[1] * 1e3:.1f} ms | {ratio:.2f} | {own[3] / copy[3]:.2f} "
              f"| {magick[0] / copy[0]:.1f} "
              f"| {own[2]:.2f} MiB | {copy[2]:.2f} MiB | {magick[2]:.1f} MiB |")
        limit = TIME_LIMIT[picture]
        goals.append((ratio <= limit, f"{name} on {picture}: within {limit:g}x of cp ({ratio:.2f}x)"))
        goals.append((own[2] < MEMORY_LIMIT_MIB,
                      f"{name} on {picture}: peak memory under {MEMORY_LIMIT_MIB:g} MiB ({own[2]:.2f} MiB)"))
    print()
    for met, text in goals:
        print(f"{'met:   ' if met else 'MISSED:'} {text}")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "row":
        rows(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "table":
        table(sys.argv[2])
    else:
        sys.exit(__doc__)
