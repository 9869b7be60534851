"""Serialises ABC records into the bytes of a block (version 46.16)."""

from __future__ import annotations

import struct

from .abcfile import AbcFile, MN_MULTINAME, MN_MULTINAME_L, MN_QNAME, MN_TYPENAME, TraitRecord


class _Out:
    def __init__(self):
        self.buf = bytearray()

    def u8(self, v: int) -> None:
        assert 0 <= v < 256
        self.buf.append(v)

    def u30(self, v: int) -> None:
        assert 0 <= v < 2**30, v
        self.u32(v)

    def u32(self, v: int) -> None:
        """Seven bits per byte, low group first; the high bit says another byte follows."""
        v &= 0xFFFFFFFF
        while True:
            b = v & 0x7F
            v >>= 7
            if v:
                self.buf.append(b | 0x80)
            else:
                self.buf.append(b)
                return

    def s32(self, v: int) -> None:
        self.u32(v & 0xFFFFFFFF)

    def d64(self, v: float) -> None:
        self.buf += struct.pack("<d", v)

    def raw(self, b: bytes) -> None:
        self.buf += b


def write_abc(abc: AbcFile) -> bytes:
    out = _Out()
    out.raw(struct.pack("<HH", abc.minor_version, abc.major_version))
    _write_pools(out, abc)
    _write_methods(out, abc)
    out.u30(len(abc.metadata))
    for md in abc.metadata:
        out.u30(md.name)
        out.u30(len(md.items))
        for key, _ in md.items:
            out.u30(key)
        for _, value in md.items:
            out.u30(value)
    out.u30(len(abc.instances))
    for inst in abc.instances:
        out.u30(inst.name)
        out.u30(inst.base)
        out.u8(inst.flags)
        if inst.flags & 0x08:
            out.u30(inst.protected_ns)
        out.u30(len(inst.interfaces))
        for i in inst.interfaces:
            out.u30(i)
        out.u30(inst.iinit)
        _write_traits(out, inst.traits)
    for cls in abc.classes:
        out.u30(cls.cinit)
        _write_traits(out, cls.traits)
    out.u30(len(abc.scripts))
    for script in abc.scripts:
        out.u30(script.init)
        _write_traits(out, script.traits)
    out.u30(len(abc.bodies))
    for body in abc.bodies:
        out.u30(body.method)
        out.u30(body.max_stack)
        out.u30(body.local_count)
        out.u30(body.init_scope_depth)
        out.u30(body.max_scope_depth)
        out.u30(len(body.code))
        out.raw(body.code)
        out.u30(0)      # no exception handlers
        _write_traits(out, body.traits)
    return bytes(out.buf)


def _count(out: _Out, table: list) -> None:
    """A pool's count includes the implicit entry 0; an empty pool is written as 0."""
    out.u30(len(table) if len(table) > 1 else 0)


def _write_pools(out: _Out, abc: AbcFile) -> None:
    pool = abc.pool
    _count(out, pool.ints)
    for v in pool.ints[1:]:
        out.s32(v)
    _count(out, pool.uints)
    for v in pool.uints[1:]:
        out.u32(v)
    _count(out, pool.doubles)
    for v in pool.doubles[1:]:
        out.d64(v)
    _count(out, pool.strings)
    for s in pool.strings[1:]:
        data = s.encode("utf-8")
        out.u30(len(data))
        out.raw(data)
    _count(out, pool.namespaces)
    for kind, name in pool.namespaces[1:]:
        out.u8(kind)
        out.u30(name)
    _count(out, pool.ns_sets)
    for members in pool.ns_sets[1:]:
        out.u30(len(members))
        for m in members:
            out.u30(m)
    _count(out, pool.multinames)
    for entry in pool.multinames[1:]:
        kind = entry[0]
        out.u8(kind)
        if kind == MN_QNAME:
            out.u30(entry[1])       # namespace
            out.u30(entry[2])       # name
        elif kind == MN_MULTINAME:
            out.u30(entry[1])       # name
            out.u30(entry[2])       # namespace set
        elif kind == MN_MULTINAME_L:
            out.u30(entry[1])       # namespace set
        elif kind == MN_TYPENAME:
            out.u30(entry[1])       # base
            out.u30(1)              # one type parameter
            out.u30(entry[2])
        else:
            raise AssertionError(f"multiname kind {kind:#x} is not written by this generator")


def _write_methods(out: _Out, abc: AbcFile) -> None:
    out.u30(len(abc.methods))
    for m in abc.methods:
        out.u30(len(m.param_types))
        out.u30(m.return_type)
        for t in m.param_types:
            out.u30(t)
        out.u30(m.name)
        out.u8(m.flags)
        if m.flags & 0x08:
            out.u30(len(m.options))
            for index, kind in m.options:
                out.u30(index)
                out.u8(kind)
        if m.flags & 0x80:
            for n in m.param_names:
                out.u30(n)


def _write_traits(out: _Out, traits: list[TraitRecord]) -> None:
    out.u30(len(traits))
    for t in traits:
        out.u30(t.name)
        out.u8(t.kind_byte)
        if t.kind in (0, 6):
            out.u30(t.slot_id)
            out.u30(t.type_name)
            out.u30(t.value_index)
            if t.value_index:
                out.u8(t.value_kind)
        elif t.kind in (1, 2, 3):
            out.u30(t.disp_id)
            out.u30(t.method)
        elif t.kind == 4:
            out.u30(t.slot_id)
            out.u30(t.class_index)
        else:
            raise AssertionError(f"trait kind {t.kind} is not written by this generator")
        if t.metadata:
            out.u30(len(t.metadata))
            for i in t.metadata:
                out.u30(i)
