"""C++ names for the numbers of a block.

Every name is built from the declaration: `Class`, `Class_member`, `Class_static_member`,
`Class_get_x` / `Class_set_x` for accessors, `Class_iinit` and `Class_cinit` for
initialisers, `<script>_init` (a script is named after its declaration file, below),
`<method>_<closure>` for closures and
`<method>_activationInit` for generated activation initialisers. Where two declarations
would meet in one name, both take a longer form that adds the package or the namespace
(`vello_utils_ByteArray`, `Number_AS3_toString`); characters C++ does not allow become
'_', and a C++ keyword gets a trailing '_' (`int_`).

A script takes the stem of the declaration file it is written in (`error.as3d`: `error`),
and where that file holds several scripts, the name of its first definition as well
(`game_MainTimeline`), so that adding a script renames none of the others. Two files of
one stem in different folders take their folder's name too (`tests_error`).
"""

from __future__ import annotations

import os
import re

from .diagnostics import Diagnostics
from .model import (ROLE_CINIT, ROLE_CLOSURE, ROLE_GETTER, ROLE_IINIT, ROLE_SCRIPT_INIT, ROLE_SETTER,
                    TRAIT_GETTER, TRAIT_METHOD, TRAIT_SETTER, Block, Class, Method, Script, Trait)

_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq""".split())


def identifier(text: str) -> str:
    name = re.sub(r"[^A-Za-z0-9_]", "_", text)
    if name[:1].isdigit():
        name = "_" + name
    return name + "_" if name in _KEYWORDS else name


def stem(name: str) -> str:
    """A chosen name without the underscore that kept it from being a keyword, for
    building longer names from it (int_ -> int_iinit, not int__iinit)."""
    return name[:-1] if name.endswith("_") and name[:-1] in _KEYWORDS else name


def _package_part(package: str | None) -> str:
    return package.replace(".", "_") if package else ""


def _join(*parts: str) -> str:
    return "_".join(p for p in parts if p)


class Names:
    """The chosen name of every numbered thing of a block, one map per header namespace."""

    def __init__(self):
        self.classes: dict[Class, str] = {}
        self.scripts: dict[object, str] = {}
        self.methods: dict[Method, str] = {}
        self.activation_inits: dict[Method, str] = {}
        self.slots: dict[Trait, str] = {}
        self.disps: dict[Trait, str] = {}
        self.interface_methods: dict[Trait, str] = {}
        self.namespaces: dict[Trait, str] = {}


def _assign(entities: list[tuple[object, list[str]]], space: str, diag: Diagnostics) -> dict:
    """Gives each entity its first candidate name that no other entity also wants at the
    same length of name; entities that collide move on to their next, longer candidate."""
    chosen: dict[object, str] = {}
    pending = [(obj, [identifier(c) for c in dict.fromkeys(cands)]) for obj, cands in entities]
    level = 0
    taken: set[str] = set()
    while pending:
        wanted: dict[str, list] = {}
        for obj, cands in pending:
            name = cands[min(level, len(cands) - 1)]
            wanted.setdefault(name, []).append((obj, cands))
        next_pending = []
        for name, group in wanted.items():
            exhausted = all(level >= len(c) - 1 for _, c in group)
            if len(group) == 1 and name not in taken:
                chosen[group[0][0]] = name
                taken.add(name)
            elif exhausted and diag.unchecked:
                # Only a block that breaks the duplicate-name rule gets here: number the copies.
                for k, (obj, _) in enumerate(group):
                    chosen[obj] = name if k == 0 else f"{name}_{k + 1}"
                    taken.add(chosen[obj])
            elif exhausted:
                what = ", ".join(_describe(obj) for obj, _ in group)
                diag.fatal(None, f"{what} all map to the C++ name {space}::{name}")
            else:
                next_pending.extend(group)
        pending = next_pending
        level += 1
    return {obj: chosen[obj] for obj, _ in entities}


def assign_unique(entities: list[tuple[object, list[str]]], space: str, diag: Diagnostics) -> dict:
    """Names for entities of a back end, by the same rule as the header's."""
    return _assign(entities, space, diag)


def _describe(obj) -> str:
    if isinstance(obj, Class):
        return f"class {obj.qualified} ({obj.loc})"
    if isinstance(obj, Method):
        return f"{obj.describe()} ({obj.loc})"
    if isinstance(obj, Trait):
        return f"{obj.describe()} ({obj.loc})"
    if isinstance(obj, Script):
        return f"the script at {obj.loc}"
    return str(obj)


def _member_local(trait_kind_or_role, name: str) -> str:
    if trait_kind_or_role in (ROLE_GETTER, TRAIT_GETTER):
        return "get_" + name
    if trait_kind_or_role in (ROLE_SETTER, TRAIT_SETTER):
        return "set_" + name
    return name


