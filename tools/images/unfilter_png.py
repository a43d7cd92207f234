#!/usr/bin/env python3
"""Rewrites 8-bit PNG files in place with every row unfiltered (filter type 0) and zlib level 9.

The pixels and every other chunk stay as they are. The transaction view decodes its picture before its
first frame: undoing the Paeth and Average filters that ImageMagick picks was about half of that cost,
and the unfiltered file is smaller as well.
    tools/images/unfilter_png.py FILE.png...
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    at = len(SIGNATURE)
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfiltered_rows(raw, width, height, bpp):
    """The rows of an 8-bit, non-interlaced image without their filters, each led by filter byte 0."""
    stride = width * bpp
    previous = bytearray(stride)
    out = bytearray()
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            upper_left = previous[i - bpp] if i >= bpp else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        out += b"\0" + line
        previous = line
    return bytes(out)


def rewrite(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = list(chunks(data))
    header = dict(parts)[b"IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or interlace:
        raise ValueError(f"{path}: only 8-bit, non-interlaced images are rewritten")
    raw = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    pixels = zlib.compress(unfiltered_rows(raw, width, height, CHANNELS[colour]), 9)
    out = bytearray(SIGNATURE)
    for kind, body in parts:
        if kind == b"IDAT":
            if pixels:
                out += chunk(b"IDAT", pixels)
                pixels = b""
        else:
            out += chunk(kind, body)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    for name in sys.argv[1:]:
        rewrite(name)
