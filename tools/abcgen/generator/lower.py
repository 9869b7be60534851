"""Turns a numbered model into ABC records.

Sections are built in file order (methods, metadata, instances, classes, scripts,
bodies), so the pools fill in the order a reader meets their entries and two runs
produce the same bytes.
"""

from __future__ import annotations

from . import abcfile as A
from .layout import BlockLayout
from .model import (ANY, CODE_COMPILED, CODE_NATIVE, PUBLIC, TRAIT_CLASS, TRAIT_CONST, TRAIT_GETTER,
                    TRAIT_METHOD, TRAIT_SETTER, TRAIT_SLOT, VALUE_DOUBLE, VALUE_FALSE, VALUE_INT,
                    VALUE_NAMESPACE, VALUE_NONE, VALUE_NULL, VALUE_STRING, VALUE_TRUE, VALUE_UINT,
                    VOID, AppliedType, Block, ClassType, Metadata, Method, Trait, Type, Value)

# Metadata that steers the generator and is not written into the block.
GENERATOR_METADATA = ("Native",)


def lower_block(block: Block, layout: BlockLayout) -> A.AbcFile:
    return _Lowering(block, layout).run()


class _Lowering:
    def __init__(self, block: Block, layout: BlockLayout):
        self.block = block
        self.layout = layout
        self.abc = A.AbcFile(natives_allowed=block.natives)
        self.pool = self.abc.pool
        self.metadata_index: dict[tuple, int] = {}

    def run(self) -> A.AbcFile:
        abc = self.abc
        abc.methods = [self.method(m) for m in self.block.methods]
        abc.instances = [self.instance(c) for c in self.block.classes]
        abc.classes = [A.ClassRecord(c.cinit.id, self.traits(c.static_traits),
                                     A.Origin(c.loc, f"class {c.qualified}")) for c in self.block.classes]
        abc.scripts = [A.ScriptRecord(s.init.id, self.traits(s.traits), A.Origin(s.loc, f"script {s.index}"))
                       for s in self.block.scripts]
        abc.bodies = [self.body(m) for m in self.block.methods if m.activation is not None]
        self.uses()
        return abc

    # ---- names, types and values ----

    def type_name(self, t: Type) -> int:
        if t is ANY:
            return 0
        if t is VOID:
            return self.pool.qname(PUBLIC, "void")
        if isinstance(t, ClassType):
            return self.pool.qname(t.cls.ns, t.cls.name)
        assert isinstance(t, AppliedType)
        return self.pool.typename(self.pool.qname(t.base.ns, t.base.name), self.type_name(t.param))

    def value(self, v: Value) -> tuple[int, int]:
        """(value index, value kind) of a default; index 0 leaves the type's own default."""
        pool = self.pool
        if v.kind == VALUE_NONE:
            return 0, 0
        if v.kind == VALUE_INT:
            return pool.int(v.value), A.CONST_INT
        if v.kind == VALUE_UINT:
            return pool.uint(v.value), A.CONST_UINT
        if v.kind == VALUE_DOUBLE:
            return pool.double(v.value), A.CONST_DOUBLE
        if v.kind == VALUE_STRING:
            return pool.string(v.value), A.CONST_UTF8
        if v.kind == VALUE_NAMESPACE:
            return pool.namespace(v.value), v.value.kind
        # true, false and null carry no pool entry; their index repeats their kind.
        kind = {VALUE_TRUE: A.CONST_TRUE, VALUE_FALSE: A.CONST_FALSE, VALUE_NULL: A.CONST_NULL}[v.kind]
        return kind, kind

    # ---- sections ----

    def method(self, m: Method) -> A.MethodRecord:
        flags = 0
        if m.arguments:
            flags |= A.NEED_ARGUMENTS
        if m.activation is not None:
            flags |= A.NEED_ACTIVATION
        if m.rest:
            flags |= A.NEED_REST
        if m.code == CODE_NATIVE:
            flags |= A.NATIVE
        options = [self.value(p.default) for p in m.params if p.default is not None]
        if options:
            flags |= A.HAS_OPTIONAL
        return A.MethodRecord(
            param_types=[self.type_name(p.type) for p in m.params],
            return_type=self.type_name(m.return_type),
            name=self.pool.string(m.name) if m.name else 0,
            flags=flags,
            options=options,
            origin=A.Origin(m.loc, m.describe()),
            compiled=m.code == CODE_COMPILED)

    def metadata(self, entries: list[Metadata]) -> list[int]:
        result = []
        for md in entries:
            if md.name in GENERATOR_METADATA:
                continue
            items = [(self.pool.string(k) if k is not None else 0, self.pool.string(v)) for k, v in md.items]
            key = (self.pool.string(md.name), tuple(items))
            index = self.metadata_index.get(key)
            if index is None:
                index = len(self.abc.metadata)
                self.abc.metadata.append(A.MetadataRecord(key[0], items))
                self.metadata_index[key] = index
            result.append(index)
        return result

    def instance(self, cls) -> A.InstanceRecord:
        flags = 0
        if cls.sealed:
            flags |= A.CLASS_SEALED
        if cls.final:
            flags |= A.CLASS_FINAL
        if cls.is_interface:
            flags |= A.CLASS_INTERFACE
        protected = 0
        if not cls.is_interface:
            flags |= A.CLASS_PROTECTED_NS
            protected = self.pool.namespace(cls.protected_ns)
        return A.InstanceRecord(
            name=self.pool.qname(cls.ns, cls.name),
            base=self.pool.qname(cls.base.ns, cls.base.name) if cls.base is not None else 0,
            flags=flags,
            protected_ns=protected,
            interfaces=[self.pool.qname(i.ns, i.name) for i in cls.interfaces],
            iinit=cls.iinit.id,
            traits=self.traits(cls.instance_traits),
            origin=A.Origin(cls.loc, f"class {cls.qualified}"))

    def traits(self, traits: list[Trait]) -> list[A.TraitRecord]:
        return [self.trait(t) for t in traits]

    def trait(self, t: Trait) -> A.TraitRecord:
        record = A.TraitRecord(name=self.pool.qname(t.ns, t.name), kind=t.kind,
                               origin=A.Origin(t.loc, t.describe()))
        if t.final:
            record.attributes |= A.ATTR_FINAL
        if t.override:
            record.attributes |= A.ATTR_OVERRIDE
        if t.kind in (TRAIT_SLOT, TRAIT_CONST):
            # Slot ids are left to the runtime (0): it numbers them exactly as the layout does.
            record.type_name = self.type_name(t.type)
            record.value_index, record.value_kind = self.value(t.value)
        elif t.kind == TRAIT_CLASS:
            record.class_index = t.cls.index
        elif t.kind in (TRAIT_METHOD, TRAIT_GETTER, TRAIT_SETTER):
            record.disp_id = self.layout.disp_ids[t]
            record.method = t.method.id
        record.metadata = self.metadata(t.metadata)
        return record

    def body(self, m: Method) -> A.BodyRecord:
        # Compiled and native methods keep a body only to describe their activation: no code.
        locals_ = 1 + len(m.params) + (1 if m.rest or m.arguments else 0)
        return A.BodyRecord(method=m.id, max_stack=0, local_count=locals_, init_scope_depth=0,
                            max_scope_depth=0, code=b"", traits=self.traits(m.activation),
                            origin=A.Origin(m.activation_loc or m.loc, f"the activation of {m.describe()}"))

    def uses(self) -> None:
        uses = self.block.uses
        for text, _ in uses.strings:
            self.abc.uses_strings.append((text, self.pool.string(text)))
        for name, namespaces, _ in uses.names:
            self.abc.uses_names.append((name, self.pool.multiname(name, namespaces)))
        for trait, _ in uses.defs:
            self.abc.uses_defs.append((trait, self.pool.qname(trait.ns, trait.name)))
        # Last, so that the names added here take no index an earlier section would have.
        for cls in self.block.classes:
            chain = []
            base = cls.base
            while base is not None:
                chain.append((base, self.pool.qname(base.ns, base.name)))
                base = base.base
            self.abc.class_bases[cls] = list(reversed(chain))
