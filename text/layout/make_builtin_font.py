#!/usr/bin/env python3
"""Writes the built-in last-resort font as a C++ source file.

The font is an OpenType font with CFF outlines and one glyph, .notdef: a 500 x 700
rectangle with four triangles pointing to its centre. Its only character map maps
U+FFFF alone, so every character falls to glyph 0. The whole file is 724 bytes; the
notice string is sized to make it so.

Usage: make_builtin_font.py <output.cpp>
"""

import struct
import sys

FONT_LENGTH = 724
UNITS_PER_EM = 1000
WIDTH, HEIGHT = 500, 700
ASCENDER, DESCENDER, LINE_GAP = 678, -322, 200
FONT_NAME = b"TarmoLastResort"
NOTICE_START = b"Tarmo last-resort glyph: a box with four arrows pointing in, drawn for any character no font can show"


def cff_number(value):
    if -107 <= value <= 107:
        return bytes([value + 139])
    if 108 <= value <= 1131:
        value -= 108
        return bytes([(value >> 8) + 247, value & 0xFF])
    if -1131 <= value <= -108:
        value = -value - 108
        return bytes([(value >> 8) + 251, value & 0xFF])
    return b"\x1c" + struct.pack(">h", value)


def dict_long(value):
    return b"\x1d" + struct.pack(">i", value)


def index(items):
    if not items:
        return b"\x00\x00"
    offsets = [1]
    for item in items:
        offsets.append(offsets[-1] + len(item))
    assert offsets[-1] <= 255
    return struct.pack(">HB", len(items), 1) + bytes(offsets) + b"".join(items)


def charstring():
    """The outline in Type 2 operators: the box, then the four triangles as holes."""
    contours = [
        [(0, 0), (WIDTH, 0), (WIDTH, HEIGHT), (0, HEIGHT)],
        [(100, 50), (250, 300), (400, 50)],
        [(450, 125), (300, 350), (450, 575)],
        [(400, 650), (250, 400), (100, 650)],
        [(50, 575), (200, 350), (50, 125)],
    ]
    out = bytearray()
    x, y = 0, 0
    first = True
    for contour in contours:
        start = contour[0]
        move = cff_number(start[0] - x) + cff_number(start[1] - y)
        if first:
            # The advance width, ahead of the first move (nominalWidthX is 0).
            move = cff_number(WIDTH) + move
            first = False
        out += move + b"\x15"  # rmoveto
        x, y = start
        for point in contour[1:]:
            out += cff_number(point[0] - x) + cff_number(point[1] - y)
            x, y = point
        out += b"\x05"  # rlineto
    out += b"\x0e"  # endchar
    return bytes(out)


def cff_table(notice):
    header = bytes([1, 0, 4, 1])
    name_index = index([FONT_NAME])
    strings = index([notice])
    global_subrs = index([])
    charstrings = index([charstring()])
    private = cff_number(0) + b"\x15"  # nominalWidthX
    # Offsets are written in their five-byte form, so the top dict's size is fixed first.
    def top_dict(charstrings_at, private_at):
        return (cff_number(391) + b"\x01"  # Notice: the first custom string
                + cff_number(0) + cff_number(0) + cff_number(WIDTH) + cff_number(HEIGHT) + b"\x05"
                + dict_long(charstrings_at) + b"\x11"
                + cff_number(len(private)) + dict_long(private_at) + b"\x12")
    top_size = len(index([top_dict(0, 0)]))
    charstrings_at = len(header) + len(name_index) + top_size + len(strings) + len(global_subrs)
    private_at = charstrings_at + len(charstrings)
    top_index = index([top_dict(charstrings_at, private_at)])
    assert len(top_index) == top_size
    return header + name_index + top_index + strings + global_subrs + charstrings + private


def other_tables():
    head = struct.pack(">IIIIHHqqhhhhHHhhh",
                       0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x0003, UNITS_PER_EM, 0, 0,
                       0, 0, WIDTH, HEIGHT, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhh4hhH",
                       0x00010000, ASCENDER, DESCENDER, LINE_GAP, WIDTH, 0, 0, WIDTH, 1, 0, 0,
                       0, 0, 0, 0, 0, 1)
    vhea = struct.pack(">IhhhHhhhhhh4hhH",
                       0x00011000, WIDTH // 2, -(WIDTH // 2), 0, HEIGHT, 0, 0, HEIGHT, 0, 1, 0,
                       0, 0, 0, 0, 0, 1)
    hmtx = struct.pack(">Hh", WIDTH, 0)
    vmtx = struct.pack(">Hh", HEIGHT, 0)
    maxp = struct.pack(">IH", 0x00005000, 1)
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -75, 50, 0, 0, 0, 0, 0)
    os2 = struct.pack(">HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHHIIhhHHH",
                      4, WIDTH, 400, 5, 0,
                      650, 600, 0, 75, 650, 600, 0, 350,
                      50, 237, 0, bytes(10), 0, 0, 0, 0, b"TRMO",
                      0x0040, 0xFFFF, 0xFFFF, ASCENDER, DESCENDER, LINE_GAP,
                      HEIGHT, -DESCENDER, 0, 0, 0, HEIGHT, 0, 0x20, 0)
    vorg = struct.pack(">HHhH", 1, 0, HEIGHT, 0)
    subtable = struct.pack(">HHHHHHHHHHhH", 4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable
    assert len(os2) == 96 and len(head) == 54 and len(hhea) == 36 and len(post) == 32
    return {
        b"OS/2": os2, b"VORG": vorg, b"cmap": cmap, b"head": head, b"hhea": hhea,
        b"hmtx": hmtx, b"maxp": maxp, b"post": post, b"vhea": vhea, b"vmtx": vmtx,
    }


def checksum(data):
    data = data + bytes(-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def assemble(tables):
    tags = sorted(tables)
    count = len(tags)
    directory_size = 12 + 16 * count
    out = bytearray(struct.pack(">IHHHH", 0x4F54544F, count, 128, 3, count * 16 - 128))
    offset = directory_size
    body = bytearray()
    for tag in tags:
        data = tables[tag]
        out += tag + struct.pack(">III", checksum(data), offset, len(data))
        body += data + bytes(-len(data) % 4)
        offset = directory_size + len(body)
    font = out + body
    head_at = directory_size + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    adjustment = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    font[head_at + 8:head_at + 12] = struct.pack(">I", adjustment)
    return bytes(font)


def build():
    tables = other_tables()
    fixed = sum(len(t) + (-len(t) % 4) for t in tables.values()) + 12 + 16 * (len(tables) + 1)
    cff_room = FONT_LENGTH - fixed
    notice = NOTICE_START
    bare = len(cff_table(notice))
    notice = (notice + b"." * max(0, cff_room - bare))[: len(notice) + cff_room - bare]
    tables[b"CFF "] = cff_table(notice)
    font = assemble(tables)
    assert len(font) == FONT_LENGTH, len(font)
    return font


def main():
    font = build()
    lines = ["// Generated by make_builtin_font.py: the built-in last-resort font.",
             '#include "text/layout/FontSource.h"', "", "namespace cts {", "namespace {", "",
             "const uint8_t kBuiltinFont[%d] = {" % len(font)]
    for i in range(0, len(font), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in font[i:i + 16]) + ",")
    lines += ["};", "", "} // namespace", "",
              "const uint8_t* builtinFontData()", "{", "    return kBuiltinFont;", "}", "",
              "uint32_t builtinFontLength()", "{", "    return sizeof(kBuiltinFont);", "}", "",
              "} // namespace cts", ""]
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
