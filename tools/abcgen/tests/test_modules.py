"""The compiled-module back ends: prototypes and shims of compiled methods, native thunks
with their defaults, native rows and slot structs, class entries, lazy values and name
records, static cells and the bodies the generator writes."""

import hashlib
import re
import unittest

from abcgen_testing import GeneratorTestCase, block_source, decoded, run, run_block
from generator.driver import cxx_outputs


def files(out):
    return cxx_outputs(out, "gen", "t.as3d")


def between(text, start, end="\n}\n"):
    """The part of a generated file from `start` to the next `end`."""
    i = text.index(start)
    return text[i:text.index(end, i) + len(end)]


def string_index(block, text):
    return next(i for i in range(1, len(block.strings)) if block.string(i) == text)


def name_constants(generated):
    """The header's static name record constants: (name, record index), in record order."""
    mn = between(generated["t_ids.h"], "namespace mn {", "}")
    return [(n, int(i)) for n, i in re.findall(r"std::uint32_t (\w+) = (\d+);", mn)]


def thunk(out, name):
    return between(files(out)["t_natives.cpp"], f" {name}(ovrik::MethodEnv*")


NATIVE_CLASS = """[Native(cls="ovrik::AClass", instance="ovrik::AObject")]
  public class A {
    %s
  }"""


def native_block(member, extra=""):
    return block_source("script entry { package app {\n  " + NATIVE_CLASS % member + "\n" + extra + "\n} }",
                        options="natives;")


class CompiledPrototypes(unittest.TestCase):
    def test_every_value_travels_in_the_machine_form_of_its_type(self):
        out = run_block("""script entry { package app {
  public class A {
    public function f(a:int, b:uint, c:Number, d:Boolean, e:String, g:Namespace, h:*, i:Object, j:A,
                      k:Vector.<int>):Number;
  }
} }""")
        self.assertIn("double A_f(ovrik::ScriptObject* self, std::int32_t a, std::uint32_t b, double c, bool d, "
                      "ovrik::String* e, ovrik::Namespace* g, ovrik::Atom h, ovrik::Atom i, ovrik::ScriptObject* j, "
                      "ovrik::ScriptObject* k, ovrik::MethodEnv* env);", files(out)["t_compiled.h"])

    def test_receivers_and_results_by_kind_of_method(self):
        out = run_block("""script entry { package app {
  public class A {
    public function A(x:int = 1);
    public static function s():void;
    public function get g():Boolean;
    public function set g(v:Boolean):void;
    public function r(...rest):String { function c():uint; }
    public function a():int { arguments; }
  }
  public function top():A;
} }""")
        header = files(out)["t_compiled.h"]
        cases = [
            ("a constructor takes all its parameters", "ovrik::Atom A_iinit(ovrik::ScriptObject* self, "
             "std::int32_t x, ovrik::MethodEnv* env);"),
            ("a static method's receiver is the class object",
             "ovrik::Atom A_static_s(ovrik::ScriptObject* self, ovrik::MethodEnv* env);"),
            ("a Boolean result", "bool A_get_g(ovrik::ScriptObject* self, ovrik::MethodEnv* env);"),
            ("a setter", "ovrik::Atom A_set_g(ovrik::ScriptObject* self, bool v, ovrik::MethodEnv* env);"),
            ("rest words", "ovrik::String* A_r(ovrik::ScriptObject* self, const ovrik::Atom* restAtoms, "
             "std::uint32_t restCount, ovrik::ArrayObject* rest, ovrik::MethodEnv* env);"),
            ("arguments words", "std::int32_t A_a(ovrik::ScriptObject* self, const ovrik::Atom* restAtoms, "
             "std::uint32_t restCount, ovrik::ArrayObject* rest, ovrik::MethodEnv* env);"),
            ("a closure's receiver is an atom", "std::uint32_t A_r_c(ovrik::Atom self, ovrik::MethodEnv* env);"),
            ("a package function's receiver is the global object",
             "ovrik::ScriptObject* top(ovrik::ScriptObject* self, ovrik::MethodEnv* env);"),
        ]
        for what, prototype in cases:
            self.assertIn(prototype, header, what)

    def test_instances_of_value_classes_are_received_as_values(self):
        out = run("""block builtin { builtin; natives; }
script entry { package {
  public dynamic class Object { public function valueOf():*; }
  public class Class {}
  public dynamic class Function { private static function emptyCtor():* { activation {} function empty():void; } }
  public final class Namespace { public function toString():String; }
  public final class Boolean { public function flip():Boolean; }
  public final class Number { public function toFixed(digits:* = 0):String; }
  public final class int { public function half():int; }
  public final class uint {}
  public final class String { public function trim():String; }
  public dynamic class Array {}
  public final class MethodClosure extends Function {}
  public final class Math {} public dynamic class Error {} public dynamic class RegExp {}
  public final dynamic class Date {} public final class XML {} public final class XMLList {}
  public final class QName {}
}
package __AS3__.vec { public final class Vector {} public final class Vector$object {}
  public final class Vector$int {} public final class Vector$uint {} public final class Vector$double {} }
}""", root="block.as3d")
        header = cxx_outputs(out, "", "b")["builtin_compiled.h"]
        for what, receiver in [("Object", "ovrik::Atom Object_valueOf(ovrik::Atom self"),
                               ("Namespace", "ovrik::String* Namespace_toString(ovrik::Namespace* self"),
                               ("Boolean", "bool Boolean_flip(bool self"),
                               ("Number", "ovrik::String* Number_toFixed(double self, ovrik::Atom digits"),
                               ("int", "std::int32_t int_half(std::int32_t self"),
                               ("String", "ovrik::String* String_trim(ovrik::String* self")]:
            self.assertIn(receiver, header, what)

    def test_the_method_table_holds_the_shims_of_compiled_methods(self):
        out = run_block("""script entry { package app {
  public class A {
    public function A();
    public function f(x:Number, y:int):Number;
    public native function n():void;
    public unimplemented function u():void;
  }
} }""", options="natives;")
        shims = files(out)["t_shims.cpp"]
        table = between(shims, "methodTable[methodSlotCount] = {", "};")
        entries = re.findall(r"^    (.*),  // (\d+)$", table, re.M)
        self.assertEqual([int(i) for _, i in entries], list(range(out.layout.method_count)))
        by_name = {m.name: m.id for m in out.block.methods}
        for name, expected in [("f", "ovrik::toMethodCode(&ovrik::compiledShim<&compiled::A_f>)"), ("n", "nullptr"),
                               ("u", "nullptr")]:
            self.assertEqual(entries[by_name[name]][0], expected, name)


