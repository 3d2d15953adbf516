# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures how closely glomph and the resize-then-quantise pipeline
  convert IN -scale 66.6667% PNG24:T && pngquant 256 --speed 1 --nofs T
(50% for 2:1) reproduce the exact area average of each picture of the
corpus, how large their files are and how long they take, and prints a
table per picture, a summary and the goals (bench/quality-run runs it).

  quality_report.py GLOMPH CORPUS SCRATCH RUNS [JSON]

A picture named *-x1.5.png is reduced 3:2, one named *-x2.png 2:1. The
reference is the exact area average in floating point: for 3:2 each 3 x 3
block becomes 2 x 2, each output pixel weighing the four input pixels under
it 4, 2, 2 and 1 over 9 (the area each covers); for 2:1 each 2 x 2 block is
averaged. glomph reads a PNG top row first and groups rows from the bottom
row up, so the rows left over stand at the top and are dropped, as are the
columns left over at the right; the pipeline gets its input cropped to the
same blocks.

A flat pixel is an output pixel whose input pixels (those of nonzero weight)
are all one colour: its exact average is that colour, and it is exact when
the output has that colour exactly.

The JSON holds {"pictures": [...], "summary": {...}}; each picture has its
"picture" name, "factor", "input" and "output" [width, height], and for
"glomph" and "pipeline" each: psnr_db, flat_pixels, flat_exact (a share, 0
to 1), mean_error [R, G, B] (output minus reference, in levels),
worst_error, bytes, seconds (median). The summary has the medians and
worsts of each, the two ratios and the goals.
"""
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from PIL import Image

CONVERT = "/usr/bin/convert"
# One thread each: ImageMagick's and pngquant's OpenMP.
ONE_THREAD = dict(os.environ, OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1")

# Output row (or column) a of a 3:2 group takes input rows 0-1 or 1-2 of its
# three with these weights; their products are the 4, 2, 2, 1 over 9.
THIRDS = np.array([[2 / 3, 1 / 3, 0.0], [0.0, 1 / 3, 2 / 3]])


def factor_of(name):
    if name.endswith("-x1.5.png"):
        return 3
    if name.endswith("-x2.png"):
        return 2
    return None


def used_area(pixels, group):
    """The rows and columns glomph reduces: leftover rows dropped at the top,
    leftover columns at the right."""
    height, width = pixels.shape[:2]
    used_height, used_width = height // group * group, width // group * group
    return pixels[height - used_height :, :used_width]


def blocks(pixels, group):
    """(groups down, group, groups across, group, gun) view of the used area."""
    height, width = pixels.shape[:2]
    return pixels.reshape(height // group, group, width // group, group, 3)


def reference(pixels, group):
    """The exact area average, float64, and the mask of flat output pixels."""
    cells = blocks(pixels.astype(np.float64), group)
    if group == 3:
        averaged = np.einsum("ar,bs,irjsc->iajbc", THIRDS, THIRDS, cells)
        # Output pixel (a, b) of a group covers input rows a..a+1, columns b..b+1.
        first = np.stack([cells[:, a : a + 2, :, :, :] for a in (0, 1)], axis=1)  # i a r j s c
        windows = np.stack([first[:, :, :, :, b : b + 2, :] for b in (0, 1)], axis=4)  # i a r j b s c
        flat = (windows == windows[:, :, :1, :, :, :1, :]).all(axis=(2, 5, 6))  # i a j b
        shape = (cells.shape[0] * 2, cells.shape[2] * 2)
    else:
        averaged = cells.mean(axis=(1, 3))[:, None, :, None, :]
        flat = (cells == cells[:, :1, :, :1, :]).all(axis=(1, 3, 4))[:, None, :, None]
        shape = (cells.shape[0], cells.shape[2])
    return averaged.reshape(shape + (3,)), flat.reshape(shape)


def errors(output, averaged, flat):
    if output.shape != averaged.shape:
        raise SystemExit("output is %d x %d, the reference %d x %d"
                         % (output.shape[1], output.shape[0], averaged.shape[1], averaged.shape[0]))
    difference = output.astype(np.float64) - averaged
    mse = float((difference**2).mean())
    flats = int(flat.sum())
    # A flat pixel's average is a whole colour, so the rounded reference is it exactly.
    exact = int((output[flat] == np.rint(averaged[flat]).astype(np.uint8)).all(axis=1).sum())
    return {
        "psnr_db": float("inf") if mse == 0 else 10 * np.log10(255.0**2 / mse),
        "flat_pixels": flats,
        "flat_exact": 1.0 if flats == 0 else exact / flats,
        "mean_error": [float(m) for m in difference.reshape(-1, 3).mean(axis=0)],
        "worst_error": float(np.abs(difference).max()),
    }


def run(command):
    done = subprocess.run(command, env=ONE_THREAD, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit("%s failed (exit status %d):\n%s" % (" ".join(command), done.returncode, done.stderr))


def median_seconds(commands, runs, remove):
    """Median wall time of running the commands one after another."""
    times = []
    for _ in range(runs):
        for path in remove:
            if os.path.exists(path):
                os.remove(path)
        start = time.perf_counter()
        for command in commands:
            run(command)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def check_reference(glomph, scratch):
    """The reference sits on the blocks glomph reduces: with --shift 0 glomph
    writes each average rounded down, so on a picture of black and white
    noise (a few greys once averaged) with rows and columns left over, its
    output is at most one level below the reference and never above."""
    noise = np.random.default_rng(16)
    for width, height, group in ((301, 202, 3), (301, 203, 2)):
        grey = (noise.integers(0, 2, (height, width)) * 255).astype(np.uint8)
        pixels = np.stack([grey] * 3, axis=2)
        source, out = os.path.join(scratch, "noise.png"), os.path.join(scratch, "noise-glomph.png")
        Image.fromarray(pixels).save(source)
        run([glomph, "-f", "--shift", "0"] + (["--half"] if group == 2 else []) + ["-o", out, source])
        averaged, _ = reference(used_area(pixels, group), group)
        output = rgb(out)
        if output.shape != averaged.shape:
            raise SystemExit("glomph made %d x %d of %d x %d noise, the reference %d x %d"
                             % (output.shape[1], output.shape[0], width, height, averaged.shape[1],
                                averaged.shape[0]))
        difference = output - averaged
        if difference.min() <= -1 - 1e-9 or difference.max() > 1e-9:
            raise SystemExit("glomph --shift 0 on %d x %d noise is %.2f to %+.2f levels off the reference: "
                             "the blocks measured are not the blocks glomph reduces"
                             % (width, height, difference.min(), difference.max()))


def rgb(path):
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))


def measure(glomph, path, scratch, runs):
    name = os.path.basename(path)
    group = factor_of(name)
    stem = os.path.join(scratch, name[: -len(".png")])
    source = rgb(path)
    used = used_area(source, group)
    averaged, flat = reference(used, group)
    cropped = path
    if used.shape != source.shape:
        cropped = stem + "-cropped.png"
        Image.fromarray(np.ascontiguousarray(used)).save(cropped)

    glomph_out = stem + "-glomph.png"
    glomph_command = [glomph, "-j", "1", "-f"] + (["--half"] if group == 2 else []) + ["-o", glomph_out, path]
    resized, quantised = stem + "-resized.png", stem + "-quantised.png"
    pipeline = [
        [CONVERT, cropped, "-scale", "66.6667%" if group == 3 else "50%", "PNG24:" + resized],
        ["pngquant", "256", "--speed", "1", "--nofs", "--force", "--output", quantised, resized],
    ]
    glomph_seconds = median_seconds([glomph_command], runs, [glomph_out])
    pipeline_seconds = median_seconds(pipeline, runs, [resized, quantised])
    result = {"picture": name, "factor": "3:2" if group == 3 else "2:1",
              "input": [int(source.shape[1]), int(source.shape[0])],
              "output": [int(averaged.shape[1]), int(averaged.shape[0])]}
    for tool, out, seconds in (("glomph", glomph_out, glomph_seconds), ("pipeline", quantised, pipeline_seconds)):
        result[tool] = dict(errors(rgb(out), averaged, flat), bytes=os.path.getsize(out), seconds=seconds)
    return result


def worst_mean(figures):
    return max(figures["mean_error"], key=abs)


def print_picture(result):
    print("### %s (%s, %d x %d to %d x %d)" % ((result["picture"], result["factor"]) + tuple(result["input"])
                                               + tuple(result["output"])))
    print()
    print("| | PSNR | flat pixels exact | mean error R, G, B | worst error | bytes | time |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for tool in ("glomph", "pipeline"):
        f = result[tool]
        print("| %s | %.2f dB | %.2f %% of %d | %+.2f, %+.2f, %+.2f | %.1f | %d | %.1f ms |"
              % ((tool, f["psnr_db"], 100 * f["flat_exact"], f["flat_pixels"]) + tuple(f["mean_error"])
                 + (f["worst_error"], f["bytes"], 1000 * f["seconds"])))
    print()


def print_overview(results):
    print("### Every picture")
    print()
    print("| picture | PSNR glomph / pipeline | flat exact glomph / pipeline | largest mean error glomph / pipeline "
          "| bytes glomph / pipeline | time pipeline / glomph |")
    print("|---|---:|---:|---:|---:|---:|")
    for r in results:
        g, p = r["glomph"], r["pipeline"]
        print("| %s | %.2f / %.2f dB | %.2f / %.2f %% | %+.2f / %+.2f | %.2f | %.2f |"
              % (r["picture"], g["psnr_db"], p["psnr_db"], 100 * g["flat_exact"], 100 * p["flat_exact"],
                 worst_mean(g), worst_mean(p), g["bytes"] / p["bytes"], p["seconds"] / g["seconds"]))
    print()


def summarise(results):
    summary = {}
    for tool in ("glomph", "pipeline"):
        psnr = [r[tool]["psnr_db"] for r in results]
        exact = [r[tool]["flat_exact"] for r in results]
        means = [worst_mean(r[tool]) for r in results]
        summary[tool] = {
            "psnr_median": statistics.median(psnr), "psnr_worst": min(psnr),
            "flat_exact_median": statistics.median(exact), "flat_exact_worst": min(exact),
            "mean_error_range": [min(means), max(means)],
            "worst_error": max(r[tool]["worst_error"] for r in results),
            "bytes_median": statistics.median(r[tool]["bytes"] for r in results),
            "seconds_median": statistics.median(r[tool]["seconds"] for r in results),
        }
    summary["speed_ratio_median"] = statistics.median(r["pipeline"]["seconds"] / r["glomph"]["seconds"]
                                                      for r in results)
    summary["bytes_ratio_median"] = statistics.median(r["glomph"]["bytes"] / r["pipeline"]["bytes"]
                                                      for r in results)
    g, p = summary["glomph"], summary["pipeline"]
    mean_worst = max(abs(worst_mean(r["glomph"])) for r in results)
    summary["goals"] = [
        ("PSNR median, glomph - pipeline (dB)", g["psnr_median"] - p["psnr_median"], "at least 0.3",
         g["psnr_median"] >= p["psnr_median"] + 0.3),
        ("PSNR worst picture, glomph - pipeline (dB)", g["psnr_worst"] - p["psnr_worst"], "at least 0",
         g["psnr_worst"] >= p["psnr_worst"]),
        ("flat pixels exact, median (%)", 100 * g["flat_exact_median"], "at least 99.9",
         g["flat_exact_median"] >= 0.999),
        ("flat pixels exact, worst picture (%)", 100 * g["flat_exact_worst"], "at least 90",
         g["flat_exact_worst"] >= 0.9),
        ("largest mean error of a gun (levels)", mean_worst, "within 0.25", mean_worst <= 0.25),
        ("pipeline time / glomph time, median", summary["speed_ratio_median"], "at least 3",
         summary["speed_ratio_median"] >= 3),
        ("glomph bytes / pipeline bytes, median", summary["bytes_ratio_median"], "at most 1.05",
         summary["bytes_ratio_median"] <= 1.05),
    ]
    return summary


def print_summary(summary, count):
    print("### Summary (%d pictures)" % count)
    print()
    print("| | PSNR median (worst) | flat pixels exact median (worst) | mean error | worst error "
          "| bytes median | time median |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for tool in ("glomph", "pipeline"):
        s = summary[tool]
        print("| %s | %.2f dB (%.2f) | %.2f %% (%.2f) | %+.2f to %+.2f | %.1f | %d | %.1f ms |"
              % (tool, s["psnr_median"], s["psnr_worst"], 100 * s["flat_exact_median"],
                 100 * s["flat_exact_worst"], s["mean_error_range"][0], s["mean_error_range"][1],
                 s["worst_error"], s["bytes_median"], 1000 * s["seconds_median"]))
    print()
    print("| goal | measured | target | |")
    print("|---|---:|---|---|")
    for name, value, target, met in summary["goals"]:
        print("| %s | %.2f | %s | %s |" % (name, value, target, "met" if met else "not met"))


def main(glomph, corpus, scratch, runs, json_path=None):
    pictures = sorted(n for n in os.listdir(corpus) if factor_of(n))
    if not pictures:
        raise SystemExit("%s holds no *-x1.5.png or *-x2.png" % corpus)
    check_reference(glomph, scratch)
    results = []
    for name in pictures:
        print("measuring %s..." % name, file=sys.stderr)
        results.append(measure(glomph, os.path.join(corpus, name), scratch, int(runs)))
        print_picture(results[-1])
    print_overview(results)
    summary = summarise(results)
    print_summary(summary, len(results))
    if json_path:
        summary["goals"] = [{"goal": name, "measured": float(value), "target": target, "met": bool(met)}
                            for name, value, target, met in summary["goals"]]
        with open(json_path, "w") as f:
            json.dump({"pictures": results, "summary": summary}, f, indent=1)


if __name__ == "__main__":
    main(*sys.argv[1:])
