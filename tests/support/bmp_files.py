# SPDX-License-Identifier: GPL-3.0-or-later
"""Writing bitmap files byte by byte, for the sample pictures, the fuzz seeds
and the tests: one stored row's size, a row of palette indices packed at 1,
2, 4 or 8 bits, and a whole file put together from its fields.

A file is, from offset 0: the 14-byte file header (type, file size, two
reserved words, bfOffBits), the 40-byte info header (size, width, height,
planes, bit count, compression, image size, resolution, colours used and
important), the bit-field masks and the rest of a longer info header if
any, the colour table (blue, green, red, reserved per entry), any gap, then
the stored rows. Python standard library only."""

import struct


def row_size(width, bit_count):
    """Bytes of one stored row: width x bits raised to whole 32-bit words."""
    return (max(width, 0) * bit_count + 31) // 32 * 4


def packed_row(indices, bit_count, width=None):
    """A stored row of `width` (default: all) palette indices at 1, 2, 4 or 8
    bits, the leftmost in each byte's highest bits, filled with zero bytes."""
    width = len(indices) if width is None else width
    row = bytearray(row_size(width, bit_count))
    mask = (1 << bit_count) - 1
    for column in range(width):
        bit = column * bit_count
        row[bit // 8] |= (indices[column] & mask) << (8 - bit_count - bit % 8)
    return row


def colour_table(colours):
    """RGBQUAD entries from (red, green, blue) triples."""
    return b"".join(bytes((blue & 0xFF, green & 0xFF, red & 0xFF, 0)) for red, green, blue in colours)


def bmp_file(width, height, bit_count, rows, colours=(), *, info_size=40, planes=1, compression=0,
             off_bits=None, file_type=b"BM", reserved1=0, colours_used=0, header_tail=b"", gap=b""):
    """A whole file from its fields. `rows` are the stored rows as they lie in
    the file; the file size is the file's length and the image size that of
    `rows`. bfOffBits defaults to the end of the colour table (before `gap`).
    The info header is written 40 bytes long, whatever `info_size` says;
    `header_tail` follows it: bit-field masks, the rest of a longer header."""
    table = colour_table(colours)
    table_end = 14 + 40 + len(header_tail) + len(table)
    off_bits = table_end if off_bits is None else off_bits
    rows = bytes(rows)
    file_size = table_end + len(gap) + len(rows)
    file_header = struct.pack("<2sIHHI", file_type, file_size, reserved1 & 0xFFFF, 0, off_bits & 0xFFFFFFFF)
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, planes, bit_count, compression, len(rows),
                       2835, 2835, colours_used, 0)
    return bytearray(file_header + info + header_tail + table + gap + rows)
