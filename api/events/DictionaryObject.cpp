#include "api/events/DictionaryObject.h"

#include "net/amf/OvrikObjectStreams.h"

#include "vm/core/AtomHashtable.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// The AMF3 writer carries a dictionary's key strength.
bool dictionaryHasWeakKeys(ScriptObject* dictionary)
{
    return static_cast<DictionaryObject*>(dictionary)->hasWeakKeys();
}

[[maybe_unused]] const bool g_weakKeysInstalled = (installDictionaryWeakKeys(&dictionaryHasWeakKeys), true);

} // namespace

DictionaryClass::DictionaryClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    ivtable()->traits()->m_flags |= kTraitsTableThroughPointer;
}

void DictionaryObject::init(bool weakKeys)
{
    setTableObject(weakKeys ? WeakKeyHashtable::create(gc(), kFirstCapacity, WeakKeyHashtable::WeakKeys::Objects)
                            : HeapHashtable::create(gc(), kFirstCapacity));
}

bool DictionaryObject::hasWeakKeys() const
{
    const HeapHashtable* table = tableObject();
    return table && table->weakKeys();
}

Atom DictionaryObject::getAtomProperty(Atom name) const
{
    if (!isObject(name))
        return ScriptObject::getAtomProperty(name);
    HeapHashtable* const table = tableObject();
    return table ? table->get(name) : undefinedAtom;
}

void DictionaryObject::setAtomProperty(Atom name, Atom value)
{
    if (!isObject(name)) {
        ScriptObject::setAtomProperty(name, value);
        return;
    }
    // Only a construction that failed before `init` leaves no table: it gets a plain
    // one, as a first dynamic property would.
    if (!tableObject())
        setTableObject(HeapHashtable::create(gc(), kFirstCapacity));
    tableObject()->add(name, value);
}

bool DictionaryObject::deleteAtomProperty(Atom name)
{
    if (!isObject(name))
        return ScriptObject::deleteAtomProperty(name);
    if (HeapHashtable* const table = tableObject())
        table->remove(name);
    return true;
}

bool DictionaryObject::hasAtomProperty(Atom name) const
{
    if (!isObject(name))
        return ScriptObject::hasAtomProperty(name);
    HeapHashtable* const table = tableObject();
    return table && table->contains(name);
}

Atom DictionaryObject::storedKeyAt(int32_t index) const
{
    HeapHashtable* const table = tableObject();
    if (!table || index < 1 || uint32_t(index) > table->table().capacity())
        return 0;
    const Atom key = table->keyAt(index);
    return AtomHashtable::isLiveKey(key) ? key : 0;
}

Atom DictionaryObject::nextName(int32_t index)
{
    const Atom key = storedKeyAt(index);
    if (!key)
        return nullStringAtom;
    return tableObject()->weakKeys() ? WeakKeyHashtable::storedKeyTarget(key) : key;
}

Atom DictionaryObject::nextValue(int32_t index)
{
    return storedKeyAt(index) ? tableObject()->valueAt(index) : nullStringAtom;
}

} // namespace ovrik
