"""Every declaration the runtime would reject at load time fails the build, with a message
at the declaration's file and line that names the VerifyError the runtime would raise."""

import unittest

from abcgen_testing import MINI_BUILTIN, GeneratorTestCase, block_source, run, run_block


def entry(body: str) -> str:
    """A test block whose entry script has one package with these declarations."""
    return block_source("script entry { package {\n" + body + "\n} }\n")


# (case, source, message fragment, VerifyError or None)
LOAD_TIME_RULES = [
    ("base declared after its user",
     entry("public class Derived extends Base {} //!\npublic class Base {}"),
     "is read before its base class Base", 1014),
    ("interface declared after its user",
     entry("public class K implements I {} //!\npublic interface I {}"),
     "is read before its interface I", 1111),
    ("final base",
     entry("public final class F {}\npublic class G extends F {} //!"),
     "cannot extend final class F", 1103),
    ("Class as base",
     entry("public class G extends Class {} //!"),
     "cannot extend Class", 1103),
    ("Function as base in a block without natives",
     entry("public class G extends Function {} //!"),
     "cannot extend Function in a block without natives", 1103),
    ("interface as base",
     entry("public interface I {}\npublic class G extends I {} //!"),
     "cannot extend interface I", 1110),
    ("class in an implements list",
     entry("public class A {}\npublic class G implements A {} //!"),
     "cannot implement A: it is not an interface", 1111),
    ("interface extending a class",
     entry("public class A {}\npublic interface I extends A {} //!"),
     "interface I cannot extend class A", 1111),
    ("variable in an interface",
     entry("public interface I {\n  var x:int; //!\n}"),
     "interface I can only contain methods", 1057),
    ("native method in a block without natives",
     entry("public native function f():void; //!"),
     "is native, but block t has no native table", 1079),
    ("native constructor in a block without natives",
     entry("public class A {\n  public native function A(); //!\n}"),
     "constructor of A is native", 1079),
    ("two methods of one name",
     entry("public class A {\n  public function f():void;\n  public function f():void; //!\n}"),
     "method f is already defined in A", 1107),
    ("a method and a getter of one name",
     entry("public class A {\n  public function f():void;\n  public function get f():int; //!\n}"),
     "getter f is already defined in A", 1107),
    ("two getters of one name",
     entry("public class A {\n  public function get f():int;\n  public function get f():int; //!\n}"),
     "getter f is already defined in A", 1107),
    ("two static variables of one name",
     entry("public class A {\n  public static var v:int;\n  public static const v:int; //!\n}"),
     "constant v is already defined in A$", 1107),
    ("two definitions of one name in a script",
     entry("public var v:int;\npublic function v():void; //!"),
     "method v is already defined in script 0", 1107),
    ("two activation slots of one name",
     entry("public function f():void { activation {\n  var a:int;\n  var a:*; //!\n} }"),
     "variable a is already defined in the activation of method f", 1107),
    ("override without a base method",
     entry("public class A {\n  override public function f():void; //!\n}"),
     "is marked override, but no base class has f to override", 1053),
    ("override without the attribute",
     entry("public class A { public function f():void; }\n"
           "public class B extends A {\n  public function f():void; //!\n}"),
     "method f of B overrides the method of A and needs 'override'", 1053),
    ("protected override without the attribute",
     entry("public class A { protected function f():void; }\n"
           "public class B extends A {\n  protected function f():void; //!\n}"),
     "needs 'override'", 1053),
    ("method redefining an inherited variable",
     entry("public class A { public var f:int; }\n"
           "public class B extends A {\n  override public function f():void; //!\n}"),
     "conflicts with the inherited variable f of A", 1053),
    ("getter redefining an inherited method",
     entry("public class A { public function f():void; }\n"
           "public class B extends A {\n  override public function get f():int; //!\n}"),
     "conflicts with the inherited method f of A", 1053),
    ("getter overriding without the attribute",
     entry("public class A { public function get p():int; }\n"
           "public class B extends A {\n  public function get p():int; //!\n}"),
     "overrides the getter of A and needs 'override'", 1053),
    ("override on the missing half of an inherited property",
     entry("public class A { public function get p():int; }\n"
           "public class B extends A {\n  override public function set p(v:int):void; //!\n}"),
     "adding the missing half of an inherited property takes no 'override'", 1053),
    ("override of a final method",
     entry("public class A { public final function f():void; }\n"
           "public class B extends A {\n  override public function f():void; //!\n}"),
     "overrides the final method A.f", 1053),
    ("override with another return type",
     entry("public class A { public function f():int; }\n"
           "public class B extends A {\n  override public function f():uint; //!\n}"),
     "it returns uint, not int", 1053),
    ("override with another parameter count",
     entry("public class A { public function f(a:int):void; }\n"
           "public class B extends A {\n  override public function f(a:int, b:int = 0):void; //!\n}"),
     "it has 2 parameters (1 optional), not 1 (0 optional)", 1053),
    ("override with another parameter type",
     entry("public class A { public function f(a:int):void; }\n"
           "public class B extends A {\n  override public function f(a:*):void; //!\n}"),
     "parameter 1 is *, not int", 1053),
    ("interface method not implemented",
     entry("public interface I { function f():void; }\npublic class K implements I {} //!"),
     "K does not implement method I.f of interface I", 1053),
    ("interface getter implemented by a method",
     entry("public interface I { function get x():int; }\n"
           "public class K implements I { public function x():int; } //!"),
     "does not implement getter I.x", 1053),
    ("interface method implemented with another signature",
     entry("public interface I { function f(a:int):void; }\n"
           "public class K implements I {\n  public function f(a:String):void; //!\n}"),
     "does not match method I.f of interface I: parameter 1 is String, not int", 1053),
]

