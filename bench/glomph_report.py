# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints glomph's benchmark table and its ratios to the goals, from
hyperfine's JSON exports (bench/glomph-run gathers the rest).

  glomph_report.py BIG.json FOLDER.json PEAK_KIB FILES CORES INPUT_BYTES GLOMPH_BYTES PIPELINE_BYTES
                   HUGE_CLIPPED_PEAK_KIB HUGE_PEAK_KIB BUDGET_PEAK_KIB GLOMPH_O1_BYTES GLOMPH_O3_BYTES
                   NOISE.json NOISE_PEAK_KIB
"""
import json
import sys


def timings(path):
    with open(path) as f:
        return {r["command"]: (r["mean"], r["stddev"] or 0.0) for r in json.load(f)["results"]}


def ms(mean_sd):
    return "%.1f ± %.1f ms" % (mean_sd[0] * 1000, mean_sd[1] * 1000)


def goal(met):
    return "met" if met else "MISSED"


def main(big_path, folder_path, peak_kib, files, cores, input_bytes, glomph_bytes, pipeline_bytes,
         huge_clipped_peak_kib, huge_peak_kib, budget_peak_kib, o1_bytes, o3_bytes, noise_path, noise_peak_kib):
    big, folder = timings(big_path), timings(folder_path)
    files, cores, peak_mib = int(files), int(cores), int(peak_kib) / 1024
    g = big["glomph"][0]
    print("1920 x 1080 true-colour PNG (%d bytes), default settings:" % int(input_bytes))
    print()
    print("| command | time | output bytes | time / glomph |")
    print("|---|---:|---:|---:|")
    for name, size in (("glomph", glomph_bytes), ("glomph-one-core", glomph_bytes), ("glomph-O1", o1_bytes), ("glomph-O3", o3_bytes),
                       ("floor", "-"), ("floor-libdeflate", "-"), ("pipeline", pipeline_bytes)):
        print("| %s | %s | %s | %.2f |" % (name, ms(big[name]), size, big[name][0] / g))
    for name in ("glomph-1.25", "pipeline-1.25", "glomph-1.75", "pipeline-1.75"):
        print("| %s | %s | - | %.2f |" % (name, ms(big[name]), big[name][0] / g))
    print()
    rates = {name: files / folder[name][0] for name in folder}
    print("Folder of %d 800 x 600 shots, %d cores:" % (files, cores))
    print()
    print("| command | time | files per second |")
    print("|---|---:|---:|")
    for name in ("glomph", "glomph-shift-auto", "cp", "GLOMPH32-loop"):
        print("| %s | %.0f ± %.0f ms | %.0f |" % (name, folder[name][0] * 1000, folder[name][1] * 1000, rates[name]))
    print()
    checks = [
        ("glomph / floor", g / big["floor"][0], "at most 2", g / big["floor"][0] <= 2),
        ("glomph / libdeflate floor", g / big["floor-libdeflate"][0], "-", True),
        ("pipeline / glomph", big["pipeline"][0] / g, "at least 3", big["pipeline"][0] / g >= 3),
    ]
    for scale in ("1.25", "1.75"):
        at = big["glomph-" + scale][0]
        checks += [
            ("glomph --scale %s / glomph" % scale, at / g, "at most 1.5", at / g <= 1.5),
            ("pipeline at %s / glomph --scale %s" % (scale, scale), big["pipeline-" + scale][0] / at, "at least 3",
             big["pipeline-" + scale][0] / at >= 3),
        ]
    checks += [
        ("glomph files/s / cp files/s", rates["glomph"] / rates["cp"], "at least 1", rates["glomph"] >= rates["cp"]),
        ("glomph files/s / GLOMPH32 loop files/s", rates["glomph"] / rates["GLOMPH32-loop"], "at least 5",
         rates["glomph"] >= 5 * rates["GLOMPH32-loop"]),
        ("peak memory, 1920 x 1080 (MiB)", peak_mib, "under 32", peak_mib < 32),
        ("peak memory, interlaced 1-bit 16384 x 16384, --shift auto (MiB)", int(huge_clipped_peak_kib) / 1024,
         "under 768", int(huge_clipped_peak_kib) / 1024 < 768),
        ("peak memory, the same with the palette step (MiB)", int(huge_peak_kib) / 1024, "-", True),
        ("peak memory of four of those at -j4 / --memory 3G", int(budget_peak_kib) / (3 * 1024 * 1024), "at most 1",
         int(budget_peak_kib) <= 3 * 1024 * 1024),
    ]
    noise = timings(noise_path)
    print("3000 x 3000 random noise, one thread:")
    print()
    print("| command | time |")
    print("|---|---:|")
    for name in ("glomph", "glomph-shift-auto"):
        print("| %s | %s |" % (name, ms(noise[name])))
    print()
    noise_ratio = noise["glomph"][0] / noise["glomph-shift-auto"][0]
    noise_peak_mib = int(noise_peak_kib) / 1024
    checks += [
        ("noise: glomph / glomph --shift auto", noise_ratio, "at most 5", noise_ratio <= 5),
        ("peak memory, noise (MiB)", noise_peak_mib, "under 100", noise_peak_mib < 100),
    ]
    print("| ratio | measured | goal | |")
    print("|---|---:|---|---|")
    for name, value, target, met in checks:
        print("| %s | %.2f | %s | %s |" % (name, value, target, goal(met)))


if __name__ == "__main__":
    main(*sys.argv[1:])
