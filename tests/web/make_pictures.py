# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the pictures of the page's browser tests that the decoder fixtures
do not give: a photograph page (a smooth picture of thousands of colours
above a column of text on white) and a folder of many screen shots for the
folder test, each a different crop and tint of the sample.

    make_pictures.py photo OUT.png
    make_pictures.py folder SAMPLE.png OUT_DIR COUNT [whole]

With `whole` the shots are the whole sample, tinted (the benchmark's).
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw


def photo_page(target, width=480, height=360):
    picture = Image.new("RGB", (width, height), "white")
    pixels = picture.load()
    rng = random.Random(7)
    for y in range(height * 2 // 3):
        for x in range(width):
            red = 128 + 90 * math.sin(x / 37.0) * math.cos(y / 23.0) + rng.randint(-12, 12)
            green = 120 + 80 * math.sin((x + y) / 51.0) + rng.randint(-12, 12)
            blue = 110 + 100 * math.cos(x / 19.0 - y / 43.0) + rng.randint(-12, 12)
            pixels[x, y] = tuple(max(0, min(255, int(v))) for v in (red, green, blue))
    draw = ImageDraw.Draw(picture)
    for line in range(8):
        draw.text((12, height * 2 // 3 + 6 + line * 14), "The quick brown fox jumps over the lazy dog " * 2,
                  fill=(20, 20, 20))
    picture.save(target)


def folder(sample_path, out, count, whole):
    sample = Image.open(sample_path).convert("RGB")
    for index in range(count):
        left, top = (index * 37) % 300, (index * 53) % 200
        shot = sample if whole else sample.crop((left, top, left + 120 + index % 7 * 11, top + 90 + index % 5 * 13))
        tint = Image.new("RGB", shot.size, ((index * 40) % 256, (index * 90) % 256, (index * 15) % 256))
        shot = Image.blend(shot, tint, 0.1 * (index % 4))
        folder_name = os.path.join(out, f"group{index % 3}") if index % 2 else out
        os.makedirs(folder_name, exist_ok=True)
        name = os.path.join(folder_name, f"shot{index:02}")
        shot.save(name + (".bmp" if index % 5 == 0 else ".png"))


if __name__ == "__main__":
    if sys.argv[1] == "photo":
        photo_page(sys.argv[2])
    else:
        folder(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:] == ["whole"])
