"""The reader's structural rules, checked on the records before they are written.

Declarations cannot break these rules (the generator binds every initialiser once and
places class traits only in scripts), so each case starts from a sound block and breaks
one record the way a faulty lowering would; the check must name the record's declaration
and the reader's VerifyError.
"""

import copy
import unittest

from abcgen_testing import BLOCK_FILE, block_source, run
from generator import abcfile as A
from generator.diagnostics import Diagnostics, GenerationError
from generator.loadcheck import check_abc
from generator.model import PUBLIC

SOURCE = block_source("""script entry { package {
  public interface I {
    function f():void; //! I.f
  }
  public class First {
    public function m(a:int = 1):void; //! First.m
  }
  public class Second extends First {
    public static var s:int;
  }
  public function withActivation():void { activation { var v:int; } } //! withActivation
  public function nothing(a:int):void; //! nothing
  public native function nat():void; //! nat
}}
""", options="natives;")


def line_of(tag: str) -> int:
    for number, line in enumerate(SOURCE.splitlines(), 1):
        if line.rstrip().endswith("//! " + tag):
            return number
    raise AssertionError(tag)


def method_index(abc: A.AbcFile, what: str) -> int:
    return next(i for i, m in enumerate(abc.methods) if m.origin.what == what)


def class_trait(abc: A.AbcFile, index: int) -> A.TraitRecord:
    return next(t for t in abc.scripts[0].traits if t.kind == 4 and t.class_index == index)


# Each case breaks a copy of the sound records: (case, breaker, line tag or None for the
# line of the record's class, message fragment, VerifyError).
def _trait_in_instance(abc):
    abc.instances[1].traits.append(copy.copy(class_trait(abc, 1)))


def _trait_naming_own_class(abc):
    abc.classes[2].traits.append(copy.copy(class_trait(abc, 2)))


def _trait_past_class_count(abc):
    t = copy.copy(class_trait(abc, 1))
    t.class_index = len(abc.instances)
    abc.scripts[0].traits.append(t)


def _shared_iinit(abc):
    abc.instances[2].iinit = abc.instances[1].iinit


def _script_init_is_a_cinit(abc):
    abc.scripts[0].init = abc.classes[1].cinit


def _method_in_two_traits(abc):
    t = copy.copy(abc.instances[1].traits[0])
    t.name = abc.pool.qname(PUBLIC, "alias")
    abc.instances[2].traits.append(t)


def _no_options(abc):
    abc.methods[method_index(abc, "method First.m")].options = []


def _too_many_options(abc):
    abc.methods[method_index(abc, "method First.m")].options *= 2


def _body_without_activation(abc):
    abc.methods[method_index(abc, "method withActivation")].flags &= ~A.NEED_ACTIVATION


def _compiled_with_native_flag(abc):
    abc.methods[method_index(abc, "method First.m")].flags |= A.NATIVE


def _native_without_table(abc):
    abc.natives_allowed = False


def _second_body(abc):
    abc.bodies.append(copy.copy(abc.bodies[0]))


def _interface_body(abc):
    index = method_index(abc, "method I.f")
    abc.bodies.append(A.BodyRecord(index, 0, 1, 0, 0, b"", [], abc.methods[index].origin))


def _empty_body_without_activation(abc):
    index = method_index(abc, "method nothing")
    abc.methods[index].compiled = False
    abc.bodies.append(A.BodyRecord(index, 0, 1, 0, 0, b"", [], abc.methods[index].origin))


def _activation_without_body(abc):
    abc.bodies.clear()


def _interface_with_base(abc):
    abc.instances[0].base = abc.instances[1].name


def _base_read_later(abc):
    abc.instances[1].base = abc.instances[2].name


def _trait_name_not_qualified(abc):
    abc.instances[1].traits[0].name = abc.pool.multiname("m", [PUBLIC])


CASES = [
    ("class trait among instance traits", _trait_in_instance, None, "is referenced before the reader has made it", 1059),
    ("class trait naming its own class", _trait_naming_own_class, None, "class 2 is referenced before", 1059),
    ("class trait past the class count", _trait_past_class_count, None, "class 3 exceeds the class count 3", 1060),
    ("instance initialiser bound twice", _shared_iinit, None, "is bound twice: as the instance initialiser of class 2 and as the instance initialiser of class 1", 1071),
    ("script initialiser that is a class initialiser", _script_init_is_a_cinit, None, "bound twice: as the initialiser of script 0", 1071),
    ("method bound by two traits", _method_in_two_traits, "First.m", "is already bound as the method m", 1107),
    ("option flag without options", _no_options, "First.m", "0 optional values for 1 parameters", 1107),
    ("more options than parameters", _too_many_options, "First.m", "2 optional values for 1 parameters", 1107),
    ("body on a compiled method without activation", _body_without_activation, "withActivation", "keeps a body only for its activation", 1067),
    ("compiled method with the native flag", _compiled_with_native_flag, "First.m", "must not carry the native flag", 1079),
    ("native flag in a block without natives", _native_without_table, "nat", "native method in a block without a native table", 1079),
    ("second body", _second_body, "withActivation", "has a second body", 1121),
    ("body of an interface method", _interface_body, "I.f", "an interface method has no body", 1122),
    ("empty body without activation", _empty_body_without_activation, "nothing", "a body without code needs an activation", 1043),
    ("interface with a base", _interface_with_base, None, "an interface has no base class", 1110),
    ("base read after its class", _base_read_later, None, "its base class is read after it", 1014),
    ("trait name that is not a qualified name", _trait_name_not_qualified, "First.m", "is not a qualified name", 1033),
]


class RecordRules(unittest.TestCase):
    def test_sound_records_pass(self):
        check_abc(run(SOURCE).abc, Diagnostics())

    def test_each_broken_record_is_reported_with_its_verify_error(self):
        sound = run(SOURCE).abc
        for case, breaker, tag, fragment, verify_error in CASES:
            with self.subTest(case):
                abc = copy.deepcopy(sound)
                breaker(abc)
                with self.assertRaises(GenerationError, msg=case) as ctx:
                    check_abc(abc, Diagnostics())
                messages = ctx.exception.messages
                matching = [m for m in messages if fragment in m and m.endswith(f"[VerifyError {verify_error}]")]
                self.assertTrue(matching, f"{case}: {messages}")
                if tag is not None:
                    self.assertTrue(matching[0].startswith(f"{BLOCK_FILE}:{line_of(tag)}: error: "),
                                    f"{case}: {matching[0]}")

    def test_a_record_without_activation_flag_needs_no_body(self):
        abc = copy.deepcopy(run(SOURCE).abc)
        _activation_without_body(abc)
        with self.assertRaises(GenerationError) as ctx:
            check_abc(abc, Diagnostics())
        self.assertIn("needs an activation but has no body", ctx.exception.messages[0])
        self.assertTrue(ctx.exception.messages[0].startswith(f"{BLOCK_FILE}:{line_of('withActivation')}:"))


if __name__ == "__main__":
    unittest.main()
