#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a grabbed client area of WGLOMPH against what it must show.

    compare_shown.py CLIENT_PNG PICTURE_BMP   the picture 1:1 at the top-left
                                              corner, as far as the area
                                              reaches, and black beyond it
    compare_shown.py CLIENT_PNG --black       nothing but black

The picture is decoded by Pillow, independently of the program's loader.
"""
import sys

from PIL import Image


def main(client_path, picture_path):
    client = Image.open(client_path).convert("RGB")
    if picture_path == "--black":
        if client.getextrema() != ((0, 0), (0, 0), (0, 0)):
            sys.exit(f"{client_path}: the client area is not all black")
        return
    picture = Image.open(picture_path).convert("RGB")
    width = min(client.width, picture.width)
    height = min(client.height, picture.height)
    if width < 100 or height < 100:
        sys.exit(f"{client_path}: a client area of {client.width} x {client.height} shows too little to compare")
    shown = client.crop((0, 0, width, height))
    expected = picture.crop((0, 0, width, height))
    if shown.tobytes() != expected.tobytes():
        for y in range(height):
            for x in range(width):
                if shown.getpixel((x, y)) != expected.getpixel((x, y)):
                    sys.exit(f"{client_path}: pixel {x},{y} is {shown.getpixel((x, y))}, "
                             f"the picture's {expected.getpixel((x, y))}")
    beyond = [(width, 0, client.width, client.height), (0, height, width, client.height)]
    for box in beyond:
        if box[0] < box[2] and box[1] < box[3]:
            if client.crop(box).getextrema() != ((0, 0), (0, 0), (0, 0)):
                sys.exit(f"{client_path}: the area {box} beyond the picture is not black")
    print(f"the top-left {width} x {height} pixels of a {client.width} x {client.height} client area show the picture")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
