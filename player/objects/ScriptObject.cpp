#include "player/objects/ScriptObject.h"

#include "player/core/PlayerConversions.h"
#include "player/core/StringRep16.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/OwnedObjectWatcher.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"
#include "player/objects/ScriptStandIns.h"
#include "net/http/security/SecurityScopes.h"

#include "memory/GC.h"
#include "memory/GCAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace vello {

namespace {

// Buckets of a new accessor table.
constexpr uint32_t kAccessorTableSize = 16;
// The member flag the creation of an accessor's member gives it.
constexpr uint16_t kAccessorCreated = 0x200;

// A value the engine calls: an object with a function entry.
bool isFunctionValue(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kObject && value.object() && value.object()->isFunction();
}

// Record flags that hide "__proto__" from older movies.
constexpr uint16_t kHiddenProtoFlags = 0x7480;
// The script problem reported for a prototype chain that never ends.
constexpr int kProblemPrototypeChainTooLong = 3;
// Character types whose event flags are not masked: none (a node without a character),
// sprites and the two special movie-clip records.
constexpr int kNoCharacter = -1;
constexpr int kCharacterSprite = 6;
constexpr int kCharacterLoadedMovie = 97;
constexpr int kCharacterRoot = 98;
constexpr int kCharacterButton = 2;
constexpr uint32_t kButtonEventMask = 0xFFFBFCC0;
constexpr uint32_t kOtherEventMask = 0xFFFBFC00;

StringRep16* nameOf(const ScriptAtom& atom)
{
    return static_cast<StringRep16*>(atom.pointer());
}

} // namespace

// --- Construction ---

ScriptObject* ScriptObject::create(ObjectHost& player, int32_t capacity)
{
    return new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptObject(player, capacity);
}

ScriptObject::ScriptObject(ObjectHost& player, int32_t capacity)
    : m_player(&player)
{
    m_native = player.scriptNames().sharedNativeRecord();
    const int64_t records = std::max<int64_t>(4, capacity);
    if (uint64_t(records) >= kMaxRecords)
        Gelmo::GC::abortTooLarge();
    allocRecords(int32_t(records));
    if (records >= 8) {
        if (!player.invalidData())
            makeNameIndex(player);
        // An object that should have an index and has none marks the movie's data as
        // broken: every later object does without.
        if (!m_nameIndex.value())
            player.raiseInvalidData();
    }
    m_self = this;
    if (SecurityContext* context = player.security().currentContext(); context && context->swfVersion() < 9)
        leaveZeroCountTable();
}

// The native record and its handle may have been destroyed earlier in the same
// finalisation pass; their memory stays until the sweep.
TARMO_NO_SANITIZE_VPTR void ScriptObject::forgetHandle(ScriptNativeRecord* native)
{
    if (native)
        ScriptObjectStrongHandle::clearStrongOf(native->m_handle.value());
}

namespace {

// The native data hears of its object's death (an XML socket's connection closes). The
// record may have been destroyed earlier in the same pass; its fields stay until the
// sweep.
TARMO_NO_SANITIZE_VPTR void runNativeDestructor(ScriptNativeRecord* native)
{
    if (native && native->m_nativeDestructor)
        std::exchange(native->m_nativeDestructor, nullptr)(std::exchange(native->m_nativeData, 0));
}

} // namespace

ScriptObject::~ScriptObject()
{
    runNativeDestructor(m_native.value());
    if (m_objectFlags & kWatchedByOwner) {
        if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher())
            watcher->objectDestroyed(this);
    }
    for (int32_t i = 0; i < m_recordCount; ++i)
        m_records[i].m_value.release();
    m_value.release();
    m_atom2.release();
    m_atom3.release();
    m_superLink.release();
    forgetHandle(m_native.value());
    m_native.clear();
    m_nameIndex = nullptr;
    Gelmo::GCAllocBase::free(m_records);
    m_records = nullptr;
    m_firstRecord = nullptr;
    m_recordCount = 0;
}

