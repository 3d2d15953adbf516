# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of fuzz_deflate_end into the directory given: raw
deflate streams of stored, fixed and dynamic blocks, one block and several.
Standard library only."""
import os
import random
import sys
import zlib


def raw(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, flushes=1):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    out = bytearray()
    step = max(1, len(data) // flushes)
    for at in range(0, len(data), step):
        out += compressor.compress(data[at:at + step])
        if flushes > 1:
            out += compressor.flush(zlib.Z_FULL_FLUSH)
    return bytes(out + compressor.flush())


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    noise = bytes(random.Random(7).randrange(256) for _ in range(3000))
    text = b"".join(b"row %d of the picture, " % i for i in range(400))
    seeds = {
        "empty": raw(b""),
        "stored": raw(noise, level=0),
        "fixed": raw(b"abcabcabd", strategy=zlib.Z_FIXED),
        "dynamic": raw(text),
        "blocks": raw(text + noise + text, flushes=5),
        "runs": raw(bytes(5000) + b"\x01" * 300, strategy=zlib.Z_RLE),
    }
    for name, stream in seeds.items():
        with open(os.path.join(target, name), "wb") as out:
            out.write(stream)


if __name__ == "__main__":
    main()