class NativeThunks(GeneratorTestCase):
    def test_defaults_become_values_of_each_parameters_native_kind(self):
        cases = [
            ("x:Number = NaN", "ovrik::glue::kNaN"),
            ("x:Number = undefined", "ovrik::glue::kNaN"),
            ("x:Number = -Infinity", "-ovrik::glue::kInfinity"),
            ("x:Number = 3", "3.0"),
            ("x:Number = 0.1", "0.1"),
            ("x:int = -2147483648", "std::int32_t(-2147483648)"),
            ("x:uint = 4294967295", "std::uint32_t(4294967295u)"),
            ("x:Boolean = true", "true"),
            ("x:Boolean = undefined", "false"),
            ("x:String = null", "static_cast<ovrik::String*>(nullptr)"),
            ("x:String = undefined", "static_cast<ovrik::String*>(nullptr)"),
            ("x:* = undefined", "ovrik::undefinedAtom"),
            ("x:* = null", "ovrik::nullObjectAtom"),
            ("x:* = 1", "ovrik::makeIntAtom(1)"),
            ("x:* = -268435456", "ovrik::makeIntAtom(-268435456)"),
            ("x:Object = false", "ovrik::falseAtom"),
            ("x:Object = undefined", "ovrik::nullObjectAtom"),
            ("x:A = null", "static_cast<ovrik::AObject*>(nullptr)"),
        ]
        for param, expected in cases:
            out = run(native_block(f"public native function f({param}):void;"))
            self.assertIn(f"argc >= 1 ? ", thunk(out, "A_f"), param)
            self.assertIn(f" : {expected})", thunk(out, "A_f"), param)

    def test_string_defaults_are_fetched_from_the_pool_by_their_index(self):
        out = run(native_block('public native function f(s:String = "normal", t:* = "*"):void;'))
        block = decoded(out)
        code = thunk(out, "A_f")
        self.assertIn(f"ovrik::glue::poolString(env, {string_index(block, 'normal')})", code)
        self.assertIn(f"ovrik::glue::poolStringAtom(env, {string_index(block, '*')})", code)
        self.assertIn("A_f(ovrik::MethodEnv* env, std::int32_t argc, ovrik::ArgWord* argv)", code)

    def test_defaults_no_native_can_take_are_refused(self):
        for param in ("x:* = 1.5", "x:* = 268435456", "x:Object = -0.0", "x:Namespace = AS3"):
            source = native_block(f"public native function f(\n{param}):void; //!")
            self.assertFailsAtMarker(source, "default of parameter x", case=param)

    def test_callees_by_kind_of_native(self):
        out = run(native_block("""public native function m(a:int):void;
    public static native function s():void;
    public native function get g():Number;
    public native function set g(v:Number):void;
    [Native("renamed")] public native function r():void;""",
                               """  public class B extends A { public native function sub(o:B, p:A):void; }
  public native function free(n:int, ...rest):Boolean;"""))
        cases = [
            ("A_m", "ovrik::glue::object<ovrik::AObject>(argv[0])->m(ovrik::intOfWord(argv[1]))"),
            ("A_static_s", "ovrik::glue::object<ovrik::AClass>(argv[0])->s()"),
            ("A_get_g", "return ovrik::wordOfDouble(ovrik::glue::object<ovrik::AObject>(argv[0])->get_g());"),
            ("A_set_g", "->set_g(ovrik::doubleOfWord(argv[1]));\n    return ovrik::wordOfAtom(ovrik::undefinedAtom);"),
            ("A_r", "->renamed()"),
            # B names no native class of its own: its objects are A's natives.
            ("B_sub", "ovrik::glue::object<ovrik::BObject>(argv[0])->sub(ovrik::glue::object<ovrik::AObject>(argv[1]), "
             "ovrik::glue::object<ovrik::AObject>(argv[2]))"),
            ("free", "return ovrik::wordOfBool(t::natives::free(\n        ovrik::pointerOfWord<ovrik::ScriptObject>(argv[0]),\n"
             "        ovrik::intOfWord(argv[1]),\n        argc > 1 ? ovrik::glue::restAtoms(argv + 2) : nullptr,\n"
             "        argc > 1 ? std::uint32_t(argc - 1) : 0u));"),
        ]
        for name, expected in cases:
            self.assertIn(expected, thunk(out, name), name)
        self.assertIn("bool free(ovrik::ScriptObject* global, std::int32_t n, const ovrik::Atom* rest, "
                      "std::uint32_t restCount);", files(out)["t_natives.cpp"])

    def test_a_native_marked_core_takes_the_core_before_its_arguments(self):
        out = run(native_block('[Native("renamed", core=1)] public native function m(a:int = 2):void;'))
        self.assertIn("ovrik::glue::object<ovrik::AObject>(argv[0])->renamed(ovrik::glue::coreOf(env), "
                      "argc >= 1 ? ovrik::intOfWord(argv[1]) : std::int32_t(2))", thunk(out, "A_m"))
        self.assertFailsAtMarker(native_block('[Native(core=2)] public native function m():void; //!'),
                                 "is 0 or 1")

    def test_natives_of_value_classes_take_the_value_first(self):
        out = run("""block builtin { builtin; natives; }
script entry { package {
  public dynamic class Object { public native function isPrototypeOf(V:* = undefined):Boolean; }
  public class Class {}
  public dynamic class Function { private static function emptyCtor():* { activation {} function empty():void; } }
  public final class Namespace { public native function get uri():String; }
  public final class Boolean {}
  public final class Number { public native function toFixed(d:int):String; }
  public final class int {} public final class uint {}
  public final class String { public native function get length():int; public static native function fromCharCode(...c):String; }
  public dynamic class Array {}
  public final class MethodClosure extends Function {}
  public final class Math {} public dynamic class Error {} public dynamic class RegExp {}
  public final dynamic class Date {} public final class XML {} public final class XMLList {}
  public final class QName {}
}
package __AS3__.vec { public final class Vector {} public final class Vector$object {}
  public final class Vector$int {} public final class Vector$uint {} public final class Vector$double {} }
}""", root="block.as3d")
        natives = cxx_outputs(out, "", "b")["builtin_natives.cpp"]
        for expected in ["ovrik::ObjectClass::isPrototypeOf(ovrik::atomOfWord(argv[0]), ",
                         "ovrik::NumberClass::toFixed(ovrik::doubleOfWord(argv[0]), ",
                         "ovrik::pointerOfWord<ovrik::Namespace>(argv[0])->get_uri()",
                         "ovrik::pointerOfWord<ovrik::String>(argv[0])->get_length()",
                         "ovrik::glue::object<ovrik::StringClass>(argv[0])->fromCharCode(argc > 0 ? "
                         "ovrik::glue::restAtoms(argv + 1) : nullptr, std::uint32_t(argc))"]:
            self.assertIn(expected, natives)

    def test_the_native_tables_include_the_declared_headers(self):
        out = run(block_source('script entry { package { public native function f():void; } }',
                               options='natives; headers "vm/x/A.h", "vm/x/B.h";'))
        natives = files(out)["t_natives.cpp"]
        self.assertIn('#include "vm/x/A.h"\n#include "vm/x/B.h"\n', natives)
        self.assertIn("void f(ovrik::ScriptObject* global);", natives)

    def test_rows_ascend_by_method_id(self):
        out = run(native_block("""public native function b():Number;
    public function c():void;
    public native function a():void;"""))
        table = between(files(out)["t_natives.cpp"], "nativeMethods[nativeMethodRowCount] = {", "};")
        rows = re.findall(r"\{nullptr, 0, (.*), (.*)\},", table)
        self.assertEqual(rows, [("&thunks::A_b", "mid::A_b"), ("&thunks::A_a", "mid::A_a"), ("nullptr", "-1")])
        self.assertIn("inline constexpr std::uint32_t nativeMethodRowCount = 3;", files(out)["t_module.h"])
        # The compiler checks the order the loader relies on.
        self.assertIn("static_assert(ovrik::glue::strictlyAscending({\n    mid::A_b, mid::A_a,\n}), "
                      "\"native method rows in ascending id order\");", files(out)["t_natives.cpp"])


