"""The resolved model of a block: classes, scripts, methods and traits with their names,
namespaces, types and default values settled.

Building the model resolves every name a declaration uses (types, bases, namespaces,
definitions) against the block itself and its base blocks. Rules about how a declaration
may be written (attributes that make no sense where they stand, a required parameter
after an optional one, a default value the declared type cannot hold) are checked here
too, while the declaration is at hand; the load-time rules of the runtime are in checks.py
and layout.py.
"""

from __future__ import annotations

import math
import struct

from . import syntax as S
from .diagnostics import Diagnostics, Location

# ABC namespace kinds.
NS_PRIVATE = 0x05
NS_NAMESPACE = 0x08
NS_PACKAGE = 0x16
NS_INTERNAL = 0x17
NS_PROTECTED = 0x18
NS_EXPLICIT = 0x19
NS_STATIC_PROTECTED = 0x1A

# The namespace kind the runtime gives each ABC kind (public 0, protected 1, internal 2,
# private 3, explicit 4, static protected 5).
_RUNTIME_KIND = {NS_PRIVATE: 3, NS_NAMESPACE: 0, NS_PACKAGE: 0, NS_INTERNAL: 2,
                 NS_PROTECTED: 1, NS_EXPLICIT: 4, NS_STATIC_PROTECTED: 5}

# Code kinds of a method.
CODE_NATIVE = "native"          # a C++ native bound through the block's native table
CODE_COMPILED = "compiled"      # a hand-written (or generated) C++ body
CODE_NONE = "none"              # no code: interface methods and 'unimplemented' ones

# Method roles.
ROLE_METHOD = "method"
ROLE_GETTER = "getter"
ROLE_SETTER = "setter"
ROLE_IINIT = "iinit"
ROLE_CINIT = "cinit"
ROLE_SCRIPT_INIT = "script init"
ROLE_CLOSURE = "closure"

# Trait kinds, numbered as in the ABC kind byte.
TRAIT_SLOT = 0
TRAIT_METHOD = 1
TRAIT_GETTER = 2
TRAIT_SETTER = 3
TRAIT_CLASS = 4
TRAIT_CONST = 6

TRAIT_KIND_NAMES = {TRAIT_SLOT: "variable", TRAIT_METHOD: "method", TRAIT_GETTER: "getter",
                    TRAIT_SETTER: "setter", TRAIT_CLASS: "class", TRAIT_CONST: "constant"}

# The names the runtime binds by name when it reads the built-in block.
REQUIRED_BUILTIN_NAMES = (
    "Array", "Boolean", "Class", "Date", "Error", "Function", "int", "Math", "MethodClosure",
    "Namespace", "Number", "QName", "RegExp", "String", "uint", "Vector", "Vector$double",
    "Vector$int", "Vector$object", "Vector$uint", "XMLList", "XML")


class Namespace:
    """A namespace as the block writes it. Private namespaces are never interned by the
    runtime, so each private namespace object is its own identity; every other one is
    equal to any namespace of the same runtime kind and URI."""

    def __init__(self, kind: int, uri: str, label: str = ""):
        self.kind = kind
        self.uri = uri
        self.label = label      # how messages and C++ names call it

    @property
    def runtime_kind(self) -> int:
        return _RUNTIME_KIND[self.kind]

    @property
    def binding_key(self) -> object:
        if self.kind == NS_PRIVATE:
            return self
        # The runtime binds a versioned name under its URI without the version marker.
        return (self.runtime_kind, strip_version_marker(self.uri))

    @property
    def is_public(self) -> bool:
        return self.runtime_kind == 0 and self.uri == ""

    def __repr__(self) -> str:
        return f"Namespace({self.kind:#x}, {self.uri!r})"


PUBLIC = Namespace(NS_PACKAGE, "", "public")

# A URI may end in a version marker, 0xE000 + the API version number: the name is then
# visible only to code of the versions compatible with that one.
FIRST_VERSION_MARKER = 0xE000
LAST_VERSION_MARKER = 0xF8FF


def strip_version_marker(uri: str) -> str:
    if uri and FIRST_VERSION_MARKER <= ord(uri[-1]) <= LAST_VERSION_MARKER:
        return uri[:-1]
    return uri


def versioned_namespace(ns: Namespace, version: int) -> Namespace:
    return Namespace(ns.kind, ns.uri + chr(FIRST_VERSION_MARKER + version), ns.label)


def package_namespace(package: str) -> Namespace:
    return Namespace(NS_PACKAGE, package, "public")


