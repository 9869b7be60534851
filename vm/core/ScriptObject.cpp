#include "vm/core/ScriptObject.h"

#include "vm/core/AtomHashtable.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringUnits.h"
#include "vm/core/Toplevel.h"

#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <new>

namespace ovrik {

namespace {

// Where an inline table keeps the set of its non-enumerable keys: a key no property
// name turns into (names are Strings and int atoms). The set is a hash-table object
// made on the first hidden property; its atom carries the tag of an uncounted value, so
// stores neither count it nor show it as an object, while the pair block, which the
// collector scans, keeps it alive.
constexpr Atom kHiddenKeysKey = falseAtom;

// The dynamic property table of an object, wherever its type keeps it: inline at the
// table offset, or in a hash-table object the word there points to. An inline table
// not yet set up reads as empty and is set up by the first store.
class PropertyTable {
public:
    explicit PropertyTable(const ScriptObject* object)
    {
        const Traits* traits = object->traits();
        if (!traits->needsHashtable())
            return;
        char* word = reinterpret_cast<char*>(const_cast<ScriptObject*>(object)) + traits->m_hashTableOffset;
        if (traits->isTableThroughPointer())
            m_heapWord = reinterpret_cast<HeapHashtable**>(word);
        else
            m_inline = std::launder(reinterpret_cast<AtomHashtable*>(word));
    }

    bool exists() const { return m_inline || m_heapWord; }

    Atom get(Atom key, bool& found) const
    {
        if (m_inline) {
            const Atom value = m_inline->get(key);
            // Undefined is also what a stored undefined reads as.
            found = value != undefinedAtom || m_inline->contains(key);
            return value;
        }
        HeapHashtable* heap = heapTable();
        found = heap && heap->contains(key);
        return found ? heap->get(key) : undefinedAtom;
    }

    // Whether `key` is held and enumerated.
    bool isEnumerable(Atom key) const
    {
        if (m_inline)
            return m_inline->contains(key) && !isHidden(key);
        HeapHashtable* heap = heapTable();
        return heap && heap->contains(key);
    }

    void put(Gelmo::GC* gc, Atom key, Atom value)
    {
        if (m_inline) {
            if (!m_inline->isInitialized())
                m_inline->initialize(gc, AtomHashtable::kMinCapacity);
            m_inline->add(key, value);
            return;
        }
        if (!*m_heapWord)
            *m_heapWord = HeapHashtable::create(gc, AtomHashtable::kMinCapacity);
        (*m_heapWord)->add(key, value);
    }

    void remove(Atom key)
    {
        if (m_inline) {
            m_inline->remove(key);
            if (HeapHashtable* hidden = hiddenKeys())
                hidden->remove(key);
        } else if (HeapHashtable* heap = heapTable()) {
            heap->remove(key);
        }
    }

    // Changes whether an existing property is enumerated. A table object keeps every
    // property enumerated.
    void setEnumerable(Gelmo::GC* gc, Atom key, bool enumerable)
    {
        if (!m_inline || !m_inline->contains(key))
            return;
        if (!enumerable)
            makeHiddenKeys(gc)->add(key, trueAtom);
        else if (HeapHashtable* hidden = hiddenKeys())
            hidden->remove(key);
    }

    // Enumeration: the next enumerated pair after `index`, 0 at the end.
    int32_t next(int32_t index) const
    {
        if (index < 0)
            return 0;
        if (m_inline) {
            int32_t next = m_inline->nextIndex(index);
            while (next != 0 && !isEnumeratedKey(m_inline->keyAt(next)))
                next = m_inline->nextIndex(next);
            return next;
        }
        HeapHashtable* heap = heapTable();
        return heap ? heap->next(index) : 0;
    }

    // The key and value of an enumerated pair; undefined for any other index.
    Atom keyAt(int32_t index) const
    {
        if (!isEnumeratedPair(index))
            return undefinedAtom;
        if (m_inline)
            return m_inline->keyAt(index);
        HeapHashtable* heap = heapTable();
        const Atom key = heap->keyAt(index);
        return heap->weakKeys() ? WeakKeyHashtable::storedKeyTarget(key) : key;
    }
    Atom valueAt(int32_t index) const
    {
        if (!isEnumeratedPair(index))
            return undefinedAtom;
        return m_inline ? m_inline->valueAt(index) : heapTable()->valueAt(index);
    }

