"""A small, strict ABC decoder for the tests, written apart from the generator's writer.

`decode` reads a whole block, checks every read against the end of the data and every
pool index against its pool, and returns plain records; `encode` writes such records
back, so that `encode(decode(b)) == b` proves every byte of a block is accounted for.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field


class DecodeError(Exception):
    pass


@dataclass
class Trait:
    name: int
    kind: int
    attributes: int
    slot_id: int = 0
    type_name: int = 0
    value_index: int = 0
    value_kind: int = 0
    disp_id: int = 0
    method: int = 0
    class_index: int = 0
    metadata: list = field(default_factory=list)


@dataclass
class Block:
    minor: int = 0
    major: int = 0
    ints: list = field(default_factory=list)
    uints: list = field(default_factory=list)
    doubles: list = field(default_factory=list)
    strings: list = field(default_factory=list)      # raw bytes, entry 0 absent (None)
    namespaces: list = field(default_factory=list)   # (kind, name)
    ns_sets: list = field(default_factory=list)
    multinames: list = field(default_factory=list)   # tuples starting with the kind
    methods: list = field(default_factory=list)      # dicts
    metadata: list = field(default_factory=list)     # (name, [(key, value)])
    instances: list = field(default_factory=list)    # dicts
    classes: list = field(default_factory=list)      # dicts
    scripts: list = field(default_factory=list)      # dicts
    bodies: list = field(default_factory=list)       # dicts

    # ---- readable names ----

    def string(self, i: int) -> str | None:
        return None if i == 0 else self.strings[i].decode("utf-8")

    def ns_text(self, i: int) -> str:
        kind, name = self.namespaces[i]
        return f"{kind:#x}:{self.string(name)}"

    def mn_text(self, i: int) -> str:
        if i == 0:
            return "*"
        m = self.multinames[i]
        if m[0] == 0x07:
            uri = self.string(self.namespaces[m[1]][1])
            return f"{uri}::{self.string(m[2])}" if uri else self.string(m[2])
        if m[0] == 0x09:
            return f"{{{','.join(self.ns_text(n) for n in self.ns_sets[m[2]])}}}::{self.string(m[1])}"
        if m[0] == 0x1B:
            return f"{{{','.join(self.ns_text(n) for n in self.ns_sets[m[1]])}}}::[runtime name]"
        if m[0] == 0x1D:
            return f"{self.mn_text(m[1])}.<{self.mn_text(m[3])}>"
        return f"?{m[0]:#x}"

    def class_names(self) -> list[str]:
        return [self.mn_text(inst["name"]) for inst in self.instances]


class _In:
    def __init__(self, data: bytes):
        self.data = data
        self.pos = 0

    def need(self, n: int) -> None:
        if self.pos + n > len(self.data):
            raise DecodeError(f"read of {n} bytes at {self.pos} passes the end ({len(self.data)})")

    def u8(self) -> int:
        self.need(1)
        v = self.data[self.pos]
        self.pos += 1
        return v

    def u32(self) -> int:
        v = 0
        for shift in range(0, 35, 7):
            b = self.u8()
            v |= (b & 0x7F) << shift
            if not b & 0x80:
                return v & 0xFFFFFFFF
        raise DecodeError(f"variable-length integer longer than 5 bytes at {self.pos}")

    def u30(self) -> int:
        v = self.u32()
        if v >= 1 << 30:
            raise DecodeError(f"u30 value {v} too large at {self.pos}")
        return v

    def s32(self) -> int:
        v = self.u32()
        return v - (1 << 32) if v & 0x80000000 else v

    def d64(self) -> float:
        self.need(8)
        v = struct.unpack_from("<d", self.data, self.pos)[0]
        self.pos += 8
        return v

    def raw(self, n: int) -> bytes:
        self.need(n)
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v

    def count(self) -> int:
        n = self.u30()
        if n > len(self.data) - self.pos:
            raise DecodeError(f"count {n} larger than the bytes left")
        return n


def decode(data: bytes) -> Block:
    r = _In(data)
    b = Block()
    b.minor, b.major = struct.unpack_from("<HH", r.raw(4))
    _decode_pools(r, b, len(data))
    _decode_records(r, b)
    if r.pos != len(data):
        raise DecodeError(f"{len(data) - r.pos} bytes left after the last section")
    _check_indices(b)
    return b


def _pool(r: _In, read) -> list:
    n = r.count()
    return [None] + [read() for _ in range(max(n, 1) - 1)]


def _decode_pools(r: _In, b: Block, end: int) -> None:
    b.ints = _pool(r, r.s32)
    b.uints = _pool(r, r.u32)
    b.doubles = _pool(r, r.d64)

    def string() -> bytes:
        n = r.u30()
        if r.pos + n >= end:
            raise DecodeError("a string ends at or past the end of the block")
        return r.raw(n)
    b.strings = _pool(r, string)
    b.namespaces = _pool(r, lambda: (r.u8(), r.u30()))
    b.ns_sets = _pool(r, lambda: tuple(r.u30() for _ in range(r.count())))

    def multiname() -> tuple:
        kind = r.u8()
        if kind in (0x07, 0x0D, 0x09, 0x0E):
            return (kind, r.u30(), r.u30())
        if kind in (0x0F, 0x10, 0x1B, 0x1C):
            return (kind, r.u30())
        if kind in (0x11, 0x12):
            return (kind,)
        if kind == 0x1D:
            return (kind, r.u30(), r.u30(), r.u30())
        raise DecodeError(f"multiname kind {kind:#x}")
    b.multinames = _pool(r, multiname)


def _decode_traits(r: _In) -> list[Trait]:
    traits = []
    for _ in range(r.count()):
        name = r.u30()
        byte = r.u8()
        t = Trait(name=name, kind=byte & 0x0F, attributes=byte & 0xF0)
        if t.kind in (0, 6):
            t.slot_id, t.type_name, t.value_index = r.u30(), r.u30(), r.u30()
            if t.value_index:
                t.value_kind = r.u8()
        elif t.kind in (1, 2, 3):
            t.disp_id, t.method = r.u30(), r.u30()
        elif t.kind == 4:
            t.slot_id, t.class_index = r.u30(), r.u30()
        else:
            raise DecodeError(f"trait kind {t.kind}")
        if t.attributes & 0x40:
            t.metadata = [r.u30() for _ in range(r.count())]
        traits.append(t)
    return traits


def _decode_records(r: _In, b: Block) -> None:
    for _ in range(r.count()):
        n = r.u30()
        m = {"return_type": r.u30()}
        m["param_types"] = [r.u30() for _ in range(n)]
        m["name"] = r.u30()
        m["flags"] = r.u8()
        m["options"] = []
        m["param_names"] = []
        if m["flags"] & 0x08:
            k = r.u30()
            if not 1 <= k <= n:
                raise DecodeError(f"option count {k} for {n} parameters")
            m["options"] = [(r.u30(), r.u8()) for _ in range(k)]
        if m["flags"] & 0x80:
            m["param_names"] = [r.u30() for _ in range(n)]
        b.methods.append(m)
    for _ in range(r.count()):
        name = r.u30()
        n = r.u30()
        keys = [r.u30() for _ in range(n)]
        values = [r.u30() for _ in range(n)]
        b.metadata.append((name, list(zip(keys, values))))
    class_count = r.count()
    for _ in range(class_count):
        inst = {"name": r.u30(), "base": r.u30(), "flags": r.u8(), "protected_ns": 0}
        if inst["flags"] & 0x08:
            inst["protected_ns"] = r.u30()
        inst["interfaces"] = [r.u30() for _ in range(r.count())]
        inst["iinit"] = r.u30()
        inst["traits"] = _decode_traits(r)
        b.instances.append(inst)
    for _ in range(class_count):
        b.classes.append({"cinit": r.u30(), "traits": _decode_traits(r)})
    for _ in range(r.count()):
        b.scripts.append({"init": r.u30(), "traits": _decode_traits(r)})
    for _ in range(r.u30()):
        body = {"method": r.u30(), "max_stack": r.u30(), "local_count": r.u30(),
                "init_scope": r.u30(), "max_scope": r.u30()}
        body["code"] = r.raw(r.u30())
        body["exceptions"] = [tuple(r.u30() for _ in range(5)) for _ in range(r.u30())]
        body["traits"] = _decode_traits(r)
        b.bodies.append(body)


def _check_indices(b: Block) -> None:
    def check(i: int, table: list, what: str, zero_ok: bool = True) -> None:
        if i >= max(len(table), 1) or (i == 0 and not zero_ok):
            raise DecodeError(f"{what} index {i} out of range {len(table)}")

    for kind, name in b.namespaces[1:]:
        if kind not in (0x05, 0x08, 0x16, 0x17, 0x18, 0x19, 0x1A):
            raise DecodeError(f"namespace kind {kind:#x}")
        check(name, b.strings, "namespace name")
    for members in b.ns_sets[1:]:
        for m in members:
            check(m, b.namespaces, "namespace set member", zero_ok=False)
    for m in b.multinames[1:]:
        if m[0] == 0x07:
            check(m[1], b.namespaces, "qname namespace")
            check(m[2], b.strings, "qname name")
        elif m[0] == 0x09:
            check(m[1], b.strings, "multiname name")
            check(m[2], b.ns_sets, "multiname namespace set", zero_ok=False)
        elif m[0] == 0x1B:
            check(m[1], b.ns_sets, "runtime-name multiname namespace set", zero_ok=False)
        elif m[0] == 0x1D:
            check(m[1], b.multinames, "typename base", zero_ok=False)
            if m[2] != 1:
                raise DecodeError("a type name has one parameter")
            check(m[3], b.multinames, "typename parameter")
    methods = len(b.methods)

    def traits(ts: list[Trait]) -> None:
        for t in ts:
            check(t.name, b.multinames, "trait name", zero_ok=False)
            if t.kind in (0, 6):
                check(t.type_name, b.multinames, "slot type")
            elif t.kind in (1, 2, 3):
                check(t.method, b.methods, "trait method")
            elif t.kind == 4:
                check(t.class_index, b.instances, "trait class")
            for md in t.metadata:
                check(md, b.metadata, "trait metadata")

    for m in b.methods:
        for t in [m["return_type"]] + m["param_types"]:
            check(t, b.multinames, "method type")
        check(m["name"], b.strings, "method name")
    for name, items in b.metadata:
        check(name, b.strings, "metadata name", zero_ok=False)
        for k, v in items:
            check(k, b.strings, "metadata key")
            check(v, b.strings, "metadata value")
    for inst in b.instances:
        check(inst["name"], b.multinames, "class name", zero_ok=False)
        check(inst["base"], b.multinames, "base name")
        for i in inst["interfaces"]:
            check(i, b.multinames, "interface name", zero_ok=False)
        if inst["iinit"] >= methods:
            raise DecodeError(f"iinit {inst['iinit']} out of range")
        traits(inst["traits"])
    for rec in b.classes + b.scripts:
        init = rec.get("cinit", rec.get("init"))
        if init >= methods:
            raise DecodeError(f"initialiser {init} out of range")
        traits(rec["traits"])
    for body in b.bodies:
        if body["method"] >= methods:
            raise DecodeError(f"body of method {body['method']} out of range")
        traits(body["traits"])


# ---- writing back ----

class _Out:
    def __init__(self):
        self.buf = bytearray()

    def u8(self, v: int) -> None:
        self.buf.append(v)

    def u32(self, v: int) -> None:
        v &= 0xFFFFFFFF
        while v >= 0x80:
            self.buf.append((v & 0x7F) | 0x80)
            v >>= 7
        self.buf.append(v)


def _count(o: _Out, table: list) -> None:
    o.u32(len(table) if len(table) > 1 else 0)


def _encode_traits(o: _Out, ts: list[Trait]) -> None:
    o.u32(len(ts))
    for t in ts:
        o.u32(t.name)
        o.u8(t.kind | t.attributes)
        if t.kind in (0, 6):
            for v in (t.slot_id, t.type_name, t.value_index):
                o.u32(v)
            if t.value_index:
                o.u8(t.value_kind)
        elif t.kind in (1, 2, 3):
            o.u32(t.disp_id)
            o.u32(t.method)
        else:
            o.u32(t.slot_id)
            o.u32(t.class_index)
        if t.attributes & 0x40:
            o.u32(len(t.metadata))
            for md in t.metadata:
                o.u32(md)


def encode(b: Block) -> bytes:
    o = _Out()
    o.buf += struct.pack("<HH", b.minor, b.major)
    for table, write in ((b.ints, o.u32), (b.uints, o.u32)):
        _count(o, table)
        for v in table[1:]:
            write(v)
    _count(o, b.doubles)
    for v in b.doubles[1:]:
        o.buf += struct.pack("<d", v)
    _count(o, b.strings)
    for s in b.strings[1:]:
        o.u32(len(s))
        o.buf += s
    _count(o, b.namespaces)
    for kind, name in b.namespaces[1:]:
        o.u8(kind)
        o.u32(name)
    _count(o, b.ns_sets)
    for members in b.ns_sets[1:]:
        o.u32(len(members))
        for m in members:
            o.u32(m)
    _count(o, b.multinames)
    for m in b.multinames[1:]:
        o.u8(m[0])
        for v in m[1:]:
            o.u32(v)
    o.u32(len(b.methods))
    for m in b.methods:
        o.u32(len(m["param_types"]))
        o.u32(m["return_type"])
        for t in m["param_types"]:
            o.u32(t)
        o.u32(m["name"])
        o.u8(m["flags"])
        if m["flags"] & 0x08:
            o.u32(len(m["options"]))
            for index, kind in m["options"]:
                o.u32(index)
                o.u8(kind)
        for n in m["param_names"]:
            o.u32(n)
    o.u32(len(b.metadata))
    for name, items in b.metadata:
        o.u32(name)
        o.u32(len(items))
        for k, _ in items:
            o.u32(k)
        for _, v in items:
            o.u32(v)
    o.u32(len(b.instances))
    for inst in b.instances:
        o.u32(inst["name"])
        o.u32(inst["base"])
        o.u8(inst["flags"])
        if inst["flags"] & 0x08:
            o.u32(inst["protected_ns"])
        o.u32(len(inst["interfaces"]))
        for i in inst["interfaces"]:
            o.u32(i)
        o.u32(inst["iinit"])
        _encode_traits(o, inst["traits"])
    for c in b.classes:
        o.u32(c["cinit"])
        _encode_traits(o, c["traits"])
    o.u32(len(b.scripts))
    for s in b.scripts:
        o.u32(s["init"])
        _encode_traits(o, s["traits"])
    o.u32(len(b.bodies))
    for body in b.bodies:
        for k in ("method", "max_stack", "local_count", "init_scope", "max_scope"):
            o.u32(body[k])
        o.u32(len(body["code"]))
        o.buf += body["code"]
        o.u32(len(body["exceptions"]))
        for e in body["exceptions"]:
            for v in e:
                o.u32(v)
        _encode_traits(o, body["traits"])
    return bytes(o.buf)
