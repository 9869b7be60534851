"""Literal defaults of parameters and slots: the pool each value goes to, its value kind,
and the runtime's legality rule per declared type."""

import math
import struct
import unittest

from abcgen_testing import GeneratorTestCase, block_source, decoded, run_block

NAN = float("nan")
INF = float("inf")


def value_of(block, index: int, kind: int):
    """A default as the runtime would read it: (kind name, value)."""
    if index == 0:
        return ("none", None)
    if kind == 0x03:
        return ("int", block.ints[index])
    if kind == 0x04:
        return ("uint", block.uints[index])
    if kind == 0x06:
        return ("double", struct.pack("<d", block.doubles[index]))
    if kind == 0x01:
        return ("string", block.string(index))
    if kind in (0x05, 0x08, 0x16, 0x17, 0x18, 0x19, 0x1A):
        ns_kind, name = block.namespaces[index]
        return ("namespace", (ns_kind, block.string(name)))
    return ({0x0A: "false", 0x0B: "true", 0x0C: "null"}[kind], index)


def double(x: float):
    return ("double", struct.pack("<d", x))


AS3_URI = "http://tarmo.invalid/AS3/2006/builtin"

# (declared type, literal, the default the runtime reads)
LEGAL = [
    ("*", "undefined", ("none", None)),
    ("*", "null", ("null", 0x0C)),
    ("*", "true", ("true", 0x0B)),
    ("*", "false", ("false", 0x0A)),
    ("*", "5", ("int", 5)),
    ("*", "-5", ("int", -5)),
    ("*", "4294967295", ("uint", 4294967295)),
    ("*", "4294967296", double(4294967296.0)),
    ("*", "2.5", double(2.5)),
    ("*", "NaN", double(NAN)),
    ("*", "-Infinity", double(-INF)),
    ("*", "-0", double(-0.0)),
    ("*", '"s"', ("string", "s")),
    ("*", '""', ("string", "")),
    ("*", "AS3", ("namespace", (0x08, AS3_URI))),
    ("Object", "null", ("null", 0x0C)),
    ("Object", "7", ("int", 7)),
    ("Boolean", "true", ("true", 0x0B)),
    ("Boolean", "false", ("false", 0x0A)),
    ("Boolean", "undefined", ("none", None)),
    ("int", "-2147483648", ("int", -2147483648)),
    ("int", "0x7FFFFFFF", ("int", 2147483647)),
    ("int", "0", ("int", 0)),
    ("int", "3.0", ("int", 3)),
    ("int", "-0", ("int", 0)),
    ("uint", "4294967295", ("uint", 4294967295)),
    ("uint", "0", ("uint", 0)),
    ("Number", "3", double(3.0)),
    ("Number", "NaN", double(NAN)),
    ("Number", "Infinity", double(INF)),
    ("Number", "-1.5e300", double(-1.5e300)),
    ("Number", "undefined", ("none", None)),
    ("String", r'"a\u00e9\n"', ("string", "a\u00e9\n")),
    ("String", "null", ("null", 0x0C)),
    ("Namespace", "AS3", ("namespace", (0x08, AS3_URI))),
    ("Namespace", "null", ("null", 0x0C)),
    ("Array", "null", ("null", 0x0C)),
    ("Vector.<int>", "null", ("null", 0x0C)),
]

ILLEGAL = [
    ("Boolean", "1"),
    ("int", "2.5"),
    ("int", "2147483648"),
    ("int", "99999999999999999999"),
    ("int", "true"),
    ("int", "NaN"),
    ("uint", "-1"),
    ("uint", "4294967296"),
    ("uint", "Infinity"),
    ("Number", '"1"'),
    ("String", "5"),
    ("Namespace", '"x"'),
    ("Array", '"x"'),
    ("Array", "0"),
    ("Vector.<int>", "0"),
]


def case_source(type_name: str, literal: str) -> str:
    return block_source(f"""
script entry {{ package {{
  public function f(p:{type_name} = {literal}):void;
  public var v:{type_name} = {literal};
}} }}
""")


class LiteralDefaults(GeneratorTestCase):
    def test_legal_defaults_of_every_type(self):
        for type_name, literal, expected in LEGAL:
            case = f"{type_name} = {literal}"
            with self.subTest(case):
                block = decoded(run_block(f"""
script entry {{ package {{
  public function f(p:{type_name} = {literal}):void;
  public var v:{type_name} = {literal};
}} }}
"""))
                method = block.methods[0]
                self.assertEqual(method["flags"] & 0x08, 0x08, case)
                self.assertEqual(value_of(block, *method["options"][0]), expected, case + " (parameter)")
                slot = next(t for t in block.scripts[0]["traits"] if t.kind == 0)
                self.assertEqual(value_of(block, slot.value_index, slot.value_kind), expected, case + " (slot)")

    def test_illegal_defaults_fail_with_the_type_named(self):
        for type_name, literal in ILLEGAL:
            with self.subTest(f"{type_name} = {literal}"):
                source = case_source(type_name, literal).replace("):void;", "):void; //!", 1)
                self.assertFailsAtMarker(source, f"is not a legal default for type ",
                                         verify_error=1102, case=f"{type_name} = {literal}")

    def test_zero_values_get_pool_entries_of_their_own(self):
        # Index 0 means "no value": an explicit 0 or "" must not be written as index 0.
        block = decoded(run_block("""
script entry { package { public function f(a:int = 0, b:uint = 0, c:String = "", d:Number = 0):void; } }
"""))
        for index, kind in block.methods[0]["options"]:
            self.assertNotEqual(index, 0, f"value kind {kind:#x}")

    def test_options_cover_the_trailing_parameters(self):
        block = decoded(run_block("""
script entry { package { public function f(a:int, b:String, c:* = 1, d:Boolean = true):void; } }
"""))
        method = block.methods[0]
        self.assertEqual(len(method["param_types"]), 4)
        self.assertEqual([value_of(block, *o) for o in method["options"]], [("int", 1), ("true", 0x0B)])

    def test_unchecked_mode_writes_an_illegal_default_as_declared(self):
        # A value its type's pool cannot hold stays a double: still illegal, as written.
        for type_name, literal, expected in [("int", "2.5", double(2.5)),
                                             ("int", "4294967296", double(4294967296.0)),
                                             ("uint", "-1", double(-1.0)),
                                             ("Boolean", "1", ("int", 1))]:
            with self.subTest(f"{type_name} = {literal}"):
                out = run_block(f"script entry {{ package {{ public function f(p:{type_name} = {literal}):void; }} }}",
                                unchecked=True)
                block = decoded(out)
                self.assertEqual(value_of(block, *block.methods[0]["options"][0]), expected)
                self.assertEqual(len(out.waived), 1)
                self.assertIn("[VerifyError 1102]", out.waived[0])


class DoublePool(unittest.TestCase):
    def test_doubles_are_shared_by_bit_pattern(self):
        block = decoded(run_block("""
script entry { package {
  public const a:Number = 0; public const b:Number = -0; public const c:Number = 0.0;
  public const d:Number = NaN; public const e:Number = NaN;
} }
"""))
        self.assertEqual(len(block.doubles), 1 + 3)
        self.assertTrue(math.isnan(block.doubles[3]))


if __name__ == "__main__":
    unittest.main()
