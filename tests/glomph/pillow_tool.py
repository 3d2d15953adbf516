# SPDX-License-Identifier: GPL-3.0-or-later
"""Pictures for glomph's tests made and read by an independent library (Pillow).

  pillow_tool.py to-png IN OUT          IN (a palette BMP) as a palette PNG, the same indices and palette
  pillow_tool.py rgba-png OUT W H PIXELS   a true-colour PNG with alpha; PIXELS: RRGGBBAA,... top row first
  pillow_tool.py interlaced-png IN OUT  IN's pixels as an 8-bit RGB PNG, interlaced (Adam7; Pillow writes none)
  pillow_tool.py zero-png OUT W H INTERLACE   a 1-bit black PNG (Adam7 when INTERLACE is 1), as small as zlib makes it
  pillow_tool.py packed-png OUT W H DEPTH TYPE INTERLACE TRNS [ENTRIES]   a palette (TYPE 3) or grey
                                        (TYPE 0) PNG of DEPTH bits, its pixels a fixed pseudo-random pattern;
                                        TRNS 1 adds a tRNS chunk; ENTRIES palette entries (default 2^DEPTH)
  pillow_tool.py text-png OUT N [after] a 3 x 3 grey PNG with N tEXt chunks before its picture data (after it)
  pillow_tool.py phys-png OUT X Y UNIT  a 6 x 6 grey PNG with a pHYs chunk of X and Y pixels per unit UNIT
  pillow_tool.py chunk-png OUT KIND HEX WHERE   a 6 x 6 grey PNG with one chunk KIND of the bytes HEX, WHERE
                                        "before" or "after" its picture data, or "bad-crc" (before it, its CRC wrong)
  pillow_tool.py size-png OUT W H       an RGB PNG whose header gives W x H pixels, with a few bytes of picture data
  pillow_tool.py rgba FILE              the PNG's size, whether it has a tRNS chunk, and its pixels as
                                        Pillow converts them to RGBA: RRGGBBAA, a row a line, top row first
  pillow_tool.py dump FILE              the PNG's bit depth (from its IHDR), size, mode, palette and indices
  pillow_tool.py metadata-png IN OUT COLOUR   IN's pixels as an RGB PNG at 144 dpi with text chunks (tEXt, zTXt,
                                        iTXt, one after the picture data), tIME, date:create
                                        and date:modify texts and a private chunk, and for
                                        COLOUR "icc" an iCCP, gAMA and cHRM, for "srgb" an sRGB chunk
  pillow_tool.py metadata FILE          the PNG's chunk types in order (IDAT once), then as Pillow reads them: pixels per
                                        unit, the aspect ratio of a pHYs of unit 0, the ICC profile's length and
                                        first bytes, and each text
"""
import os
import struct
import sys
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_chunks import SIGNATURE, chunk, header  # noqa: E402


def to_png(source, target):
    picture = Image.open(source)
    assert picture.mode == "P", picture.mode
    picture.save(target)


def rgba_png(target, width, height, pixels):
    values = [bytes.fromhex(p) for p in pixels.split(",")]
    assert len(values) == width * height
    picture = Image.new("RGBA", (width, height))
    picture.putdata([tuple(v) for v in values])
    picture.save(target)


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def scanlines(width, height, interlace, pack):
    """The picture data before deflate: each row of each pass (of the one
    pass when not interlaced) as a filter byte 0 and pack(columns, y)."""
    raw = bytearray()
    for x0, y0, dx, dy in ADAM7 if interlace else ((0, 0, 1, 1),):
        columns = range(x0, width, dx)
        if not columns:
            continue
        for y in range(y0, height, dy):
            raw.append(0)  # no filter
            raw += pack(columns, y)
    return raw


def interlaced_png(source, target):
    picture = Image.open(source).convert("RGB")
    width, height = picture.size
    pixels = picture.load()
    raw = scanlines(width, height, True, lambda columns, y: b"".join(bytes(pixels[x, y]) for x in columns))
    write_png(target, header(width, height, 8, 2, 1), zlib.compress(bytes(raw)))


def write_png(target, ihdr, picture_data, before_data=(), after_data=()):
    with open(target, "wb") as f:
        f.write(SIGNATURE)
        f.write(chunk(b"IHDR", ihdr))
        for kind, data, *crc_mask in before_data:
            f.write(chunk(kind, data, *crc_mask))
        f.write(chunk(b"IDAT", picture_data))
        for kind, data in after_data:
            f.write(chunk(kind, data))
        f.write(chunk(b"IEND", b""))


