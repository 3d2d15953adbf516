#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of the fuzz targets fuzz_reduce, fuzz_load and
fuzz_reduce_command into the directory given.

Every seed is a whole bitmap file of under 4 KB: accepted 8-bit pictures of
several sizes (down to 0 x 0, up to 800 columns or 600 rows), pictures that
need exactly 256 and 257 output colours, rows found through a bfOffBits other
than 1078, files cut short, and headers that the reducers refuse. The low
4 bits of bfReserved1 (file offset 6) pick fuzz_reduce's clipping shift; the
seeds cover all 16 choices. For WGLOMPH's loader there are 1- and 4-bit
pictures too, with their short colour tables and packed rows.

Usage: make_corpus.py DIRECTORY
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from bmp_files import bmp_file, packed_row  # noqa: E402

HEADER_BLOCK_SIZE = 1078
SEED_LIMIT = 4096


def grey_palette():
    return [(i, i, i) for i in range(256)]


def distinct_palette(seed):
    """256 different colours in a shuffled order."""
    generator = random.Random(seed)
    colours = set()
    while len(colours) < 256:
        colours.add(tuple(generator.randrange(256) for _ in range(3)))
    colours = sorted(colours)
    generator.shuffle(colours)
    return colours


def bitmap(width, height, pixel, palette=None, shift_choice=4, off_bits=HEADER_BLOCK_SIZE,
           compression=0, planes=1, bit_count=8, info_size=40, file_type=b"BM",
           colours_used=256, gap=b"", with_rows=True):
    """A whole file: header block, `gap`, then the stored rows.

    `pixel(row, column)` gives the palette index of a stored row's column;
    `width` and `height` are written to the header as they are, and rows are
    only made for the non-negative values below 801 and 601, and only
    `with_rows`.
    """
    palette = palette or grey_palette()
    row_width = width if 0 <= width <= 800 else 0
    row_count = height if 0 <= height <= 600 and with_rows else 0
    rows = b"".join(packed_row([pixel(row, column) for column in range(row_width)], 8)
                    for row in range(row_count))
    return bmp_file(width, height, bit_count, rows, palette, info_size=info_size, planes=planes,
                    compression=compression, off_bits=off_bits, file_type=file_type,
                    reserved1=shift_choice, colours_used=colours_used, gap=gap)


def packed_bitmap(width, height, bit_count, pixel, colours, off_bits=None, compression=0,
                  with_rows=True):
    """A whole 1- or 4-bit file: header, a colour table of `colours` entries,
    then the stored rows, each packed most significant bits first and padded
    to a multiple of 32 bits. Rows are made for the non-negative sizes only,
    and only `with_rows`."""
    table = [((255 - i * 31) & 0xFF, (i * 97) & 0xFF, (i * 53) & 0xFF) for i in range(colours)]
    rows = b""
    if with_rows and 0 <= width <= 800 and 0 <= height <= 600:
        rows = b"".join(packed_row([pixel(row, column) for column in range(width)], bit_count)
                        for row in range(height))
    return bmp_file(width, height, bit_count, rows, table, compression=compression, off_bits=off_bits,
                    colours_used=colours)


def checker(row, column):
    return (row + column) % 2


def ramp(row, column):
    return (row * 37 + column * 11) % 256


