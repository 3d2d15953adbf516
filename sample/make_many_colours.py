#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an 800 x 600, 256-colour picture whose reductions need nearly the
whole output palette: a colour chart of 16 x 15 swatches, red rising from
left to right in 16 steps of 17, green from top to bottom in 15 steps, blue
fixed. That is 240 colours whose top four bits all differ, so GLOMPH32 at
its default shift 4 keeps 240 distinct colours, and GLOMPH25 at its default
shift 0 keeps the same 240 exactly.

Every swatch edge lies on a multiple of 6 pixels, so no 3 x 3 block of the
3:2 reduction and no 2 x 2 block of the 2:1 reduction straddles two
swatches: the averaged colours are the swatch colours themselves.

Used by the benchmark, which writes it into a scratch directory:

    python3 sample/make_many_colours.py OUTPUT.BMP
"""

import sys

sys.dont_write_bytecode = True  # leave no cache files in the work tree

from bitmap8 import Picture

WIDTH, HEIGHT = 800, 600
COLUMNS, ROWS = 16, 15
BLUE = 128


def edges(length, count):
    """count + 1 band edges over length pixels, each on a multiple of 6."""
    return [(length * k // count + 3) // 6 * 6 for k in range(count)] + [length]


def draw():
    pic = Picture(WIDTH, HEIGHT)
    for j in range(ROWS):
        for i in range(COLUMNS):
            pic.palette[j * COLUMNS + i] = (i * 17, j * 255 // (ROWS - 1), BLUE)
    xs, ys = edges(WIDTH, COLUMNS), edges(HEIGHT, ROWS)
    for j in range(ROWS):
        for i in range(COLUMNS):
            pic.fill(xs[i], ys[j], xs[i + 1], ys[j + 1], j * COLUMNS + i)
    return pic


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_many_colours.py OUTPUT.BMP")
    picture = draw()
    picture.write(sys.argv[1])
    print(f"{sys.argv[1]}: {WIDTH} x {HEIGHT}, {picture.colours_used()} of 256 palette entries used")
