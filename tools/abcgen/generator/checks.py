"""Load-time rules of the runtime, checked on the model with the declaration's location.

Each rule names the VerifyError the runtime would raise when it reads a block that breaks
it, so that a wrong declaration fails the build instead of the start of the program. The
rules that need the dispatch numbering (overrides, final methods, interface methods) are
checked by the layout while it numbers; the structural rules of the block format are
checked once more on the written records by loadcheck.py.
"""

from __future__ import annotations

from .diagnostics import Diagnostics
from .model import (CODE_NATIVE, REQUIRED_BUILTIN_NAMES, TRAIT_GETTER, TRAIT_SETTER, Block, Class,
                    Trait)


def check_block(block: Block, diag: Diagnostics) -> None:
    """Runs every declaration-level rule; expects class and script indices to be set."""
    check_inheritance_cycles(block, diag)
    check_scripts(block, diag)
    if block.builtin:
        check_builtin_block(block, diag)
    for cls in block.classes:
        check_class_order(cls, diag)
        check_base(cls, diag)
        check_interface_members(cls, diag)
    check_natives(block, diag)
    check_duplicates(block, diag)
    diag.raise_if_errors()


def check_inheritance_cycles(block: Block, diag: Diagnostics) -> None:
    for cls in block.classes:
        seen = [cls]
        pending = [cls.base] + list(cls.interfaces)
        while pending:
            c = pending.pop()
            if c is None:
                continue
            if c is cls:
                diag.fatal(cls.loc, f"{cls.qualified} inherits from itself")
            if c in seen:
                continue
            seen.append(c)
            pending.extend([c.base] + list(c.interfaces))


def check_scripts(block: Block, diag: Diagnostics) -> None:
    if not block.scripts:
        diag.error(block.decl.loc, f"block {block.name} has no script; the last script is its entry")
        return
    entries = [s for s in block.scripts if s.entry]
    for s in entries:
        if s is not block.scripts[-1]:
            diag.error(s.loc, "the entry script must be the block's last script: the runtime "
                       "runs the last script as the entry")


def check_builtin_block(block: Block, diag: Diagnostics) -> None:
    first = block.classes[0] if block.classes else None
    if first is None or first.builtin_name != "Object":
        where = first.loc if first else block.decl.loc
        found = first.qualified if first else "no class"
        diag.error(where, f"the built-in block must read class Object first (found {found}): the "
                   "runtime takes its first class without a base as Object")
    elif first.base is not None:
        diag.error(first.loc, "class Object of the built-in block has no base class: the runtime "
                   "takes the first class without a base as Object")
    defined = {c.name for c in block.classes if not c.is_interface}
    for name in REQUIRED_BUILTIN_NAMES:
        if name not in defined:
            diag.error(block.decl.loc, f"the built-in block must define class {name}: the runtime "
                       "binds it by name")
    function = block.find_builtin_class("Function")
    if function is not None and function.block is block:
        if not any(t.name == "emptyCtor" and t.method is not None for t in function.static_traits):
            diag.error(function.loc, "class Function must declare the static method emptyCtor: "
                       "the runtime makes new empty functions with it")


def check_class_order(cls: Class, diag: Diagnostics) -> None:
    if cls.base is not None and cls.base.block is cls.block and cls.base.index > cls.index:
        diag.error(cls.loc, f"{cls.qualified} is read before its base class {cls.base.qualified}; "
                   "declare the base first", verify_error=1014)
    for i in cls.interfaces:
        if i.block is cls.block and i.index > cls.index:
            diag.error(cls.loc, f"{cls.qualified} is read before its interface {i.qualified}; "
                       "declare the interface first", verify_error=1111)


def check_base(cls: Class, diag: Diagnostics) -> None:
    base = cls.base
    if cls.is_interface:
        for i in cls.interfaces:
            if not i.is_interface:
                diag.error(cls.loc, f"interface {cls.qualified} cannot extend class {i.qualified}",
                           verify_error=1111)
        return
    for i in cls.interfaces:
        if not i.is_interface:
            diag.error(cls.loc, f"{cls.qualified} cannot implement {i.qualified}: it is not an "
                       "interface", verify_error=1111)
    if base is None:
        return
    if base.is_interface:
        diag.error(cls.loc, f"{cls.qualified} cannot extend interface {base.qualified}",
                   verify_error=1110)
    elif base.final:
        diag.error(cls.loc, f"{cls.qualified} cannot extend final class {base.qualified}",
                   verify_error=1103)
    elif base.builtin_name == "Class":
        diag.error(cls.loc, f"{cls.qualified} cannot extend Class", verify_error=1103)
    elif base.builtin_name == "Function" and not cls.block.natives:
        diag.error(cls.loc, f"{cls.qualified} cannot extend Function in a block without natives",
                   verify_error=1103)


def check_interface_members(cls: Class, diag: Diagnostics) -> None:
    if not cls.is_interface:
        return
    for t in cls.instance_traits + cls.static_traits:
        if t.is_slot:
            diag.error(t.loc, f"interface {cls.qualified} can only contain methods, not "
                       f"{t.describe()}", verify_error=1057)


def check_natives(block: Block, diag: Diagnostics) -> None:
    if block.natives:
        return
    for m in block.all_methods_declared():
        if m.code == CODE_NATIVE:
            diag.error(m.loc, f"{m.describe()} is native, but block {block.name} has no native "
                       "table (add 'natives;' to its header, or drop 'native')", verify_error=1079)


def check_duplicates(block: Block, diag: Diagnostics) -> None:
    for cls in block.classes:
        _check_own_traits(cls.instance_traits, f"{cls.qualified}", diag)
        _check_own_traits(cls.static_traits, f"{cls.qualified}$", diag)
    for script in block.scripts:
        _check_own_traits(script.traits, f"script {script.index}", diag)
    for m in block.all_methods_declared():
        if m.activation:
            _check_own_traits(m.activation, f"the activation of {m.describe()}", diag)
    _check_block_definitions(block, diag)


def _check_own_traits(traits: list[Trait], where: str, diag: Diagnostics) -> None:
    seen: dict[tuple, list[Trait]] = {}
    for t in traits:
        earlier = seen.setdefault(t.key, [])
        pair = len(earlier) == 1 and {earlier[0].kind, t.kind} == {TRAIT_GETTER, TRAIT_SETTER}
        if earlier and not pair:
            diag.error(t.loc, f"{t.describe()} is already defined in {where} at {earlier[0].loc}",
                       verify_error=1107)
        earlier.append(t)


def _check_block_definitions(block: Block, diag: Diagnostics) -> None:
    """Two scripts defining the same name: the runtime keeps the first and drops the other."""
    seen: dict[tuple, Trait] = {}
    for script in block.scripts:
        for t in script.traits:
            if t.key in seen:
                diag.error(t.loc, f"{t.name} is already defined at {seen[t.key].loc}; the runtime "
                           "would keep only the first definition")
        for t in script.traits:
            seen.setdefault(t.key, t)