void ScriptObject::allocRecords(int32_t capacity)
{
    m_records = static_cast<ScriptProperty*>(gc()->alloc(size_t(capacity) * sizeof(ScriptProperty),
        Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    m_firstRecord = m_records;
    m_capacity = capacity;
}

void ScriptObject::makeNameIndex(ObjectHost& player)
{
    std::unique_ptr<ScriptVarIndexNameHashTable> index(
        new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptVarIndexNameHashTable(player, uint32_t(m_capacity)));
    // An index without its storage is freed at once.
    if (index->hasStorage())
        m_nameIndex = index.release();
}

void ScriptObject::growRecords()
{
    const uint64_t capacity = uint64_t(m_capacity) * 2;
    if (capacity >= kMaxRecords)
        Gelmo::GC::abortTooLarge();
    ScriptProperty* const old = m_records;
    allocRecords(int32_t(capacity));
    // The words move as they are: the references they count move with them.
    std::memcpy(static_cast<void*>(m_records), old, size_t(m_recordCount) * sizeof(ScriptProperty));
    Gelmo::GCAllocBase::free(old);
}

bool ScriptObject::isFunction() const
{
    return m_native.value() && (m_native->m_function || m_native->m_dispatcher);
}

ScriptNativeRecord* ScriptObject::ownNativeRecord()
{
    if (m_native.value() == m_player->scriptNames().sharedNativeRecord()) {
        auto* record = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptNativeRecord();
        m_native.set(gc(), this, record);
    }
    return m_native.value();
}

ScriptWatchHashTable* ScriptObject::accessorTable(bool create)
{
    if (!m_native->m_accessors.value() && create) {
        ScriptNativeRecord* const native = ownNativeRecord();
        native->m_accessors = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatchHashTable(kAccessorTableSize);
    }
    return m_native->m_accessors.value();
}

// --- Lookup ---

bool ScriptObject::mayAccessForLookup() const
{
    return sameSecurityDomain(m_player->security().currentContext(), m_securityContext) || m_player->canAccessObject(const_cast<ScriptObject*>(this), 1);
}

ScriptProperty* ScriptObject::findByScan(StringRep16* name, bool caseSensitive) const
{
    for (int32_t i = 0; i < m_recordCount; ++i) {
        StringRep16* const key = m_records[i].name();
        if (key && detail::sameName(key, name, caseSensitive))
            return &m_records[i];
    }
    return nullptr;
}

ScriptProperty* ScriptObject::findInIndexOrScan(StringRep16* name, bool caseSensitive) const
{
    if (!name)
        return nullptr;
    if (ScriptVarIndexNameHashTable* index = m_nameIndex.value()) {
        ScriptAtom key;
        key.setName(name);
        uint32_t position = 0;
        return index->lookup(m_records, key, position, caseSensitive) ? &m_records[position] : nullptr;
    }
    return findByScan(name, caseSensitive);
}

ScriptProperty* ScriptObject::findMember(const ScriptAtom& name)
{
    if (!mayAccessForLookup())
        return nullptr;
    StringRep16* const key = nameOf(name);
    if (key && m_recordCount > 0 && m_firstRecord->name() == key)
        return m_firstRecord;
    return findInIndexOrScan(key, m_player->version().caseSensitive());
}

ScriptProperty* ScriptObject::findMemberByName(const char* name)
{
    ScriptAtom key;
    m_player->scriptNames().makeName(key, name);
    return findMember(key);
}

ScriptProperty* ScriptObject::findResolve()
{
    return findMember(m_player->scriptNames().names().m_nameResolve);
}

ScriptObject* ScriptObject::getSuperTarget() const
{
    if (m_superLink.tag() == ScriptAtom::kMovieClip)
        return m_superLink.pointer() ? m_superLink.handle()->getScriptObject(true) : nullptr;
    return m_superLink.tag() == ScriptAtom::kObject ? m_superLink.object() : nullptr;
}

ScriptObject* ScriptObject::getPrototype()
{
    ScriptProperty* const record = findMember(m_player->scriptNames().names().m_nameProto);
    if (!record || record->m_value.kind() != ScriptAtom::kObject)
        return nullptr;
    auto* const prototype = static_cast<ScriptObject*>(record->m_value.untaggedPointer());
    const uint16_t flags = record->getFlags();
    if (!(flags & kHiddenProtoFlags))
        return prototype;
    // Each flag hides the built-in member from the movies older than the version that
    // introduced it.
    const int version = m_player->version().currentSwfVersion();
    uint16_t hiddenBy = 0;
    if (version >= 10)
        return prototype;
    if (version == 9)
        hiddenBy = 0x4000;
    else if (version == 8)
        hiddenBy = 0x2000;
    else if (version == 7)
        hiddenBy = 0x1000;
    else if (version == 6)
        hiddenBy = 0x400;
    else
        return nullptr;
    return (flags & hiddenBy) ? nullptr : prototype;
}

uint32_t ScriptObject::getLength()
{
    ScriptProperty* const record = findMember(m_player->scriptNames().names().m_nameLength);
    if (!record)
        return 0;
    const ScriptAtom value = record->m_value.unboxed();
    switch (value.tag()) {
    case ScriptAtom::kInteger:
        return uint32_t(value.intValue());
    case ScriptAtom::kNumber:
        return toUint32(value.numberValue());
    default:
        if (value.isUndefined())
            return 0;
        return toUint32(m_player->toNumber(value));
    }
}

void ScriptObject::getElementAt(int32_t index, ScriptAtom& out)
{
    if (index < 0 || index >= int32_t(getLength()))
        return;
    ScriptAtom name;
    internIndexName(name, *m_player, index);
    if (ScriptProperty* record = findMember(name))
        out.setWord(record->m_value.word());
}

ScriptObjectStrongHandle* ScriptObject::getHandle()
{
    if (ScriptObjectStrongHandle* handle = m_native->m_handle.value())
        return handle;
    auto* handle = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectStrongHandle(this);
    ownNativeRecord()->m_handle = handle;
    return handle;
}

// --- Event flags ---

uint32_t ScriptObject::computeEventFlags()
{
    SObject* const displayObject = getDisplayObject();
    if (!displayObject)
        return 0;
    ScriptObject* const own = m_player->nodeScriptObject(displayObject);
    if ((own && !own->securityContext()) || m_player->nodeSwfVersion(displayObject) <= 5)
        return 0;
    uint32_t flags = m_eventFlags;
    int walked = 0;
    for (ScriptObject* prototype = getPrototype(); prototype; prototype = prototype->getPrototype()) {
        flags |= prototype->m_eventFlags;
        if (++walked >= kMaxPrototypeWalk) {
            if (PlayerDebugger* debugger = m_player->debugger())
                debugger->noteScriptProblem(kProblemPrototypeChainTooLong);
            m_player->scriptRun().setPrototypeChainTooLong();
            break;
        }
    }
    const int type = m_player->nodeCharacterType(displayObject);
    if (type == kNoCharacter || type == kCharacterSprite || type == kCharacterLoadedMovie || type == kCharacterRoot)
        return flags;
    return flags & (type == kCharacterButton ? kButtonEventMask : kOtherEventMask);
}

uint32_t ScriptObject::updateEventFlags()
{
    m_eventFlags = computeEventFlags();
    return m_eventFlags;
}

uint32_t ScriptObject::eventFlags()
{
    return m_player->scriptRun().eventFlagsDirty() ? computeEventFlags() : m_eventFlags;
}

// --- Watches ---

ScriptWatch* ScriptObject::findWatch(const ScriptAtom& name)
{
    ScriptWatchHashTable* const table = m_native->m_accessors.value();
    return table ? table->find(name, m_player->version().caseSensitive()) : nullptr;
}

ScriptAtom ScriptObject::oldValueForWatch(ScriptProperty* record, const ScriptAtom& name, bool prototypeLookup)
{
    const ScriptAtom own = record ? record->m_value : ScriptAtom();
    if (!prototypeLookup || !own.isUndefined())
        return own;
    int walked = 0;
    for (ScriptObject* prototype = getPrototype(); prototype; prototype = prototype->getPrototype()) {
        if (ScriptProperty* inherited = prototype->findMember(name))
            return inherited->m_value;
        if (++walked >= kMaxPrototypeWalk) {
            m_player->scriptRun().setPrototypeChainTooLong();
            break;
        }
    }
    return own;
}

void ScriptObject::callWatcher(ScriptWatch* entry, ScriptProperty* record, ScriptAtom& value, bool prototypeLookup)
{
    const ScriptAtom name = record ? record->getNameAtom() : ScriptAtom();
    if (!entry || entry->m_busy || entry->m_depth >= kMaxWatchDepth)
        return;
    ScriptObject* const callback = m_player->toObject(entry->m_callback);
    if (!callback)
        return;
    ActionScriptStack& stack = m_player->stack();
    // The callback receives (name, old value, new value, user data).
    stack.push(entry->m_userData);
    stack.push(value);
    stack.push(oldValueForWatch(record, name, prototypeLookup));
    stack.push(name);
    const bool busyByte = m_player->version().currentSwfVersion() < 7;
    if (busyByte)
        entry->m_busy = 1;
    else
        ++entry->m_depth;
    if (m_player->callMethod(callback, nullptr, ScriptAtom(), 4))
        m_player->abortPendingActions(1);
    if (busyByte)
        entry->m_busy = 0;
    else
        --entry->m_depth;
    value = stack.pop();
}

void ScriptObject::callWatcherByName(const ScriptAtom& name, ScriptAtom& value, bool prototypeLookup)
{
    callWatcher(findWatch(name), findMember(name), value, prototypeLookup);
}

bool ScriptObject::unwatch(const ScriptAtom& name)
{
    ScriptWatchHashTable* const table = m_native->m_accessors.value();
    if (!table || !name.isNonEmptyName())
        return false;
    ScriptWatch* const entry = table->find(name, m_player->version().caseSensitive());
    if (!entry || !entry->m_getter.isUndefined())
        return false;
    if (ScriptProperty* record = findMember(name))
        record->clearFlags(ScriptProperty::kWatched);
    return table->remove(name, m_player->version().caseSensitive());
}

// --- Accessor properties ---

bool ScriptObject::addProperty(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter, uint16_t flags)
{
    if (!name.isNonEmptyName() || !isFunctionValue(getter) || !(setter.isNull() || isFunctionValue(setter)))
        return false;
    ScriptProperty* record = findMember(name);
    if (!record)
        record = setMember(name, ScriptAtom(), kAccessorCreated);
    record->setFlags(ScriptProperty::kWatched | flags);
    const bool caseSensitive = m_player->version().caseSensitive();
    ScriptWatchHashTable* const table = accessorTable(true);
    ScriptWatch* entry = table->find(name, caseSensitive);
    if (!entry) {
        entry = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
        table->add(name, uintptr_t(entry), caseSensitive);
    }
    if (!(entry->m_getter == getter))
        entry->m_getter.assignWithBarrier(gc(), entry, getter);
    if (!(entry->m_setter == setter))
        entry->m_setter.assignWithBarrier(gc(), entry, setter);
    m_objectFlags |= kHasAccessors;
    return true;
}

bool ScriptObject::addNativeProperty(const ScriptAtom& name, ScriptNativeFunction dispatcher, uintptr_t getterSelector,
                                     uintptr_t setterSelector, uint16_t flags)
{
    ScriptObject* const getter = m_player->newScriptObject();
    ScriptObject* const setter = m_player->newScriptObject();
    if (!getter || !setter)
        return false;
    const auto nativeFunction = [dispatcher](ScriptObject* function, uintptr_t selector) {
        ScriptNativeRecord* const native = function->ownNativeRecord();
        native->m_function = dispatcher;
        native->m_nativeData = selector;
        // The accessor's entry holds the function's one reference.
        return ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject);
    };
    return addProperty(name, nativeFunction(getter, getterSelector), nativeFunction(setter, setterSelector), flags);
}

bool ScriptObject::addPropertyByName(const char* name, ScriptNativeFunction dispatcher, uintptr_t getterSelector,
                                     uintptr_t setterSelector, uint16_t flags)
{
    ScriptAtom key;
    m_player->scriptNames().makeName(key, name);
    return addNativeProperty(key, dispatcher, getterSelector, setterSelector, flags);
}

bool ScriptObject::addNativeProperties(const char* names, ScriptNativeFunction dispatcher, uintptr_t firstSelector)
{
    ScriptObject* const prototype = getPrototype();
    if (!prototype || (prototype->m_objectFlags & kAccessorsInstalled))
        return false;
    {
        // The names are the class's, made by the root movie's rules, and the accessors
        // belong to the prototype's context.
        const ActiveScriptPlayerReset noActiveMovie(*m_player);
        const StrictModeManager prototypeContext(*m_player, prototype->securityContext());
        uintptr_t selector = firstSelector;
        for (const char* name = names; *name; name += std::strlen(name) + 1, selector += 2)
            prototype->addPropertyByName(name, dispatcher, selector, selector + 1, 0);
    }
    prototype->m_objectFlags |= kAccessorsInstalled;
    return true;
}

bool ScriptObject::addCallAccessor()
{
    const ScriptNameConstants& names = m_player->scriptNames().names();
    if (!names.m_callAccessorName.isNonEmptyName())
        return false;
    setMember(names.m_callAccessorName, ScriptAtom());
    return addProperty(names.m_callAccessorName, names.m_callAccessorGetter, names.m_callAccessorSetter, 0);
}

void ScriptObject::setPrimitiveValue(const ScriptAtom& value)
{
    if (const ScriptNativeRecord* current = m_native.value(); current && current->m_value == value)
        return;
    ScriptNativeRecord* const native = ownNativeRecord();
    native->m_value.assignWithBarrier(gc(), native, value);
}

// --- Deletion and checked lookup ---

bool ScriptObject::deleteMember(const ScriptAtom& name)
{
    ScriptProperty* const record = findMember(name);
    if (!record || (record->getFlags() & ScriptProperty::kDontDelete))
        return false;
    if (m_objectFlags & kWatchedByOwner) {
        if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher(); watcher && watcher->memberDeleting(this, record))
            return true;
    }
    const bool caseSensitive = m_player->version().caseSensitive();
    if (ScriptVarIndexNameHashTable* index = m_nameIndex.value())
        index->remove(m_records, name, caseSensitive);
    // The word stays readable after the release: a reap runs only at set points.
    const ScriptAtom deleted(record->m_value);
    record->clear();

    SObject* const timeline = getDisplayObject();
    if (timeline && deleted.tag() == ScriptAtom::kBox) {
        const ScriptAtom boxedName = deleted.boxedValue();
        if (boxedName.kind() == ScriptAtom::kName)
            m_player->scriptNames().variableNames()->remove(boxedName, caseSensitive);
    }

    StringRep16* const text = nameOf(name);
    const ScriptNameConstants& names = m_player->scriptNames().names();
    if (text && text->length() >= 2 && text->buffer()[0] == u'o' && text->buffer()[1] == u'n') {
        const int event = clipEventIndexForName(names.m_clipEventNames, name);
        if (event >= 0 && event < 32)
            m_eventFlags &= ~(uint32_t(1) << event);
    }
    if (text && detail::sameName(text, nameOf(names.m_nameResolve), caseSensitive) && deleted.kind() == ScriptAtom::kObject)
        m_objectFlags &= uint16_t(~kHasResolve);

    if (PlayerDebugger* debugger = m_player->debugger())
        debugger->noteMemberDeleted(this, text);
    BoundTextFields* const fields = m_player->boundTextFields();
    if (timeline && fields && fields->any())
        fields->empty(timeline, text);

    if (ScriptWatchHashTable* table = m_native->m_accessors.value()) {
        if (ScriptWatch* entry = table->find(name, caseSensitive)) {
            entry->m_userData.release();
            entry->m_getter.release();
            entry->m_setter.release();
            if (entry->m_callback.isUndefined()) {
                if (ScriptProperty* remaining = findMember(name))
                    remaining->clearFlags(ScriptProperty::kWatched);
                table->remove(name, caseSensitive);
            }
        }
    }
    return true;
}