def seeds():
    generator = random.Random(1987)
    noise = {}

    def random_pixel(row, column):
        return noise.setdefault((row, column), generator.randrange(256))

    found = {}

    # Accepted pictures of several sizes, the last columns and rows that each
    # engine ignores included.
    for width, height in [(0, 0), (1, 1), (2, 2), (3, 3), (5, 5), (7, 4), (4, 7), (8, 6), (9, 9),
                          (0, 9), (9, 0), (12, 2), (2, 12)]:
        found[f"valid-{width}x{height}"] = bitmap(width, height, ramp)
    found["valid-6x6-one-colour"] = bitmap(6, 6, lambda r, c: 17)
    found["valid-6x6-checker"] = bitmap(6, 6, checker, palette=[(255, 0, 0), (0, 0, 255)] * 128)
    found["widest-800x2"] = bitmap(800, 2, ramp)
    found["widest-800x3"] = bitmap(800, 3, ramp)
    found["highest-1x600"] = bitmap(1, 600, ramp)
    found["highest-3x600"] = bitmap(3, 600, checker)

    # Every clipping shift choice on one picture with many colours.
    for choice in range(16):
        found[f"shift-choice-{choice:02d}"] = bitmap(9, 6, ramp, palette=distinct_palette(choice),
                                                     shift_choice=choice)

    # Palettes that fill up: far more than 256 colours; exactly 256 and 257
    # for the 2:1 engine (one 2 x 2 block per colour, then one mixed block).
    found["overflow-noise-64x32"] = bitmap(64, 32, random_pixel, palette=distinct_palette(7), shift_choice=0)
    found["overflow-noise-48x48"] = bitmap(48, 48, random_pixel, palette=distinct_palette(8), shift_choice=0)

    def blocks(extra_mixed):
        def pixel(row, column):
            block = (row // 2) * 33 + column // 2
            if block < 256:
                return block
            if block == 256 and extra_mixed and column % 2 == 1:
                return 1
            return 0
        return pixel

    found["palette-256-colours"] = bitmap(66, 32, blocks(False), palette=distinct_palette(9), shift_choice=0)
    found["palette-257-colours"] = bitmap(66, 32, blocks(True), palette=distinct_palette(9), shift_choice=0)

    # Rows found through bfOffBits: a gap before them, a start inside the
    # colour table, at 0, past the end of the file, and a position that
    # wraps past 32 bits.
    found["offbits-1200-gap"] = bitmap(7, 5, ramp, off_bits=1200, gap=bytes(range(122)))
    found["offbits-54"] = bitmap(7, 5, ramp, off_bits=54)
    found["offbits-0"] = bitmap(7, 5, ramp, off_bits=0)
    found["offbits-past-end"] = bitmap(7, 5, ramp, off_bits=100000)
    found["offbits-wraps"] = bitmap(4, 600, ramp, off_bits=0xFFFFFF00)[:HEADER_BLOCK_SIZE + 64]

    # Fields the reducers never test.
    found["not-bm-type"] = bitmap(6, 6, ramp, file_type=b"XY")
    found["info-size-12-colours-used-2"] = bitmap(6, 6, checker, info_size=12, colours_used=2)

    # Files cut short: inside the file header, inside the info header,
    # inside the colour table, at the end of the block, inside the rows;
    # and a large picture of which only the block is there.
    whole = bitmap(7, 7, ramp, palette=distinct_palette(3))
    for length in [1, 6, 13, 14, 30, 53, 54, 600, 1077, 1078, 1090]:
        found[f"cut-at-{length}"] = whole[:length]
    found["block-only-800x600"] = bitmap(800, 600, ramp, with_rows=False)
    found["block-and-a-row-799x599"] = bitmap(799, 599, ramp, with_rows=False) + bytes(range(100))

    # Headers the reducers refuse, one test and several at once.
    refused = {
        "compressed": dict(compression=1),
        "compressed-4-bit": dict(compression=1, bit_count=4),
        "width-801": dict(width=801),
        "width-upper-bits": dict(width=0x10000 + 5),
        "width-negative": dict(width=-6),
        "height-601": dict(height=601),
        "height-top-down": dict(height=-6),
        "planes-0": dict(planes=0),
        "planes-2": dict(planes=2),
        "bit-count-24": dict(bit_count=24),
        "bit-count-1": dict(bit_count=1),
        "every-test": dict(compression=3, width=1000, height=-1, planes=4, bit_count=4),
    }
    for name, fields in refused.items():
        arguments = dict(width=6, height=6)
        arguments.update(fields)
        width = arguments.pop("width")
        height = arguments.pop("height")
        found[f"refused-{name}"] = bitmap(width, height, ramp, **arguments)

    # WGLOMPH reads 1- and 4-bit files as well: odd widths that end inside a
    # byte, a 1-bit row of width 1 (32 indices into a stride of 4), the widest
    # rows, rows found past the colour table, cut short, or past the end.
    for bits, colours in [(1, 2), (4, 16)]:
        for width, height in [(1, 1), (1, 5), (3, 3), (8, 1), (17, 4), (31, 2), (32, 2), (33, 3)]:
            found[f"packed-{bits}bit-{width}x{height}"] = packed_bitmap(width, height, bits, ramp, colours)
        found[f"packed-{bits}bit-widest-800x{2 if bits == 4 else 20}"] = packed_bitmap(
            800, 2 if bits == 4 else 20, bits, ramp, colours)
        found[f"packed-{bits}bit-block-only-800x600"] = packed_bitmap(800, 600, bits, ramp, colours,
                                                                      with_rows=False)
        found[f"packed-{bits}bit-offbits-past-end"] = packed_bitmap(9, 4, bits, ramp, colours, off_bits=70000)
        found[f"packed-{bits}bit-offbits-0"] = packed_bitmap(9, 4, bits, ramp, colours, off_bits=0)
        found[f"packed-{bits}bit-offbits-wraps"] = packed_bitmap(9, 4, bits, ramp, colours,
                                                                 off_bits=0xFFFFFFF8)
        found[f"packed-{bits}bit-256-colour-table"] = packed_bitmap(12, 6, bits, checker, 256)
        whole_packed = packed_bitmap(13, 7, bits, ramp, colours)
        for length in [60, 54 + 4 * colours + 3, len(whole_packed) - 5]:
            found[f"packed-{bits}bit-cut-at-{length}"] = whole_packed[:length]
        found[f"packed-{bits}bit-width-801"] = packed_bitmap(801, 2, bits, ramp, colours, with_rows=False)
        found[f"packed-{bits}bit-top-down"] = packed_bitmap(5, -4, bits, ramp, colours)
        found[f"packed-{bits}bit-compressed"] = packed_bitmap(5, 4, bits, ramp, colours, compression=2)
    found["packed-2bit"] = packed_bitmap(6, 3, 2, ramp, 4)

    found["empty"] = bytearray()
    return found


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write(__doc__.strip().splitlines()[-1] + "\n")
        return 1
    directory = arguments[1]
    os.makedirs(directory, exist_ok=True)
    written = 0
    for name, data in sorted(seeds().items()):
        if len(data) >= SEED_LIMIT:
            sys.stderr.write(f"seed {name} is {len(data)} bytes, not under {SEED_LIMIT}\n")
            return 1
        with open(os.path.join(directory, name + ".bmp"), "wb") as seed:
            seed.write(data)
        written += 1
    print(f"{written} seeds written to {directory}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