    // Every live key, hidden ones too: the next one after pair `index`, 0 at the end.
    int32_t nextKey(int32_t index) const
    {
        if (index < 0)
            return 0;
        if (m_inline) {
            int32_t next = m_inline->nextIndex(index);
            while (next != 0 && m_inline->keyAt(next) == kHiddenKeysKey)
                next = m_inline->nextIndex(next);
            return next;
        }
        HeapHashtable* heap = heapTable();
        return heap ? heap->next(index) : 0;
    }
    Atom rawKeyAt(int32_t index) const
    {
        if (m_inline)
            return m_inline->keyAt(index);
        HeapHashtable* heap = heapTable();
        const Atom key = heap->keyAt(index);
        return heap->weakKeys() ? WeakKeyHashtable::storedKeyTarget(key) : key;
    }
    uint32_t count() const
    {
        if (m_inline)
            return m_inline->size() - (m_inline->contains(kHiddenKeysKey) ? 1 : 0);
        HeapHashtable* heap = heapTable();
        return heap ? heap->size() : 0;
    }
    // Drops every property and the storage, then starts again at the smallest size.
    void reset(Gelmo::GC* gc)
    {
        if (m_inline)
            m_inline->initialize(gc, AtomHashtable::kMinCapacity);
        else if (m_heapWord)
            *m_heapWord = HeapHashtable::create(gc, AtomHashtable::kMinCapacity);
    }

    // Bytes of the pair block of an inline table.
    size_t inlineBytes() const { return m_inline ? 2 * sizeof(Atom) * size_t(m_inline->capacity()) : 0; }

    // Drops every property. A table object is only let go: it may be dying in the same
    // collection, and the collector finalizes it.
    void destroy()
    {
        if (m_inline)
            m_inline->destroy();
        else if (m_heapWord)
            *m_heapWord = nullptr;
    }

private:
    HeapHashtable* heapTable() const { return m_heapWord ? *m_heapWord : nullptr; }

    HeapHashtable* hiddenKeys() const
    {
        const Atom set = m_inline->get(kHiddenKeysKey);
        return set == undefinedAtom ? nullptr : atomPtr<HeapHashtable>(set);
    }
    HeapHashtable* makeHiddenKeys(Gelmo::GC* gc)
    {
        if (HeapHashtable* hidden = hiddenKeys())
            return hidden;
        HeapHashtable* hidden = HeapHashtable::create(gc, AtomHashtable::kMinCapacity);
        m_inline->add(kHiddenKeysKey, reinterpret_cast<Atom>(hidden) | kDoubleType);
        return hidden;
    }
    bool isHidden(Atom key) const
    {
        HeapHashtable* hidden = hiddenKeys();
        return hidden && hidden->contains(key);
    }
    bool isEnumeratedKey(Atom key) const { return key != kHiddenKeysKey && !isHidden(key); }

    bool isEnumeratedPair(int32_t index) const
    {
        if (index < 1)
            return false;
        if (m_inline) {
            return uint32_t(index) <= m_inline->capacity() && AtomHashtable::isLiveKey(m_inline->keyAt(index)) &&
                   isEnumeratedKey(m_inline->keyAt(index));
        }
        HeapHashtable* heap = heapTable();
        return heap && uint32_t(index) <= heap->table().capacity() && AtomHashtable::isLiveKey(heap->keyAt(index));
    }

    AtomHashtable* m_inline = nullptr;
    HeapHashtable** m_heapWord = nullptr;
};

// Whether dynamic properties answer to `name`: they are public, have a local name and
// are never attributes. A name without namespace may be in any, the public one too.
bool isDynamicName(const Multiname* name)
{
    if (name->isAttr() || !name->getName())
        return false;
    const uint32_t count = name->namespaceCount();
    if (count == 0)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        const Namespace* ns = name->namespaceAt(i);
        if (ns && ns->isPublic())
            return true;
    }
    return false;
}

Atom dynamicNameAtom(const Multiname* name)
{
    return stringAtom(name->getName());
}

String* printedName(AvmCore* core, const Multiname* name)
{
    StringBuffer text;
    name->format(text);
    return core->newStringUTF8(text.c_str(), int32_t(text.length()));
}

} // namespace

// --- Construction and memory ---

ScriptObject::ScriptObject(VTable* vtable, ScriptObject* delegate)
    : OvrikScriptableObject(vtable)
    , m_vtable(vtable)
    , m_delegate(delegate)
{
    RCObject::incrementRefOf(delegate);
}

void* ScriptObject::operator new(size_t nativeSize, Gelmo::GC* gc, VTable* ivtable)
{
    const Traits* traits = ivtable->traits();
    // The type's layout starts its slots right after the native part.
    TARMO_ASSERT(traits->m_sizeofInstance == nativeSize);
    TARMO_ASSERT(traits->m_totalSize >= traits->m_sizeofInstance);
    return gc->allocExtra(nativeSize, traits->m_totalSize - traits->m_sizeofInstance, kAllocFlags);
}

ScriptObject* ScriptObject::create(Gelmo::GC* gc, VTable* ivtable, ScriptObject* delegate)
{
    return new (gc, ivtable) ScriptObject(ivtable, delegate);
}