class BindingRecord(unittest.TestCase):
    def test_a_block_with_natives_makes_its_binding_record_over_its_own_tables(self):
        generated = files(run(native_block("public native function f():void;")))
        self.assertIn("const ovrik::PoolBindingInfo& bindingInfo();", generated["t_module.h"])
        body = between(generated["t_natives.cpp"], "const ovrik::PoolBindingInfo& bindingInfo()\n{")
        # The rows are spread once, over this block's tables, numbers, bytes and module.
        self.assertEqual(body.count("static const"), 2)
        # The native rows are indexed by the block's method ids and class indices.
        self.assertEqual(re.findall(r"\.(\w+) = ([^,}]+)", body),
                         [("methodRows", "nativeMethods"), ("methodCount", "methodCount"),
                          ("classRows", "nativeClasses"), ("classCount", "classCount"),
                          ("abcData", "abcData"), ("abcLength", "abcLength"), ("module", "&moduleEntry"),
                          ("methodTable", "moduleEntry.info.methodTable"),
                          ("methodCount", "moduleEntry.info.methodCount")])
        self.assertTrue(body.rstrip().endswith("return info;\n}"))
        # It sits in the block's namespace, after the tables it reads.
        natives = generated["t_natives.cpp"]
        self.assertLess(natives.index("nativeClasses[nativeClassRowCount] = {"), natives.index("bindingInfo()"))
        self.assertLess(natives.index("bindingInfo()"), natives.rindex("} // namespace t"))

    def test_a_block_without_natives_has_none(self):
        generated = files(run(block_source("script entry { package { public function f():void; } }")))
        self.assertNotIn("bindingInfo", generated["t_module.h"])
        self.assertNotIn("bindingInfo", generated["t_natives.cpp"])