def internal_namespace(package: str) -> Namespace:
    return Namespace(NS_INTERNAL, package, "internal")


# ---- types ----

class Type:
    def describe(self) -> str:
        raise NotImplementedError


class _AnyType(Type):
    def describe(self) -> str:
        return "*"


class _VoidType(Type):
    def describe(self) -> str:
        return "void"


ANY = _AnyType()
VOID = _VoidType()


class ClassType(Type):
    def __init__(self, cls: "Class"):
        self.cls = cls

    def __eq__(self, other) -> bool:
        return isinstance(other, ClassType) and other.cls is self.cls

    def __hash__(self) -> int:
        return id(self.cls)

    def describe(self) -> str:
        return self.cls.qualified


class AppliedType(Type):
    """A type with one type parameter: Vector.<T>."""

    def __init__(self, base: "Class", param: Type):
        self.base = base
        self.param = param

    def __eq__(self, other) -> bool:
        return isinstance(other, AppliedType) and other.base is self.base and other.param == self.param

    def __hash__(self) -> int:
        return hash((id(self.base), self.param))

    def describe(self) -> str:
        return f"{self.base.qualified}.<{self.param.describe()}>"


def builtin_category(t: Type) -> str:
    """What the runtime's default-value rules see in a type: the name of a built-in class
    (Boolean, int, uint, Number, String, Namespace, Object), 'any', or 'other'."""
    if t is ANY:
        return "any"
    if isinstance(t, ClassType) and t.cls.builtin_name in (
            "Boolean", "int", "uint", "Number", "String", "Namespace", "Object"):
        return t.cls.builtin_name
    return "other"


# ---- values ----

VALUE_NONE = "none"        # value index 0: the type's natural default
VALUE_INT = "int"
VALUE_UINT = "uint"
VALUE_DOUBLE = "double"
VALUE_STRING = "string"
VALUE_NAMESPACE = "namespace"
VALUE_TRUE = "true"
VALUE_FALSE = "false"
VALUE_NULL = "null"


class Value:
    def __init__(self, kind: str, value: object = None):
        self.kind = kind
        self.value = value

    def __eq__(self, other) -> bool:
        if not isinstance(other, Value) or other.kind != self.kind:
            return False
        if self.kind == VALUE_DOUBLE:
            return struct.pack("<d", self.value) == struct.pack("<d", other.value)
        if self.kind == VALUE_NAMESPACE:
            return self.value.binding_key == other.value.binding_key
        return self.value == other.value

    def __hash__(self) -> int:
        return hash(self.kind)

    def __repr__(self) -> str:
        return f"Value({self.kind}, {self.value!r})"


NO_VALUE = Value(VALUE_NONE)


# ---- model objects ----

class Metadata:
    def __init__(self, name: str, items: list[tuple[str | None, str]], loc: Location):
        self.name = name
        self.items = items
        self.loc = loc


class Parameter:
    def __init__(self, name: str, type: Type, default: Value | None, loc: Location):
        self.name = name
        self.type = type
        self.default = default      # None: required
        self.loc = loc


class Method:
    def __init__(self, role: str, name: str, loc: Location):
        self.role = role
        self.name = name            # the method's own name ('' for initialisers)
        self.loc = loc
        self.code = CODE_COMPILED
        self.implicit = False       # an initialiser nobody declared
        self.params: list[Parameter] = []
        self.rest = False
        self.arguments = False
        self.return_type: Type = ANY
        self.activation: list["Trait"] | None = None
        self.activation_loc: Location | None = None
        self.closures: list[Method] = []
        self.owner: Class | Script | None = None   # the type the method belongs to
        self.static = False
        self.outer: Method | None = None            # for closures: the method that makes them
        self.trait: Trait | None = None
        self.final = False
        # Set by the layout.
        self.id: int = -1
        self.activation_init_id: int | None = None
        self.activation_layout = None

    @property
    def optional_count(self) -> int:
        return sum(1 for p in self.params if p.default is not None)

    @property
    def needs_activation(self) -> bool:
        return self.activation is not None

    def describe(self) -> str:
        if self.role == ROLE_CLOSURE:
            return f"closure {self.name} of {self.outer.describe()}"
        if self.role == ROLE_IINIT:
            return f"constructor of {self.owner.qualified}"
        if self.role == ROLE_CINIT:
            return f"class initialiser of {self.owner.qualified}"
        if self.role == ROLE_SCRIPT_INIT:
            return f"initialiser of script {self.owner.label}"
        prefix = {ROLE_GETTER: "getter ", ROLE_SETTER: "setter "}.get(self.role, "method ")
        where = self.owner.qualified + ("$" if self.static else "") + "." if isinstance(self.owner, Class) else ""
        return f"{prefix}{where}{self.name}"


