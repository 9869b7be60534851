#include "vm/builtins/ArrayObject.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace ovrik {

// --- Construction ---

ArrayObject::ArrayObject(VTable* ivtable, ScriptObject* prototype, uint32_t capacity)
    : ScriptObject(ivtable, prototype)
    , m_denseAtoms(gc(), capacity)
{
}

ArrayObject::~ArrayObject()
{
    m_lowSparseIndex = 0;
    m_length = 0;
    // The list's destructor drops the atoms' references and frees the block; the
    // script-object part is finalised after it.
}

uint64_t ArrayObject::bytesUsed() const
{
    // The list's block: its count word and the atoms it has room for.
    return ScriptObject::bytesUsed() + sizeof(uintptr_t) + uint64_t(m_denseAtoms.capacity()) * sizeof(Atom);
}

// --- Names ---

bool ArrayObject::toIndex(Atom name, uint32_t& index) const
{
    if (isInteger(name) || isString(name))
        return keyIndex(name, index);
    // A Number names an element when its text does ("5" for 5.0).
    return isDouble(name) && core()->internAtom(name)->parseArrayIndex(index);
}

bool ArrayObject::isLengthName(Atom name) const
{
    if (!isString(name))
        return false;
    const String* s = atomPtr<String>(name);
    String* length = core()->constants().length;
    return s == length || s->equals(length);
}

bool ArrayObject::keyIndex(Atom key, uint32_t& index) const
{
    if (isInteger(key)) {
        const int32_t value = atomGetInt(key);
        if (value < 0)
            return false;
        index = uint32_t(value);
        return true;
    }
    return isString(key) && atomPtr<String>(key)->parseArrayIndex(index);
}

// --- Element access ---

Atom ArrayObject::getUintProperty(uint32_t index) const
{
    if (usesStorage() && index < denseCount())
        return m_denseAtoms.get(index);
    return ScriptObject::getUintProperty(index);
}

void ArrayObject::setUintProperty(uint32_t index, Atom value)
{
    if (!usesStorage() || index == kNotAnIndex) {
        ScriptObject::setUintProperty(index, value);
        return;
    }
    const uint32_t count = denseCount();
    if (count > 0 && index == count) {
        m_denseAtoms.add(value);
        m_length = std::max(m_length, count + 1);
        foldSparseIntoDense();
        return;
    }
    if (index < count) {
        m_denseAtoms.set(index, value);
        return;
    }
    if (count == 0 && index == 0) {
        m_denseAtoms.add(value);
        if (m_length == 0)
            m_length = 1;
        else
            foldSparseIntoDense();
        return;
    }
    // A sparse element. The index is below 2^32 - 1, so index + 1 does not wrap.
    if (index >= m_length)
        m_length = index + 1;
    if (m_lowSparseIndex == 0 || m_lowSparseIndex > index)
        m_lowSparseIndex = index;
    ScriptObject::setUintProperty(index, value);
}

bool ArrayObject::delUintProperty(uint32_t index)
{
    if (!usesStorage() || index == kNotAnIndex)
        return ScriptObject::delUintProperty(index);
    const uint32_t count = denseCount();
    bool deleted = true;
    if (index < count && index == count - 1) {
        m_denseAtoms.removeLast();
    } else if (index < count) {
        // The elements after the hole become sparse under their own indexes.
        for (uint32_t i = index + 1; i < count; ++i)
            ScriptObject::setUintProperty(i, m_denseAtoms.get(i));
        truncateDense(index);
        if (m_lowSparseIndex == 0 || m_lowSparseIndex > index + 1)
            m_lowSparseIndex = index + 1;
    } else {
        deleted = ScriptObject::delUintProperty(index);
    }
    if (index == m_lowSparseIndex)
        rederiveLowSparseIndex();
    return deleted;
}

bool ArrayObject::hasUintProperty(uint32_t index) const
{
    if (usesStorage() && index < denseCount())
        return true;
    return ScriptObject::hasUintProperty(index);
}

Atom ArrayObject::getIntProperty(int32_t index) const
{
    if (index >= 0)
        return getUintProperty(uint32_t(index));
    return getAtomProperty(stringAtom(core()->internInt(index)));
}

void ArrayObject::setIntProperty(int32_t index, Atom value)
{
    if (index >= 0)
        setUintProperty(uint32_t(index), value);
    else
        setAtomProperty(stringAtom(core()->internInt(index)), value);
}

