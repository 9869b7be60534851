"""Machine forms: how a value of each ActionScript type travels in C++.

Compiled methods take their receiver, every declared parameter and their result in the
machine form of its static type; native functions take the same forms, except that an
object parameter is typed with the native instance class of its class when it has one.
Every form fits one word of an argument area or call block (`std::uintptr_t`): a double
travels as its bits.
"""

from __future__ import annotations

from dataclasses import dataclass

from .model import (ANY, ROLE_CINIT, ROLE_CLOSURE, ROLE_IINIT, ROLE_SCRIPT_INIT, ROLE_SETTER, VOID,
                    AppliedType, Class, ClassType, Method, Type, builtin_category)

# Forms.
ATOM = "atom"
BOOL = "bool"
INT = "int"
UINT = "uint"
DOUBLE = "double"
STRING = "string"
NAMESPACE = "namespace"
OBJECT = "object"
UNDEFINED = "undefined"     # results of void methods: the undefined atom

_CXX = {ATOM: "ovrik::Atom", BOOL: "bool", INT: "std::int32_t", UINT: "std::uint32_t", DOUBLE: "double",
        STRING: "ovrik::String*", NAMESPACE: "ovrik::Namespace*", OBJECT: "ovrik::ScriptObject*",
        UNDEFINED: "ovrik::Atom"}

_BY_CATEGORY = {"any": ATOM, "Object": ATOM, "Boolean": BOOL, "int": INT, "uint": UINT, "Number": DOUBLE,
                "String": STRING, "Namespace": NAMESPACE}

# The types of the three words that follow the declared parameters of a method with a
# rest array or `arguments`.
REST_WORDS = (("const ovrik::Atom*", "restAtoms"), ("std::uint32_t", "restCount"), ("ovrik::ArrayObject*", "rest"))


def form(t: Type) -> str:
    if t is VOID:
        return UNDEFINED
    return _BY_CATEGORY.get(builtin_category(t), OBJECT)


def cxx(f: str) -> str:
    return _CXX[f]


def receiver_form(m: Method) -> str:
    """The receiver's form: the declaring type's for methods bound to a type (instances of
    value classes travel as values), a class object or a global object for the class and
    script sides, an atom for closures."""
    if m.role == ROLE_CLOSURE:
        return ATOM
    if isinstance(m.owner, Class) and not m.static and m.role != ROLE_CINIT:
        return form(ClassType(m.owner))
    return OBJECT


def result_form(m: Method) -> str:
    if m.role in (ROLE_IINIT, ROLE_CINIT, ROLE_SCRIPT_INIT):
        return UNDEFINED
    return form(m.return_type)


def takes_rest_words(m: Method) -> bool:
    return m.rest or m.arguments


# ---- natives ----

@dataclass(frozen=True)
class NativeType:
    """The C++ type a native sees for a value: its form and, for objects, the class."""
    form: str
    cxx: str


def native_class_of(t: Type) -> Class | None:
    """The nearest class of an object type (itself or a base) that names a native instance
    class."""
    cls = t.cls if isinstance(t, ClassType) else None
    while cls is not None:
        if cls.native and cls.native.get("instance"):
            return cls
        cls = cls.base
    return None


def native_type(t: Type) -> NativeType:
    f = form(t)
    if f == OBJECT and not isinstance(t, AppliedType):
        owner = native_class_of(t)
        if owner is not None:
            return NativeType(f, owner.native["instance"] + "*")
    return NativeType(f, cxx(f))


def native_result_form(m: Method) -> str:
    """A setter's native returns nothing, whatever its declared result."""
    return UNDEFINED if m.role == ROLE_SETTER else form(m.return_type)


def is_value_form(f: str) -> bool:
    return f in (BOOL, INT, UINT, DOUBLE)


__all__ = ["ANY", "ATOM", "BOOL", "DOUBLE", "INT", "NAMESPACE", "OBJECT", "REST_WORDS", "STRING", "UINT",
           "UNDEFINED", "NativeType", "cxx", "form", "is_value_form", "native_class_of", "native_result_form",
           "native_type", "receiver_form", "result_form", "takes_rest_words"]
