"""Numbering: method ids, class and script indices, slot ids, dispatch ids, interface
method numbers and class entries, as the runtime will derive them from the block."""

import unittest

from abcgen_testing import BLOCK_FILE, MINI_BUILTIN, decoded, run, run_block


def header_values(out, space: str) -> dict[str, int]:
    """The constants of one namespace of the generated id header, parsed back."""
    names = {"cid": out.names.classes, "mid": None, "slot": out.names.slots, "disp": out.names.disps,
             "ifn": out.names.interface_methods, "sid": out.names.scripts}
    layout = out.layout
    if space == "mid":
        values = {out.names.methods[m]: m.id for m in out.block.methods}
        values.update({out.names.activation_inits[m]: m.activation_init_id for m in layout.activation_inits})
        return values
    source = {"cid": lambda c: c.index, "slot": lambda t: layout.slot_ids[t],
              "disp": lambda t: layout.disp_ids[t], "ifn": lambda t: layout.interface_numbers[t],
              "sid": lambda s: s.index}[space]
    return {name: source(obj) for obj, name in names[space].items()}


INHERITANCE = """
script entry { package {
  public class A {
    public function m1():void;
    public function get p():int;
    public function set p(v:int):void;
    public function get q():String;
    protected function prot():void;
    public function m3():void;
    public static function s():void;
  }
  public class B extends A {
    override public function m1():void;
    public function m2(x:Number):Boolean;
    override public function get p():int;
    public function set q(v:String):void;
    public function get r():*;
    override protected function prot():void;
  }
  public class C extends B {
    override public function m2(x:Number):Boolean;
    override public function set q(v:String):void;
    override public function get r():*;
    public function set r(v:*):void;
    public function m4():void;
    override protected function prot():void;
  }
  public function g():void;
}}
"""


class DispatchIds(unittest.TestCase):
    def test_two_levels_of_overrides_and_accessors(self):
        out = run_block(INHERITANCE)
        disp = header_values(out, "disp")
        # Object's three methods hold indices 0-2, so A's own start at dispatch id 4. A
        # getter or setter reserves two indices; overrides and the missing half of an
        # inherited property reuse the base's.
        expected = {
            "A_m1": 4, "A_get_p": 5, "A_set_p": 6, "A_get_q": 7, "A_prot": 9, "A_m3": 10,
            "B_m1": 4, "B_m2": 11, "B_get_p": 5, "B_set_q": 8, "B_get_r": 12, "B_prot": 9,
            "C_m2": 11, "C_set_q": 8, "C_get_r": 12, "C_set_r": 13, "C_m4": 14, "C_prot": 9,
            # Class sides start after Object's methods and Class's prototype property.
            "A_static_s": 6,
            # Script functions start after Object's methods.
            "g": 4,
        }
        for name, value in expected.items():
            self.assertEqual(disp[name], value, name)

    def test_trait_records_carry_the_dispatch_ids(self):
        out = run_block(INHERITANCE)
        block = decoded(out)
        by_class = dict(zip(block.class_names(), block.instances))
        written = {(t.kind, block.mn_text(t.name)): t.disp_id for t in by_class["C"]["traits"]}
        self.assertEqual(written, {(1, "m2"): 11, (3, "q"): 8, (2, "r"): 12, (3, "r"): 13, (1, "m4"): 14,
                                   (1, "C::prot"): 9})

    def test_override_attribute_is_written_only_where_the_runtime_requires_it(self):
        block = decoded(run_block(INHERITANCE))
        by_class = dict(zip(block.class_names(), block.instances))
        overriding = {(t.kind, block.mn_text(t.name)) for t in by_class["B"]["traits"] if t.attributes & 0x20}
        # B's setter q completes A's getter-only property: no override attribute.
        self.assertEqual(overriding, {(1, "m1"), (2, "p"), (1, "B::prot")})

    def test_method_table_holds_each_override_at_the_base_index(self):
        out = run_block(INHERITANCE)
        c = next(cls for cls in out.block.classes if cls.name == "C")
        table = c.instance_layout.methods
        self.assertEqual([m.describe() if m else None for m in table[3:]], [
            "method B.m1", "getter B.p", "setter A.p", "getter A.q", "setter C.q", "method C.prot",
            "method A.m3", "method C.m2", "getter C.r", "setter C.r", "method C.m4"])


