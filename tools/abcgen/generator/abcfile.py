"""The records of an ABC file, as the block writes them: constant pools with interning,
and one record per method, metadata entry, instance, class, script and body.

Every record remembers the declaration it came from (`origin`), so that a rule broken by a
record is reported at that declaration.
"""

from __future__ import annotations

import math
import struct
from dataclasses import dataclass, field

from .diagnostics import Location

# Multiname kinds.
MN_QNAME = 0x07
MN_MULTINAME = 0x09
MN_MULTINAME_L = 0x1B
MN_TYPENAME = 0x1D

# Method flags.
NEED_ARGUMENTS = 0x01
NEED_ACTIVATION = 0x02
NEED_REST = 0x04
HAS_OPTIONAL = 0x08
NATIVE = 0x20
HAS_PARAM_NAMES = 0x80

# Instance flags.
CLASS_SEALED = 0x01
CLASS_FINAL = 0x02
CLASS_INTERFACE = 0x04
CLASS_PROTECTED_NS = 0x08

# Trait attributes (high nibble of the kind byte).
ATTR_FINAL = 0x10
ATTR_OVERRIDE = 0x20
ATTR_METADATA = 0x40

# Value kinds of defaults.
CONST_UTF8 = 0x01
CONST_INT = 0x03
CONST_UINT = 0x04
CONST_DOUBLE = 0x06
CONST_FALSE = 0x0A
CONST_TRUE = 0x0B
CONST_NULL = 0x0C


@dataclass(frozen=True)
class Origin:
    loc: Location | None
    what: str


class ConstantPool:
    """The seven pools. Entry 0 of each is implicit and never used for a value: index 0
    means 'none' wherever an index is read, so even the empty string and the number 0
    get entries of their own when a value needs them."""

    def __init__(self):
        self.ints: list[int] = [0]
        self.uints: list[int] = [0]
        self.doubles: list[float] = [math.nan]
        self.strings: list[str] = [""]
        self.namespaces: list[tuple[int, int] | None] = [None]   # (kind, string index)
        self.ns_sets: list[tuple[int, ...] | None] = [None]
        self.multinames: list[tuple | None] = [None]
        self._index: dict[tuple, int] = {}

    def _intern(self, table: list, key: tuple, entry) -> int:
        index = self._index.get(key)
        if index is None:
            index = len(table)
            table.append(entry)
            self._index[key] = index
        return index

    def int(self, value: int) -> int:
        assert -2**31 <= value < 2**31
        return self._intern(self.ints, ("int", value), value)

    def uint(self, value: int) -> int:
        assert 0 <= value < 2**32
        return self._intern(self.uints, ("uint", value), value)

    def double(self, value: float) -> int:
        bits = struct.pack("<d", value)
        return self._intern(self.doubles, ("double", bits), value)

    def string(self, value: str) -> int:
        return self._intern(self.strings, ("string", value), value)

    def string_index(self, value: str) -> int:
        """The index of a string the pool already holds (back ends never add entries)."""
        return self._index[("string", value)]

    def namespace(self, ns) -> int:
        # Private namespaces are distinct objects even with equal URIs.
        key = ("ns", id(ns)) if ns.kind == 0x05 else ("ns", ns.kind, ns.uri)
        if key in self._index:
            return self._index[key]
        entry = (ns.kind, self.string(ns.uri))
        return self._intern(self.namespaces, key, entry)

    def ns_set(self, namespaces) -> int:
        members = tuple(self.namespace(ns) for ns in namespaces)
        return self._intern(self.ns_sets, ("nsset", members), members)

    def qname(self, ns, name: str) -> int:
        entry = (MN_QNAME, self.namespace(ns), self.string(name))
        return self._intern(self.multinames, ("mn",) + entry, entry)

    def multiname(self, name: str | None, namespaces) -> int:
        """A name in any of `namespaces`; with no name, the name comes at run time."""
        if name is None:
            entry = (MN_MULTINAME_L, self.ns_set(namespaces))
        else:
            entry = (MN_MULTINAME, self.string(name), self.ns_set(namespaces))
        return self._intern(self.multinames, ("mn",) + entry, entry)

    def typename(self, base: int, param: int) -> int:
        entry = (MN_TYPENAME, base, param)
        return self._intern(self.multinames, ("mn",) + entry, entry)


@dataclass
class TraitRecord:
    name: int                    # multiname index
    kind: int                    # 0 to 6, without attributes
    attributes: int = 0          # ATTR_* bits
    slot_id: int = 0
    type_name: int = 0
    value_index: int = 0
    value_kind: int = 0
    disp_id: int = 0
    method: int = 0
    class_index: int = 0
    metadata: list[int] = field(default_factory=list)
    origin: Origin | None = None

    @property
    def kind_byte(self) -> int:
        attributes = self.attributes | (ATTR_METADATA if self.metadata else 0)
        return self.kind | attributes


@dataclass
class MethodRecord:
    param_types: list[int]
    return_type: int
    name: int
    flags: int
    options: list[tuple[int, int]] = field(default_factory=list)   # (value index, kind)
    param_names: list[int] = field(default_factory=list)
    origin: Origin | None = None
    compiled: bool = False       # has compiled code: the module's method table points at it


@dataclass
class MetadataRecord:
    name: int
    items: list[tuple[int, int]]     # (key string index or 0, value string index)


@dataclass
class InstanceRecord:
    name: int
    base: int
    flags: int
    protected_ns: int
    interfaces: list[int]
    iinit: int
    traits: list[TraitRecord]
    origin: Origin | None = None


@dataclass
class ClassRecord:
    cinit: int
    traits: list[TraitRecord]
    origin: Origin | None = None


@dataclass
class ScriptRecord:
    init: int
    traits: list[TraitRecord]
    origin: Origin | None = None


@dataclass
class BodyRecord:
    method: int
    max_stack: int
    local_count: int
    init_scope_depth: int
    max_scope_depth: int
    code: bytes
    traits: list[TraitRecord]
    origin: Origin | None = None


@dataclass
class AbcFile:
    minor_version: int = 16
    major_version: int = 46
    natives_allowed: bool = False
    pool: ConstantPool = field(default_factory=ConstantPool)
    methods: list[MethodRecord] = field(default_factory=list)
    metadata: list[MetadataRecord] = field(default_factory=list)
    instances: list[InstanceRecord] = field(default_factory=list)
    classes: list[ClassRecord] = field(default_factory=list)
    scripts: list[ScriptRecord] = field(default_factory=list)
    bodies: list[BodyRecord] = field(default_factory=list)
    # Pool indices of what compiled code reaches by name (the 'uses' lists).
    uses_strings: list[tuple[str, int]] = field(default_factory=list)
    uses_names: list[tuple[str | None, int]] = field(default_factory=list)
    uses_defs: list[tuple[object, int]] = field(default_factory=list)
    # For each class, the pool indices of the names of its base classes, Object first:
    # its script's initialiser finds their class objects by these names.
    class_bases: dict[object, list[tuple[object, int]]] = field(default_factory=dict)