def packed_png(target, width, height, depth, colour_type, interlace, trns, entries=None):
    values = 1 << depth
    entries = values if entries is None else entries
    pixel = [[(x * 7 + y * 13 + (x * y) // 5) % values for x in range(width)] for y in range(height)]

    def pack(columns, y):
        row, bits, count = bytearray(), 0, 0
        for x in columns:
            bits, count = (bits << depth) | pixel[y][x], count + depth
            if count == 8:
                row.append(bits)
                bits, count = 0, 0
        if count:
            row.append(bits << (8 - count))
        return row

    raw = scanlines(width, height, interlace, pack)
    chunks = []
    if colour_type == 3:
        chunks.append((b"PLTE", b"".join(bytes((i * 37 % 256, i * 91 % 256, 255 - i)) for i in range(entries))))
        if trns:
            chunks.append((b"tRNS", bytes((i * 53) % 256 for i in range(max(1, entries // 2)))))
    elif trns:
        chunks.append((b"tRNS", struct.pack(">H", values // 2)))
    write_png(target, header(width, height, depth, colour_type, interlace),
              zlib.compress(bytes(raw)), chunks)


def text_png(target, count, where="before"):
    chunks = [(b"tEXt", b"Comment\0note %d" % i) for i in range(count)]
    before, after = (chunks, ()) if where == "before" else ((), chunks)
    write_png(target, header(3, 3, 8, 0, 0), zlib.compress(bytes(12)), before, after)


def phys_png(target, x, y, unit):
    rows = bytes(sum(([0] + [i * 40 + j for j in range(6)] for i in range(6)), []))
    write_png(target, header(6, 6, 8, 0, 0), zlib.compress(rows),
              [(b"pHYs", struct.pack(">IIB", x, y, unit))])


def chunk_png(target, kind, data, where):
    rows = bytes(sum(([0] + [i * 40 + j for j in range(6)] for i in range(6)), []))
    chunks = [(kind.encode(), bytes.fromhex(data)) + ((1,) if where == "bad-crc" else ())]
    before, after = ((), chunks) if where == "after" else (chunks, ())
    write_png(target, header(6, 6, 8, 0, 0), zlib.compress(rows), before, after)


def size_png(target, width, height):
    write_png(target, header(width, height, 8, 2, 0), zlib.compress(bytes(16)))


def zero_png(target, width, height, interlace):
    # Every row, of every pass when interlaced, is a filter byte and its
    # pixels, all zero: as much as deflate can pack into one byte.
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    size = 0
    for x0, y0, dx, dy in passes:
        columns = len(range(x0, width, dx))
        if columns:
            size += len(range(y0, height, dy)) * (1 + (columns + 7) // 8)
    write_png(target, header(width, height, 1, 0, interlace),
              zlib.compress(bytes(size), 9))


def metadata_png(source, target, colour):
    from PIL import PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", "A shot")
    info.add_text("Comment", "packed " * 20, zip=True)
    info.add_itxt("Description", "caf\u00e9", lang="fr", tkey="Beschreibung")
    info.add_itxt("Notes", "na\u00efve " * 20, lang="en", tkey="Anmerkungen", zip=True)
    info.add(b"tIME", struct.pack(">HBBBBB", 2026, 12, 24, 10, 0, 0))
    info.add_text("date:create", "2026-12-24T10:00:00+00:00")
    info.add_text("date:modify", "2026-12-24T10:00:00+00:00", zip=True)
    info.add(b"prVt", b"private")
    info.add(b"tEXt", b"After\0the picture", after_idat=True)
    extra = {}
    if colour == "icc":
        info.add(b"gAMA", struct.pack(">I", 45455))
        info.add(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
        extra["icc_profile"] = bytes(range(256)) * 3
    else:
        info.add(b"sRGB", b"\x01")
    Image.open(source).convert("RGB").save(target, pnginfo=info, dpi=(144, 144), **extra)


def metadata(path):
    with open(path, "rb") as f:
        data = f.read()
    kinds, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if not (kind == b"IDAT" and kinds[-1:] == ["IDAT"]):  # the picture data once, however split
            kinds.append(kind.decode())
        if kind == b"pHYs":
            print("pHYs %d %d %d" % struct.unpack(">IIB", body))
        elif kind in (b"gAMA", b"cHRM", b"sRGB"):
            print(kind.decode(), body.hex())
        at += 12 + length
    print("chunks", " ".join(kinds))
    picture = Image.open(path)
    picture.load()
    profile = picture.info.get("icc_profile")
    if "aspect" in picture.info:
        print("aspect %d %d" % picture.info["aspect"])
    if profile is not None:
        print("icc", len(profile), profile[:4].hex())
    for key, value in sorted(picture.text.items()):
        extra = " (%s, %s)" % (value.lang, value.tkey) if getattr(value, "lang", None) else ""
        print("text %s: %s%s" % (key, value, extra))


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == SIGNATURE
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    picture = Image.open(path)
    picture.load()
    palette = picture.getpalette() or []
    entries = len(picture.palette.palette) // 3 if picture.palette else 0
    print("depth", depth, "type", colour_type, "size", width, height, "mode", picture.mode)
    print("palette", " ".join("%02x%02x%02x" % tuple(palette[3 * i:3 * i + 3]) for i in range(entries)))
    for y in range(picture.size[1]):
        print(" ".join(str(picture.getpixel((x, y))) for x in range(picture.size[0])))


def rgba(path):
    with open(path, "rb") as f:
        data = f.read()
    picture = Image.open(path).convert("RGBA")
    width, height = picture.size
    print("size", width, height, "trns", int(b"tRNS" in data))
    pixels = picture.load()
    for y in range(height):
        print(" ".join("%02x%02x%02x%02x" % pixels[x, y] for x in range(width)))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "to-png":
        to_png(sys.argv[2], sys.argv[3])
    elif command == "rgba-png":
        rgba_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif command == "interlaced-png":
        interlaced_png(sys.argv[2], sys.argv[3])
    elif command == "zero-png":
        zero_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif command == "packed-png":
        packed_png(sys.argv[2], *(int(a) for a in sys.argv[3:]))
    elif command == "text-png":
        text_png(sys.argv[2], int(sys.argv[3]), *sys.argv[4:])
    elif command == "size-png":
        size_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "chunk-png":
        chunk_png(*sys.argv[2:6])
    elif command == "phys-png":
        phys_png(sys.argv[2], *(int(a) for a in sys.argv[3:]))
    elif command == "metadata-png":
        metadata_png(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "metadata":
        metadata(sys.argv[2])
    elif command == "dump":
        dump(sys.argv[2])
    elif command == "rgba":
        rgba(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