ScriptProperty* ScriptObject::findSlotChecked(const char* text)
{
    ScriptAtom name;
    m_player->scriptNames().makeName(name, text);
    SecurityContext* const current = m_player->security().currentContext();
    if (!(current && current == m_securityContext) && !m_player->canAccessObject(this, 1))
        return nullptr;
    StringRep16* const key = nameOf(name);
    if (m_nameIndex.value())
        return findInIndexOrScan(key, m_player->version().caseSensitive());
    // The scan matches the same name or the same lower-case form.
    return findByScan(key, false);
}

ScriptProperty* ScriptObject::setMember(const ScriptAtom& name, const ScriptAtom& value, uint16_t flags)
{
    StringRep16* const key = nameOf(name);
    TARMO_ASSERT(key);
    const bool caseSensitive = m_player->version().caseSensitive();
    ScriptProperty* record = findInIndexOrScan(key, caseSensitive);
    if (!record) {
        if (m_recordCount == m_capacity)
            growRecords();
        record = &m_records[m_recordCount];
        record->m_value.setWord(ScriptAtom::kUndefined);
        record->m_second = 0;
        record->setName(key);
        if (ScriptVarIndexNameHashTable* index = m_nameIndex.value())
            index->insert(m_records, uint32_t(m_recordCount), caseSensitive);
        ++m_recordCount;
        m_player->scriptNames().noteMemberName(key);
    }
    const ScriptAtom previous(record->m_value);
    record->m_value.assignWithBarrier(gc(), m_records, value);
    record->setFlags(flags);
    if (m_objectFlags & kWatchedByOwner)
        tellMemberStored(record, previous);
    return record;
}