class Trait:
    def __init__(self, kind: int, name: str, ns: Namespace, loc: Location):
        self.kind = kind
        self.name = name
        self.ns = ns
        self.loc = loc
        self.final = False
        self.override = False
        self.metadata: list[Metadata] = []
        self.type: Type = ANY           # slots and constants
        self.value: Value = NO_VALUE    # slots and constants
        self.method: Method | None = None
        self.cls: Class | None = None   # class traits
        self.namespace_value: Namespace | None = None   # namespace declarations
        self.package: str | None = None  # script-level definitions: their package

    @property
    def is_slot(self) -> bool:
        return self.kind in (TRAIT_SLOT, TRAIT_CONST, TRAIT_CLASS)

    @property
    def key(self) -> tuple:
        return (self.ns.binding_key, self.name)

    def describe(self) -> str:
        return f"{TRAIT_KIND_NAMES[self.kind]} {self.name}"


class Class:
    def __init__(self, decl: S.ClassDecl, block: "Block"):
        self.decl = decl
        self.block = block
        self.name = decl.name
        self.package = decl.package
        self.loc = decl.loc
        self.is_interface = decl.is_interface
        self.final = decl.attrs.final
        self.sealed = not decl.attrs.dynamic
        if decl.attrs.access == "private":
            # Private to the block: one private namespace serves all such classes.
            self.ns = block.private_ns
        elif decl.attrs.access == "internal":
            self.ns = internal_namespace(self.package)
        else:
            self.ns = package_namespace(self.package)
        protected_uri = f"{self.package}:{self.name}" if self.package else self.name
        self.protected_ns = Namespace(NS_PROTECTED, protected_uri, "protected")
        self.static_protected_ns = Namespace(NS_STATIC_PROTECTED, protected_uri, "protected")
        self.private_ns = Namespace(NS_PRIVATE, self.qualified, "private")
        # Interface methods live in a namespace named after the interface.
        self.interface_ns = Namespace(NS_NAMESPACE, protected_uri, "public")
        self.base: Class | None = None
        self.interfaces: list[Class] = []
        self.instance_traits: list[Trait] = []
        self.static_traits: list[Trait] = []
        self.iinit: Method | None = None
        self.cinit: Method | None = None
        self.metadata: list[Metadata] = []
        self.native: dict[str, str] | None = None    # [Native(...)]: the C++ classes
        self.script: Script | None = None
        # Set by the layout.
        self.index: int = -1
        self.instance_layout = None
        self.static_layout = None

    @property
    def qualified(self) -> str:
        return f"{self.package}.{self.name}" if self.package else self.name

    @property
    def builtin_name(self) -> str | None:
        """The name the runtime knows this class by, when it is one of the core classes of
        the built-in block (found by name, whatever its package, as the runtime does)."""
        if self.block.builtin and not self.is_interface and (
                self.name in REQUIRED_BUILTIN_NAMES or self.name == "Object"):
            return self.name
        return None

    def all_interfaces(self) -> list["Class"]:
        """Every interface the type implements: its own, their bases, its base class's."""
        result: list[Class] = []
        if self.base is not None:
            result.extend(self.base.all_interfaces())
        stack = list(reversed(self.interfaces))
        while stack:
            i = stack.pop()
            if i in result:
                continue
            result.append(i)
            stack.extend(reversed(i.interfaces))
        return result


class Script:
    def __init__(self, decl: S.ScriptDecl, block: "Block", position: int):
        self.decl = decl
        self.block = block
        self.loc = decl.loc
        self.entry = decl.entry
        self.traits: list[Trait] = []
        self.classes: list[Class] = []
        self.init: Method | None = None
        self.index = position
        self.qualified = "global"
        self.layout = None          # set by the layout

    @property
    def label(self) -> str:
        return str(self.index)


class Uses:
    """Names, strings and definitions compiled code reaches by name."""

    def __init__(self):
        # A name of None is supplied at run time.
        self.names: list[tuple[str | None, tuple[Namespace, ...], Location]] = []
        self.strings: list[tuple[str, Location]] = []
        self.defs: list[tuple[Trait, Location]] = []
        # The element classes of the Vector types compiled code tests for; None: '*'.
        self.vectors: list[tuple["Class | None", Location]] = []


