"""The exact bytes of a small block: every section, read by hand."""

import unittest

from abcgen_testing import block_source, decoded, run
from abcdecode import encode

SOURCE = block_source("""script entry { package p {
  public interface I { function f():void; }
  [Doc("x", k="v")]
  public class C implements I {
    public var x:int = 7;
    public function f():void;
    public static native function n(a:* = null):Boolean;
  }
  public function g():void { activation { var v:*; } }
} }
""", options="natives;")

GOLDEN = [
    ("10 00 2e 00", "minor version 16, major version 46"),
    ("02 07", "int pool: 1 entry: 7"),
    ("00", "uint pool: empty"),
    ("00", "double pool: empty"),
    ("12", "string pool: 17 entries"),
    ("00", "  1 '' (the public namespace's name)"),
    ("04 76 6f 69 64", "  2 'void'"),
    ("01 66", "  3 'f'"),
    ("07 42 6f 6f 6c 65 61 6e", "  4 'Boolean'"),
    ("01 6e", "  5 'n'"),
    ("01 67", "  6 'g'"),
    ("01 70", "  7 'p'"),
    ("01 49", "  8 'I'"),
    ("03 70 3a 49", "  9 'p:I'"),
    ("03 70 3a 43", "  10 'p:C'"),
    ("01 43", "  11 'C'"),
    ("06 4f 62 6a 65 63 74", "  12 'Object'"),
    ("01 78", "  13 'x'"),
    ("03 69 6e 74", "  14 'int'"),
    ("01 6b", "  15 'k'"),
    ("01 76", "  16 'v'"),
    ("03 44 6f 63", "  17 'Doc'"),
    ("05", "namespace pool: 4 entries"),
    ("16 01", "  1 package ''"),
    ("16 07", "  2 package 'p'"),
    ("08 09", "  3 namespace 'p:I' (I's methods)"),
    ("18 0a", "  4 protected 'p:C'"),
    ("00", "namespace-set pool: empty"),
    ("0d", "multiname pool: 12 entries, all qualified names"),
    ("07 01 02", "  1 void"),
    ("07 01 04", "  2 Boolean"),
    ("07 02 08", "  3 p::I"),
    ("07 03 03", "  4 'p:I'::f"),
    ("07 02 0b", "  5 p::C"),
    ("07 01 0c", "  6 Object"),
    ("07 01 0d", "  7 x"),
    ("07 01 0e", "  8 int"),
    ("07 01 03", "  9 f"),
    ("07 01 05", "  10 n"),
    ("07 02 06", "  11 p::g"),
    ("07 01 10", "  12 v"),
    ("09", "methods: 9 (parameter count, return type, parameter types, name, flags)"),
    ("00 00 00 00", "  0 I's instance initialiser"),
    ("00 01 03 00", "  1 I.f(): void"),
    ("00 00 00 00", "  2 I's class initialiser"),
    ("00 00 00 00", "  3 C's instance initialiser"),
    ("00 01 03 00", "  4 C.f(): void"),
    ("00 00 00 00", "  5 C's class initialiser"),
    ("01 02 00 05 28 01 0c 0c", "  6 C$.n(a:* = null): Boolean, native and optional: 1 option, null"),
    ("00 01 06 02", "  7 g(): void, needs an activation"),
    ("00 00 00 00", "  8 the script's initialiser"),
    ("01", "metadata: 1"),
    ("11 02 00 0f 0d 10", "  Doc, 2 items: keys (none, 'k'), then values ('x', 'v')"),
    ("02", "classes: 2"),
    ("03 00 05 00 00", "  I: no base, sealed interface, no interfaces, initialiser 0"),
    ("01 04 01 01 01", "    1 trait: 'p:I'::f, method, dispatch id 1, method 1"),
    ("05 06 09 04 01 03 03", "  C: base Object, sealed with protected namespace 4, implements I, initialiser 3"),
    ("02 07 00 00 08 01 03", "    2 traits: x, slot, id left to the runtime, int, value: int pool entry 1 (7)"),
    ("09 01 04 04", "             f, method, dispatch id 4, method 4"),
    ("02 00", "  I$: initialiser 2, no traits"),
    ("05 01 0a 01 06 06", "  C$: initialiser 5, 1 trait: n, method, dispatch id 6, method 6"),
    ("01 08 03", "scripts: 1: initialiser 8, 3 traits"),
    ("03 04 00 00", "  class I, class index 0"),
    ("05 44 00 01 01 00", "  class C with metadata, class index 1, metadata [0]"),
    ("0b 01 04 07", "  p::g, method, dispatch id 4, method 7"),
    ("01", "bodies: 1"),
    ("07 00 01 00 00 00 00", "  method 7: max stack 0, 1 local, scope depths 0 and 0, no code, no handlers"),
    ("01 0c 00 00 00 00", "    activation: 1 trait: v, slot, *, no value"),
]


class GoldenBytes(unittest.TestCase):
    def test_small_block_bytes(self):
        expected = bytes.fromhex(" ".join(hex_ for hex_, _ in GOLDEN))
        self.assertEqual(run(SOURCE).data.hex(" "), expected.hex(" "))

    def test_decoder_round_trips_the_block(self):
        data = run(SOURCE).data
        self.assertEqual(encode(decoded(run(SOURCE))), data)


if __name__ == "__main__":
    unittest.main()
