# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures how closely glomph (its default, --dither and --no-dither) and
the resize-then-quantise pipeline
  convert IN -scale 66.6667% PNG24:T && pngquant 256 --speed 1 [--nofs] T
(50% for 2:1; dithered, pngquant's default, and with --nofs) reproduce the
exact area average of each picture of the corpus, how large their files are
and how long they take, and prints a table per picture, a summary and the
goals (bench/quality-run runs it).

  quality_report.py GLOMPH CORPUS SCRATCH RUNS [JSON]

A picture named NAME-xF.png is reduced by F (1.25, 1.5, 1.75 or 2; 1.5 is
glomph's default, 2 its --half, the others --scale F). The reference is the
exact area average in floating point on glomph's grid: at F = P/Q in lowest
terms an input pixel is Q x Q units and an output pixel P x P, anchored at
the top left; the output is the input over F rounded to the nearest pixel
(halves up, at least one), and the last column and row cover what is left
of the input. Each output pixel is the mean of the input it covers, each
input pixel weighted by the area it shares with it (for 3:2 the 4, 2, 2, 1
over 9; for 2:1 the plain 2 x 2 mean). The pipeline resizes exactly so, to
the reference rounded to levels, and pngquant quantises that; its time is
that of convert -scale 100/F % and pngquant.

The measures, each of the output against that reference:
  PSNR          over every gun of every pixel
  viewer error  the error as a viewer sees it from a normal distance: the
                error blurred by a Gaussian of sigma 1.5 pixels, as a PSNR in
                dB (higher is better), over the pixels where the reference is
                smooth (the standard deviation of its grey in a Gaussian
                window of that sigma between 0.5 and 6 levels): gradients,
                shadows and photographs, where bands and rings show
  butteraugli   Debian's butteraugli distance of the output from the
                reference rounded to levels (lower is better)
  flat exact    the share of flat pixels (those whose input pixels of
                nonzero weight are all one colour) that have that colour
  mean error    output minus reference per gun, in levels
  worst error   the largest error of a gun of a pixel, in levels

The JSON holds {"pictures": [...], "summary": {...}}; each picture has its
"picture" name, "factor", "input" and "output" [width, height], and for
each tool of TOOLS: psnr_db, viewer_db, butteraugli, flat_pixels,
flat_exact (a share, 0 to 1), mean_error [R, G, B], worst_error, bytes,
seconds (median). The summary has the medians and worsts of each and the
goals.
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

SCALES = {"1.25": (5, 4), "1.5": (3, 2), "1.75": (7, 4), "2": (2, 1)}


def scale_of(name):
    """The scale (P, Q) of a corpus picture, from its name, or None."""
    stem, _, ext = name.rpartition(".")
    factor = stem.rpartition("-x")[2]
    return SCALES.get(factor) if ext == "png" and "-x" in stem else None


def factor_text(scale):
    return "%d:%d" % scale


def glomph_scale_options(scale):
    if scale == (3, 2):
        return []
    if scale == (2, 1):
        return ["--half"]
    return ["--scale", "%g" % (scale[0] / scale[1])]


def convert_percent(scale):
    return "%.4f%%" % (100.0 * scale[1] / scale[0])


def grid_weights(length, scale):
    """(output pixels, input pixels): the share of each input pixel in each
    output pixel along one side."""
    p, q = scale
    count = max(1, (2 * length * q + p) // (2 * p))
    starts = np.arange(count) * p
    ends = np.append(starts[1:], length * q)
    inputs = np.arange(length) * q
    overlap = np.clip(np.minimum(ends[:, None], inputs[None, :] + q) - np.maximum(starts[:, None], inputs[None, :]),
                      0, None).astype(np.float64)
    return overlap / overlap.sum(axis=1, keepdims=True)


def reference(pixels, scale):
    """The exact area average, float64, and the mask of flat output pixels
    (those whose input pixels of nonzero weight are all one colour)."""
    rows, columns = grid_weights(pixels.shape[0], scale), grid_weights(pixels.shape[1], scale)
    values = pixels.astype(np.float64)

    def along(weights, image, axis):
        # Each output pixel takes a few neighbouring input pixels: the band of the weights.
        first = np.argmax(weights > 0, axis=1)
        taps = int((weights > 0).sum(axis=1).max())
        out = 0
        for t in range(taps):
            index = np.minimum(first + t, weights.shape[1] - 1)
            share = weights[np.arange(weights.shape[0]), index] * (first + t < weights.shape[1])
            shape = [1] * image.ndim
            shape[axis] = -1
            out = out + share.reshape(shape) * np.take(image, index, axis=axis)
        return out

    def resample(image):  # down the rows, then across the columns
        return along(columns, along(rows, image, 0), 1)

    averaged = resample(values)
    # One colour under an output pixel: the mean of the squares is the square of the mean.
    spread = resample(values * values) - averaged * averaged
    flat = (spread <= 1e-9 * (1 + averaged * averaged)).all(axis=2)
    return averaged, flat


# The viewer's distance: a Gaussian of this sigma (pixels), and the range of
# the reference's local standard deviation (levels) that counts as smooth.
VIEW_SIGMA = 1.5
SMOOTH_RANGE = (0.5, 6.0)
BUTTERAUGLI = "/usr/bin/butteraugli"


def gaussian_blur(image, sigma):
    """A separable Gaussian blur of a (height, width[, guns]) float image, the
    edges extended."""
    radius = int(np.ceil(3 * sigma))
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    taps /= taps.sum()
    for axis in (0, 1):
        pad = [(0, 0)] * image.ndim
        pad[axis] = (radius, radius)
        padded = np.pad(image, pad, mode="edge")
        size = image.shape[axis]
        out = np.zeros_like(image)
        for k, tap in enumerate(taps):
            out += tap * np.take(padded, np.arange(k, k + size), axis=axis)
        image = out
    return image


def smooth_mask(averaged):
    """Where the reference is smooth: its grey's local standard deviation in
    the viewer's Gaussian window within SMOOTH_RANGE."""
    grey = averaged.mean(axis=2)
    local_mean = gaussian_blur(grey, VIEW_SIGMA)
    local_var = np.maximum(gaussian_blur(grey * grey, VIEW_SIGMA) - local_mean**2, 0)
    deviation = np.sqrt(local_var)
    return (deviation >= SMOOTH_RANGE[0]) & (deviation <= SMOOTH_RANGE[1])


def decibels(mse):
    return float("inf") if mse == 0 else float(10 * np.log10(255.0**2 / mse))


def butteraugli(reference_png, out):
    done = subprocess.run([BUTTERAUGLI, reference_png, out], env=ONE_THREAD, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("butteraugli %s failed:\n%s" % (out, done.stderr))
    return float(done.stdout.split()[0])


def errors(output, averaged, flat, smooth):
    if output.shape != averaged.shape:
        raise SystemExit("output is %d x %d, the reference %d x %d"
                         % (output.shape[1], output.shape[0], averaged.shape[1], averaged.shape[0]))
    difference = output.astype(np.float64) - averaged
    flats = int(flat.sum())
    # A flat pixel's average is its one colour; exact, the output has it (premultiplied,
    # so within the half level that dividing by the alpha and multiplying again may add).
    exact = int((np.abs(difference[flat]) < 0.5 + 1e-9).all(axis=1).sum())
    seen = gaussian_blur(difference, VIEW_SIGMA)[smooth]
    return {
        "psnr_db": decibels(float((difference**2).mean())),
        "viewer_db": decibels(float((seen**2).mean())) if seen.size else float("inf"),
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
    """The reference sits on glomph's grid: a picture of black and white
    noise, whose sides do not divide by the blocks, averages to a few greys,
    so glomph's palette step gives each pixel its average rounded; the
    output is then within half a level of the reference everywhere."""
    noise = np.random.default_rng(16)
    for scale in SCALES.values():
        width, height = 301, 203
        grey = (noise.integers(0, 2, (height, width)) * 255).astype(np.uint8)
        pixels = np.stack([grey] * 3, axis=2)
        source, out = os.path.join(scratch, "noise.png"), os.path.join(scratch, "noise-glomph.png")
        Image.fromarray(pixels).save(source)
        run([glomph, "-f", "--no-dither"] + glomph_scale_options(scale) + ["-o", out, source])
        averaged, _ = reference(pixels, scale)
        output = rgb(out)
        if output.shape != averaged.shape:
            raise SystemExit("glomph made %d x %d of %d x %d noise at %s, the reference %d x %d"
                             % (output.shape[1], output.shape[0], width, height, factor_text(scale),
                                averaged.shape[1], averaged.shape[0]))
        difference = np.abs(output - averaged)
        if difference.max() > 0.5 + 1e-9:
            raise SystemExit("glomph on %d x %d noise at %s is %.2f levels off the reference: "
                             "the grid measured is not the grid glomph reduces"
                             % (width, height, factor_text(scale), difference.max()))


def rgb(path):
    """A picture's guns premultiplied by its alpha (composed over black), as
    float64; an opaque picture's own guns."""
    with Image.open(path) as picture:
        rgba = np.asarray(picture.convert("RGBA")).astype(np.float64)
    return rgba[..., :3] * rgba[..., 3:] / 255


def alpha_of(path):
    with Image.open(path) as picture:
        if "A" not in picture.getbands() and "transparency" not in picture.info:
            return None
        return np.asarray(picture.convert("RGBA"))[..., 3].astype(np.float64)


def save_reference(averaged, alpha, path):
    """The reference rounded to levels, with its alpha when it has one (the
    guns divided by it again), for the pipeline's quantiser."""
    if alpha is None:
        Image.fromarray(np.clip(np.rint(averaged), 0, 255).astype(np.uint8)).save(path)
        return
    plain = np.where(alpha[..., None] > 0, averaged * 255 / np.maximum(alpha[..., None], 1e-9), 0)
    rgba = np.concatenate([plain, alpha[..., None]], axis=2)
    Image.fromarray(np.clip(np.rint(rgba), 0, 255).astype(np.uint8), "RGBA").save(path)


def save_composed(values, path):
    Image.fromarray(np.clip(np.rint(values), 0, 255).astype(np.uint8)).save(path)


# The tools measured, in the tables' order: a name, and for glomph its
# options, for the pipeline pngquant's.
TOOLS = [
    ("glomph", "glomph", []),
    ("glomph --dither", "glomph", ["--dither"]),
    ("glomph --no-dither", "glomph", ["--no-dither"]),
    ("pipeline", "pipeline", []),
    ("pipeline --nofs", "pipeline", ["--nofs"]),
]


def measure(glomph, path, scratch, runs):
    name = os.path.basename(path)
    scale = scale_of(name)
    stem = os.path.join(scratch, name[: -len(".png")])
    source = rgb(path)
    source_alpha = alpha_of(path)
    # With transparency the guns are averaged premultiplied and the alpha as a gun;
    # a pixel is flat when its inputs are one colour and one alpha.
    layers = source if source_alpha is None else np.concatenate([source, source_alpha[..., None]], axis=2)
    averaged, flat = reference(layers, scale)
    alpha = None if source_alpha is None else averaged[..., 3]
    averaged = averaged[..., :3]
    smooth = smooth_mask(averaged)
    reference_png = stem + "-reference.png"
    save_reference(averaged, alpha, reference_png)
    # butteraugli sees both composed over black.
    seen_reference = reference_png if alpha is None else stem + "-reference-composed.png"
    if alpha is not None:
        save_composed(averaged, seen_reference)

    result = {"picture": name, "factor": factor_text(scale), "alpha": alpha is not None,
              "input": [int(source.shape[1]), int(source.shape[0])],
              "output": [int(averaged.shape[1]), int(averaged.shape[0])],
              "smooth_pixels": int(smooth.sum())}
    for number, (tool, kind, options) in enumerate(TOOLS):
        out = "%s-%d.png" % (stem, number)
        if kind == "glomph":
            commands = [[glomph, "-j", "1", "-f"] + glomph_scale_options(scale) + options + ["-o", out, path]]
            seconds = median_seconds(commands, runs, [out])
        else:
            resized, quantised = stem + "-resized.png", stem + "-timed.png"
            commands = [[CONVERT, path, "-scale", convert_percent(scale), "PNG24:" + resized],
                        ["pngquant", "256", "--speed", "1"] + options + ["--force", "--output", quantised,
                                                                         resized]]
            seconds = median_seconds(commands, runs, [resized, quantised])
            run(["pngquant", "256", "--speed", "1"] + options + ["--force", "--output", out, reference_png])
        output = rgb(out)
        seen_output = out
        if alpha is not None:
            seen_output = stem + "-composed.png"
            save_composed(output, seen_output)
        result[tool] = dict(errors(output, averaged, flat, smooth),
                            butteraugli=butteraugli(seen_reference, seen_output),
                            bytes=os.path.getsize(out), seconds=seconds)
    return result


def worst_mean(figures):
    return max(figures["mean_error"], key=abs)


def print_picture(result):
    print("### %s (%s, %d x %d to %d x %d; %d smooth pixels)"
          % ((result["picture"], result["factor"]) + tuple(result["input"]) + tuple(result["output"])
             + (result["smooth_pixels"],)))
    print()
    print("| | PSNR | viewer error | butteraugli | flat pixels exact | mean error R, G, B | worst error "
          "| bytes | time |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for tool, _, _ in TOOLS:
        f = result[tool]
        print("| %s | %.2f dB | %.2f dB | %.2f | %.2f %% of %d | %+.2f, %+.2f, %+.2f | %.1f | %d | %.1f ms |"
              % ((tool, f["psnr_db"], f["viewer_db"], f["butteraugli"], 100 * f["flat_exact"], f["flat_pixels"])
                 + tuple(f["mean_error"]) + (f["worst_error"], f["bytes"], 1000 * f["seconds"])))
    print()


def print_overview(results):
    print("### Every picture: glomph / pipeline (dithered) / pipeline --nofs")
    print()
    print("| picture | PSNR | viewer error | butteraugli | worst error | flat exact | largest mean error |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    three = ("glomph", "pipeline", "pipeline --nofs")
    for r in results:
        print("| %s | %s dB | %s dB | %s | %s | %s %% | %s |"
              % (r["picture"], " / ".join("%.2f" % r[t]["psnr_db"] for t in three),
                 " / ".join("%.2f" % r[t]["viewer_db"] for t in three),
                 " / ".join("%.2f" % r[t]["butteraugli"] for t in three),
                 " / ".join("%.1f" % r[t]["worst_error"] for t in three),
                 " / ".join("%.2f" % (100 * r[t]["flat_exact"]) for t in three),
                 " / ".join("%+.2f" % worst_mean(r[t]) for t in three)))
    print()


def summarise(results):
    summary = {}
    median = statistics.median
    for tool, _, _ in TOOLS:
        psnr = [r[tool]["psnr_db"] for r in results]
        exact = [r[tool]["flat_exact"] for r in results]
        viewer = [r[tool]["viewer_db"] for r in results]
        distance = [r[tool]["butteraugli"] for r in results]
        means = [worst_mean(r[tool]) for r in results]
        summary[tool] = {
            "psnr_median": median(psnr), "psnr_worst": min(psnr),
            "viewer_median": median(viewer), "viewer_worst": min(viewer),
            "butteraugli_median": median(distance), "butteraugli_worst": max(distance),
            "flat_exact_median": median(exact), "flat_exact_worst": min(exact),
            "mean_error_range": [min(means), max(means)],
            "worst_error_median": median(r[tool]["worst_error"] for r in results),
            "worst_error": max(r[tool]["worst_error"] for r in results),
            "bytes_median": median(r[tool]["bytes"] for r in results),
            "seconds_median": median(r[tool]["seconds"] for r in results),
        }
    g, p, n = summary["glomph"], summary["pipeline"], summary["pipeline --nofs"]
    summary["speed_ratio_median"] = median(r["pipeline --nofs"]["seconds"] / r["glomph"]["seconds"]
                                           for r in results)
    summary["bytes_ratio_median"] = median(r["glomph"]["bytes"] / r["pipeline --nofs"]["bytes"] for r in results)
    viewer_margin = min(r["glomph"]["viewer_db"] - r["pipeline"]["viewer_db"] for r in results)
    butteraugli_share = sum(r["glomph"]["butteraugli"] <= r["pipeline"]["butteraugli"]
                            for r in results) / len(results)
    mean_worst = max(abs(worst_mean(r["glomph"])) for r in results)
    summary["goals"] = [
        ("viewer error, worst picture, glomph - pipeline (dB)", viewer_margin, "at least 0", viewer_margin >= 0),
        ("viewer error median, glomph - pipeline (dB)", g["viewer_median"] - p["viewer_median"], "above 0",
         g["viewer_median"] > p["viewer_median"]),
        ("butteraugli median, glomph - pipeline", g["butteraugli_median"] - p["butteraugli_median"], "at most 0",
         g["butteraugli_median"] <= p["butteraugli_median"]),
        ("pictures with butteraugli at most the pipeline's (%)", 100 * butteraugli_share, "at least 75",
         butteraugli_share >= 0.75),
        ("worst error median, glomph - pipeline (levels)", g["worst_error_median"] - p["worst_error_median"],
         "at most 0", g["worst_error_median"] <= p["worst_error_median"]),
        ("PSNR median, glomph - pipeline --nofs (dB)", g["psnr_median"] - n["psnr_median"], "at least 0",
         g["psnr_median"] >= n["psnr_median"]),
        ("flat pixels exact, median (%)", 100 * g["flat_exact_median"], "at least 99.9",
         g["flat_exact_median"] >= 0.999),
        ("largest mean error of a gun (levels)", mean_worst, "within 0.25", mean_worst <= 0.25),
        ("pipeline --nofs time / glomph time, median", summary["speed_ratio_median"], "at least 3",
         summary["speed_ratio_median"] >= 3),
        ("glomph bytes / pipeline --nofs bytes, median", summary["bytes_ratio_median"], "at most 1.05",
         summary["bytes_ratio_median"] <= 1.05),
    ]
    return summary


def print_summary(summary, count):
    print("### Summary (%d pictures)" % count)
    print()
    print("| | PSNR median (worst) | viewer error median (worst) | butteraugli median (worst) "
          "| flat pixels exact median (worst) | mean error | worst error median (largest) | bytes median "
          "| time median |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for tool, _, _ in TOOLS:
        s = summary[tool]
        print("| %s | %.2f dB (%.2f) | %.2f dB (%.2f) | %.2f (%.2f) | %.2f %% (%.2f) | %+.2f to %+.2f "
              "| %.1f (%.1f) | %d | %.1f ms |"
              % (tool, s["psnr_median"], s["psnr_worst"], s["viewer_median"], s["viewer_worst"],
                 s["butteraugli_median"], s["butteraugli_worst"], 100 * s["flat_exact_median"],
                 100 * s["flat_exact_worst"], s["mean_error_range"][0], s["mean_error_range"][1],
                 s["worst_error_median"], s["worst_error"], s["bytes_median"], 1000 * s["seconds_median"]))
    print()
    print("| goal | measured | target | |")
    print("|---|---:|---|---|")
    for name, value, target, met in summary["goals"]:
        print("| %s | %.2f | %s | %s |" % (name, value, target, "met" if met else "not met"))


def main(glomph, corpus, scratch, runs, json_path=None):
    pictures = sorted(n for n in os.listdir(corpus) if scale_of(n))
    if not pictures:
        raise SystemExit("%s holds no NAME-xF.png with F one of %s" % (corpus, ", ".join(SCALES)))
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