class NativeClasses(GeneratorTestCase):
    def test_rows_take_sizes_and_offsets_from_the_native_classes(self):
        out = run(block_source("""script entry { package app {
  [Native(cls="ovrik::AClass", instance="ovrik::AObject", flag=1, classSlots="m_c", instanceSlots="m_i")]
  public class A { public static var s:int = 1; public var v:Number; }
  [Native(instance="double")]
  public class B {}
  public class C {}
} }""", options="natives;"))
        natives = files(out)["t_natives.cpp"]
        table = between(natives, "nativeClasses[nativeClassRowCount] = {", "};")
        self.assertIn("{&factories::A, cid::A, std::uint16_t(sizeof(ovrik::AClass)), "
                      "std::uint16_t(offsetof(ovrik::AClass, m_c)), std::uint16_t(sizeof(ovrik::AObject)), "
                      "std::uint16_t(offsetof(ovrik::AObject, m_i)), 1},", table)
        self.assertIn("{&factories::B, cid::B, 0, 0, std::uint16_t(sizeof(double)), 0, 0},", table)
        self.assertNotIn("cid::C", table)
        self.assertTrue(table.rstrip().endswith("{nullptr, -1, 0, 0, 0, 0, 0},\n};"))
        self.assertIn("return ovrik::glue::constructNativeClass<ovrik::AClass>(cvtable);", natives)
        self.assertIn("return ovrik::glue::constructNativeClass<ovrik::ClassClosure>(cvtable);", natives)
        self.assertIn("static_assert(std::is_same_v<decltype(ovrik::AObject::m_i), slots::A_instance>,", natives)

    def test_slot_structs_follow_the_runtimes_groups(self):
        out = run(block_source("""script entry { package app {
  [Native(cls="ovrik::AClass", instance="ovrik::AObject", instanceSlots="m_slots")]
  public class A {
    public var d:Number; public var s:String; public var b:Boolean; public var any:*;
    public var i:int; protected var i:uint; public var o:A; public var n:Namespace;
  }
} }""", options="natives;"))
        struct = between(files(out)["t_slots.h"], "struct A_instance {", "};")
        members = re.findall(r"    (\S+) (\w+);", struct)
        self.assertEqual(members, [("std::uint32_t", "b"), ("std::int32_t", "i"), ("std::uint32_t", "i_2"),
                                   ("ovrik::String*", "s"), ("ovrik::Atom", "any"), ("ovrik::ScriptObject*", "o"),
                                   ("ovrik::Namespace*", "n"), ("double", "d")])

    def test_native_declarations_are_checked(self):
        cases = [
            ("an unknown key", '[Native(cls="C", size="4")]\n  public class A {} //!', "unknown key size", "natives;"),
            ("a flag that is not 0 or 1", '[Native(cls="C", flag=2)]\n  public class A {} //!', "0 or 1", "natives;"),
            ("slots without their member", '[Native(instance="O")]\n  public class A { public var v:int; } //!',
             'instanceSlots="..."', "natives;"),
            ("class slots without their member",
             '[Native(cls="C")]\n  public class A { public static var v:int; } //!', 'classSlots="..."', "natives;"),
            ("a slots member without its class", '[Native(classSlots="m")]\n  public class A {} //!',
             "without cls", "natives;"),
            ("[Native] on a compiled method",
             'public class A {\n  [Native("x")] public function f():void; //!\n  }', "is not native", "natives;"),
            ("an unknown key on a native method",
             'public class A {\n  [Native(size="x")] public native function f():void; //!\n  }', "unknown key size",
             "natives;"),
            ("native classes without native tables", '[Native(cls="C")]\n  public class A {} //!',
             "has no native table", ""),
        ]
        for what, decl, fragment, options in cases:
            source = block_source("script entry { package app {\n  " + decl + "\n} }", options=options)
            self.assertFailsAtMarker(source, fragment, case=what,
                                     verify_error=1079 if "native table" in fragment else None)

    def test_a_block_read_from_a_stub_has_no_natives(self):
        source = 'block t { base "builtin.as3d"; natives; stub; } //!\nscript entry { package {} }'
        self.assertFailsAtMarker(source, "read from a movie's stub", verify_error=1079)


