"""Writes the verifier fuzz target's seed corpus: small bodies, one per group of
instructions that type values or reach names and slots, in the target's input layout
(a code-length byte, the code, an empty handler table and no activation traits).
Locals: 0 the global object, 1 and 2 String parameters, 3 free; the stack holds six
values.

usage: make_verifier_seeds.py <seed-dir>
"""
import pathlib
import sys

SEEDS = {
    "arithmetic": [
        0x24, 0x01, 0x28, 0xA0,  # pushbyte 1, pushnan, add
        0xD1, 0xA0,  # getlocal1, add
        0x24, 0x02, 0xA1,  # pushbyte 2, subtract
        0x24, 0x03, 0xA5,  # pushbyte 3, lshift
        0x24, 0x04, 0xA7,  # pushbyte 4, urshift
        0x97, 0xC0, 0x90, 0x96, 0x29,  # bitnot, increment_i, negate, not, pop
        0xD1, 0x24, 0x01, 0xAD, 0x29,  # getlocal1, pushbyte 1, lessthan, pop
        0x24, 0x01, 0xD2, 0xAF, 0x29,  # pushbyte 1, getlocal2, greaterthan, pop
        0xD1, 0xD2, 0xAB, 0x29, 0x47,  # getlocal1, getlocal2, equals, pop, returnvoid
    ],
    "conversion": [
        0xD1, 0x73, 0x74, 0x75, 0x76, 0x85, 0x89, 0x82,  # convert_i/u/d/b, coerce_s, coerce_o, coerce_a
        0x70, 0x95, 0x77, 0x78,  # convert_s, typeof, convert_o, checkfilter
        0x80, 0x02, 0x86, 0x01, 0x86, 0x03, 0xB2, 0x02,  # coerce String, astype Object, astype A, istype String
        0xD1, 0x87, 0x29, 0x47,  # getlocal1, astypelate, pop, returnvoid
    ],
    "iteration": [
        0x24, 0x00, 0xD7,  # pushbyte 0, setlocal3
        0x32, 0x01, 0x03, 0x29,  # hasnext2 1 3, pop
        0xD1, 0xD3, 0x1E, 0x29,  # getlocal1, getlocal3, nextname, pop
        0xD1, 0xD3, 0x23, 0x29,  # nextvalue
        0xD1, 0xD3, 0x1F, 0x29, 0x47,  # hasnext, pop, returnvoid
    ],
    "memory": [
        0x24, 0x00, 0x35, 0x51, 0x29,  # pushbyte 0, li8, sxi8, pop
        0x24, 0x00, 0x36, 0x52, 0x29,  # li16, sxi16
        0x24, 0x00, 0x37, 0x50, 0x29,  # li32, sxi1
        0x24, 0x00, 0x39, 0x29,  # lf64
        0xD1, 0x24, 0x00, 0x3A,  # getlocal1, pushbyte 0, si8
        0xD1, 0x24, 0x00, 0x3E, 0x47,  # sf64, returnvoid
    ],
    "names": [
        0xD0, 0x6A, 0x04, 0x29,  # getlocal0, deleteproperty x, pop
        0xD0, 0x59, 0x04, 0x29,  # getlocal0, getdescendants x, pop
        0xD0, 0x6C, 0x01, 0x29,  # getlocal0, getslot 1 (class A), pop
        0xD0, 0x30, 0x6E, 0x01, 0x29, 0x1D,  # getlocal0, pushscope, getglobalslot 1, pop, popscope
        0xD0, 0x20, 0x05, 0x04, 0x47,  # getlocal0, pushnull, setsuper x, returnvoid
    ],
    "properties": [
        0xD0, 0x66, 0x05, 0x29,  # getlocal0, getproperty m, pop
        0xD0, 0x66, 0x03, 0x29,  # getlocal0, getproperty A, pop
        0xD1, 0xD1, 0x61, 0x04,  # getlocal1, getlocal1, setproperty x
        0xD0, 0x20, 0x68, 0x03,  # getlocal0, pushnull, initproperty A
        0xD0, 0x04, 0x04, 0x29,  # getlocal0, getsuper x, pop
        0xD0, 0x20, 0x45, 0x04, 0x01, 0x29, 0x47,  # getlocal0, pushnull, callsuper x 1, pop, returnvoid
    ],
    "lookups": [
        0xD0, 0x30, 0x5D, 0x04, 0x29,  # getlocal0, pushscope, findpropstrict x, pop
        0x5E, 0x06, 0x29, 0x60, 0x05, 0x29,  # findproperty f, pop, getlex m, pop
        0x5F, 0x03, 0x29,  # finddef A, pop
        0x20, 0x1C, 0x5D, 0x04, 0x29, 0x47,  # pushnull, pushwith, findpropstrict x, pop, returnvoid
    ],
}


def main(argv):
    seed_dir = pathlib.Path(argv[1])
    seed_dir.mkdir(parents=True, exist_ok=True)
    for name, code in SEEDS.items():
        assert len(code) < 256
        (seed_dir / name).write_bytes(bytes([len(code)] + code + [0, 0]))


if __name__ == "__main__":
    main(sys.argv)
