"""Numbering: everything the runtime derives from the order of a block's records.

The generator decides the order; the runtime then computes its numbers from it. This
module computes the same numbers so that hand-written code can name them:

- class index and script index: record order;
- method id: position of the method record; activation initialisers the generator makes
  get ids from the record count up;
- slot ids: the runtime's, with every slot id written as 0 (the next index after the
  base's slots, in trait order);
- dispatch ids (method-table index + 1): the runtime's binding algorithm replayed, with
  its override rules, which are checked on the way;
- interface method numbers: build-wide, over the blocks in read order, interfaces in
  class-index order, method-like traits in trait order.
"""

from __future__ import annotations

from dataclasses import dataclass

from .diagnostics import Diagnostics
from .model import (PUBLIC, TRAIT_GETTER, TRAIT_METHOD, TRAIT_SETTER, TRAIT_SLOT, Block, Class,
                    Method, Namespace, Trait, default_is_zero)

# Binding kinds.
B_NONE = 0
B_METHOD = 1
B_VAR = 2
B_CONST = 3
B_GETTER = 5
B_SETTER = 6
B_ACCESSORS = 7

_CATEGORY = {TRAIT_METHOD: B_METHOD, TRAIT_GETTER: B_GETTER, TRAIT_SETTER: B_SETTER}

# Override rules: which trait categories may meet a base binding of each kind, and which
# of them must carry the override attribute.
_ALLOWED = {B_NONE: {B_METHOD, B_GETTER, B_SETTER}, B_METHOD: {B_METHOD}, B_VAR: set(),
            B_CONST: set(), 4: set(), B_GETTER: {B_GETTER, B_SETTER},
            B_SETTER: {B_GETTER, B_SETTER}, B_ACCESSORS: {B_GETTER, B_SETTER}}
_REQUIRED = {B_NONE: set(), B_METHOD: {B_METHOD}, B_VAR: set(), B_CONST: set(), 4: set(),
             B_GETTER: {B_GETTER}, B_SETTER: {B_SETTER}, B_ACCESSORS: {B_GETTER, B_SETTER}}


@dataclass(frozen=True)
class Binding:
    kind: int
    index: int

    @property
    def has_getter(self) -> bool:
        return self.kind & 5 == 5

    @property
    def has_setter(self) -> bool:
        return self.kind & 6 == 6

    @property
    def is_accessor(self) -> bool:
        return self.kind in (B_GETTER, B_SETTER, B_ACCESSORS)


class TypeLayout:
    """The bindings of one type, as the runtime builds them from its trait records."""

    def __init__(self, label: str, base: "TypeLayout | None", protected_ns: Namespace | None):
        self.label = label
        self.base = base
        self.protected_key = protected_ns.binding_key if protected_ns is not None else None
        self.own: dict[tuple, Binding] = {}
        self.declared: dict[tuple, Trait] = {}      # traits of this type, by key
        self.slot_count = base.slot_count if base else 0
        self.method_count = base.method_count if base else 0
        self.methods: list[Method | None] = list(base.methods) if base else []

    def lookup(self, key: tuple) -> Binding | None:
        t: TypeLayout | None = self
        while t is not None:
            b = t.own.get(key)
            if b is not None:
                return b
            t = t.base
        return None

    def declarer(self, key: tuple, name: str) -> str:
        """The type that declared a name, for messages."""
        t: TypeLayout | None = self
        while t is not None:
            if key in t.declared or any(k[1] == name for k in t.declared):
                return t.label
            t = t.base
        return self.label


class BlockLayout:
    def __init__(self, block: Block):
        self.block = block
        self.abc_method_count = 0
        self.method_count = 0              # with the activation initialisers
        self.activation_inits: list[Method] = []
        self.slot_ids: dict[Trait, int] = {}
        self.disp_ids: dict[Trait, int] = {}
        self.interface_numbers: dict[Trait, int] = {}
        self.interface_start = 0
        self.interface_end = 0
        self.class_entries: dict[Class, dict[int, int]] = {}


# ---- phase 1: record order ----

