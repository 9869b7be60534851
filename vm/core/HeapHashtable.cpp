#include "vm/core/HeapHashtable.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"

#include "memory/GCWeakRef.h"

namespace ovrik {

namespace {

// The table word points at the pair block: the object must be scanned.
constexpr Gelmo::GCAllocFlags kTableFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

} // namespace

HeapHashtable* HeapHashtable::create(Gelmo::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) HeapHashtable(capacity);
}

HeapHashtableRC* HeapHashtableRC::create(Gelmo::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) HeapHashtableRC(capacity);
}

// --- WeakKeyHashtable ---

WeakKeyHashtable* WeakKeyHashtable::create(Gelmo::GC* gc, uint32_t capacity, WeakKeys weak)
{
    return new (gc, kTableFlags) WeakKeyHashtable(capacity, weak);
}

Atom WeakKeyHashtable::weakAtom(Gelmo::GC* gc, Atom atom)
{
    const AtomKind kind = atomKind(atom);
    if (kind > kNamespaceType && kind != kDoubleType)
        return atom;
    Gelmo::GCWeakRef* ref = gc->weakRefFor(atomPtr<void>(atom));
    return reinterpret_cast<Atom>(ref) | kDoubleType;
}

bool WeakKeyHashtable::isDeadAtom(Atom stored)
{
    return isWeakKey(stored) && atomPtr<Gelmo::GCWeakRef>(stored)->get() == nullptr;
}

AtomKind WeakKeyHashtable::targetKind(const void* target)
{
    // Objects, Strings and Namespaces are counted objects of distinct classes; a boxed
    // double is a plain block.
    if (!Gelmo::hasFlag(Gelmo::GC::itemFlags(target), Gelmo::GCItemFlags::RCObject))
        return kDoubleType;
    const auto* counted = static_cast<const Gelmo::RCObject*>(target);
    if (dynamic_cast<const String*>(counted))
        return kStringType;
    if (dynamic_cast<const Namespace*>(counted))
        return kNamespaceType;
    return kObjectType;
}

Atom WeakKeyHashtable::storedKeyTarget(Atom stored)
{
    if (!isWeakKey(stored))
        return stored;
    void* target = atomPtr<Gelmo::GCWeakRef>(stored)->get();
    return target ? reinterpret_cast<Atom>(target) | targetKind(target) : undefinedAtom;
}

void WeakKeyHashtable::add(Atom key, Atom value)
{
    const Atom stored = weakKey(key);
    if (!m_table.contains(stored) && m_table.isFull())
        prune();
    m_table.add(stored, value);
}

void WeakKeyHashtable::prune()
{
    for (int32_t i = m_table.nextIndex(0); i != 0; i = m_table.nextIndex(i)) {
        if (isDeadAtom(m_table.keyAt(i)))
            m_table.removeAt(i);
    }
}

int32_t WeakKeyHashtable::next(int32_t index)
{
    for (int32_t i = m_table.nextIndex(index); i != 0; i = m_table.nextIndex(i)) {
        if (!isDeadAtom(m_table.keyAt(i)))
            return i;
        m_table.removeAt(i);
    }
    return 0;
}

// --- WeakValueHashtable ---

WeakValueHashtable* WeakValueHashtable::create(Gelmo::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) WeakValueHashtable(capacity);
}

void WeakValueHashtable::add(Atom key, Atom value)
{
    if (!m_table.contains(key) && m_table.isFull())
        prune();
    m_table.add(key, WeakKeyHashtable::weakAtom(gc(), value));
}

bool WeakValueHashtable::contains(Atom key)
{
    return m_table.contains(key) && !WeakKeyHashtable::isDeadAtom(m_table.get(key));
}

void WeakValueHashtable::prune()
{
    for (int32_t i = m_table.nextIndex(0); i != 0; i = m_table.nextIndex(i)) {
        if (WeakKeyHashtable::isDeadAtom(m_table.valueAt(i)))
            m_table.removeAt(i);
    }
}

int32_t WeakValueHashtable::next(int32_t index)
{
    for (int32_t i = m_table.nextIndex(index); i != 0; i = m_table.nextIndex(i)) {
        if (!WeakKeyHashtable::isDeadAtom(m_table.valueAt(i)))
            return i;
        m_table.removeAt(i);
    }
    return 0;
}

} // namespace ovrik
