# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a 1920 x 1080 true-colour PNG screen shot for the benchmark: the
bundled 800 x 600 sample tiled across the screen, with a window title bar
across the top whose colour runs smoothly from dark to light blue.

  make_big_shot.py SAMPLE.bmp OUT.png
"""
import sys

from PIL import Image

WIDTH, HEIGHT, BAR = 1920, 1080, 36


def main(sample_path, target):
    sample = Image.open(sample_path).convert("RGB")
    shot = Image.new("RGB", (WIDTH, HEIGHT))
    for top in range(0, HEIGHT, sample.height):
        for left in range(0, WIDTH, sample.width):
            shot.paste(sample, (left, top))
    bar = shot.load()
    for x in range(WIDTH):
        t = x / (WIDTH - 1)
        for y in range(BAR):
            shade = 1 - 0.3 * y / BAR
            bar[x, y] = (int((10 + 150 * t) * shade), int((36 + 170 * t) * shade), int((106 + 149 * t) * shade))
    shot.save(target)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