def order_block(block: Block, diag: Diagnostics) -> None:
    """Sets class indices (the block's order list, else declaration order) and script
    indices (declaration order)."""
    if len(block.decl.bases) > 1:
        diag.fatal(block.decl.bases[1][1], "a block has at most one base block (bases form a chain)")
    if block.decl.order:
        position: dict[Class, int] = {}
        for cls in block.classes:
            for i, (name, _) in enumerate(block.decl.order):
                if name == (cls.qualified if "." in name else cls.name):
                    position[cls] = i
                    break
            else:
                diag.error(cls.loc, f"class {cls.qualified} is missing from the block's order list "
                           f"at {block.decl.order_loc}")
                position[cls] = len(block.decl.order)
        block.classes.sort(key=lambda c: position[c])
    for i, cls in enumerate(block.classes):
        cls.index = i
    for i, script in enumerate(block.scripts):
        script.index = i
    diag.raise_if_errors()


# ---- phase 2: numbering ----

def number_block(block: Block, diag: Diagnostics) -> BlockLayout:
    layout = BlockLayout(block)
    block.layout = layout
    _number_methods(block, layout)
    _Types(block, layout, diag).run()
    _number_interfaces(block, layout)
    _class_entries(block, layout)
    diag.raise_if_errors()
    return layout


def _number_methods(block: Block, layout: BlockLayout) -> None:
    methods: list[Method] = []

    def visit(m: Method | None) -> None:
        if m is None:
            return
        m.id = len(methods)
        methods.append(m)
        for c in m.closures:
            visit(c)

    for cls in block.classes:
        visit(cls.iinit)
        for t in cls.instance_traits:
            visit(t.method)
        visit(cls.cinit)
        for t in cls.static_traits:
            visit(t.method)
    for script in block.scripts:
        for t in script.traits:
            visit(t.method)
        visit(script.init)
    block.methods = methods
    layout.abc_method_count = len(methods)
    next_id = len(methods)
    for m in methods:
        if m.activation is not None and any(not default_is_zero(t.value, t.type) for t in m.activation):
            m.activation_init_id = next_id
            layout.activation_inits.append(m)
            next_id += 1
    layout.method_count = next_id


