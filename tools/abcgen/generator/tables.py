"""What a block's compiled module holds besides its code: the lazily computed values, the
static name records, the bodies the generator writes itself, and the classes each script
initialiser defines.

Every back end reads the same `ModuleTables`, so that the ids header, the module and the
generated bodies agree on every index.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .abcfile import AbcFile
from .cxxnames import Names, assign_unique, identifier
from .diagnostics import Diagnostics
from .layout import BlockLayout
from .model import (CODE_COMPILED, ROLE_CINIT, ROLE_IINIT, ROLE_SCRIPT_INIT, TRAIT_CLASS, Block, Class,
                    Method, Script, Trait, default_is_zero)

LAZY_STRING = "string"
LAZY_DEFINITION = "definition"

# The C++ name of the record of '*', the name supplied at run time.
RUNTIME_NAME = "runtimeName"


@dataclass(frozen=True, eq=False)
class LazyValue:
    kind: str                  # LAZY_STRING or LAZY_DEFINITION
    method_id: int             # the method whose environment computes it
    pool_index: int            # string index or multiname index
    what: str                  # for comments


@dataclass(frozen=True)
class NameRecord:
    pool_index: int            # multiname index
    what: str


@dataclass(frozen=True)
class VectorRow:
    """A row of the Vector specialisation table: a Vector type compiled code tests for."""
    element: Class | None      # the element class; None for Vector.<*>

    @property
    def what(self) -> str:
        return f"Vector.<{self.element.qualified if self.element else '*'}>"


@dataclass(frozen=True)
class ClassBase:
    cls: Class                 # a base class, looked up by name
    lazy: LazyValue            # the lazy value that finds the script defining it
    slot_id: int               # the class's slot in that script's global object


@dataclass
class ScriptClass:
    """A class a script initialiser defines, with what it needs to do so."""
    cls: Class
    slot_id: int               # the class's slot in the script's global object
    bases: list[ClassBase]     # Object first, the direct base last


@dataclass
class GeneratedBody:
    """A compiled method whose body the generator writes."""
    method: Method
    name: str                  # its C++ name
    init_slots: bool           # stores the non-zero slot defaults of its object first
    construct_super: bool = False
    script: Script | None = None
    activation: bool = False   # the activation initialiser of `method`


@dataclass
class ModuleTables:
    lazy: list[LazyValue] = field(default_factory=list)        # by method id, then order of use
    strings: dict[str, LazyValue] = field(default_factory=dict)      # by C++ name
    definitions: dict[str, LazyValue] = field(default_factory=dict)  # by C++ name
    names: list[NameRecord] = field(default_factory=list)
    name_ids: dict[str, int] = field(default_factory=dict)     # C++ name -> record index
    vectors: list[VectorRow] = field(default_factory=list)
    vector_ids: dict[str, int] = field(default_factory=dict)   # C++ name -> row index
    script_classes: dict[Script, list[ScriptClass]] = field(default_factory=dict)
    bodies: list[GeneratedBody] = field(default_factory=list)  # id order
    _lazy_index: dict[LazyValue, int] = field(default_factory=dict)

    def lazy_index(self, value: LazyValue) -> int:
        return self._lazy_index[value]

    def compiled_methods(self, block: Block, layout: BlockLayout, names: Names) -> list[tuple[Method, str, bool]]:
        """Every method with compiled code, in id order: (method, C++ name, is activation
        initialiser)."""
        result = [(m, names.methods[m], False) for m in block.methods if m.code == CODE_COMPILED]
        result += [(m, names.activation_inits[m], True) for m in layout.activation_inits]
        return result


def build_tables(block: Block, layout: BlockLayout, abc: AbcFile, names: Names, diag: Diagnostics) -> ModuleTables:
    tables = ModuleTables()
    entry_init = block.scripts[-1].init.id
    _uses(tables, abc, entry_init, diag)
    _vectors(tables, block, diag)
    _script_classes(tables, block, abc)
    _bodies(tables, block, layout, names, diag)
    # Grouped by method in id order, each method's values in the order they were met.
    tables.lazy.sort(key=lambda v: v.method_id)
    tables._lazy_index = {v: i for i, v in enumerate(tables.lazy)}
    return tables


def _uses(tables: ModuleTables, abc: AbcFile, method_id: int, diag: Diagnostics) -> None:
    seen: set[tuple[str, int]] = set()
    strings, definitions, records = [], [], []
    for text, index in abc.uses_strings:
        if (LAZY_STRING, index) not in seen:
            seen.add((LAZY_STRING, index))
            value = LazyValue(LAZY_STRING, method_id, index, repr(text))
            tables.lazy.append(value)
            strings.append((value, [identifier(text) or "empty", f"{identifier(text) or 'empty'}_{index}"]))
    for trait, index in abc.uses_defs:
        if (LAZY_DEFINITION, index) not in seen:
            seen.add((LAZY_DEFINITION, index))
            what = f"{trait.package}.{trait.name}" if trait.package else trait.name
            value = LazyValue(LAZY_DEFINITION, method_id, index, what)
            tables.lazy.append(value)
            definitions.append((value, [trait.name, what.replace(".", "_")]))
    for name, index in abc.uses_names:
        if index not in {r.pool_index for r in tables.names}:
            cxx = name if name is not None else RUNTIME_NAME
            tables.names.append(NameRecord(index, name if name is not None else "*, supplied at run time"))
            records.append((len(tables.names) - 1, [cxx, f"{cxx}_{index}"]))
    tables.strings = _named(strings, "str", diag)
    tables.definitions = _named(definitions, "def", diag)
    tables.name_ids = _named(records, "mn", diag)


def _vectors(tables: ModuleTables, block: Block, diag: Diagnostics) -> None:
    """One row per distinct Vector type of the 'uses' lists, in the order first listed."""
    rows = []
    for element, _ in block.uses.vectors:
        row = VectorRow(element)
        if row in tables.vectors:
            continue
        tables.vectors.append(row)
        if element is None:
            candidates = ["any", "any_row"]
        else:
            candidates = [identifier(element.name), identifier(element.qualified)]
        rows.append((len(tables.vectors) - 1, candidates))
    tables.vector_ids = _named(rows, "vec", diag)


def _named(entries: list[tuple[object, list[str]]], space: str, diag: Diagnostics) -> dict:
    chosen = assign_unique(entries, space, diag)
    return {name: obj for obj, name in chosen.items()}


def _script_classes(tables: ModuleTables, block: Block, abc: AbcFile) -> None:
    for script in block.scripts:
        defined = sorted((t for t in script.traits if t.kind == TRAIT_CLASS), key=lambda t: t.cls.index)
        entries = []
        found: dict[int, LazyValue] = {}
        for trait in defined:
            bases = []
            for base, index in abc.class_bases[trait.cls]:
                if index not in found:
                    found[index] = LazyValue(LAZY_DEFINITION, script.init.id, index, base.qualified)
                    tables.lazy.append(found[index])
                bases.append(ClassBase(base, found[index], _class_slot_id(base)))
            entries.append(ScriptClass(trait.cls, block.layout.slot_ids[trait], bases))
        tables.script_classes[script] = entries


def _class_slot_id(cls: Class) -> int:
    """The slot of a class in the global object of the script that defines it."""
    for t in cls.script.traits:
        if t.kind == TRAIT_CLASS and t.cls is cls:
            return cls.block.layout.slot_ids[t]
    raise AssertionError(f"class {cls.qualified} is defined by no script")


def _has_defaults(traits: list[Trait]) -> bool:
    return any(t.is_slot and t.kind != TRAIT_CLASS and not default_is_zero(t.value, t.type) for t in traits)


def _bodies(tables: ModuleTables, block: Block, layout: BlockLayout, names: Names, diag: Diagnostics) -> None:
    """Initialisers nobody declared get generated bodies: their slot defaults, the base
    class's constructor, and for scripts the classes they define. So do activation
    initialisers, which only store their slot defaults."""
    from . import machine
    for m in block.methods:
        if not m.implicit or m.code != CODE_COMPILED:
            continue
        if m.role == ROLE_SCRIPT_INIT:
            tables.bodies.append(GeneratedBody(m, names.methods[m], _has_defaults(m.owner.traits), script=m.owner))
        elif m.role == ROLE_CINIT:
            tables.bodies.append(GeneratedBody(m, names.methods[m], _has_defaults(m.owner.static_traits)))
        elif m.role == ROLE_IINIT:
            defaults = _has_defaults(m.owner.instance_traits)
            if defaults and machine.receiver_form(m) != machine.OBJECT:
                diag.error(m.owner.loc, f"{m.owner.qualified} has slot defaults but its instances are values: "
                           "declare its constructor and store them there")
            tables.bodies.append(GeneratedBody(m, names.methods[m], defaults,
                                               construct_super=m.owner.base is not None
                                               and machine.receiver_form(m) == machine.OBJECT))
    for m in layout.activation_inits:
        tables.bodies.append(GeneratedBody(m, names.activation_inits[m], True, activation=True))


__all__ = ["VectorRow", "ClassBase", "GeneratedBody", "LAZY_DEFINITION", "LAZY_STRING", "LazyValue", "ModuleTables",
           "NameRecord", "ScriptClass", "build_tables"]
