"""Writes the fuzz target's seed corpus: each block given, without its 4-byte version
(the target puts its own in front of every input), into the seed directory.

usage: make_seeds.py <seed-dir> <block.abc>...
"""
import pathlib
import sys

VERSION_SIZE = 4


def main(argv):
    seed_dir = pathlib.Path(argv[1])
    seed_dir.mkdir(parents=True, exist_ok=True)
    for block in map(pathlib.Path, argv[2:]):
        (seed_dir / block.stem).write_bytes(block.read_bytes()[VERSION_SIZE:])


if __name__ == "__main__":
    main(sys.argv)
