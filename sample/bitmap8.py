# SPDX-License-Identifier: GPL-3.0-or-later
"""An 8-bit palette picture held in memory and written as an uncompressed
Windows bitmap: the 1078-byte header block (file header, info header,
256 colour-table entries) followed by the rows bottom-up, each padded to a
multiple of 4 bytes (tests/support/bmp_files.py writes the file).

Shared by the sample generators; Python standard library only."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from bmp_files import bmp_file, packed_row  # noqa: E402


class Picture:
    """width x height palette indices, row 0 at the top, and 256 colours."""

    def __init__(self, width, height, background=0):
        self.width = width
        self.height = height
        self.pixels = bytearray([background]) * (width * height)
        self.palette = [(0, 0, 0)] * 256

    def put(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = index

    def fill(self, x0, y0, x1, y1, index):
        """Fills the rectangle of columns x0..x1-1 and rows y0..y1-1."""
        x0, x1 = max(x0, 0), min(x1, self.width)
        y0, y1 = max(y0, 0), min(y1, self.height)
        if x0 >= x1:
            return
        run = bytes([index]) * (x1 - x0)
        for y in range(y0, y1):
            start = y * self.width + x0
            self.pixels[start:start + len(run)] = run

    def colours_used(self):
        return len(set(self.pixels))

    def bmp_bytes(self):
        rows = b"".join(packed_row(self.pixels[y * self.width:(y + 1) * self.width], 8)
                        for y in range(self.height - 1, -1, -1))  # bottom row first
        return bytes(bmp_file(self.width, self.height, 8, rows, self.palette, colours_used=256))

    def write(self, path):
        with open(path, "wb") as out:
            out.write(self.bmp_bytes())
