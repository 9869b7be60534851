"""The syntax tree of declaration files: what was written, before any name is resolved."""

from __future__ import annotations

from dataclasses import dataclass, field

from .diagnostics import Location

# Literal kinds.
LIT_NUMBER = "number"          # value: int or float (NaN and the infinities are floats)
LIT_STRING = "string"          # value: str
LIT_TRUE = "true"
LIT_FALSE = "false"
LIT_NULL = "null"
LIT_UNDEFINED = "undefined"
LIT_NAMESPACE = "namespace"    # value: the name of a declared namespace


@dataclass(frozen=True)
class Literal:
    kind: str
    value: object
    loc: Location

    def describe(self) -> str:
        if self.kind == LIT_NUMBER:
            return _number_text(self.value)
        if self.kind == LIT_STRING:
            return '"' + str(self.value) + '"'
        if self.kind == LIT_NAMESPACE:
            return str(self.value)
        return self.kind


def _number_text(value: object) -> str:
    if isinstance(value, float):
        if value != value:
            return "NaN"
        if value in (float("inf"), float("-inf")):
            return "Infinity" if value > 0 else "-Infinity"
    return repr(value)


@dataclass(frozen=True)
class TypeRef:
    """A type as written: '*', 'void', a class name (maybe dotted) or Vector.<T>."""
    name: str                   # '*', 'void', or the dotted name as written
    loc: Location
    param: "TypeRef | None" = None

    @property
    def is_any(self) -> bool:
        return self.name == "*"

    @property
    def is_void(self) -> bool:
        return self.name == "void"

    def describe(self) -> str:
        if self.param is not None:
            return f"{self.name}.<{self.param.describe()}>"
        return self.name


@dataclass
class Attributes:
    access: str | None = None   # public, private, protected, internal
    namespace: str | None = None  # a user namespace used as attribute (AS3, ...)
    static: bool = False
    final: bool = False
    override: bool = False
    dynamic: bool = False
    native: bool = False
    compiled: bool = False
    unimplemented: bool = False
    loc: Location | None = None


@dataclass
class Metadata:
    name: str
    items: list[tuple[str | None, str]]
    loc: Location


@dataclass
class Param:
    name: str
    type: TypeRef
    default: Literal | None
    loc: Location


@dataclass
class VarDecl:
    name: str
    const: bool
    type: TypeRef
    default: Literal | None
    attrs: Attributes
    metadata: list[Metadata]
    loc: Location


@dataclass
class Body:
    """What a compiled body needs beyond its signature: arguments, an activation, closures."""
    arguments: bool = False
    activation: list[VarDecl] | None = None   # None: no activation; []: one without slots
    activation_loc: Location | None = None
    closures: list["FunctionDecl"] = field(default_factory=list)


@dataclass
class FunctionDecl:
    name: str
    accessor: str | None        # None, 'get' or 'set'
    params: list[Param]
    rest: Param | None
    return_type: TypeRef | None  # None: not written (constructors, closures without one)
    attrs: Attributes
    metadata: list[Metadata]
    body: Body
    loc: Location


@dataclass
class NamespaceDecl:
    name: str
    uri: str | None
    attrs: Attributes
    metadata: list[Metadata]
    loc: Location


@dataclass
class ClassDecl:
    name: str
    package: str
    is_interface: bool
    base: TypeRef | None
    interfaces: list[TypeRef]
    attrs: Attributes
    metadata: list[Metadata]
    members: list[object]        # VarDecl, FunctionDecl, NamespaceDecl
    constructor: FunctionDecl | None
    static_body: Body | None
    static_body_loc: Location | None
    loc: Location

    @property
    def qualified(self) -> str:
        return f"{self.package}.{self.name}" if self.package else self.name


@dataclass
class UsesDecl:
    package: str | None          # None at file level
    names: list[tuple[str | None, Location]]     # None: '*', the name supplied at run time
    strings: list[tuple[str, Location]]
    defs: list[tuple[str, Location]]
    loc: Location
    # Element classes of the Vector types compiled code tests for; None: '*'.
    vectors: list[tuple[str | None, Location]] = field(default_factory=list)


@dataclass
class Definition:
    """A package-level declaration of a script, with the package it sits in."""
    package: str
    decl: object                 # ClassDecl, FunctionDecl, VarDecl or NamespaceDecl


@dataclass
class ScriptDecl:
    entry: bool
    definitions: list[Definition]
    loc: Location
    # 'init;': the script's initialiser is a hand-written body, not a generated one.
    declares_init: bool = False


@dataclass
class BlockDecl:
    name: str
    root: str                    # path of the file with the block header
    loc: Location
    natives: bool = False
    builtin: bool = False
    cpp_namespace: str | None = None
    stub: bool = False           # movies name the block by a stub: its module is the module table
    headers: list[str] = field(default_factory=list)                 # C++ headers of the natives
    bases: list[tuple[str, Location]] = field(default_factory=list)   # resolved paths
    order: list[tuple[str, Location]] = field(default_factory=list)
    order_loc: Location | None = None
    scripts: list[ScriptDecl] = field(default_factory=list)
    uses: list[UsesDecl] = field(default_factory=list)
    files: list[str] = field(default_factory=list)                   # every file read, in order