class ModuleTables(unittest.TestCase):
    SOURCE = block_source("""script { package app {
  uses { names: caja, text; strings: "dent", "a b", "a_b", ""; defs: Math, app.helper; }
  public class A { public function f():void { function g():void; } }
  public class B extends A {}
  public function helper():void;
} }
script entry { package {
  uses { names: text; strings: "dent"; defs: Math; }
  public class C extends app.B {}
} }""")

    @classmethod
    def setUpClass(cls):
        cls.out = run(cls.SOURCE)
        cls.files = files(cls.out)
        cls.block = decoded(cls.out)

    def lazy_records(self):
        table = between(self.files["t_module.cpp"], "lazyEvalTable[lazyValueCount] = {", "};")
        return [(int(m), r, int(i)) for m, r, i in
                re.findall(r"\{(\d+), reinterpret_cast<void\*>\(&ovrik::(\w+)\), (\d+)\}", table)]

    def test_lazy_values_are_grouped_by_method_and_each_list_entry_is_one_value(self):
        records = self.lazy_records()
        self.assertEqual([m for m, _, _ in records], sorted(m for m, _, _ in records))
        mids = {m.describe(): m.id for m in self.out.block.methods}
        # Every 'uses' list counts for the entry script's initialiser: one value per
        # distinct string and definition, in the order they are listed.
        entry = [(r, i) for m, r, i in records if m == mids["initialiser of script 1"]]
        self.assertEqual([(r, self.block.string(i)) for r, i in entry[:4]],
                         [("aotPoolStringByIndex", "dent"), ("aotPoolStringByIndex", "a b"),
                          ("aotPoolStringByIndex", "a_b"), ("aotPoolStringByIndex", "")])
        self.assertEqual([(r, self.block.mn_text(i)) for r, i in entry[4:6]],
                         [("aotFindDefinitionByIndex", "Math"), ("aotFindDefinitionByIndex", "app::helper")])

    def test_script_initialisers_find_the_bases_of_their_classes(self):
        records = self.lazy_records()
        mids = {m.describe(): m.id for m in self.out.block.methods}
        definitions = [(m, self.block.mn_text(i)) for m, r, i in records if r == "aotFindDefinitionByIndex"]
        script0 = [n for m, n in definitions if m == mids["initialiser of script 0"]]
        script1 = [n for m, n in definitions if m == mids["initialiser of script 1"]]
        # A's base and B's bases, each name once; C's after the entry script's 'uses'.
        self.assertEqual(script0, ["Object", "app::A"])
        self.assertEqual(script1, ["Math", "app::helper", "Object", "app::A", "app::B"])

    def test_ids_name_the_lazy_values_and_name_records(self):
        header = self.files["t_ids.h"]
        strings = between(header, "namespace str {", "}")
        names = re.findall(r"std::uint32_t (\w+) = (\d+);", strings)
        self.assertEqual(len(names), 4)
        self.assertEqual(names[0][0], "dent")
        self.assertEqual(names[3][0], "empty")
        self.assertEqual(len({n for n, _ in names}), 4, "two strings that would share a name both get longer ones")
        self.assertIn("inline constexpr std::uint32_t Math = ", between(header, "namespace def {", "}"))
        self.assertIn("inline constexpr std::uint32_t helper = ", between(header, "namespace def {", "}"))
        mn = re.findall(r"std::uint32_t (\w+) = (\d+);", between(header, "namespace mn {", "}"))
        self.assertEqual([n for n, _ in mn][:1], ["caja"])
        self.assertEqual(sorted(int(i) for _, i in mn), list(range(len(mn))))

    def test_name_records_end_with_a_null_pointer_and_the_index_minus_one(self):
        module = self.files["t_module.cpp"]
        indices = between(module, "staticMultinameIndices[nameRecordCount + 1] = {", "};")
        values = re.findall(r"^    (\w+),", indices, re.M)
        self.assertEqual(values[-1], "UINT32_MAX")
        self.assertEqual([self.block.mn_text(int(v)).rpartition(":")[2] for v in values[:-1]][:2],
                         ["caja", "text"])
        self.assertIn("    nullptr,\n};", between(module, "staticMultinames[nameRecordCount + 1] = {", "};"))

    def test_star_is_one_name_record_supplied_at_run_time(self):
        out = run_block("""script entry { package app {
  uses { names: caja, *; }
  uses { names: *, text; }
} }""")
        block, generated = decoded(out), files(out)
        self.assertEqual(name_constants(generated), [("caja", 0), ("runtimeName", 1), ("text", 2)])
        self.assertIn("inline constexpr std::uint32_t nameRecordCount = 3;", generated["t_module.h"])
        indices = between(generated["t_module.cpp"], "staticMultinameIndices[nameRecordCount + 1] = {", "};")
        values = [int(v) for v in re.findall(r"^    (\d+),", indices, re.M)]
        self.assertEqual(block.multinames[values[1]][0], 0x1B)
        self.assertEqual(block.mn_text(values[1]), "{0x16:app,0x17:app,0x16:}::[runtime name]")

    def test_runtime_names_over_different_namespace_sets_take_the_longer_name(self):
        out = run_block("script entry { package app { uses { names: *; } } }\nuses { names: *; }")
        block = decoded(out)
        late = [i for i in range(1, len(block.multinames)) if block.multinames[i][0] == 0x1B]
        self.assertEqual(len(late), 2)
        self.assertEqual(name_constants(files(out)), [(f"runtimeName_{late[0]}", 0), (f"runtimeName_{late[1]}", 1)])

    def test_cells_of_classes_closures_and_scopes(self):
        cells = self.files["t_cells.cpp"]
        self.assertIn("ovrik::Traits* A_class;\novrik::Traits* A_instance;", cells)
        self.assertIn("std::uintptr_t A_f_g;", cells)
        self.assertIn("ovrik::Traits** const C_scopes[C_scopesCount] = {&::t::scriptTraits[1], "
                      "&::builtin::cells::Object_class, &::t::cells::A_class, &::t::cells::B_class};", cells)
        self.assertIn("extern ovrik::Traits* Object_class;", between(cells, "namespace builtin::cells {", "}"))
        self.assertIn("inline constexpr std::uint32_t C_scopesCount = 4;", self.files["t_module.h"])

    def test_the_entry_names_the_digest_and_the_stub_block_makes_the_module_table(self):
        module = self.files["t_module.cpp"]
        digest = hashlib.sha1(self.out.data).digest()
        self.assertIn("{" + ", ".join(f"0x{b:02x}" for b in digest) + "},", module)
        self.assertNotIn("aotModuleTable", module)
        stub = run(block_source("script entry { package {} }", options="stub;"))
        self.assertIn("extern const std::span<const AotModuleEntry> aotModuleTable{&::t::moduleEntry, 1};",
                      files(stub)["t_module.cpp"])


