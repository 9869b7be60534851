"""The block reader's structural rules, checked on the records before they are written.

The declaration checks catch what a wrong declaration can cause; these catch what a wrong
record would cause, whatever produced it: initialisers and methods bound twice, class
traits naming classes the reader has not met, bodies on methods without an activation,
native flags where the block has no native table. A block that passes is one the reader
accepts as far as these rules go.
"""

from __future__ import annotations

from . import abcfile as A
from .diagnostics import Diagnostics

_INSTANCE = "instance"
_CLASS = "class"
_SCRIPT = "script"
_BODY = "body"


def check_abc(abc: A.AbcFile, diag: Diagnostics) -> None:
    _Checker(abc, diag).run()
    diag.raise_if_errors()


class _Checker:
    def __init__(self, abc: A.AbcFile, diag: Diagnostics):
        self.abc = abc
        self.diag = diag
        self.bound: dict[int, str] = {}          # method id -> what bound it
        self.interface_methods: set[int] = set()

    def error(self, origin: A.Origin | None, message: str, verify_error: int | None = None) -> None:
        loc = origin.loc if origin is not None else None
        what = f"{origin.what}: " if origin is not None else ""
        self.diag.error(loc, what + message, verify_error)

    def run(self) -> None:
        self.check_methods()
        class_of_name = {inst.name: i for i, inst in enumerate(self.abc.instances)}
        for i, inst in enumerate(self.abc.instances):
            self.check_instance(i, inst, class_of_name)
        for i, cls in enumerate(self.abc.classes):
            self.bind_initialiser(cls.cinit, cls.origin, f"class initialiser of class {i}")
            self.check_traits(cls.traits, _CLASS, i)
        for k, script in enumerate(self.abc.scripts):
            self.bind_initialiser(script.init, script.origin, f"initialiser of script {k}")
            self.check_traits(script.traits, _SCRIPT, k)
        self.check_bodies()

    def method_exists(self, index: int, origin: A.Origin | None) -> bool:
        if index >= len(self.abc.methods):
            self.error(origin, f"method {index} is past the method count {len(self.abc.methods)}",
                       verify_error=1027)
            return False
        return True

    def check_methods(self) -> None:
        pool = self.abc.pool
        for i, m in enumerate(self.abc.methods):
            if m.flags & A.HAS_OPTIONAL and not 1 <= len(m.options) <= len(m.param_types):
                self.error(m.origin, f"{len(m.options)} optional values for {len(m.param_types)} "
                           "parameters", verify_error=1107)
            if m.flags & A.NATIVE and m.compiled:
                self.error(m.origin, "a compiled method must not carry the native flag: the reader "
                           "looks for a native row and finds none", verify_error=1079)
            elif m.flags & A.NATIVE and not self.abc.natives_allowed:
                self.error(m.origin, "native method in a block without a native table",
                           verify_error=1079)
            for t in [m.return_type] + m.param_types:
                if t >= max(len(pool.multinames), 1):
                    self.error(m.origin, f"type name {t} is past the multiname count", verify_error=1032)

    def bind_initialiser(self, method: int, origin: A.Origin | None, what: str) -> None:
        if not self.method_exists(method, origin):
            return
        if method in self.bound:
            self.error(origin, f"method {method} is bound twice: as the {what} and as the "
                       f"{self.bound[method]}", verify_error=1071)
        self.bound.setdefault(method, what)

    def check_instance(self, i: int, inst: A.InstanceRecord, class_of_name: dict[int, int]) -> None:
        interface = bool(inst.flags & A.CLASS_INTERFACE)
        if interface and inst.base:
            self.error(inst.origin, "an interface has no base class", verify_error=1110)
        if class_of_name.get(inst.base, -1) >= i:
            self.error(inst.origin, "its base class is read after it", verify_error=1014)
        for name in inst.interfaces:
            if class_of_name.get(name, -1) >= i:
                self.error(inst.origin, "an interface it implements is read after it", verify_error=1111)
        self.bind_initialiser(inst.iinit, inst.origin, f"instance initialiser of class {i}")
        self.check_traits(inst.traits, _INSTANCE, i, interface)

    def check_traits(self, traits: list[A.TraitRecord], context: str, owner: int,
                     interface: bool = False) -> None:
        multinames = self.abc.pool.multinames
        for t in traits:
            if t.name == 0 or t.name >= len(multinames) or multinames[t.name][0] != A.MN_QNAME:
                self.error(t.origin, f"trait name {t.name} is not a qualified name", verify_error=1033)
            if t.kind == 4:
                self.check_class_trait(t, context, owner)
            elif t.kind in (1, 2, 3) and self.method_exists(t.method, t.origin):
                if t.method in self.bound:
                    self.error(t.origin, f"method {t.method} is already bound as the "
                               f"{self.bound[t.method]}", verify_error=1107)
                self.bound.setdefault(t.method, f"{t.origin.what if t.origin else 'a trait'}")
                if interface:
                    self.interface_methods.add(t.method)
            if t.metadata and max(t.metadata) >= len(self.abc.metadata):
                self.error(t.origin, "metadata index past the metadata count", verify_error=1107)

    def check_class_trait(self, t: A.TraitRecord, context: str, owner: int) -> None:
        count = len(self.abc.instances)
        if t.class_index >= count:
            self.error(t.origin, f"class {t.class_index} exceeds the class count {count}",
                       verify_error=1060)
        elif context == _INSTANCE or (context == _CLASS and t.class_index >= owner):
            self.error(t.origin, f"class {t.class_index} is referenced before the reader has "
                       "made it", verify_error=1059)

    def check_bodies(self) -> None:
        seen: set[int] = set()
        for b in self.abc.bodies:
            if not self.method_exists(b.method, b.origin):
                continue
            m = self.abc.methods[b.method]
            if b.method in seen:
                self.error(b.origin, f"method {b.method} has a second body", verify_error=1121)
            seen.add(b.method)
            has_code = m.compiled or m.flags & A.NATIVE
            if has_code and not m.flags & A.NEED_ACTIVATION:
                self.error(b.origin, "a native or compiled method keeps a body only for its "
                           "activation, and this one has none", verify_error=1067)
            elif not has_code:
                if b.method in self.interface_methods:
                    self.error(b.origin, "an interface method has no body", verify_error=1122)
                elif len(b.code) < 1 and not m.flags & A.NEED_ACTIVATION:
                    self.error(b.origin, "a body without code needs an activation", verify_error=1043)
            self.check_traits(b.traits, _BODY, b.method)
        for i, m in enumerate(self.abc.methods):
            if m.flags & A.NEED_ACTIVATION and i not in seen:
                self.error(m.origin, "it needs an activation but has no body to describe it")