class MethodIds(unittest.TestCase):
    def test_ids_follow_classes_then_scripts_with_closures_after_their_method(self):
        out = run_block("""
script { package {
  public class K {
    public function K(a:int) { function inCtor():void; }
    public function f():void { activation { var v:*; } function inner():void { function deeper():void; } }
    static { function proto():String; }
    public static function s():void;
  }
  public function top():void;
}}
script entry { package { public var x:int; } }
""")
        mid = header_values(out, "mid")
        self.assertEqual(list(mid.items()), [
            ("K_iinit", 0), ("K_iinit_inCtor", 1), ("K_f", 2), ("K_f_inner", 3),
            ("K_f_inner_deeper", 4), ("K_cinit", 5), ("K_cinit_proto", 6), ("K_static_s", 7),
            ("top", 8), ("block_K_init", 9), ("block_x_init", 10),
            # f's activation holds an untyped slot (undefined is not zeroed memory): it
            # gets an initialiser, numbered after the block's method records.
            ("K_f_activationInit", 11)])
        self.assertEqual(out.layout.abc_method_count, 11)
        self.assertEqual(out.layout.method_count, 12)


class ScriptNames(unittest.TestCase):
    INCLUDED = {"lib/math.as3d": "script { package { public function sqrt():void; } }",
                "a/util.as3d": "script { package a { public var one:int; } }",
                "b/util.as3d": "script { package b { public var two:int; } }"}
    ROOT = """include "lib/math.as3d";
include "a/util.as3d";
include "b/util.as3d";
script { package { public class K {} } }
script entry { package { public var x:int; } }
"""

    def test_scripts_are_named_after_their_file_and_adding_one_renames_none(self):
        names = header_values(run_block(self.ROOT, files=self.INCLUDED), "sid")
        self.assertEqual(names, {"math": 0, "a_util": 1, "b_util": 2, "block_K": 3, "block_x": 4})
        # A script added ahead of all of them, in a file of its own and in the root file,
        # moves every index and keeps every name.
        added = dict(self.INCLUDED, **{"lib/first.as3d": "script { package { public var f:int; } }"})
        moved = header_values(run_block('include "lib/first.as3d";\nscript { package { public var y:int; } }\n'
                                        + self.ROOT, files=added), "sid")
        for name, index in names.items():
            self.assertEqual(moved.get(name), index + 2, name)
        mid = header_values(run_block(self.ROOT, files=self.INCLUDED), "mid")
        self.assertIn("math_init", mid)
        self.assertIn("block_x_init", mid)


class SlotIds(unittest.TestCase):
    SOURCE = """
script entry { package {
  public class S {
    public var a:int;
    public var b:String;
    public static const K:int = 1;
    public static var L:*;
  }
  public class T extends S {
    public var c:Number;
    public const d:Boolean = true;
  }
  public var g1:int;
  public function f():void { activation { var x:int; var y:uint = 0; } }
}}
"""

    def test_slot_ids_count_on_from_the_base_and_records_leave_them_to_the_runtime(self):
        out = run_block(self.SOURCE)
        self.assertEqual(header_values(out, "slot"), {
            "S_a": 1, "S_b": 2, "S_static_K": 1, "S_static_L": 2,
            "T_c": 3, "T_d": 4,
            "S": 1, "T": 2, "g1": 3,
            "f_x": 1, "f_y": 2})
        block = decoded(out)
        every_trait = [t for rec in block.instances + block.classes + block.scripts + block.bodies
                       for t in rec["traits"]]
        self.assertEqual({t.slot_id for t in every_trait if t.kind in (0, 4, 6)}, {0})

    def test_zeroed_activation_slots_need_no_initialiser(self):
        out = run_block(self.SOURCE)
        self.assertEqual(out.layout.activation_inits, [])
        self.assertEqual(len(decoded(out).bodies), 1)

    def test_subclass_in_another_block_continues_after_the_base_slots(self):
        base = 'block b { base "builtin.as3d"; }\n' + self.SOURCE
        out = run('block t { base "b.as3d"; }\nscript { package { public class U extends T { public var e:*; } } }',
                  files={"b.as3d": base})
        self.assertEqual(header_values(out, "slot")["U_e"], 5)