class VectorRows(GeneratorTestCase):
    def test_one_row_per_listed_vector_type_with_its_element_cell(self):
        out = run_block("""script entry { package app {
  uses { vectors: int, Thing, *; }
  public class Thing {}
} }
uses { vectors: app.Thing, String; }""")
        generated = files(out)
        self.assertEqual(re.findall(r"std::uint32_t (\w+) = (\d+);", between(generated["t_ids.h"], "namespace vec {", "}")),
                         [("int_", "0"), ("Thing", "1"), ("any", "2"), ("String", "3")])
        self.assertIn("inline constexpr std::uint32_t vectorRowCount = 4;", generated["t_module.h"])
        cells = generated["t_cells.cpp"]
        rows = between(cells, "vectorSpecialisations[vectorRowCount] = {", "};")
        self.assertEqual(re.findall(r"^    \{nullptr, (.*?)\},  // (.*)$", rows, re.M),
                         [("&::builtin::cells::int_instance", "Vector.<int>"),
                          ("&::t::cells::Thing_instance", "Vector.<app.Thing>"),
                          ("nullptr", "Vector.<*>"),
                          ("&::builtin::cells::String_instance", "Vector.<String>")])
        self.assertIn("extern ovrik::Traits* String_instance;", between(cells, "namespace builtin::cells {", "}"))
        module = generated["t_module.cpp"]
        self.assertIn("        vectorSpecialisations,\n        vectorRowCount,\n    },", module)

    def test_a_block_without_the_list_has_no_table(self):
        generated = files(run_block("script entry { package {} }"))
        self.assertIn("inline constexpr std::uint32_t vectorRowCount = 0;", generated["t_module.h"])
        self.assertNotIn("vectorSpecialisations[", generated["t_cells.cpp"])
        self.assertIn("        nullptr,\n        vectorRowCount,\n    },", generated["t_module.cpp"])

    def test_an_unknown_element_class_fails(self):
        self.assertFailsAtMarker(block_source("script entry { package {\n  uses { vectors: Nothing; } //!\n} }"),
                                 "unknown class Nothing")