ScriptObject::~ScriptObject()
{
    PropertyTable(this).destroy();
    traits()->clearInstanceSlots(this);
    RCObject::decrementRefOf(m_delegate);
    m_delegate = nullptr;
}

void ScriptObject::setDelegate(ScriptObject* delegate)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_delegate, delegate);
}

// --- Keys ---

Atom ScriptObject::propertyKey(Atom name) const
{
    if (isInteger(name) && atomGetInt(name) >= 0)
        return name;
    String* s = nullptr;
    if (isString(name)) {
        s = atomPtr<String>(name);
        if (!s->isInterned())
            s = core()->internString(s);
    } else {
        // Objects and namespaces are turned into their names by the caller.
        TARMO_ASSERT(!isObject(name) && !isNamespace(name));
        s = core()->internAtom(name);
    }
    if (const Atom index = s->toSmallIntAtom())
        return index;
    return stringAtom(s);
}

Atom ScriptObject::indexKey(uint32_t index) const
{
    if (index < kSmallIntLimit)
        return makeIntAtom(int32_t(index));
    return stringAtom(core()->internUint32(index));
}

String* ScriptObject::keyName(Atom key) const
{
    if (isInteger(key))
        return core()->internUint32(uint32_t(atomGetInt(key)));
    return atomPtr<String>(key);
}

Atom ScriptObject::getOwnDynamic(Atom key, bool& found) const
{
    return PropertyTable(this).get(key, found);
}

int32_t ScriptObject::nextOwnKeyIndex(int32_t index) const
{
    return PropertyTable(this).nextKey(index);
}

Atom ScriptObject::ownKeyAt(int32_t index) const
{
    return PropertyTable(this).rawKeyAt(index);
}

uint32_t ScriptObject::ownPropertyCount() const
{
    return PropertyTable(this).count();
}

void ScriptObject::resetDynamicTable()
{
    PropertyTable(this).reset(gc());
}

HeapHashtable* ScriptObject::tableObject() const
{
    TARMO_ASSERT(traits()->isTableThroughPointer());
    return *reinterpret_cast<HeapHashtable* const*>(reinterpret_cast<const char*>(this) +
                                                     traits()->m_hashTableOffset);
}

void ScriptObject::setTableObject(HeapHashtable* table)
{
    TARMO_ASSERT(traits()->isTableThroughPointer());
    auto** word = reinterpret_cast<HeapHashtable**>(reinterpret_cast<char*>(this) + traits()->m_hashTableOffset);
    Gelmo::GC::writeBarrier(gc(), this, word, table);
}

// --- Virtual operations ---

Atom ScriptObject::toAtom() const
{
    return atom();
}

uint64_t ScriptObject::bytesUsed() const
{
    return Gelmo::GC::itemSize(this) + PropertyTable(this).inlineBytes();
}

Atom ScriptObject::getDescendants(const Multiname*) const
{
    toplevel()->throwTypeError(errors::kDescendantsNotSupported, traits()->name());
}

Atom ScriptObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    const Atom method = getMultinameProperty(name);
    if (!isObject(method))
        toplevel()->throwTypeErrorWithName(errors::kNotAFunction, "value");
    argv[0] = atom();
    return atomPtr<ScriptObject>(method)->call(argc, argv);
}

Atom ScriptObject::constructProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    const Atom constructor = getMultinameProperty(name);
    if (!isObject(constructor))
        toplevel()->throwTypeError(errors::kNotAConstructor);
    argv[0] = atom();
    return atomPtr<ScriptObject>(constructor)->construct(argc, argv);
}

Atom ScriptObject::getAtomProperty(Atom name) const
{
    const Atom key = propertyKey(name);
    bool found = false;
    const Atom value = getOwnDynamic(key, found);
    if (found)
        return value;
    return getAtomPropertyFromProtoChain(key, m_delegate, traits());
}

Atom ScriptObject::getAtomPropertyFromProtoChain(Atom name, ScriptObject* protochain, Traits*) const
{
    const Atom key = propertyKey(name);
    for (ScriptObject* o = protochain; o; o = o->m_delegate) {
        bool found = false;
        const Atom value = o->getOwnDynamic(key, found);
        if (found)
            return value;
    }
    return undefinedAtom;
}

void ScriptObject::setAtomProperty(Atom name, Atom value)
{
    const Atom key = propertyKey(name);
    PropertyTable table(this);
    if (!table.exists())
        toplevel()->throwReferenceError(errors::kWriteSealed, keyName(key), traits());
    table.put(gc(), key, value);
}

bool ScriptObject::deleteAtomProperty(Atom name)
{
    PropertyTable table(this);
    if (!table.exists())
        return false;
    table.remove(propertyKey(name));
    return true;
}

