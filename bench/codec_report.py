# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures glomph's PNG encoding on the corpus of screen shots
(bench/make-corpus) and prints its table: for each --effort, the outputs'
bytes in all, the time to reduce the whole corpus on one thread (the least
of RUNS runs) and the median of what optipng -o2 takes off each output;
the same gain over the resize-then-quantise pipeline's outputs
(convert IN -scale 66.6667% PNG24:T && pngquant 256 --speed 1 --nofs T,
50% for 2:1). The goal: optipng -o2 gains less than 0.5 % (median) on
glomph's default outputs.

  codec_report.py GLOMPH CORPUS SCRATCH RUNS
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

CONVERT = "/usr/bin/convert"  # ImageMagick itself


def pictures(corpus):
    return sorted(glob.glob(os.path.join(corpus, "*-x1.5.png")) + glob.glob(os.path.join(corpus, "*-x2.png")))


def glomph_outputs(glomph, files, folder, effort):
    """Reduces every file into `folder`; the seconds it took."""
    os.makedirs(folder, exist_ok=True)
    started = time.perf_counter()
    for half in (False, True):
        chosen = [f for f in files if f.endswith("-x2.png") == half]
        if chosen:
            words = [glomph, "-j", "1", "-f", "-q", "-O", str(effort), "-d", folder] + (["--half"] if half else [])
            subprocess.run(words + chosen, check=True)
    return time.perf_counter() - started


def pipeline_outputs(files, folder):
    os.makedirs(folder, exist_ok=True)
    environment = dict(os.environ, OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1")
    for path in files:
        name = os.path.basename(path)
        resized = os.path.join(folder, "resized-" + name)
        scale = "50%" if path.endswith("-x2.png") else "66.6667%"
        subprocess.run([CONVERT, path, "-scale", scale, "PNG24:" + resized], check=True, env=environment)
        subprocess.run(["pngquant", "256", "--speed", "1", "--nofs", "--force", "--output",
                        os.path.join(folder, name), resized], check=True, env=environment)
        os.remove(resized)


def optipng_gains(folder):
    """What optipng -o2 takes off each PNG in the folder, as fractions."""
    gains = []
    for path in sorted(glob.glob(os.path.join(folder, "*.png"))):
        copy = path + ".optipng"
        shutil.copyfile(path, copy)
        subprocess.run(["optipng", "-quiet", "-o2", copy], check=True)
        before, after = os.path.getsize(path), os.path.getsize(copy)
        os.remove(copy)
        gains.append((before - after) / before)
    return gains


def total_bytes(folder):
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(folder, "*.png")))


def main(glomph, corpus, scratch, runs):
    files = pictures(corpus)
    runs = int(runs)
    print("PNG encoding on the corpus (%d screen shots), one thread:" % len(files))
    print()
    print("| output | bytes in all | corpus time | optipng -o2 gain (median) |")
    print("|---|---:|---:|---:|")
    default_gain = None
    for effort in (1, 2, 3):
        folder = os.path.join(scratch, "effort%d" % effort)
        seconds = min(glomph_outputs(glomph, files, folder, effort) for _ in range(runs))
        gain = statistics.median(optipng_gains(folder))
        if effort == 2:
            default_gain = gain
        print("| glomph --effort %d%s | %d | %.2f s | %.2f %% |" % (
            effort, " (default)" if effort == 2 else "", total_bytes(folder), seconds, 100 * gain))
    folder = os.path.join(scratch, "pipeline")
    pipeline_outputs(files, folder)
    print("| pipeline (pngquant) | %d | - | %.2f %% |" % (total_bytes(folder),
                                                        100 * statistics.median(optipng_gains(folder))))
    print()
    print("optipng -o2 gain on glomph's default outputs: %.2f %% (goal: under 0.5 %%): %s" % (
        100 * default_gain, "met" if default_gain < 0.005 else "MISSED"))


if __name__ == "__main__":
    main(*sys.argv[1:])
