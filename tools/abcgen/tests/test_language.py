"""The declaration language: what it accepts, how it reaches the block, and syntax errors
reported at their file and line."""

import unittest

from abcgen_testing import GeneratorTestCase, block_source, decoded, run, run_block

SYNTAX_ERRORS = [
    ("missing block header", "script { } //!", {}, "a block's root file starts with 'block <name> { ... }'"),
    ("unknown block option", "block t { fast; } //!", {}, "unknown block option 'fast'"),
    ("file including itself", block_source('include "block.as3d"; //!'), {}, "'block.as3d' includes itself"),
    ("file included twice",
     block_source('include "inc.as3d";\ninclude "inc.as3d"; //!'), {"inc.as3d": ""}, "'inc.as3d' is included twice"),
    ("missing included file", block_source('include "none.as3d"; //!'), {}, "cannot read 'none.as3d'"),
    ("unclosed string", block_source('script { package { public var s:String = "abc; //!\n} }'), {},
     "string is not closed on its line"),
    ("unclosed comment", block_source("/* never closed //!\n"), {}, "comment is not closed"),
    ("unexpected character", block_source("script { package { public var a:int = 1 # //!\n} }"), {},
     "unexpected character '#'"),
    ("unknown escape", block_source(r'script { package { public var s:String = "\q"; //!' + "\n} }"), {},
     r"unknown escape \q in string"),
    ("unpaired surrogate", block_source(r'script { package { public var s:String = "\ud800"; //!' + "\n} }"), {},
     "string holds an unpaired surrogate"),
    ("missing semicolon", block_source("script { package {\n  public var a:int } } //!"), {},
     "expected ';' but found '}'"),
    ("void parameter", block_source("script { package {\n  public function f(a:void):void; //!\n} }"), {},
     "void is only a return type"),
    ("attribute given twice", block_source("script { package {\n  public static static var a:int; //!\n} }"), {},
     "attribute 'static' is given twice"),
    ("two access attributes", block_source("script { package {\n  public internal var a:int; //!\n} }"), {},
     "at most one access attribute or namespace"),
    ("two code markers",
     block_source("script { package {\n  public native unimplemented function f():void; //!\n} }"), {},
     "'native' and 'unimplemented' exclude each other"),
    ("rest parameter not last",
     block_source("script { package {\n  public function f(...r, a:int):void; //!\n} }"), {},
     "the rest parameter comes last"),
    ("two constructors",
     block_source("script { package { public class A {\n  public function A();\n  public function A(); //!\n} } }"), {},
     "class A has two constructors"),
    ("interface with an implements list",
     block_source("script { package {\n  public interface I implements J {} //!\n} }"), {},
     "an interface extends other interfaces; it implements nothing"),
    ("statement in a body",
     block_source("script { package {\n  public function f():void { return; } //!\n} }"), {},
     "expected 'arguments;', 'activation {' or 'function' in a body but found 'return'"),
    ("malformed number", block_source("script { package {\n  public var a:int = 12abc; //!\n} }"), {},
     "malformed number"),
    ("header path that is not a string", 'block t { headers vm; } //!', {}, "expected the path of a C++ header"),
    ("API version without a number",
     block_source("script { package { public class A {\n  [API(x)] public function f():void; //!\n} } }"), {},
     "[API(n)] takes one API version number"),
    ("API version past the markers",
     block_source("script { package { public class A {\n  [API(6400)] public function f():void; //!\n} } }"), {},
     "API version 6400 has no version marker"),
    ("API version of a private member",
     block_source("script { package { public class A {\n  [API(662)] private function f():void; //!\n} } }"), {},
     "[API(n)] versions public definitions only"),
    ("protected class", block_source("script { package {\n  protected class A {} //!\n} }"), {},
     "a class is public, internal or private"),
    ("string in a names list", block_source('uses { names: "dent"; } //!'), {},
     "expected a name or '*' but found '\"dent\"'"),
]