bool ScriptObject::hasAtomProperty(Atom name) const
{
    const Atom key = propertyKey(name);
    for (const ScriptObject* o = this; o; o = o->m_delegate) {
        bool found = false;
        o->getOwnDynamic(key, found);
        if (found)
            return true;
    }
    return false;
}

bool ScriptObject::hasOwnAtomProperty(Atom name) const
{
    bool found = false;
    getOwnDynamic(propertyKey(name), found);
    return found;
}

bool ScriptObject::getAtomPropertyIsEnumerable(Atom name) const
{
    return PropertyTable(this).isEnumerable(propertyKey(name));
}

void ScriptObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable)
{
    PropertyTable(this).setEnumerable(gc(), propertyKey(name), enumerable);
}

// Names the dynamic properties do not answer to read as absent; only a store into one
// is an error.

Atom ScriptObject::getMultinameProperty(const Multiname* name) const
{
    return isDynamicName(name) ? getAtomProperty(dynamicNameAtom(name)) : undefinedAtom;
}

void ScriptObject::setMultinameProperty(const Multiname* name, Atom value)
{
    if (!isDynamicName(name))
        toplevel()->throwReferenceError(errors::kWriteSealed, printedName(core(), name), traits());
    setAtomProperty(dynamicNameAtom(name), value);
}

bool ScriptObject::deleteMultinameProperty(const Multiname* name)
{
    return isDynamicName(name) && deleteAtomProperty(dynamicNameAtom(name));
}

bool ScriptObject::hasMultinameProperty(const Multiname* name) const
{
    return isDynamicName(name) && hasAtomProperty(dynamicNameAtom(name));
}

// The index forms use the base behaviour directly, so that a subclass overriding both
// the atom and the index forms may call these for the indexes it does not hold itself.

Atom ScriptObject::getUintProperty(uint32_t index) const
{
    return ScriptObject::getAtomProperty(indexKey(index));
}

void ScriptObject::setUintProperty(uint32_t index, Atom value)
{
    ScriptObject::setAtomProperty(indexKey(index), value);
}

bool ScriptObject::delUintProperty(uint32_t index)
{
    return ScriptObject::deleteAtomProperty(indexKey(index));
}

bool ScriptObject::hasUintProperty(uint32_t index) const
{
    return ScriptObject::hasAtomProperty(indexKey(index));
}

Atom ScriptObject::defaultValue()
{
    return toPrimitive("valueOf", "toString");
}

Atom ScriptObject::toString()
{
    return toPrimitive("toString", "valueOf");
}

Atom ScriptObject::toPrimitive(const char* first, const char* second)
{
    AvmCore* core = this->core();
    for (const char* method : {first, second}) {
        // Through the toplevel: the type's methods come before the dynamic properties.
        Multiname name(core->findPublicNamespace(), core->internConstantString(method));
        Atom argv[1] = {atom()};
        const Atom result = toplevel()->callProperty(atom(), &name, 0, argv, m_vtable);
        if (!isObject(result))
            return result;
    }
    toplevel()->throwTypeError(errors::kConvertToPrimitive, traits()->name());
}

Atom ScriptObject::call(int32_t, Atom*)
{
    toplevel()->throwTypeErrorWithName(errors::kNotAFunction, "value");
}

Atom ScriptObject::construct(int32_t, Atom*)
{
    toplevel()->throwTypeError(errors::kNotAConstructor);
}

Atom ScriptObject::nextName(int32_t index)
{
    const Atom key = PropertyTable(this).keyAt(index);
    if (key == undefinedAtom)
        return nullStringAtom;
    // Names are Strings, whatever key the table holds them under.
    return isInteger(key) ? stringAtom(keyName(key)) : key;
}

Atom ScriptObject::nextValue(int32_t index)
{
    return PropertyTable(this).valueAt(index);
}

int32_t ScriptObject::nextNameIndex(int32_t index)
{
    return PropertyTable(this).next(index);
}

Atom ScriptObject::applyTypeArgs(int32_t, Atom*)
{
    toplevel()->throwTypeError(errors::kNotParameterized);
}

bool ScriptObject::isMethodClosure() const
{
    return false;
}

ScriptObject* ScriptObject::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return create(gc(), ivtable, prototype);
}

String* ScriptObject::objectDescription() const
{
    AvmCore* core = this->core();
    String* description = core->concatStrings(core->newStringLatin1("[object "), traits()->name());
    return core->concatStrings(description, core->oneCharString(u']'));
}

CodeContext* ScriptObject::getFunctionCodeContext() const
{
    return nullptr;
}

GlobalMemoryProvider* ScriptObject::getGlobalMemoryProvider() const
{
    return nullptr;
}

void ScriptObject::print(PrintWriter& out) const
{
    String::print(objectDescription(), out);
}

MethodEnv* ScriptObject::getCallMethodEnv() const
{
    return nullptr;
}

} // namespace ovrik
