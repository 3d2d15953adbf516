# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the pictures of glomph's decoder conformance test into the directory
given, each beside Pillow's decode of it: NAME.bmp or NAME.png, and
NAME.rgba, the picture as Pillow reads it, width x height pixels of red,
green, blue and alpha bytes, top row first.

The files are put together here byte by byte (the bitmaps through
tests/support/bmp_files.py, the PNGs with zlib and every row filter), so
that every colour type, bit depth, row order and interlacing glomph reads
is there; only the reading is Pillow's. Beside them, damaged_*.png are
broken PNGs, without a decode. Pillow gives a 16-bit grey PNG as 16-bit values and
every other 16-bit PNG as the high byte of each sample: the grey values are
taken to their high byte too, as libspng reduces 16-bit samples for glomph.

    decoder_fixtures.py DIRECTORY
"""

import os
import struct
import sys
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmp_files import bmp_file, packed_row, row_size  # noqa: E402
from png_chunks import SIGNATURE, chunk, header  # noqa: E402

WIDTH, HEIGHT = 13, 6  # rows of 1 and 4 bits end inside a byte; Adam7's passes all hold pixels


def sample(x, y, channel, depth):
    """A value of every size the depth holds, different per channel. At 16
    bits the low byte is unrelated to the high one, so that taking the high
    byte and rounding to the nearest 8-bit value give different colours."""
    value = (x * 37 + y * 91 + channel * 53 + (x * y) % 7) % 256
    if depth == 16:
        return value << 8 | (value * 7 + x * 29 + y * 131 + 100) & 0xFF
    return value % (1 << depth)


def alpha(x, y):
    """Transparent, opaque and in between."""
    return (0, 255, 1, 128, 254, 77)[(x + 2 * y) % 6]


# ---- Bitmaps ------------------------------------------------------------------------------

def bmp_picture(bits, top_down, with_alpha=False):
    entries = 1 << bits if bits <= 8 else 0
    colours = [((i * 97 + 5) & 0xFF, (i * 29 + 100) & 0xFF, (255 - i * 41) & 0xFF) for i in range(entries)]
    stored = []
    for y in range(HEIGHT):  # stored rows, in the file's order
        if bits <= 8:
            stored.append(packed_row([sample(x, y, 0, 8) % entries for x in range(WIDTH)], bits))
            continue
        row = bytearray(row_size(WIDTH, bits))
        for x in range(WIDTH):
            blue, green, red = (sample(x, y, c, 8) for c in range(3))
            pixel = bytes((blue, green, red)) + (bytes((alpha(x, y),)) if bits == 32 else b"")
            row[x * len(pixel):(x + 1) * len(pixel)] = pixel
        stored.append(row)
    height = -HEIGHT if top_down else HEIGHT
    if with_alpha:  # a version 4 header: bit fields with alpha, then colour space fields
        masks = struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        return bmp_file(WIDTH, height, bits, b"".join(stored), info_size=108, compression=3,
                        header_tail=masks + bytes(108 - 40 - len(masks)))
    return bmp_file(WIDTH, height, bits, b"".join(stored), colours)


# ---- PNG ----------------------------------------------------------------------------------

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def packed(values, depth):
    """One row's samples packed at `depth` bits, big-endian."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    return bytes(packed_row(values, depth)[:(len(values) * depth + 7) // 8])


def paeth(left, up, up_left):
    p = left + up - up_left
    to_left, to_up, to_up_left = abs(p - left), abs(p - up), abs(p - up_left)
    if to_left <= to_up and to_left <= to_up_left:
        return left
    return up if to_up <= to_up_left else up_left


