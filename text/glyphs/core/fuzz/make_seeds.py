"""Writes the glyph fuzz target's seed corpus: drawing requests over small real outlines
(a square with a hole, a curved blob, a stroked line), in the byte layout the target
reads, so that the fuzzer starts from inputs that reach the rasteriser.

usage: make_seeds.py <seed-dir>
"""
import pathlib
import struct
import sys


def request(size, mode=0, grid=1, angle=0.0):
    # x0, y0, size, resolution, xScale, yScale, pivotX, pivotY, angle, mode, grid type,
    # outside, inside, gamma, limiter, strength
    return struct.pack("<3fi5f2i3fif", 10.3, 20.7, size, 72, 1.0, 1.0, 10.3, 20.7, angle,
                       mode, grid, -0.56, 0.5, 1.0, 1, 0.5)


def source(kind, stroke, bounds, flags, elements):
    head = struct.pack("<B", 1) + struct.pack("<if4ffi", kind, stroke, *bounds, 1024.0, 65)
    head += struct.pack("<4HB", 0x4300, 0x4100, 0x4200, 0x4500, flags)
    return head + b"".join(struct.pack("<i4f", *e) for e in elements)


def square_with_hole():
    outer = [(0, 100, 0, 0, 0), (1, 900, 0, 0, 0), (1, 900, 800, 0, 0), (1, 100, 800, 0, 0), (1, 100, 0, 0, 0)]
    inner = [(0, 300, 200, 0, 0), (1, 300, 600, 0, 0), (1, 700, 600, 0, 0), (1, 700, 200, 0, 0), (1, 300, 200, 0, 0)]
    return outer + inner


def blob():
    return [(0, 100, 400, 0, 0), (2, 500, 0, 100, 0), (2, 900, 400, 900, 0), (2, 500, 800, 900, 800),
            (2, 100, 400, 100, 800)]


def stroked_box():
    return [(0, 100, 100, 0, 0), (1, 900, 100, 0, 0), (1, 900, 700, 0, 0), (2, 100, 700, 500, 900),
            (1, 100, 100, 0, 0)]


SEEDS = {
    "hole-20": request(20.0) + source(0, 0.0, (100, 0, 900, 800), 3, square_with_hole()),
    "blob-40-thirds": request(40.0, mode=0, grid=2) + source(0, 0.0, (100, 0, 900, 800), 1, blob()),
    "blob-12-subpixel": request(12.0, mode=1, grid=0) + source(0, 0.0, (100, 0, 900, 800), 0, blob()),
    "stroke-rotated": request(30.0, angle=0.5) + source(1, 60.0, (100, 400, 900, 400), 0,
                                                        [(0, 100, 400, 0, 0), (1, 900, 400, 0, 0)]),
    "outline-fit": request(16.0, grid=3) + source(0, 0.0, (100, 0, 900, 800), 2, square_with_hole()),
    "outline-fit-blob": request(30.0, grid=3) + source(0, 0.0, (100, 0, 900, 800), 0, blob()),
    "stroke-outline-fit": request(24.0, grid=3) + source(1, 60.0, (100, 100, 900, 700), 0, stroked_box()),
}


def main(argv):
    seed_dir = pathlib.Path(argv[1])
    seed_dir.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (seed_dir / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv)