class _Types:
    """Builds every type's bindings: instance and class sides, scripts, activations."""

    def __init__(self, block: Block, layout: BlockLayout, diag: Diagnostics):
        self.block = block
        self.layout = layout
        self.diag = diag
        self.building: set[Class] = set()

    def run(self) -> None:
        for cls in self.block.classes:
            self.instance(cls)
        class_class = self.block.find_builtin_class("Class")
        for cls in self.block.classes:
            base = self.instance(class_class) if class_class is not None else None
            cls.static_layout = self.build(f"{cls.qualified}$", cls.static_traits, base,
                                           cls.protected_ns if not cls.is_interface else None)
        object_class = self.block.find_builtin_class("Object")
        for script in self.block.scripts:
            base = self.instance(object_class) if object_class is not None else None
            script.layout = self.build(f"script {script.index}", script.traits, base, None)
        for m in self.block.methods:
            if m.activation is not None:
                m.activation_layout = self.build(f"the activation of {m.describe()}", m.activation, None, None)

    def instance(self, cls: Class) -> TypeLayout:
        if cls.instance_layout is not None:
            return cls.instance_layout
        if cls in self.building:   # only reachable in unchecked mode, after a reported cycle
            return TypeLayout(cls.qualified, None, None)
        self.building.add(cls)
        base = self.instance(cls.base) if cls.base is not None else None
        t = self.build(cls.qualified, cls.instance_traits, base,
                       None if cls.is_interface else cls.protected_ns)
        cls.instance_layout = t
        if not cls.is_interface:
            self.check_interfaces(cls, t)
        self.building.discard(cls)
        return t

    # ---- the binding algorithm ----

    def build(self, label: str, traits: list[Trait], base: TypeLayout | None,
              protected_ns: Namespace | None) -> TypeLayout:
        t = TypeLayout(label, base, protected_ns)
        if base is not None and base.protected_key is not None and t.protected_key is not None:
            for (ns_key, name), b in base.own.items():
                if ns_key == base.protected_key:
                    t.own[(t.protected_key, name)] = b
        for trait in traits:
            if trait.is_slot:
                self.add_slot(t, trait)
            else:
                self.add_method(t, trait)
            t.declared.setdefault(trait.key, trait)
        self.check_signatures(t)
        return t

    def base_key(self, t: TypeLayout, trait: Trait) -> tuple:
        """Names in a type's protected namespace override names in its base's."""
        if t.protected_key is not None and trait.ns.binding_key == t.protected_key:
            return (t.base.protected_key if t.base.protected_key is not None else t.protected_key,
                    trait.name)
        return trait.key

    def add_slot(self, t: TypeLayout, trait: Trait) -> None:
        if t.base is not None:
            inherited = t.base.lookup(self.base_key(t, trait))
            if inherited is not None:
                self.diag.error(trait.loc, f"{trait.describe()} of {t.label} hides the inherited "
                                f"{_binding_noun(inherited)} {trait.name} of "
                                f"{t.base.declarer(trait.key, trait.name)}")
        kind = B_VAR if trait.kind == TRAIT_SLOT else B_CONST
        t.own[trait.key] = Binding(kind, t.slot_count)
        self.layout.slot_ids[trait] = t.slot_count + 1
        t.slot_count += 1

    def add_method(self, t: TypeLayout, trait: Trait) -> None:
        category = _CATEGORY[trait.kind]
        base_binding, legal = self.check_override(t, trait, category)
        key = trait.key
        if category == B_METHOD:
            if base_binding is not None and base_binding.kind == B_METHOD:
                binding = base_binding
            else:
                binding = Binding(B_METHOD, t.method_count)
                t.method_count += 1
            index = binding.index
        else:
            current = t.own.get(key) or base_binding
            if current is not None and current.is_accessor:
                completes = (category == B_GETTER and current.kind == B_SETTER) or \
                            (category == B_SETTER and current.kind == B_GETTER)
                binding = Binding(B_ACCESSORS if completes else current.kind, current.index)
            else:
                if current is not None and legal:
                    self.diag.error(trait.loc, f"{trait.describe()} of {t.label} conflicts with the "
                                    f"{_binding_noun(current)} {trait.name}", verify_error=1107)
                binding = Binding(category, t.method_count)
                t.method_count += 2
            index = binding.index + (1 if category == B_SETTER else 0)
        t.own[key] = binding
        if legal and base_binding is not None:
            self.check_final(t, trait, index)
        while len(t.methods) < t.method_count:
            t.methods.append(None)
        t.methods[index] = trait.method
        self.layout.disp_ids[trait] = index + 1

    def check_override(self, t: TypeLayout, trait: Trait, category: int) -> tuple[Binding | None, bool]:
        base_binding = t.base.lookup(self.base_key(t, trait)) if t.base is not None else None
        b = base_binding.kind if base_binding is not None else B_NONE
        required = category in _REQUIRED[b]
        if category in _ALLOWED[b] and trait.override == required:
            return base_binding, True
        what = f"{trait.describe()} of {t.label}"
        declarer = t.base.declarer(trait.key, trait.name) if t.base is not None else ""
        if category not in _ALLOWED[b]:
            message = f"{what} conflicts with the inherited {_binding_noun(base_binding)} {trait.name} of {declarer}"
        elif required:
            message = f"{what} overrides the {_binding_noun(base_binding)} of {declarer} and needs 'override'"
        elif b == B_NONE:
            message = f"{what} is marked override, but no base class has {trait.name} to override"
        else:
            message = (f"{what} is marked override, but {declarer} has no {_CATEGORY_NOUN[category]} "
                       f"{trait.name} (adding the missing half of an inherited property takes no 'override')")
        self.diag.error(trait.loc, message, verify_error=1053)
        return base_binding, False

    def check_final(self, t: TypeLayout, trait: Trait, index: int) -> None:
        replaced = t.base.methods[index] if index < len(t.base.methods) else None
        if replaced is not None and replaced.final:
            self.diag.error(trait.loc, f"{trait.describe()} of {t.label} overrides the final "
                            f"{replaced.describe()}", verify_error=1053)

    def check_signatures(self, t: TypeLayout) -> None:
        if t.base is None:
            return
        for i, replaced in enumerate(t.base.methods):
            method = t.methods[i]
            if replaced is None or method is None or replaced is method:
                continue
            reason = signature_mismatch(replaced, method)
            if reason is not None:
                self.diag.error(method.loc, f"{method.describe()} does not match the "
                                f"{replaced.describe()} it overrides: {reason}", verify_error=1053)

    def check_interfaces(self, cls: Class, t: TypeLayout) -> None:
        inherited = cls.base.all_interfaces() if cls.base is not None else []
        for iface in cls.all_interfaces():
            if iface in inherited:
                continue
            for it in iface.instance_traits:
                if it.method is None:
                    continue
                method, missing = implementation(t, iface, it)
                if missing:
                    self.diag.error(cls.loc, f"{cls.qualified} does not implement "
                                    f"{it.method.describe()} of interface {iface.qualified}",
                                    verify_error=1053)
                elif method is not None:
                    reason = signature_mismatch(it.method, method)
                    if reason is not None:
                        self.diag.error(method.loc, f"{method.describe()} does not match "
                                        f"{it.method.describe()} of interface {iface.qualified}: "
                                        f"{reason}", verify_error=1053)