INTERFACES_BASE = """block b1 { base "builtin.as3d"; }
script { package p {
  public interface I1 { function a():void; function get x():int; function set x(v:int):void; }
  public interface I0 {}
  public interface I2 extends I1 { function b():void; }
}}
"""

INTERFACES = """block t { base "b1.as3d"; }
script { package q {
  public interface I3 { function c():void; }
  public class K implements p.I2, I3 {
    public function a():void;
    public function get x():int;
    public function set x(v:int):void;
    public function b():void;
    public function c():void;
  }
  public class L extends K {}
  public class M extends K implements I3 { override public function c():void; }
  public class N {}
}}
"""


class InterfaceNumbers(unittest.TestCase):
    def test_numbers_run_over_blocks_classes_and_traits(self):
        out = run(INTERFACES, files={"b1.as3d": INTERFACES_BASE})
        base = out.block.bases[0]
        # Getter and setter count separately; an interface without methods gets no number.
        self.assertEqual({t.method.describe(): n for t, n in base.layout.interface_numbers.items()},
                         {"method p.I1.a": 0, "getter p.I1.x": 1, "setter p.I1.x": 2, "method p.I2.b": 3})
        self.assertEqual(header_values(out, "ifn"), {"I3_c": 4})
        self.assertEqual((base.layout.interface_start, base.layout.interface_end), (0, 4))
        self.assertEqual((out.layout.interface_start, out.layout.interface_end), (4, 5))

    def test_class_entries_map_numbers_to_method_slots(self):
        out = run(INTERFACES, files={"b1.as3d": INTERFACES_BASE})
        entries = {c.name: e for c, e in out.layout.class_entries.items()}
        expected_k = {0: 4, 1: 5, 2: 6, 3: 7, 4: 8}
        self.assertEqual(entries["K"], expected_k)
        self.assertEqual(entries["L"], expected_k, "inherited implementation")
        self.assertEqual(entries["M"], expected_k, "an override keeps its slot")
        self.assertNotIn("N", entries, "a class without interfaces has no entry")

    def test_public_method_answers_for_the_interface_without_a_new_index(self):
        out = run(INTERFACES, files={"b1.as3d": INTERFACES_BASE})
        k = next(c for c in out.block.classes if c.name == "K")
        # Object's 3, then a, the x pair, b and c.
        self.assertEqual(k.instance_layout.method_count, 3 + 1 + 2 + 1 + 1)


class RecordOrder(unittest.TestCase):
    def test_order_list_sets_class_indices_and_skips_undeclared_names(self):
        out = run_block("""
script { package { public class Late {} public class Early {} public class Middle {} } }
""", options="order Missing, Early, Middle, Late;")
        self.assertEqual(header_values(out, "cid"), {"Early": 0, "Middle": 1, "Late": 2})
        self.assertEqual(decoded(out).class_names(), ["Early", "Middle", "Late"])

    def test_without_order_list_classes_keep_declaration_order(self):
        out = run_block("script { package { public class Z {} } } script { package { public class Y {} } }")
        self.assertEqual(header_values(out, "cid"), {"Z": 0, "Y": 1})
        self.assertEqual(header_values(out, "mid")["block_Y_init"], 5)

    def test_mini_builtin_reads_object_first(self):
        out = run(MINI_BUILTIN, root=BLOCK_FILE)
        self.assertEqual(decoded(out).class_names()[0], "Object")


if __name__ == "__main__":
    unittest.main()
