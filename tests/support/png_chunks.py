# SPDX-License-Identifier: GPL-3.0-or-later
"""Writing PNG files chunk by chunk, for the tests and the fuzz seeds.

A file is the 8-byte signature and then its chunks, IHDR first and IEND
last; a chunk is its data's length (4 bytes, most significant first), its
type (4 letters), the data, and the CRC-32 of the type and data. Python
standard library only."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc_mask=0):
    """One chunk of type `kind`; a `crc_mask` other than 0 is XORed into its
    CRC, to spoil it."""
    crc = zlib.crc32(kind + data) ^ crc_mask
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def header(width, height, depth, colour_type, interlace=0):
    """The data of an IHDR chunk: deflate compression, adaptive filtering."""
    return struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)


def packed_row_size(width, bits):
    """Bytes of one row of `width` pixels of `bits` bits, its filter byte aside."""
    return (width * bits + 7) // 8