def filtered(row, above, kind, step):
    """A packed row after filter byte `kind` (0 to 4), the row above it
    `above` (None for a pass's first row), `step` bytes a pixel."""
    above = above or bytes(len(row))
    out = bytearray((kind,))
    for i, value in enumerate(row):
        left = row[i - step] if i >= step else 0
        up_left = above[i - step] if i >= step else 0
        predicted = (0, left, above[i], (left + above[i]) // 2, paeth(left, above[i], up_left))[kind]
        out.append((value - predicted) & 0xFF)
    return bytes(out)


def png_picture(colour_type, depth, trns=False, interlaced=False, split=False):
    channels = CHANNELS[colour_type]
    entries = 1 << min(depth, 8)

    def samples(x, y):
        if colour_type == 3:
            return [sample(x, y, 0, 8) % entries]
        values = [sample(x, y, c, depth) for c in range(channels)]
        if colour_type in (4, 6):  # the last channel is alpha
            values[-1] = alpha(x, y) << 8 | (x * 71 + y * 13) & 0xFF if depth == 16 else alpha(x, y)
        return values

    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    step = max(1, channels * depth // 8)
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        columns = range(x0, WIDTH, dx)
        above = None
        for y in range(y0, HEIGHT, dy) if columns else ():
            row = packed([v for x in columns for v in samples(x, y)], depth)
            raw += filtered(row, above, (y + x0) % 5, step)  # every filter, the first row's too
            above = row
    chunks = [chunk(b"IHDR", header(WIDTH, HEIGHT, depth, colour_type, 1 if interlaced else 0))]
    if colour_type == 3:
        chunks.append(chunk(b"PLTE", bytes(((i * 67 + 9) & 0xFF, (i * 13) & 0xFF, (200 - i * 7) & 0xFF)[c]
                                           for i in range(entries) for c in range(3))))
        if trns:  # fewer entries than the palette: the rest are opaque
            chunks.append(chunk(b"tRNS", bytes(alpha(i, 0) for i in range(max(entries - 1, 1)))))
    elif trns:  # the colour of the first pixel is transparent
        chunks.append(chunk(b"tRNS", b"".join(struct.pack(">H", v) for v in samples(0, 0))))
    data = zlib.compress(bytes(raw))
    if split:  # in chunks of 7 bytes and an empty one
        chunks += [chunk(b"IDAT", data[at:at + 7]) for at in range(0, len(data), 7)] + [chunk(b"IDAT", b"")]
    else:
        chunks.append(chunk(b"IDAT", data))
    chunks.append(chunk(b"IEND", b""))
    return SIGNATURE + b"".join(chunks)


# ---- Pillow's reading ------------------------------------------------------------------------

def pillow_rgba(path):
    picture = Image.open(path)
    picture.load()
    if picture.mode in ("I", "I;16", "I;16B"):  # 16-bit grey: each value's high byte
        transparent = picture.info.get("transparency")
        return b"".join(bytes((v >> 8, v >> 8, v >> 8, 0 if v == transparent else 255))
                        for v in picture.getdata())
    return picture.convert("RGBA").tobytes()


def cases():
    found = {}
    for bits in (1, 4, 8, 24, 32):
        for top_down in (False, True):
            order = "top_down" if top_down else "bottom_up"
            found[f"bmp{bits}_{order}.bmp"] = bmp_picture(bits, top_down)
            if bits == 32:
                found[f"bmp32_alpha_{order}.bmp"] = bmp_picture(32, top_down, with_alpha=True)
    for colour_type, name, depths in ((0, "grey", (1, 2, 4, 8, 16)), (4, "grey_alpha", (8, 16)),
                                      (2, "rgb", (8, 16)), (6, "rgba", (8, 16)), (3, "palette", (1, 2, 4, 8))):
        for depth in depths:
            found[f"{name}{depth}.png"] = png_picture(colour_type, depth)
    for depth in (1, 2, 4, 8):
        found[f"palette{depth}_trns.png"] = png_picture(3, depth, trns=True)
    found["grey8_trns.png"] = png_picture(0, 8, trns=True)
    found["grey16_trns.png"] = png_picture(0, 16, trns=True)
    found["rgb8_trns.png"] = png_picture(2, 8, trns=True)
    found["grey16_interlaced.png"] = png_picture(0, 16, interlaced=True)
    found["rgb8_interlaced.png"] = png_picture(2, 8, interlaced=True)
    found["rgba16_interlaced.png"] = png_picture(6, 16, interlaced=True)
    found["palette4_trns_interlaced.png"] = png_picture(3, 4, trns=True, interlaced=True)
    found["rgb8_split.png"] = png_picture(2, 8, split=True)
    return found


def damaged():
    """Broken versions of rgb8.png, each with its checksums right but for
    the one named: the picture data's checksum, the file cut inside the
    picture data, a filter type past the five, deflate data that is not,
    too few rows, rows and more, no IEND after the picture data, and picture
    data split by another chunk."""
    good = png_picture(2, 8)
    at = good.index(b"IDAT") - 4
    (length,) = struct.unpack(">I", good[at:at + 4])
    head, data, tail = good[:at], good[at + 8:at + 8 + length], good[at + 12 + length:]
    raw = zlib.decompress(data)
    row_size = 1 + WIDTH * 3

    def with_data(*pieces):
        return head + b"".join(chunk(b"IDAT", piece) for piece in pieces) + tail

    def replaced(position, value):
        return raw[:position] + bytes((value,)) + raw[position + 1:]

    crc = bytearray(good)
    crc[at + 8 + length // 2] ^= 0x55
    return {
        "damaged_crc.png": bytes(crc),
        "damaged_cut.png": good[:at + 8 + length // 2],
        "damaged_filter.png": with_data(zlib.compress(replaced(2 * row_size, 7))),
        "damaged_deflate.png": with_data(data[:2] + bytes(range(7, 250, 3)) + data[-4:]),
        "damaged_short.png": with_data(zlib.compress(raw[:-row_size])),
        "damaged_long.png": with_data(zlib.compress(raw + bytes(row_size))),
        "damaged_no_end.png": good[:-12],
        "damaged_between.png": with_data(data[:20]) [:-len(tail)] + chunk(b"tEXt", b"a\0b") +
                               chunk(b"IDAT", data[20:]) + tail,
    }


def main(arguments):
    if len(arguments) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    directory = arguments[1]
    os.makedirs(directory, exist_ok=True)
    for name, data in cases().items():
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        rgba = pillow_rgba(path)
        assert len(rgba) == WIDTH * HEIGHT * 4, (name, len(rgba))
        with open(os.path.splitext(path)[0] + ".rgba", "wb") as f:
            f.write(rgba)
    for name, data in damaged().items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