class ClassEntries(unittest.TestCase):
    def test_each_class_answers_with_a_switch_and_classes_without_get_null(self):
        out = run_block("""script entry { package app {
  public interface I { function a():void; function get b():int; function set b(v:int):void; }
  public interface J extends I { function c():void; }
  public class X implements J {
    public function a():void; public function get b():int; public function set b(v:int):void;
    public function c():void;
  }
  public class Y extends X {}
  public class Z {}
} }""")
        module = files(out)["t_module.cpp"]
        self.assertIn("std::int32_t X(std::uint32_t interfaceMethod)\n{\n    switch (interfaceMethod) {\n"
                      "    case 0: return 4;\n    case 1: return 5;\n    case 2: return 6;\n    case 3: return 7;\n"
                      "    default: return -1;\n    }\n}", module)
        self.assertIn("std::int32_t Y(std::uint32_t interfaceMethod)", module)
        table = between(module, "classEntries[classCount] = {", "};")
        self.assertEqual(re.findall(r"^    (.*),$", table, re.M),
                         ["nullptr", "nullptr", "&entries::X", "&entries::Y", "nullptr"])


class GeneratedBodies(GeneratorTestCase):
    def test_initialisers_nobody_declared_are_generated(self):
        out = run_block("""script entry { package app {
  public class A { public var v:int = 1; public static var s:String = "s"; }
  public class B extends A { public function B(); static { function f():void; } }
  public class C extends B { public function m():void { activation { var k:Boolean = true; var z:int; } } }
  public const K:int = 0;
} }""")
        init = files(out)["t_init.cpp"]
        bodies = dict(re.findall(r"^ovrik::Atom (\w+)\(.*?\)\n\{\n(.*?)    return ovrik::undefinedAtom;", init,
                                 re.M | re.S))
        self.assertEqual(bodies, {
            "A_iinit": "    ovrik::glue::initSlots(env, self);\n    ovrik::glue::constructSuper(env, self);\n",
            "A_cinit": "    ovrik::glue::initSlots(env, self);\n",
            "C_iinit": "    ovrik::glue::constructSuper(env, self);\n",
            "C_cinit": "    static_cast<void>(self);\n    static_cast<void>(env);\n",
            "block_init": "    ovrik::glue::defineScriptClasses(env, self, scripts::block::classes);\n",
            "C_m_activationInit": "    ovrik::glue::initSlots(env, self);\n",
        })
        header = files(out)["t_compiled.h"]
        self.assertIn("// constructor of app.B\novrik::Atom B_iinit(", header)
        self.assertIn("// class initialiser of app.B\novrik::Atom B_cinit(", header)
        self.assertIn("// the activation initialiser of method app.C.m (generated)\n"
                      "ovrik::Atom C_m_activationInit(ovrik::ScriptObject* self, ovrik::MethodEnv* env);", header)

    def test_script_class_tables_list_slots_cells_and_bases(self):
        out = run_block("""script entry { package app {
  public class A {}
  public interface I {}
  public class B extends A {}
} }""")
        table = between(files(out)["t_init.cpp"], "namespace scripts::block {", "} // namespace scripts::block")
        self.assertIn("{cid::A, 1, &::t::cells::A_class, &::t::cells::A_instance, ::t::cells::A_scopes, "
                      "::t::cells::A_scopesCount, bases0, 1},", table)
        self.assertIn("{cid::I, 2, &::t::cells::I_class, &::t::cells::I_instance, ::t::cells::I_scopes, "
                      "::t::cells::I_scopesCount, nullptr, 0},", table)
        self.assertIn("const ovrik::glue::ClassBase bases2[] = {\n    {0, 1},  // Object\n    {1, 1},  // app.A\n};",
                      table)

    def test_a_script_declaring_its_initialiser_gets_its_class_table_and_no_body(self):
        out = run_block("""script { package app { public class A {} } }
script entry { init; package app {
  public class B {}
  public class C extends B {}
  public const K:int = 3;
} }""")
        init = files(out)["t_init.cpp"]
        self.assertIn("ovrik::Atom block_A_init(", init)
        self.assertNotIn("block_B_init(", init)
        self.assertIn("namespace scripts::block_B {", init)
        header = files(out)["t_compiled.h"]
        self.assertIn("// initialiser of script 1\novrik::Atom block_B_init(", header)
        self.assertIn("// initialiser of script 0 (generated)\n", header)
        module = files(out)["t_module.h"]
        self.assertIn('#include "vm/exec/glue/Initialisers.h"', module)
        self.assertIn("namespace scripts::block_B {\nextern const ovrik::glue::ScriptClass classes[2];\n}", module)
        self.assertNotIn("namespace scripts::block_A {", module)
        # Blocks whose initialisers are all generated keep their header as it was.
        plain = files(run_block("script entry { package app { public class A {} } }"))["t_module.h"]
        self.assertNotIn("Initialisers.h", plain)

    def test_a_script_declares_its_initialiser_once(self):
        self.assertFailsAtMarker(block_source("script entry { init;\n init; //!\n package app {} }"),
                                 "declares its initialiser once")

    def test_a_value_class_with_slot_defaults_declares_its_constructor(self):
        source = """block builtin { builtin; natives; }
script entry { package {
  public dynamic class Object {}
  public class Class {}
  public dynamic class Function { private static function emptyCtor():* { activation {} function empty():void; } }
  public final class Namespace {}
  public final class Boolean {}
  public final class Number { //!
    public var extra:int = 1;
  }
  public final class int {} public final class uint {} public final class String {}
  public dynamic class Array {}
  public final class MethodClosure extends Function {}
  public final class Math {} public dynamic class Error {} public dynamic class RegExp {}
  public final dynamic class Date {} public final class XML {} public final class XMLList {}
  public final class QName {}
}
package __AS3__.vec { public final class Vector {} public final class Vector$object {}
  public final class Vector$int {} public final class Vector$uint {} public final class Vector$double {} }
}"""
        self.assertFailsAtMarker(source, "its instances are values")


if __name__ == "__main__":
    unittest.main()