class Block:
    def __init__(self, decl: S.BlockDecl):
        self.decl = decl
        self.name = decl.name
        self.natives = decl.natives
        self.builtin = decl.builtin
        self.cpp_namespace = decl.cpp_namespace or decl.name
        self.bases: list[Block] = []
        self.classes: list[Class] = []      # declaration order; the layout sorts them
        self.scripts: list[Script] = []
        self.namespaces: dict[str, list[Trait]] = {}   # declared namespaces by name
        self.private_ns = Namespace(NS_PRIVATE, "", "private")   # of its private classes
        self.definitions: list[Trait] = []  # every script-level trait, in order
        self.uses = Uses()
        self.methods: list[Method] = []     # id order, set by the layout
        self.layout = None                  # the BlockLayout

    def chain(self) -> list["Block"]:
        """The base blocks in read order (bases before the blocks built on them)."""
        result: list[Block] = []

        def visit(b: Block) -> None:
            for base in b.bases:
                visit(base)
                if base not in result:
                    result.append(base)
        visit(self)
        return result

    def visible_blocks(self) -> list["Block"]:
        return [self] + list(reversed(self.chain()))

    def find_builtin_class(self, name: str) -> Class | None:
        for b in [self] + self.chain():
            if b.builtin:
                for c in b.classes:
                    if c.builtin_name == name:
                        return c
        return None

    def all_methods_declared(self) -> list[Method]:
        """Every method of the block, in no particular order (the layout numbers them)."""
        result: list[Method] = []

        def add(m: Method | None) -> None:
            if m is None:
                return
            result.append(m)
            for c in m.closures:
                add(c)
        for cls in self.classes:
            add(cls.iinit)
            add(cls.cinit)
            for t in cls.instance_traits + cls.static_traits:
                add(t.method)
        for s in self.scripts:
            add(s.init)
            for t in s.traits:
                add(t.method)
        return result


# ---- building ----

def build_block(decl: S.BlockDecl, bases: list[Block], diag: Diagnostics) -> Block:
    block = Block(decl)
    block.bases = bases
    _Builder(block, diag).build()
    return block