namespace {

// The element index a member name spells (decimal digits, no leading zero but for "0"),
// or -1 for a name that is no element's.
int64_t elementIndexOf(StringRep16* name)
{
    const int32_t length = name->length();
    if (length == 0 || length > 10 || (length > 1 && name->buffer()[0] == u'0'))
        return -1;
    int64_t index = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = name->buffer()[i];
        if (unit < u'0' || unit > u'9')
            return -1;
        index = index * 10 + (unit - u'0');
    }
    return index;
}

} // namespace

void ScriptObject::setLength(uint32_t length, bool create)
{
    const ScriptAtom& key = m_player->scriptNames().names().m_nameLength;
    if (!create && !findMember(key))
        return;
    if (m_type == kTypeArray) {
        std::vector<ScriptAtom> elements;
        for (int32_t i = 0; i < m_recordCount; ++i) {
            StringRep16* const name = m_records[i].name();
            if (name && elementIndexOf(name) >= int64_t(length))
                elements.push_back(m_records[i].getNameAtom());
        }
        for (const ScriptAtom& element : elements)
            deleteMember(element);
    }
    ScriptAtom value;
    if (length <= uint32_t(ScriptAtom::kIntMax))
        value.setInt(int32_t(length), *m_player);
    else
        value.setNumber(*m_player, double(length));
    setMember(key, value, 0);
    value.release();
}

