"""An 8-bit palette picture held in memory and written as an uncompressed
Windows bitmap: the 1078-byte header block (file header, info header,
256 colour-table entries in blue, green, red, reserved order) followed by
the rows bottom-up, each padded to a multiple of 4 bytes.

Shared by the sample generators; Python standard library only."""

import struct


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
        stride = (self.width + 3) // 4 * 4
        image_size = stride * self.height
        file_header = struct.pack("<2sIHHI", b"BM", 1078 + image_size, 0, 0, 1078)
        info_header = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 8, 0,
                                  image_size, 2835, 2835, 256, 0)
        table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in self.palette)
        fill = bytes(stride - self.width)
        rows = []
        for y in range(self.height - 1, -1, -1):  # bottom row first
            start = y * self.width
            rows.append(bytes(self.pixels[start:start + self.width]) + fill)
        return file_header + info_header + table + b"".join(rows)

    def write(self, path):
        with open(path, "wb") as out:
            out.write(self.bmp_bytes())