class _Builder:
    def __init__(self, block: Block, diag: Diagnostics):
        self.block = block
        self.diag = diag
        self.namespace_traits: dict[int, Trait] = {}

    def build(self) -> None:
        self.create_classes_and_scripts()
        self.collect_namespaces()
        for cls in self.block.classes:
            self.resolve_class_header(cls)
        for script in self.block.scripts:
            self.fill_script(script)
        for cls in self.block.classes:
            self.fill_class(cls)
        self.fill_uses()
        self.diag.raise_if_errors()

    # ---- pass 1: the objects every later pass refers to ----

    def create_classes_and_scripts(self) -> None:
        for position, sdecl in enumerate(self.block.decl.scripts):
            script = Script(sdecl, self.block, position)
            self.block.scripts.append(script)
            for d in sdecl.definitions:
                if isinstance(d.decl, S.ClassDecl):
                    cls = Class(d.decl, self.block)
                    cls.script = script
                    script.classes.append(cls)
                    self.block.classes.append(cls)

    def collect_namespaces(self) -> None:
        for script in self.block.scripts:
            for d in script.decl.definitions:
                if isinstance(d.decl, S.NamespaceDecl):
                    nd = d.decl
                    if nd.uri is None:
                        self.diag.error(nd.loc, f"namespace {nd.name} needs a URI: namespace {nd.name} = \"...\";")
                    ns_value = Namespace(NS_NAMESPACE, nd.uri or "", nd.name)
                    trait = Trait(TRAIT_CONST, nd.name, self.definition_namespace(d.package, nd.attrs, nd.loc), nd.loc)
                    trait.namespace_value = ns_value
                    self.block.namespaces.setdefault(nd.name, []).append(trait)
                    self.namespace_traits[id(nd)] = trait

    def definition_namespace(self, package: str, attrs: S.Attributes, loc: Location) -> Namespace:
        if attrs.namespace is not None:
            self.diag.error(loc, "a package-level definition is public or internal, not in a namespace")
        if attrs.access in ("private", "protected"):
            self.diag.error(loc, f"a package-level definition cannot be {attrs.access}")
        return internal_namespace(package) if attrs.access == "internal" else package_namespace(package)

    # ---- name resolution ----

    def find_class(self, name: str, loc: Location) -> Class:
        found: list[Class] = []
        for b in self.block.visible_blocks():
            for c in b.classes:
                if (c.qualified if "." in name else c.name) == name:
                    found.append(c)
        if not found:
            self.diag.fatal(loc, f"unknown class {name}")
        if len(found) > 1:
            where = ", ".join(c.qualified for c in found)
            self.diag.fatal(loc, f"class name {name} is ambiguous ({where}); write it with its package")
        return found[0]

    def find_namespace(self, name: str, loc: Location) -> Namespace:
        found: list[Trait] = []
        for b in self.block.visible_blocks():
            found.extend(b.namespaces.get(name, []))
        if not found:
            self.diag.fatal(loc, f"unknown namespace {name}")
        if len({t.namespace_value.uri for t in found}) > 1:
            self.diag.fatal(loc, f"namespace name {name} is ambiguous")
        return found[0].namespace_value

    def resolve_type(self, ref: S.TypeRef) -> Type:
        if ref.is_any:
            return ANY
        if ref.is_void:
            return VOID
        cls = self.find_class(ref.name, ref.loc)
        if ref.param is not None:
            if cls.builtin_name != "Vector":
                # The runtime applies type parameters to the built-in Vector only.
                self.diag.error(ref.loc, f"{cls.qualified} takes no type parameter; only Vector does")
            return AppliedType(cls, self.resolve_type(ref.param))
        return ClassType(cls)

    # ---- classes ----

    def resolve_class_header(self, cls: Class) -> None:
        d = cls.decl
        attrs = d.attrs
        for flag in ("static", "override", "native", "compiled", "unimplemented"):
            if getattr(attrs, flag):
                self.diag.error(d.loc, f"a class cannot be {flag}")
        if attrs.access == "protected" or attrs.namespace is not None:
            self.diag.error(d.loc, "a class is public, internal or private (to its block)")
        if cls.is_interface and (attrs.final or attrs.dynamic):
            self.diag.error(d.loc, "an interface cannot be final or dynamic")
        if d.base is not None:
            cls.base = self.class_of(d.base)
        elif not cls.is_interface and cls.builtin_name != "Object":
            # Every class but Object itself extends Object, written or not.
            cls.base = self.block.find_builtin_class("Object")
        cls.interfaces = [self.class_of(i) for i in d.interfaces]
        for m in d.metadata:
            if m.name == "Native":
                cls.native = {k or "": v for k, v in m.items}
            else:
                cls.metadata.append(Metadata(m.name, m.items, m.loc))

    def class_of(self, ref: S.TypeRef) -> Class:
        if ref.is_any or ref.param is not None:
            self.diag.fatal(ref.loc, f"{ref.describe()} is not a class")
        return self.find_class(ref.name, ref.loc)

    def fill_class(self, cls: Class) -> None:
        d = cls.decl
        cls.iinit = self.initialiser(ROLE_IINIT, cls, d.constructor, d.loc)
        cls.cinit = self.initialiser(ROLE_CINIT, cls, None, d.static_body_loc or d.loc, d.static_body)
        if cls.is_interface:
            cls.iinit.code = CODE_NONE
            if d.constructor is not None:
                self.diag.error(d.constructor.loc, "an interface has no constructor")
            if d.static_body is not None:
                self.diag.error(d.static_body_loc, "an interface has no static initialiser")
        for member in d.members:
            static = member.attrs.static
            traits = cls.static_traits if static else cls.instance_traits
            if isinstance(member, S.FunctionDecl):
                traits.append(self.method_trait(member, cls, static))
            else:
                traits.append(self.slot_trait(member, cls, static))

    def initialiser(self, role: str, owner, decl: S.FunctionDecl | None, loc: Location,
                    body: S.Body | None = None) -> Method:
        m = Method(role, "", decl.loc if decl else loc)
        m.owner = owner
        m.static = role == ROLE_CINIT
        if decl is None:
            m.implicit = body is None
            if body is not None:
                self.apply_body(m, body)
            return m
        a = decl.attrs
        for flag in ("static", "override", "final", "dynamic"):
            if getattr(a, flag):
                self.diag.error(decl.loc, f"a constructor cannot be {flag}")
        if decl.return_type is not None:
            self.diag.error(decl.return_type.loc, "a constructor has no return type")
        if decl.metadata:
            self.diag.error(decl.loc, "a constructor carries no metadata")
        self.fill_signature(m, decl)
        return m

    def member_namespace(self, attrs: S.Attributes, cls: Class | None, static: bool, loc: Location) -> Namespace:
        if cls is not None and cls.is_interface:
            if attrs.access is not None or attrs.namespace is not None:
                self.diag.error(loc, "interface members take no access attribute or namespace")
            return cls.interface_ns
        if attrs.namespace is not None:
            return self.find_namespace(attrs.namespace, loc)
        access = attrs.access or "internal"
        if access == "public":
            return PUBLIC
        if access == "internal":
            return internal_namespace(cls.package)
        if access == "private":
            return cls.private_ns
        return cls.static_protected_ns if static else cls.protected_ns

    def method_trait(self, fn: S.FunctionDecl, cls: Class | None, static: bool,
                     ns: Namespace | None = None) -> Trait:
        role = {None: ROLE_METHOD, "get": ROLE_GETTER, "set": ROLE_SETTER}[fn.accessor]
        kind = {ROLE_METHOD: TRAIT_METHOD, ROLE_GETTER: TRAIT_GETTER, ROLE_SETTER: TRAIT_SETTER}[role]
        a = fn.attrs
        if ns is None:
            ns = self.member_namespace(a, cls, static, fn.loc)
        metadata, ns = self.api_version(fn.metadata, ns, fn.loc)
        trait = Trait(kind, fn.name, ns, fn.loc)
        trait.final = a.final
        trait.override = a.override
        trait.metadata = metadata
        if a.dynamic:
            self.diag.error(fn.loc, "a method cannot be dynamic")
        m = Method(role, fn.name, fn.loc)
        m.owner = cls
        m.static = static
        m.final = a.final
        m.trait = trait
        trait.method = m
        self.fill_signature(m, fn)
        if cls is not None and cls.is_interface:
            if a.static or a.final or a.override or a.native or a.compiled or a.unimplemented:
                self.diag.error(fn.loc, "interface methods are plain declarations: no static, final, "
                                "override or code marker")
            if fn.body.activation is not None or fn.body.closures or fn.body.arguments:
                self.diag.error(fn.loc, "interface methods have no body")
            m.code = CODE_NONE
        if a.override and (cls is None or static):
            self.diag.error(fn.loc, "only instance methods can be override")
        if a.final and cls is None:
            self.diag.error(fn.loc, "a package-level function cannot be final")
        if role == ROLE_GETTER and (fn.params or fn.rest or m.return_type is VOID):
            self.diag.error(fn.loc, f"getter {fn.name} takes no parameters and returns a value")
        if role == ROLE_SETTER and (len(fn.params) != 1 or fn.rest):
            self.diag.error(fn.loc, f"setter {fn.name} takes exactly one parameter")
        return trait

    def api_version(self, metadata, ns: Namespace, loc: Location) -> tuple[list[Metadata], Namespace]:
        """[API(n)] puts a public definition in the public namespace of API version n; it
        is not written into the block."""
        kept: list[Metadata] = []
        for m in metadata:
            if m.name != "API":
                kept.append(Metadata(m.name, m.items, m.loc))
                continue
            values = [v for k, v in m.items if not k]
            if len(values) != 1 or len(m.items) != 1 or not values[0].isdigit():
                self.diag.error(m.loc, "[API(n)] takes one API version number")
                continue
            version = int(values[0])
            if FIRST_VERSION_MARKER + version > LAST_VERSION_MARKER:
                self.diag.error(m.loc, f"API version {version} has no version marker: the largest "
                                f"is {LAST_VERSION_MARKER - FIRST_VERSION_MARKER}")
            elif ns.kind != NS_PACKAGE or strip_version_marker(ns.uri) != ns.uri:
                self.diag.error(m.loc, "[API(n)] versions public definitions only")
            else:
                ns = versioned_namespace(ns, version)
        return kept, ns

    def fill_signature(self, m: Method, fn: S.FunctionDecl) -> None:
        a = fn.attrs
        m.code = CODE_NATIVE if a.native else CODE_NONE if a.unimplemented else CODE_COMPILED
        seen_optional = None
        names: set[str] = set()
        for p in fn.params:
            if p.name in names:
                self.diag.error(p.loc, f"parameter {p.name} is declared twice")
            names.add(p.name)
            ptype = self.resolve_type(p.type)
            default = None
            if p.default is not None:
                default = self.make_value(p.default, ptype, p.loc)
                seen_optional = p
            elif seen_optional is not None:
                self.diag.error(p.loc, f"parameter {p.name} needs a default: it follows the optional "
                                f"parameter {seen_optional.name}")
            m.params.append(Parameter(p.name, ptype, default, p.loc))
        if fn.rest is not None:
            # The block records no type for the rest parameter: it is always an Array.
            if fn.rest.type.name != "Array" or fn.rest.type.param is not None:
                self.diag.error(fn.rest.loc, "the rest parameter is an Array")
            m.rest = True
        if fn.return_type is not None:
            m.return_type = self.resolve_type(fn.return_type)
        self.apply_body(m, fn.body)
        if m.rest and m.arguments:
            self.diag.error(fn.loc, f"{fn.name} uses both a rest parameter and 'arguments'")

    def apply_body(self, m: Method, body: S.Body) -> None:
        m.arguments = body.arguments
        if body.activation is not None:
            m.activation = []
            m.activation_loc = body.activation_loc
            for v in body.activation:
                if v.attrs.static or v.attrs.namespace or v.attrs.access not in (None, "public"):
                    self.diag.error(v.loc, "activation slots take no attributes but 'public'")
                trait = Trait(TRAIT_CONST if v.const else TRAIT_SLOT, v.name, PUBLIC, v.loc)
                trait.type = self.resolve_type(v.type)
                trait.value = self.make_value(v.default, trait.type, v.loc) if v.default else NO_VALUE
                m.activation.append(trait)
        for c in body.closures:
            if c.accessor is not None:
                self.diag.error(c.loc, "a closure is a plain function")
            closure = Method(ROLE_CLOSURE, c.name, c.loc)
            closure.outer = m
            closure.owner = m.owner
            self.fill_signature(closure, c)
            if closure.code != CODE_COMPILED:
                self.diag.error(c.loc, "closures are compiled")
            m.closures.append(closure)

    def slot_trait(self, v: S.VarDecl, cls: Class | None, static: bool,
                   ns: Namespace | None = None) -> Trait:
        a = v.attrs
        for flag in ("override", "final", "dynamic", "native", "compiled", "unimplemented"):
            if getattr(a, flag):
                self.diag.error(v.loc, f"a variable cannot be {flag}")
        if ns is None:
            ns = self.member_namespace(a, cls, static, v.loc)
        metadata, ns = self.api_version(v.metadata, ns, v.loc)
        trait = Trait(TRAIT_CONST if v.const else TRAIT_SLOT, v.name, ns, v.loc)
        trait.metadata = metadata
        trait.type = self.resolve_type(v.type)
        if v.default is not None:
            trait.value = self.make_value(v.default, trait.type, v.loc)
        return trait

    # ---- scripts ----

    def fill_script(self, script: Script) -> None:
        script.init = Method(ROLE_SCRIPT_INIT, "", script.loc)
        script.init.owner = script
        script.init.implicit = not script.decl.declares_init
        classes = iter(script.classes)
        for d in script.decl.definitions:
            decl = d.decl
            if isinstance(decl, S.ClassDecl):
                cls = next(classes)
                trait = Trait(TRAIT_CLASS, cls.name, cls.ns, cls.loc)
                trait.cls = cls
                trait.metadata = cls.metadata
            elif isinstance(decl, S.NamespaceDecl):
                trait = self.namespace_traits[id(decl)]
                trait.type = self.namespace_type(decl.loc)
                trait.value = Value(VALUE_NAMESPACE, trait.namespace_value)
                trait.metadata = [Metadata(m.name, m.items, m.loc) for m in decl.metadata]
            else:
                ns = self.definition_namespace(d.package, decl.attrs, decl.loc)
                if decl.attrs.static:
                    self.diag.error(decl.loc, "a package-level definition cannot be static")
                if isinstance(decl, S.FunctionDecl):
                    if decl.accessor is not None:
                        self.diag.error(decl.loc, "package-level accessors are not supported")
                    trait = self.method_trait(decl, None, False, ns)
                    trait.method.owner = script
                else:
                    trait = self.slot_trait(decl, None, False, ns)
            trait.package = d.package
            script.traits.append(trait)
            self.block.definitions.append(trait)

    def namespace_type(self, loc: Location) -> Type:
        for b in self.block.visible_blocks():
            for c in b.classes:
                if c.builtin_name == "Namespace":
                    return ClassType(c)
        self.diag.fatal(loc, "a namespace declaration needs the built-in class Namespace")
        return ANY

    # ---- uses ----

    def fill_uses(self) -> None:
        uses = self.block.uses
        for u in self.block.decl.uses:
            open_set = _open_namespaces(u.package)
            for name, loc in u.names:
                uses.names.append((name, open_set, loc))
            uses.strings.extend(u.strings)
            for name, loc in u.defs:
                uses.defs.append((self.find_definition(name, loc), loc))
            for name, loc in u.vectors:
                uses.vectors.append((None if name is None else self.find_class(name, loc), loc))

    def find_definition(self, name: str, loc: Location) -> Trait:
        package, _, local = name.rpartition(".")
        found = []
        for b in self.block.visible_blocks():
            for t in b.definitions:
                if t.name == local and (not package or t.package == package):
                    found.append(t)
        if not found:
            self.diag.fatal(loc, f"unknown definition {name}")
        if len(found) > 1:
            self.diag.fatal(loc, f"definition name {name} is ambiguous; write it with its package")
        return found[0]

    # ---- values ----

    def make_value(self, lit: S.Literal, target: Type, loc: Location) -> Value:
        value = self.literal_value(lit, target, loc)
        if not _legal_default(value, target):
            self.diag.error(loc, f"{lit.describe()} is not a legal default for type {target.describe()}",
                            verify_error=1102)
        return value

    def literal_value(self, lit: S.Literal, target: Type, loc: Location) -> Value:
        kind = lit.kind
        if kind == S.LIT_UNDEFINED:
            return NO_VALUE
        if kind == S.LIT_TRUE:
            return Value(VALUE_TRUE)
        if kind == S.LIT_FALSE:
            return Value(VALUE_FALSE)
        if kind == S.LIT_NULL:
            return Value(VALUE_NULL)
        if kind == S.LIT_STRING:
            return Value(VALUE_STRING, lit.value)
        if kind == S.LIT_NAMESPACE:
            return Value(VALUE_NAMESPACE, self.find_namespace(lit.value, loc))
        return _number_value(lit.value, builtin_category(target))