_CATEGORY_NOUN = {B_METHOD: "method", B_GETTER: "getter", B_SETTER: "setter"}


def _binding_noun(b: Binding | None) -> str:
    if b is None:
        return "name"
    return {B_METHOD: "method", B_VAR: "variable", B_CONST: "constant", B_GETTER: "getter",
            B_SETTER: "setter", B_ACCESSORS: "property"}.get(b.kind, "name")


def implementation(t: TypeLayout, iface: Class, it: Trait) -> tuple[Method | None, bool]:
    """The method a class type answers an interface trait with: by the interface's own
    name, else by the public name. Returns (method or None, whether it is missing)."""
    b = t.lookup((iface.interface_ns.binding_key, it.name)) or t.lookup((PUBLIC.binding_key, it.name))
    if b is None:
        return None, True
    if it.kind == TRAIT_METHOD and b.kind == B_METHOD:
        index = b.index
    elif it.kind == TRAIT_GETTER and b.is_accessor and b.has_getter:
        index = b.index
    elif it.kind == TRAIT_SETTER and b.is_accessor and b.has_setter:
        index = b.index + 1
    else:
        return None, True
    return (t.methods[index] if index < len(t.methods) else None), False


def signature_mismatch(base: Method, over: Method) -> str | None:
    """What keeps one method from standing in for another, as the runtime compares them."""
    if base.return_type != over.return_type:
        return f"it returns {over.return_type.describe()}, not {base.return_type.describe()}"
    if len(base.params) != len(over.params) or base.optional_count != over.optional_count:
        return (f"it has {len(over.params)} parameters ({over.optional_count} optional), not "
                f"{len(base.params)} ({base.optional_count} optional)")
    for i, (p, q) in enumerate(zip(base.params, over.params)):
        if p.type != q.type:
            return f"parameter {i + 1} is {q.type.describe()}, not {p.type.describe()}"
    return None


def _number_interfaces(block: Block, layout: BlockLayout) -> None:
    chain = block.chain()
    start = chain[-1].layout.interface_end if chain else 0
    layout.interface_start = start
    n = start
    for cls in block.classes:
        if not cls.is_interface:
            continue
        for t in cls.instance_traits:
            if t.kind in (TRAIT_METHOD, TRAIT_GETTER, TRAIT_SETTER):
                layout.interface_numbers[t] = n
                n += 1
    layout.interface_end = n


def interface_number(trait: Trait) -> int:
    cls = trait.method.owner
    return cls.block.layout.interface_numbers[trait]


def _class_entries(block: Block, layout: BlockLayout) -> None:
    """For each class: interface method number -> the class's method slot number."""
    for cls in block.classes:
        if cls.is_interface:
            continue
        t = cls.instance_layout
        entry: dict[int, int] = {}
        for iface in cls.all_interfaces():
            for it in iface.instance_traits:
                if it.kind not in (TRAIT_METHOD, TRAIT_GETTER, TRAIT_SETTER):
                    continue
                b = t.lookup((iface.interface_ns.binding_key, it.name)) or \
                    t.lookup((PUBLIC.binding_key, it.name))
                if b is None:
                    continue
                if it.kind == TRAIT_SETTER and b.has_setter and b.is_accessor:
                    entry[interface_number(it)] = b.index + 2
                elif (it.kind == TRAIT_GETTER and b.has_getter and b.is_accessor) or \
                        (it.kind == TRAIT_METHOD and b.kind == B_METHOD):
                    entry[interface_number(it)] = b.index + 1
        if entry:
            layout.class_entries[cls] = dict(sorted(entry.items()))