// --- Access by name ---

Atom ArrayObject::getAtomProperty(Atom name) const
{
    if (usesStorage()) {
        uint32_t index = 0;
        if (toIndex(name, index)) {
            if (index < denseCount())
                return m_denseAtoms.get(index);
        } else if (isLengthName(name)) {
            return uintToAtom(gc(), getLength());
        }
    }
    return ScriptObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value)
{
    if (usesStorage()) {
        uint32_t index = 0;
        if (toIndex(name, index)) {
            setUintProperty(index, value);
            return;
        }
        if (isLengthName(name)) {
            setLength(AvmCore::toUint32(value));
            return;
        }
    }
    ScriptObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name)
{
    if (usesStorage()) {
        uint32_t index = 0;
        if (toIndex(name, index)) {
            if (index < denseCount())
                return delUintProperty(index);
            const bool deleted = ScriptObject::deleteAtomProperty(name);
            if (index == m_lowSparseIndex && index != 0)
                rederiveLowSparseIndex();
            return deleted;
        }
    }
    return ScriptObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name) const
{
    uint32_t index = 0;
    if (usesStorage() && toIndex(name, index) && index < denseCount())
        return true;
    return ScriptObject::hasAtomProperty(name);
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name) const
{
    uint32_t index = 0;
    if (usesStorage() && toIndex(name, index) && index < denseCount())
        return true;
    return ScriptObject::getAtomPropertyIsEnumerable(name);
}

// --- Enumeration ---

int32_t ArrayObject::nextNameIndex(int32_t index)
{
    if (!usesStorage())
        return ScriptObject::nextNameIndex(index);
    const int32_t count = int32_t(denseCount());
    if (index < count)
        return index + 1;
    const int32_t next = ScriptObject::nextNameIndex(index - count);
    return next == 0 ? 0 : next + count;
}

Atom ArrayObject::nextName(int32_t index)
{
    if (!usesStorage())
        return ScriptObject::nextName(index);
    const int32_t count = int32_t(denseCount());
    if (index >= 1 && index <= count)
        return uintToAtom(gc(), uint32_t(index - 1));
    return ScriptObject::nextName(index - count);
}

Atom ArrayObject::nextValue(int32_t index)
{
    if (!usesStorage())
        return ScriptObject::nextValue(index);
    const int32_t count = int32_t(denseCount());
    if (index >= 1 && index <= count)
        return m_denseAtoms.get(uint32_t(index - 1));
    return ScriptObject::nextValue(index - count);
}

// --- Length ---

uint32_t ArrayObject::getLength() const
{
    return m_length;
}

void ArrayObject::setLength(uint32_t newLength)
{
    if (!usesStorage())
        return;
    if (newLength < m_length) {
        if (denseCount() > newLength)
            truncateDense(newLength);
        // The keys first, then the deletes: deleting moves nothing, but the walk must
        // not see a table it changes.
        std::vector<Atom> doomed;
        for (int32_t i = nextOwnKeyIndex(0); i != 0; i = nextOwnKeyIndex(i)) {
            uint32_t index = 0;
            const Atom key = ownKeyAt(i);
            if (keyIndex(key, index) && index >= newLength)
                doomed.push_back(key);
        }
        for (const Atom key : doomed)
            ScriptObject::deleteAtomProperty(key);
        if (m_lowSparseIndex >= newLength)
            m_lowSparseIndex = lowestIndexKey(0);
    }
    m_length = newLength;
}

// --- Natives ---

uint32_t ArrayObject::push(const Atom* args, uint32_t argc)
{
    if (isDense()) {
        m_denseAtoms.insertRun(denseCount(), args, argc);
        m_length = denseCount();
    } else {
        for (uint32_t i = 0; i < argc; ++i)
            setElementOrName(this, getLength(), args[i]);
    }
    return m_length;
}

Atom ArrayObject::pop()
{
    if (isDense()) {
        if (m_length == 0)
            return undefinedAtom;
        --m_length;
        // The value outlives the list's reference: the collector finds it on the stack.
        return m_denseAtoms.removeLast();
    }
    const uint32_t n = getLength();
    if (n == 0)
        return undefinedAtom;
    const Atom last = getUintProperty(n - 1);
    setLength(n - 1);
    return last;
}