WITHOUT_VERIFY_ERROR = [
    ("entry script before another script",
     block_source("script entry { package { } } //!\nscript { package { } }"),
     "the entry script must be the block's last script"),
    ("block without scripts",
     'block t { base "builtin.as3d"; } //!\n',
     "block t has no script"),
    ("the same name in two scripts",
     block_source("script { package { public var v:int; } }\nscript entry { package { public var v:int; } } //!"),
     "v is already defined at block.as3d:2"),
    ("variable hiding an inherited one",
     entry("public class A { public var v:int; }\npublic class B extends A {\n  public var v:int; //!\n}"),
     "variable v of B hides the inherited variable v of A"),
    ("class missing from the order list",
     block_source("script entry { package {\n  public class A {} //!\n} }", options="order B;"),
     "class A is missing from the block's order list"),
    ("required parameter after an optional one",
     entry("public function f(a:int = 1, b:int):void; //!"),
     "parameter b needs a default: it follows the optional parameter a"),
    ("getter with a parameter",
     entry("public class A {\n  public function get x(a:int):int; //!\n}"),
     "getter x takes no parameters and returns a value"),
    ("setter without a parameter",
     entry("public class A {\n  public function set x():void; //!\n}"),
     "setter x takes exactly one parameter"),
    ("rest parameter and arguments together",
     entry("public function f(...rest):void { arguments; } //!"),
     "uses both a rest parameter and 'arguments'"),
    ("override on a static method",
     entry("public class A {\n  override public static function f():void; //!\n}"),
     "only instance methods can be override"),
    ("final package-level function",
     entry("public final function f():void; //!"),
     "a package-level function cannot be final"),
    ("access attribute on an interface method",
     entry("public interface I {\n  public function f():void; //!\n}"),
     "interface members take no access attribute"),
    ("constructor with a return type",
     entry("public class A {\n  public function A():void; //!\n}"),
     "a constructor has no return type"),
    ("namespace without a URI",
     entry("public namespace N; //!"),
     "namespace N needs a URI"),
    ("native variable",
     entry("public class A {\n  public native var v:int; //!\n}"),
     "a variable cannot be native"),
    ("private package-level definition",
     entry("private var v:int; //!"),
     "a package-level definition cannot be private"),
    ("type parameter on a class other than Vector",
     entry("public function f(a:Array.<int>):void; //!"),
     "Array takes no type parameter; only Vector does"),
    ("rest parameter of another type",
     entry("public function f(...rest:int):void; //!"),
     "the rest parameter is an Array"),
]