def _number_value(number: int | float, category: str) -> Value:
    """Picks the pool a number goes to: int and uint targets take their own pools when the
    value fits them, Number takes doubles, and other targets the smallest pool that holds
    an integer literal exactly. An int or uint value that fits no pool of its type stays
    a double, which the legality rule then refuses."""
    if category == "Number":
        return Value(VALUE_DOUBLE, float(number))
    whole = isinstance(number, int) or (math.isfinite(number) and float(number).is_integer())
    if category in ("int", "uint") and whole:
        v = int(number)
        if category == "int" and -2**31 <= v < 2**31:
            return Value(VALUE_INT, v)
        if category == "uint" and 0 <= v < 2**32:
            return Value(VALUE_UINT, v)
    if category not in ("int", "uint") and isinstance(number, int):
        if -2**31 <= number < 2**31:
            return Value(VALUE_INT, number)
        if 0 <= number < 2**32:
            return Value(VALUE_UINT, number)
    return Value(VALUE_DOUBLE, float(number))


def _legal_default(value: Value, target: Type) -> bool:
    """The runtime's rule for default values of parameters and slots."""
    if value.kind == VALUE_NONE:
        return True
    category = builtin_category(target)
    if category == "any":
        return True
    if category == "Object":
        return True
    if category == "Boolean":
        return value.kind in (VALUE_TRUE, VALUE_FALSE)
    if category == "int":
        return value.kind == VALUE_INT
    if category == "uint":
        return value.kind == VALUE_UINT
    if category == "Number":
        return value.kind in (VALUE_INT, VALUE_UINT, VALUE_DOUBLE)
    if category == "String":
        return value.kind in (VALUE_STRING, VALUE_NULL)
    if category == "Namespace":
        return value.kind in (VALUE_NAMESPACE, VALUE_NULL)
    return value.kind == VALUE_NULL


def default_is_zero(value: Value, target: Type) -> bool:
    """Whether a slot's default equals what zeroed memory holds, so that no initialiser
    has to store it."""
    category = builtin_category(target)
    if category in ("any", "Object"):
        return False        # undefined and null are both non-zero atoms
    if category == "Boolean":
        return value.kind != VALUE_TRUE
    if category in ("int", "uint"):
        return value.kind == VALUE_NONE or value.value == 0
    if category == "Number":
        if value.kind == VALUE_NONE:
            return False    # the natural default is NaN
        return float(value.value) == 0.0
    return value.kind in (VALUE_NONE, VALUE_NULL)


def _open_namespaces(package: str | None) -> tuple[Namespace, ...]:
    """The namespaces late-bound code in a package searches: the package's own public and
    internal namespaces and the public namespace."""
    if package is None:
        return (PUBLIC,)
    if package == "":
        return (PUBLIC, internal_namespace(""))
    return (package_namespace(package), internal_namespace(package), PUBLIC)