uint32_t ArrayObject::unshift(const Atom* args, uint32_t argc)
{
    if (argc == 0)
        return getLength();
    if (isDense()) {
        m_denseAtoms.insertRun(0, args, argc);
        m_length = denseCount();
        return m_length;
    }
    const uint32_t n = getLength();
    for (uint32_t k = n; k > 0; --k)
        setElementOrName(this, uint64_t(k) - 1 + argc, getUintProperty(k - 1));
    for (uint32_t i = 0; i < argc; ++i)
        setUintProperty(i, args[i]);
    setLength(uint32_t(std::min<uint64_t>(uint64_t(n) + argc, kNotAnIndex)));
    return getLength();
}

void ArrayObject::appendElement(Atom value)
{
    if (isDense()) {
        m_denseAtoms.add(value);
        m_length = denseCount();
        return;
    }
    setElementOrName(this, getLength(), value);
}

void ArrayObject::spliceDense(uint32_t start, uint32_t removeCount, const Atom* values, uint32_t insertCount)
{
    TARMO_ASSERT(isDense());
    TARMO_ASSERT(uint64_t(start) + removeCount <= denseCount());
    removeDenseRun(start, removeCount);
    m_denseAtoms.insertRun(start, values, insertCount);
    m_length = denseCount();
}

// --- Sparse bookkeeping ---

void ArrayObject::foldSparseIntoDense()
{
    bool moved = false;
    while (m_lowSparseIndex != 0 && m_lowSparseIndex == denseCount()) {
        const Atom key = indexKey(m_lowSparseIndex);
        bool found = false;
        const Atom value = getOwnDynamic(key, found);
        m_denseAtoms.add(value);
        ScriptObject::deleteAtomProperty(key);
        rederiveLowSparseIndex();
        moved = true;
    }
    // A table the elements have left is shrunk at once.
    if (moved && ownPropertyCount() == 0)
        resetDynamicTable();
}

void ArrayObject::rederiveLowSparseIndex()
{
    if (uint64_t(m_lowSparseIndex) + 1 == m_length) {
        m_lowSparseIndex = 0;
        return;
    }
    const uint32_t next = m_lowSparseIndex + 1;
    bool found = false;
    getOwnDynamic(indexKey(next), found);
    m_lowSparseIndex = found ? next : lowestIndexKey(0);
}

uint32_t ArrayObject::lowestIndexKey(uint32_t floor) const
{
    uint32_t lowest = 0;
    bool any = false;
    for (int32_t i = nextOwnKeyIndex(0); i != 0; i = nextOwnKeyIndex(i)) {
        uint32_t index = 0;
        if (keyIndex(ownKeyAt(i), index) && index >= floor && (!any || index < lowest)) {
            lowest = index;
            any = true;
        }
    }
    return lowest;
}

void ArrayObject::truncateDense(uint32_t count)
{
    const uint32_t current = denseCount();
    if (count < current)
        removeDenseRun(count, current - count);
}

void ArrayObject::removeDenseRun(uint32_t start, uint32_t count)
{
    if (count != 0)
        m_denseAtoms.splice(start, count, m_denseAtoms, 0, 0);
}

bool ArrayObject::checkInvariants() const
{
    if (m_length < denseCount())
        return false;
    if (!usesStorage())
        return true;
    const uint32_t lowest = lowestIndexKey(0);
    if (lowest != m_lowSparseIndex)
        return false;
    for (int32_t i = nextOwnKeyIndex(0); i != 0; i = nextOwnKeyIndex(i)) {
        uint32_t index = 0;
        if (keyIndex(ownKeyAt(i), index) && (index < denseCount() || index >= m_length))
            return false;
    }
    return true;
}

void setElementOrName(ScriptObject* o, uint64_t index, Atom value)
{
    if (index < ArrayObject::kNotAnIndex) {
        o->setUintProperty(uint32_t(index), value);
        return;
    }
    String* name = o->core()->internDouble(double(index));
    o->setAtomProperty(stringAtom(name), value);
}

// --- Diagnostics ---

void ArrayObject::print(PrintWriter& out) const
{
    char text[32];
    std::snprintf(text, sizeof text, "[]@%" PRIxPTR, uintptr_t(atom()));
    out.writeCString(text);
}

} // namespace ovrik