void ScriptObject::tellMemberStored(ScriptProperty* record, const ScriptAtom& previous)
{
    if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher())
        watcher->memberStored(this, record, previous);
}

void ScriptObject::storeSlotValue(ScriptProperty* record, const ScriptAtom& value)
{
    const ScriptAtom variable = record->m_value.boxedValue();
    if (variable.tag() != ScriptAtom::kName) {
        const ScriptAtom previous(record->m_value);
        record->m_value.assignWithBarrier(gc(), m_records, value);
        if (m_objectFlags & kWatchedByOwner)
            tellMemberStored(record, previous);
        return;
    }
    ScriptAtom boxed;
    boxed.copy(value);
    boxed.boxForVariable(*m_player, variable);
    record->m_value.assignWithBarrier(gc(), m_records, boxed);
    boxed.release();
}

void ScriptObject::setBoundVariable(const ScriptAtom& name)
{
    ScriptNativeRecord* const native = ownNativeRecord();
    native->m_variable.assignWithBarrier(gc(), native, name);
}

ScriptAtom ScriptObject::boundVariable() const
{
    const ScriptNativeRecord* const native = m_native.value();
    return native ? native->m_variable : ScriptAtom();
}

// --- The script object of a timeline ---

ThreadScriptObject::ThreadScriptObject(ObjectHost& player, SObject* displayObject)
    : ScriptObject(player, 0)
    , m_displayObject(displayObject)
{
}

ScriptObject* clipObjectOf(SObject* node)
{
    return ObjectHost::fromGCObject(node)->clipObjectOf(node);
}

void setAS3Peer(ScriptObject* peer, void* as3Object)
{
    ScriptNativeRecord* const native = peer->ownNativeRecord();
    native->m_nativeData = reinterpret_cast<uintptr_t>(as3Object);
    native->m_nativeKind = kAS3PeerType;
    native->m_nativeDestructor = nullptr;
    peer->setType(kAS3PeerType);
}

void* as3PeerOf(const ScriptObject* peer)
{
    if (!peer || peer->type() != kAS3PeerType)
        return nullptr;
    const ScriptNativeRecord* const native = peer->nativeRecord();
    return native && native->m_nativeKind == kAS3PeerType ? reinterpret_cast<void*>(native->m_nativeData) : nullptr;
}

} // namespace vello
