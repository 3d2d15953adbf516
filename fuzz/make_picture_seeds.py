# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of fuzz_glomph into the directory given: small BMP
files of every depth glomph reads (bottom-up and top-down, 32-bit with bit
fields) and PNG files of every colour type and bit depth (palette with tRNS,
interlaced too), a PNG whose header gives more rows than it holds, each
followed by the target's settings byte (some with the length known). Standard
library only: the PNGs are put together here with zlib."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from bmp_files import bmp_file, packed_row, row_size  # noqa: E402
from png_chunks import SIGNATURE, chunk, header, packed_row_size  # noqa: E402


def bmp(width, height, bits, top_down=False):
    entries = 1 << bits if bits <= 8 else 0
    rows = bytearray()
    for y in range(height):
        values = [(x * 7 + y * 13) & 0xFF for x in range(width)]
        if bits <= 8:
            rows += packed_row([v % entries for v in values], bits)
            continue
        row = bytearray(row_size(width, bits))
        for x, v in enumerate(values):
            if bits == 24:
                row[3 * x:3 * x + 3] = bytes((v, 255 - v, x * 40 & 0xFF))
            else:
                row[4 * x:4 * x + 4] = bytes((v, 255 - v, x * 40 & 0xFF, (y * 90) & 0xFF))
        rows += row
    table = [(i * 11 & 0xFF, i * 91 & 0xFF, i * 37 & 0xFF) for i in range(entries)]
    if bits == 32:  # bit fields: red, green, blue, alpha
        return bmp_file(width, -height if top_down else height, bits, rows, info_size=56, compression=3,
                        header_tail=struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))
    return bmp_file(width, -height if top_down else height, bits, rows, table)


def png(width, height, colour_type, depth, interlace=0, trns=False, claimed=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    row_bytes = packed_row_size(width, channels * depth)
    raw = bytearray()
    passes = 7 if interlace else 1
    for _ in range(passes):  # rows of every pass, enough for any of them
        for y in range(height):
            raw.append(0 if interlace else y % 5)  # plain rows under each filter
            raw += bytes(((x * 29 + y * 17) & 0xFF) if colour_type != 3 else ((x + y) % 4) for x in range(row_bytes))
    out = SIGNATURE
    claimed_width, claimed_height = claimed or (width, height)
    out += chunk(b"IHDR", header(claimed_width, claimed_height, depth, colour_type, interlace))
    if colour_type == 3:
        out += chunk(b"PLTE", bytes((10, 20, 30, 200, 100, 0, 0, 255, 0, 255, 255, 255)))
        if trns:
            out += chunk(b"tRNS", bytes((0, 128)))
    elif trns and colour_type == 2:
        out += chunk(b"tRNS", struct.pack(">HHH", 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(raw)))
    out += chunk(b"IEND", b"")
    return out


def main(target):
    os.makedirs(target, exist_ok=True)
    seeds = {}
    for bits in (1, 4, 8, 24, 32):
        seeds["bmp%d" % bits] = bmp(7, 5, bits)
    seeds["bmp24_top_down"] = bmp(6, 4, 24, top_down=True)
    for colour_type, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
        for depth in depths:
            seeds["png_type%d_depth%d" % (colour_type, depth)] = png(7, 5, colour_type, depth)
    seeds["png_palette_trns"] = png(6, 6, 3, 8, trns=True)
    seeds["png_rgb_trns"] = png(6, 6, 2, 8, trns=True)
    seeds["png_interlaced"] = png(9, 7, 2, 8, interlace=1)
    # A header that gives far more rows than the file's deflate data could hold.
    seeds["png_claims_more"] = png(7, 5, 2, 8, claimed=(3000, 3000))
    # Settings: 3:2 at the fitting shift, 2:1 at shift 0, 3:2 at shift 8 on
    # black, then the length known as for a regular file: the whole file, and
    # its first half (too short for the rows its header gives).
    for name, data in seeds.items():
        for suffix, settings, length in (("a", 0x1E, len(data)), ("b", 0x01, len(data)),
                                         ("c", 0x30, len(data)), ("d", 0x5E, len(data)),
                                         ("e", 0x5E, len(data) // 2)):
            with open(os.path.join(target, name + suffix), "wb") as f:
                f.write(data[:length] + bytes((settings,)))
        # The palette step at 7:4 keeping transparency, and at 5:4 dithered
        # on white: a scale byte before the settings byte.
        for suffix, scale, settings in (("f", 0xB6, 0x34), ("g", 0xB4, 0x94)):
            with open(os.path.join(target, name + suffix), "wb") as f:
                f.write(data + bytes((scale, settings)))


if __name__ == "__main__":
    main(sys.argv[1])
