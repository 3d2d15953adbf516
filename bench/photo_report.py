# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures glomph on the corpus's photograph pages against two pipelines,
one thread each, and prints a table and the goal (bench/glomph-run runs it):
  pipeline  convert IN -scale 66.6667% PNG24:T && pngquant 256 --speed 10 T
            (50% for 2:1): the exact area average, then the fastest pngquant
  libvips   vips resize IN T.v 0.666667 && vips pngsave T.v OUT --palette
            (0.5 for 2:1): libvips' own resize and its palette quantiser
Time is the median of RUNS runs; PSNR is against the exact area average
(bench/quality_report.py), for the pipeline of pngquant --speed 10 on that
average rounded to levels (what its convert makes), for libvips of its own
output. The goal: every page faster than both and at a higher PSNR.

  photo_report.py GLOMPH CORPUS SCRATCH RUNS
"""
import os
import sys

import numpy as np

# libvips on one thread, set before quality_report copies the environment
# into ONE_THREAD (which keeps its quantiser's OpenMP to one thread too).
os.environ["VIPS_CONCURRENCY"] = "1"
from quality_report import (CONVERT, convert_percent, errors, glomph_scale_options, median_seconds,
                            reference, rgb, run, save_reference, scale_of)

# The pages that show photographs or photographic wallpapers beside text.
PHOTO_PAGES = ("adwaita", "dune", "emerald", "garden", "meadow", "softwaves", "wood")


def photo_pages(corpus):
    names = []
    for name in sorted(os.listdir(corpus)):
        stem = name.rpartition("-x")[0]
        if stem in PHOTO_PAGES and scale_of(name) in ((3, 2), (2, 1)):
            names.append(name)
    return names


def psnr(out, averaged):
    flat = np.zeros(averaged.shape[:2], dtype=bool)
    return errors(rgb(out), averaged, flat, flat)["psnr_db"]


def vips_commands(path, scale, temporary, out):
    return [["vips", "resize", path, temporary, "%.6f" % (scale[1] / scale[0])],
            ["vips", "pngsave", temporary, out, "--palette"]]


def measure(glomph, path, scratch, runs):
    name = os.path.basename(path)
    scale = scale_of(name)
    stem = os.path.join(scratch, "photo-" + name[: -len(".png")])
    averaged, _ = reference(rgb(path), scale)
    reference_png = stem + "-reference.png"
    save_reference(averaged, None, reference_png)

    out = stem + "-glomph.png"
    glomph_seconds = median_seconds([[glomph, "-j", "1", "-f"] + glomph_scale_options(scale) + ["-o", out, path]],
                                    runs, [out])
    glomph_psnr = psnr(out, averaged)

    resized, quantised, out = stem + "-resized.png", stem + "-timed.png", stem + "-pipeline.png"
    pngquant = ["pngquant", "256", "--speed", "10", "--force", "--output"]
    pipeline_seconds = median_seconds([[CONVERT, path, "-scale", convert_percent(scale), "PNG24:" + resized],
                                       pngquant + [quantised, resized]], runs, [resized, quantised])
    run(pngquant + [out, reference_png])
    pipeline_psnr = psnr(out, averaged)

    temporary, out = stem + "-resized.v", stem + "-libvips.png"
    vips_seconds = median_seconds(vips_commands(path, scale, temporary, out), runs, [temporary, out])
    vips_psnr = psnr(out, averaged)
    return name, (glomph_seconds, glomph_psnr), (pipeline_seconds, pipeline_psnr), (vips_seconds, vips_psnr)


def main(glomph, corpus, scratch, runs):
    rows = [measure(glomph, os.path.join(corpus, name), scratch, int(runs)) for name in photo_pages(corpus)]
    print("Photograph pages, one thread each (time: median of %s runs; PSNR against the exact area average):" % runs)
    print()
    print("| page | glomph | PSNR | pipeline | PSNR | pipeline / glomph | libvips | PSNR | libvips / glomph |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    met = True
    for name, (g_s, g_db), (p_s, p_db), (v_s, v_db) in rows:
        print("| %s | %.0f ms | %.2f dB | %.0f ms | %.2f dB | %.2f | %.0f ms | %.2f dB | %.2f |"
              % (name, g_s * 1000, g_db, p_s * 1000, p_db, p_s / g_s, v_s * 1000, v_db, v_s / g_s))
        met = met and g_s < p_s and g_s < v_s and g_db > p_db and g_db > v_db
    print()
    faster = sum(1 for _, g, p, v in rows if g[0] < p[0] and g[0] < v[0])
    sharper = sum(1 for _, g, p, v in rows if g[1] > p[1] and g[1] > v[1])
    print("every photograph page faster than both pipelines and at a higher PSNR: %s "
          "(%d of %d faster, %d of %d higher PSNR)" % ("met" if met else "MISSED", faster, len(rows), sharper, len(rows)))


if __name__ == "__main__":
    main(*sys.argv[1:])
