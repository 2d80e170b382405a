#!/usr/bin/env python3
"""Writes resources/BlankFont.ttf: the smallest TrueType font FreeType and fontconfig accept, two
empty glyphs (.notdef and the space). The program registers and unregisters it to make Qt let go
of the font engines it holds (see src/main/IdleMemory.cpp); it is never drawn with.

  python3 scripts/make-blank-font.py resources/BlankFont.ttf
"""
import struct
import sys

FAMILY = "Voxmere Blank"


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table():
    names = [(1, FAMILY), (2, "Regular"), (4, FAMILY + " Regular"), (6, FAMILY.replace(" ", "") + "-Regular")]
    records = b""
    strings = b""
    for name_id, text in names:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">6H", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    return struct.pack(">3H", 0, len(names), 6 + len(records)) + records + strings


def cmap_table():
    # Format 4, one segment for U+0020 (glyph 1) and the closing 0xFFFF segment.
    seg_count = 2
    subtable = struct.pack(">7H", 4, 16 + 8 * seg_count, 0, seg_count * 2, 4, 1, 0)
    subtable += struct.pack(">2H", 0x20, 0xFFFF)  # end codes
    subtable += struct.pack(">H", 0)  # reserved pad
    subtable += struct.pack(">2H", 0x20, 0xFFFF)  # start codes
    subtable += struct.pack(">2h", 1 - 0x20, 1)  # id deltas
    subtable += struct.pack(">2H", 0, 0)  # id range offsets
    return struct.pack(">2H", 0, 1) + struct.pack(">2HI", 3, 1, 12) + subtable


def font():
    glyphs = 2
    tables = {
        b"head": struct.pack(">4I 2H 2q 4h 2H 3h", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                             0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">I 3h H 6h 4h h H", 0x00010000, 800, -200, 0, 500, 0, 0, 0, 1, 0, 0,
                             0, 0, 0, 0, 0, glyphs),
        b"maxp": struct.pack(">I 14H", 0x00010000, glyphs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0),
        b"hmtx": struct.pack(">2H", 500, 0) * glyphs,
        b"loca": struct.pack(">3H", 0, 0, 0),
        b"glyf": b"\0\0\0\0",
        b"cmap": cmap_table(),
        b"name": name_table(),
        b"post": struct.pack(">2I 2h 5I", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    entry_selector = power.bit_length() - 1
    header = struct.pack(">I4H", 0x00010000, count, power * 16, entry_selector, count * 16 - power * 16)
    offset = len(header) + 16 * count
    directory = b""
    body = b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4s3I", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    whole = header + directory + body
    # head.checkSumAdjustment makes the whole file sum to the magic number.
    adjustment = (0xB1B0AFBA - checksum(whole)) & 0xFFFFFFFF
    head_at = offset + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    return whole[:head_at + 8] + struct.pack(">I", adjustment) + whole[head_at + 12:]


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(font())