FATAL = [
    ("unknown type", entry("public function f(a:Nothing):void; //!"), "unknown class Nothing"),
    ("unknown namespace", entry("public class A {\n  N function f():void; //!\n}"), "unknown namespace N"),
    ("ambiguous class name",
     entry("public class Array {}\npublic function f(a:Array):void; //!"),
     "class name Array is ambiguous (Array, Array); write it with its package"),
    ("class inheriting from itself",
     entry("public class A extends B {} //!\npublic class B extends A {}"),
     "A inherits from itself"),
    ("unknown definition in uses",
     block_source("script entry { package { uses { defs: nowhere.Thing; } } } //!"),
     "unknown definition nowhere.Thing"),
    ("missing base block",
     'block t { base "none.as3d"; } //!\nscript { package {} }',
     "cannot read 'none.as3d'"),
    ("block that is its own base",
     'block t { base "block.as3d"; } //!\nscript { package {} }',
     "block 'block.as3d' is its own base"),
    ("two base blocks",
     'block t { base "builtin.as3d"; base "builtin.as3d"; } //!\nscript { package {} }',
     "a block has at most one base block"),
]


class LoadTimeRules(GeneratorTestCase):
    def test_each_rule_fails_at_the_declaration_with_its_verify_error(self):
        for case, source, fragment, verify_error in LOAD_TIME_RULES:
            with self.subTest(case):
                self.assertFailsAtMarker(source, fragment, verify_error, case=case)

    def test_declaration_rules_without_a_runtime_error(self):
        for case, source, fragment in WITHOUT_VERIFY_ERROR:
            with self.subTest(case):
                self.assertFailsAtMarker(source, fragment, case=case)

    def test_what_the_generator_cannot_work_with(self):
        for case, source, fragment in FATAL:
            with self.subTest(case):
                self.assertFailsAtMarker(source, fragment, case=case)

    def test_unchecked_mode_lets_load_time_rules_through(self):
        for case, source, fragment, verify_error in LOAD_TIME_RULES:
            with self.subTest(case):
                out = run(source, unchecked=True)
                self.assertTrue(any(fragment in w for w in out.waived), case)

    def test_every_error_of_a_stage_is_reported(self):
        messages = self.errors(entry("public final class F {}\npublic class G extends F {}\n"
                                     "public class H extends F {}"))
        self.assertEqual(len(messages), 2, messages)

    def test_function_base_is_accepted_in_a_block_with_natives(self):
        run_block("script entry { package { public class G extends Function {} } }", options="natives;")


def builtin_variant(old: str, new: str) -> str:
    assert old in MINI_BUILTIN
    return MINI_BUILTIN.replace(old, new, 1)


class BuiltinBlockRules(GeneratorTestCase):
    CASES = [
        ("a class before Object",
         builtin_variant("    public dynamic class Object {", "    public class First {} //!\n    public dynamic class Object {"),
         "the built-in block must read class Object first (found First)"),
        ("an interface before Object",
         builtin_variant("    public dynamic class Object {", "    public interface I {} //!\n    public dynamic class Object {"),
         "the built-in block must read class Object first (found I)"),
        ("Object with a base class",
         builtin_variant("    public dynamic class Object {", "    public dynamic class Object extends I { //!")
         .replace("    public class Class {", "    public interface I {}\n    public class Class {"),
         "class Object of the built-in block has no base class"),
        ("a required name missing",
         builtin_variant("block builtin { builtin; natives; }", "block builtin { builtin; natives; } //!")
         .replace("    public final class QName {}\n", ""),
         "the built-in block must define class QName"),
        ("Function without emptyCtor",
         builtin_variant("    public dynamic class Function {", "    public dynamic class Function { //!")
         .replace("private static function emptyCtor():* { activation {} function empty():void; }", ""),
         "class Function must declare the static method emptyCtor"),
    ]

    def test_builtin_block_rules(self):
        for case, source, fragment in self.CASES:
            with self.subTest(case):
                self.assertFailsAtMarker(source, fragment, case=case)

    def test_required_names_ignore_the_package(self):
        source = builtin_variant("    public final class QName {}\n", "").replace(
            "package __AS3__.vec {", "package __AS3__.vec {\n    public final class QName {}")
        run(source)


if __name__ == "__main__":
    unittest.main()