class SyntaxErrors(GeneratorTestCase):
    def test_syntax_errors_name_file_and_line(self):
        for case, source, files, fragment in SYNTAX_ERRORS:
            with self.subTest(case):
                self.assertFailsAtMarker(source, fragment, case=case, files=files)


    def test_errors_in_included_files_name_that_file(self):
        messages = self.errors(block_source('include "inc.as3d";'), files={"inc.as3d": "\nblock other { }"})
        self.assertEqual(messages, ["inc.as3d:2: error: only the root file of a block has a block header"])


class Accepted(unittest.TestCase):
    def test_comments_numbers_and_string_escapes(self):
        block = decoded(run_block(r"""
// a line comment
/* a block comment
   over two lines */
script entry { package {
  public const h:uint = 0xFFFFFFFF;
  public const e:Number = 1.5e-3;
  public const f:Number = .25;
  public const s:String = 'it\'s \u00e9\x41\t\\';
  public const pair:String = "\ud83d\ude00";
} }
"""))
        values = {block.mn_text(t.name): t for t in block.scripts[0]["traits"]}
        self.assertEqual(block.uints[values["h"].value_index], 0xFFFFFFFF)
        self.assertEqual(block.doubles[values["e"].value_index], 1.5e-3)
        self.assertEqual(block.doubles[values["f"].value_index], 0.25)
        self.assertEqual(block.string(values["s"].value_index), "it's \u00e9A\t\\")
        self.assertEqual(block.string(values["pair"].value_index), "\U0001F600")

    def test_included_files_are_read_in_place(self):
        out = run(block_source('script { package { public class A {} } }\ninclude "inc/more.as3d";\n'
                               'script entry { package { public class C {} } }'),
                  files={"inc/more.as3d": 'script { package { public class B {} } }\ninclude "deeper.as3d";',
                         "inc/deeper.as3d": ""})
        self.assertEqual(decoded(out).class_names(), ["A", "B", "C"])
        self.assertEqual(out.inputs[-3:], ["block.as3d", "inc/more.as3d", "inc/deeper.as3d"])

    def test_namespaces_of_members(self):
        out = run_block("""
script entry { package pk {
  public namespace N = "urn:n";
  public class A {
    public var pub:int;
    internal var inl:int;
    private var pri:int;
    protected var pro:int;
    protected static var spro:int;
    N var custom:int;
    var unmarked:int;
  }
} }
""")
        block = decoded(out)
        a = block.instances[0]
        spaces = {block.string(block.multinames[t.name][2]): block.ns_text(block.multinames[t.name][1])
                  for t in a["traits"] + block.classes[0]["traits"]}
        self.assertEqual(spaces, {
            "pub": "0x16:", "inl": "0x17:pk", "pri": "0x5:pk.A", "pro": "0x18:pk:A",
            "spro": "0x1a:pk:A", "custom": "0x8:urn:n", "unmarked": "0x17:pk"})
        script_traits = {block.mn_text(t.name): t for t in block.scripts[0]["traits"]}
        self.assertEqual(script_traits["pk::N"].value_kind, 0x08)

    def test_api_metadata_versions_a_public_name_and_stays_out_of_the_block(self):
        out = run_block("""
script entry { package pk {
  public class A {
    [API(662)] public function clear():void;
    [API(0)] public var v:int;
    [Kept] public function kept():void;
  }
  [API(671)] public function f():void;
} }
""")
        block = decoded(out)
        spaces = {block.string(block.multinames[t.name][2]): block.ns_text(block.multinames[t.name][1])
                  for t in block.instances[0]["traits"] + block.scripts[0]["traits"]}
        self.assertEqual(spaces, {"clear": "0x16:\ue296", "v": "0x16:\ue000", "kept": "0x16:",
                                  "f": "0x16:pk\ue29f", "A": "0x16:pk"})
        self.assertEqual([block.string(name) for name, _ in block.metadata], ["Kept"])

    def test_private_classes_share_the_block_private_namespace(self):
        block = decoded(run_block("""
script entry { package pk {
  private class Hidden {}
  private class Other extends Hidden {}
} }
"""))
        names = [block.multinames[i["name"]] for i in block.instances]
        self.assertEqual([block.ns_text(n[1]) for n in names], ["0x5:", "0x5:"])
        self.assertEqual(names[0][1], names[1][1], "one namespace record for the block's private classes")
        self.assertEqual(block.instances[1]["base"], block.instances[0]["name"])

    def test_applied_types(self):
        block = decoded(run_block("""
script entry { package {
  public function f(a:Vector.<Vector.<int>>, b:__AS3__.vec.Vector.<*>):Vector.<String>;
} }
"""))
        method = block.methods[0]
        self.assertEqual([block.mn_text(t) for t in method["param_types"] + [method["return_type"]]],
                         ["__AS3__.vec::Vector.<__AS3__.vec::Vector.<int>>", "__AS3__.vec::Vector.<*>",
                          "__AS3__.vec::Vector.<String>"])

    def test_method_flags(self):
        block = decoded(run_block("""
script entry { package {
  public function a(...rest):void;
  public function b():void { arguments; }
  public function c():void { activation { } }
  public native function d(x:int = 1):void;
  public unimplemented function e():void;
} }
""", options="natives;"))
        flags = {block.string(m["name"]): m["flags"] for m in block.methods if m["name"]}
        self.assertEqual(flags, {"a": 0x04, "b": 0x01, "c": 0x02, "d": 0x28, "e": 0x00})

    def test_class_flags_and_native_metadata_stays_out_of_the_block(self):
        block = decoded(run_block("""
script entry { package {
  public interface I {}
  [Native(cls="ovrik::AClass", instance="ovrik::AObject")]
  public dynamic class A {}
  [Kept]
  public final class B {}
} }
""", options="natives;"))
        self.assertEqual([i["flags"] for i in block.instances], [0x05, 0x08, 0x0B])
        self.assertEqual([block.string(name) for name, _ in block.metadata], ["Kept"])

    def test_uses_lists_reach_the_pools(self):
        out = run_block("""
script entry { package app {
  uses { names: caja, text; strings: "dent", "inicio"; defs: Math, app.helper; }
  public function helper():void;
} }
uses { names: top; }
""")
        abc = out.abc
        self.assertEqual([s for s, _ in abc.uses_strings], ["dent", "inicio"])
        block = decoded(out)
        self.assertEqual([block.mn_text(i) for _, i in abc.uses_defs], ["Math", "app::helper"])
        self.assertEqual([block.mn_text(i) for _, i in abc.uses_names], [
            "{0x16:app,0x17:app,0x16:}::caja", "{0x16:app,0x17:app,0x16:}::text", "{0x16:}::top"])
        for _, index in abc.uses_strings:
            self.assertGreater(index, 0)

    def test_star_in_names_is_one_runtime_name_over_the_open_namespaces(self):
        out = run_block("""
script entry { package app {
  uses { names: *, caja, *; }
  uses { names: *; }
} }
uses { names: *; }
""")
        block = decoded(out)
        indices = [i for _, i in out.abc.uses_names]
        caja, app_star, top_star = indices[1], indices[0], indices[4]
        self.assertEqual([name for name, _ in out.abc.uses_names], [None, "caja", None, None, None])
        self.assertEqual(indices[2:4], [app_star, app_star], "one record however often a package lists '*'")
        self.assertNotEqual(top_star, app_star, "the file level's '*' searches other namespaces")
        # A MultinameL (0x1B): no name, the namespace set the package's plain names use.
        self.assertEqual(block.multinames[app_star], (0x1B, block.multinames[caja][2]))
        self.assertEqual(block.mn_text(app_star), "{0x16:app,0x17:app,0x16:}::[runtime name]")
        self.assertEqual(block.mn_text(top_star), "{0x16:}::[runtime name]")
        self.assertEqual(sum(1 for m in block.multinames[1:] if m[0] == 0x1B), 2)

    def test_block_options_for_the_module(self):
        out = run('block t { base "builtin.as3d"; stub; headers "a/b.h", "c.h"; }\nscript entry { package {} }')
        self.assertTrue(out.block.decl.stub)
        self.assertEqual(out.block.decl.headers, ["a/b.h", "c.h"])


if __name__ == "__main__":
    unittest.main()