def assign_names(block: Block, diag: Diagnostics) -> Names:
    names = Names()
    names.classes = _assign([(c, [c.name, _join(_package_part(c.package), c.name)]) for c in block.classes],
                            "cid", diag)
    names.scripts = _script_names(block, diag)
    names.methods = _method_names(block, names, diag)
    names.activation_inits = {m: stem(names.methods[m]) + "_activationInit"
                              for m in block.methods if m.activation_init_id is not None}
    names.slots = _slot_names(block, names, diag)
    for m, name in names.methods.items():
        if m.trait is not None:
            names.disps[m.trait] = name
    names.interface_methods = _assign(
        [(t, [f"{stem(names.classes[c])}_{_member_local(t.kind, t.name)}"])
         for c in block.classes if c.is_interface
         for t in c.instance_traits if t.kind in (TRAIT_METHOD, TRAIT_GETTER, TRAIT_SETTER)],
        "ifn", diag)
    names.namespaces = _assign(
        [(t, [t.name, _join(_package_part(t.package), t.name)])
         for s in block.scripts for t in s.traits if t.namespace_value is not None],
        "uri", diag)
    return names


def _script_names(block: Block, diag: Diagnostics) -> dict[object, str]:
    per_file: dict[str, int] = {}
    for s in block.scripts:
        per_file[s.loc.path] = per_file.get(s.loc.path, 0) + 1
    entities: list[tuple[object, list[str]]] = []
    for s in block.scripts:
        path = os.path.normpath(s.loc.path)
        file_stem = os.path.splitext(os.path.basename(path))[0]
        folder = os.path.basename(os.path.dirname(path))
        if per_file[s.loc.path] == 1:
            entities.append((s, [file_stem, _join(folder, file_stem)]))
            continue
        first = s.traits[0] if s.traits else None
        local = first.name if first else f"script{s.index}"
        package = _package_part(first.package) if first else ""
        entities.append((s, [_join(file_stem, local), _join(file_stem, package, local),
                             _join(folder, file_stem, package, local)]))
    return _assign(entities, "sid", diag)


def _method_names(block: Block, names: Names, diag: Diagnostics) -> dict[Method, str]:
    entities: list[tuple[object, list[str]]] = []
    closures: list[Method] = []
    for m in block.methods:
        if m.role == ROLE_CLOSURE:
            closures.append(m)
        elif m.role == ROLE_IINIT:
            entities.append((m, [f"{stem(names.classes[m.owner])}_iinit"]))
        elif m.role == ROLE_CINIT:
            entities.append((m, [f"{stem(names.classes[m.owner])}_cinit"]))
        elif m.role == ROLE_SCRIPT_INIT:
            entities.append((m, [f"{names.scripts[m.owner]}_init", f"script_{names.scripts[m.owner]}_init"]))
        else:
            entities.append((m, _trait_candidates(m.trait, m.owner, m.static, names)))
    chosen = _assign(entities, "mid", diag)
    # Closures are named after the method that makes them, which by now has its name.
    while closures:
        ready = [c for c in closures if c.outer in chosen]
        assert ready, "a closure's enclosing method has no name"
        chosen.update(_assign([(c, [f"{stem(chosen[c.outer])}_{c.name}"]) for c in ready], "mid", diag))
        closures = [c for c in closures if c not in chosen]
    owners: dict[str, Method] = {}
    for m, name in chosen.items():
        if name in owners:
            diag.fatal(m.loc, f"{m.describe()} and {owners[name].describe()} both map to the "
                       f"C++ name mid::{name}")
        owners[name] = m
    return chosen


def _trait_candidates(t: Trait, owner, static: bool, names: Names) -> list[str]:
    local = _member_local(t.kind, t.name)
    tag = t.ns.label
    if isinstance(owner, Class):
        prefix = stem(names.classes[owner]) + ("_static" if static else "")
        return [f"{prefix}_{local}", f"{prefix}_{tag}_{local}"]
    package = _package_part(t.package)
    return [local, _join(package, local), _join(tag, package, local)]


def _slot_names(block: Block, names: Names, diag: Diagnostics) -> dict[Trait, str]:
    entities: list[tuple[object, list[str]]] = []
    for c in block.classes:
        for t in c.instance_traits:
            if t.is_slot:
                entities.append((t, _trait_candidates(t, c, False, names)))
        for t in c.static_traits:
            if t.is_slot:
                entities.append((t, _trait_candidates(t, c, True, names)))
    for s in block.scripts:
        for t in s.traits:
            if t.is_slot:
                entities.append((t, _trait_candidates(t, s, False, names)))
    for m in block.methods:
        for t in m.activation or []:
            entities.append((t, [f"{stem(names.methods[m])}_{t.name}"]))
    return _assign(entities, "slot", diag)
