#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the Python module against the glomph program, in one run:

  - glomph.reduce_file over a folder of 200 screen shots (800 x 600, the
    sample shifted by a different amount each, half PNG and half BMP) on a
    pool of N threads in one process, against glomph -j N -d OUT over the
    same files (the goal: at most 1.1 times its time);
  - glomph.distributed.reduce_many on a LocalCluster of two worker processes
    (glomph.distributed.local_client(2), as the README starts one) started
    within the timing (its closing is not), against glomph -j2 (at most 1.2
    times); and, for comparison, on a LocalCluster of Dask's defaults
    (each worker a fresh Python).

Each command runs GLOMPH_BENCH_RUNS times (default 5), taking turns, into a
fresh folder; the median wall time counts. Every output is checked
byte-equal to glomph's first. Prints a table and the ratios.

  bench/library_run.py BUILD_DIR      a Release build with the Python module
"""

import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
sys.path.insert(0, os.path.join(build, "python"))
import glomph  # noqa: E402
import glomph.distributed  # noqa: E402
import distributed  # noqa: E402  (imported before the timing: the start counts without it)
from PIL import Image  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(build, "glomph", "glomph")
SAMPLE = os.path.join(HERE, "..", "sample", "screenshot.bmp")
RUNS = int(os.environ.get("GLOMPH_BENCH_RUNS", "5"))
THREADS = int(os.environ.get("GLOMPH_BENCH_THREADS", "4"))
FILES = 200


def make_corpus(folder):
    with Image.open(SAMPLE) as sample:
        shot = sample.convert("RGB")
    names = []
    for i in range(FILES):
        # The sample rolled left and up: every shot its own, each a screen shot's mix of text and flat areas.
        dx, dy = (i * 37) % 800, (i * 23) % 600
        rolled = Image.new("RGB", shot.size)
        rolled.paste(shot.crop((dx, dy, 800, 600)), (0, 0))
        rolled.paste(shot.crop((0, dy, dx, 600)), (800 - dx, 0))
        rolled.paste(shot.crop((dx, 0, 800, dy)), (0, 600 - dy))
        rolled.paste(shot.crop((0, 0, dx, dy)), (800 - dx, 600 - dy))
        name = os.path.join(folder, f"shot{i:03}." + ("png" if i % 2 else "bmp"))
        rolled.save(name)
        names.append(name)
    return names


def own_output(out, name):
    stem, extension = os.path.splitext(os.path.basename(name))
    return os.path.join(out, stem + "-glomph" + extension)


def run_program(names, out, threads):
    subprocess.run([PROGRAM, "-q", "-j", str(threads), "-d", out, *names], check=True)


def run_pool(names, out, threads):
    os.makedirs(out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(lambda name: glomph.reduce_file(name, own_output(out, name)), names))


STARTS = []  # the cluster's start, of each run of reduce_many


def run_cluster(names, out, workers, start_cluster=glomph.distributed.local_client):
    """The cluster's start (by default as the README starts one) and reduce_many; its closing,
    after, is not timed."""
    start = time.perf_counter()
    client = start_cluster(workers)
    if start_cluster is glomph.distributed.local_client:
        STARTS.append(time.perf_counter() - start)
    rows = glomph.distributed.reduce_many(names, out, client)
    assert all(row["status"] == "ok" for row in rows), [row for row in rows if row["status"] != "ok"][:3]
    return client.close


def spawned_cluster(workers):
    """A LocalCluster with Dask's own defaults: each worker a fresh Python (spawned)."""
    return distributed.Client(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                              dashboard_address=None)


def timed(command, names, scratch, tag):
    out = tempfile.mkdtemp(prefix=tag + "-", dir=scratch)
    start = time.perf_counter()
    close = command(names, out)
    seconds = time.perf_counter() - start
    if close is not None:
        close()
    return seconds, out


def compare(names, first, second):
    for name in names:
        with open(own_output(first, name), "rb") as a, open(own_output(second, name), "rb") as b:
            assert a.read() == b.read(), name


def measure(pairs, names, scratch):
    times = {tag: [] for tag, _ in pairs}
    reference = None
    for _ in range(RUNS):
        for tag, command in pairs:
            seconds, out = timed(command, names, scratch, tag)
            times[tag].append(seconds)
            if reference is None:
                reference = out
            else:
                compare(names, reference, out)
                shutil.rmtree(out)
    return {tag: statistics.median(values) for tag, values in times.items()}


def main():
    with tempfile.TemporaryDirectory(prefix="glomph-bench-") as scratch:
        corpus = os.path.join(scratch, "corpus")
        os.mkdir(corpus)
        names = make_corpus(corpus)
        pool = measure([(f"glomph -j{THREADS}", lambda n, o: run_program(n, o, THREADS)),
                        (f"Python, {THREADS} threads", lambda n, o: run_pool(n, o, THREADS))], names, scratch)
        cluster = measure([("glomph -j2", lambda n, o: run_program(n, o, 2)),
                           ("reduce_many, 2 workers", lambda n, o: run_cluster(n, o, 2)),
                           ("reduce_many, 2 spawned workers", lambda n, o: run_cluster(n, o, 2, spawned_cluster))],
                          names, scratch)
    print(f"{FILES} screen shots of 800 x 600, median of {RUNS} runs, {time.strftime('%Y-%m-%d')}, "
          f"{os.cpu_count()} cores")
    print(f"{'command':<32} {'seconds':>8}")
    for table in (pool, cluster):
        for tag, seconds in table.items():
            print(f"{tag:<32} {seconds:8.3f}")
    pool_ratio = pool[f"Python, {THREADS} threads"] / pool[f"glomph -j{THREADS}"]
    cluster_ratio = cluster["reduce_many, 2 workers"] / cluster["glomph -j2"]
    print(f"Python pool / glomph -j{THREADS}: {pool_ratio:.2f} (goal at most 1.10: "
          f"{'met' if pool_ratio <= 1.10 else 'missed'})")
    start = statistics.median(STARTS)
    print(f"reduce_many / glomph -j2: {cluster_ratio:.2f} including the cluster's start of {start:.2f} s "
          f"(goal at most 1.20: {'met' if cluster_ratio <= 1.20 else 'missed'}); without the start "
          f"{(cluster['reduce_many, 2 workers'] - start) / cluster['glomph -j2']:.2f}")
    print(f"reduce_many on a LocalCluster of Dask's defaults (spawned workers) / glomph -j2: "
          f"{cluster['reduce_many, 2 spawned workers'] / cluster['glomph -j2']:.2f}")


if __name__ == "__main__":
    main()
