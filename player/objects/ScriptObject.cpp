#include "player/objects/ScriptObject.h"

#include "player/core/CString.h"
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
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vello {

namespace {

// Buckets of a new accessor table.
constexpr uint32_t kAccessorTableSize = 16;
// An accessor's member is made without asking a prototype's setter.
constexpr uint16_t kAccessorCreated = ScriptObject::kSetNoInheritedSetter;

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
    m_executingContext = player.security().executingContext();
    if (SecurityContext* context = player.security().currentContext(); context && context->swfVersion() < 9)
        leaveZeroCountTable();
}

// The native record and its handle may have been destroyed earlier in the same
// finalisation pass; their memory stays until the sweep.
TARMO_NO_SANITIZE_VPTR void ScriptObject::forgetHandle(ScriptObjectNativeRecord* native)
{
    if (native)
        ScriptObjectStrongHandle::clearStrongOf(native->m_handle.value());
}

namespace {

// The native data hears of its object's death (an XML socket's connection closes). The
// record may have been destroyed earlier in the same pass; its fields stay until the
// sweep.
TARMO_NO_SANITIZE_VPTR void runNativeDestructor(ScriptObjectNativeRecord* native)
{
    if (native && native->m_nativeDestructor)
        std::exchange(native->m_nativeDestructor, nullptr)(std::exchange(native->m_nativeData, 0));
}

} // namespace

// The clean-up callback runs once, under the object's own security context.
TARMO_NO_SANITIZE_VPTR void ScriptObject::runCleanup()
{
    ScriptObjectNativeRecord* const native = m_native.value();
    if (!native || !native->m_cleanup)
        return;
    const auto cleanup = std::exchange(native->m_cleanup, nullptr);
    const StrictModeManager ownContext(*m_player, m_securityContext);
    cleanup(this, native->m_nativeData);
}

namespace {

void freeSharedObjectList(SharedObjectListNode*& head)
{
    for (SharedObjectListNode* node = std::exchange(head, nullptr); node;)
        delete std::exchange(node, node->next);
}

} // namespace

// The native record may have been destroyed earlier in the same finalisation pass; its
// memory, and that of the handles it points at, stays until the sweep.
TARMO_NO_SANITIZE_VPTR void ScriptObject::endNativeRecord()
{
    // The player may be gone already (objects the collector finalizes as it goes): only
    // the record is read, and the shared one holds none of what is undone here.
    ScriptObjectNativeRecord* const native = m_native.value();
    if (!native)
        return;
    // Holders of either handle find the object gone.
    if (native->m_handle.value()) {
        forgetHandle(native);
        native->m_handle = nullptr;
    }
    if (native->m_outsideHandle.value()) {
        ScriptObjectHandle::forgetObjectOf(native->m_outsideHandle.value());
        native->m_outsideHandle = nullptr;
    }
    if (m_type == kTypeAS3Peer && native->m_nativeKind == kAS3PeerType)
        native->m_nativeData = 0;
    if (native->m_registeredName)
        freeCString(std::exchange(native->m_registeredName, nullptr));
    if (native->m_sharedObjects)
        freeSharedObjectList(native->m_sharedObjects);
}

ScriptObject::~ScriptObject()
{
    runCleanup();
    runNativeDestructor(m_native.value());
    if (m_objectFlags & kWatchedByOwner) {
        if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher())
            watcher->objectDestroyed(this);
    }
    endNativeRecord();
    m_self = nullptr;
    m_atom2.release();
    m_atom3.release();
    m_memberMark = false;
    m_securityContext = nullptr;
    m_executingContext = nullptr;
    for (int32_t i = 0; i < m_recordCount; ++i)
        m_records[i].m_value.release();
    Gelmo::GCAllocBase::free(m_records);
    m_records = nullptr;
    m_firstRecord = nullptr;
    m_recordCount = 0;
    m_capacity = 0;
    m_objectFlags = 0;
    m_type = 0;
    m_eventFlags = 0;
    m_superLink.release();
    m_native.clear();
    m_nameIndex = nullptr;
    m_prototypeCache.clear();
    m_value.release();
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

bool ScriptObject::isFunction() const
{
    return m_native.value() && (m_native->m_function || m_native->m_dispatcher);
}

ScriptObjectNativeRecord* ScriptObject::ownNativeRecord()
{
    if (m_native.value() == m_player->scriptNames().sharedNativeRecord()) {
        auto* record = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectNativeRecord();
        m_native.set(gc(), this, record);
    }
    return m_native.value();
}

ScriptObjectNativeRecord::~ScriptObjectNativeRecord()
{
    freeCString(std::exchange(m_registeredName, nullptr));
}

void ScriptObject::setSerializationIndex(int32_t index)
{
    if (m_native->m_serializationIndex != index)
        ownNativeRecord()->m_serializationIndex = index;
}

void ScriptObject::setSoundPosition(int32_t position)
{
    if (m_type == kTypeSound && m_native->m_soundPosition != position)
        ownNativeRecord()->m_soundPosition = position;
}

void ScriptObject::setWatchTable(ScriptWatchHashTable* table)
{
    if (m_native->m_accessors.value() != table)
        ownNativeRecord()->m_accessors = table;
}

ScriptObjectHandle* ScriptObject::getOutsideHandle()
{
    if (ScriptObjectHandle* handle = m_native->m_outsideHandle.value())
        return handle;
    auto* const handle = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(this);
    ownNativeRecord()->m_outsideHandle = handle;
    return handle;
}

void ScriptObject::setRegisteredName(const char* name)
{
    const char* const current = m_native->m_registeredName;
    if (current == name || (current && name && std::strcmp(current, name) == 0))
        return;
    ScriptObjectNativeRecord* const native = ownNativeRecord();
    freeCString(std::exchange(native->m_registeredName, nullptr));
    native->m_registeredName = duplicateCString(name);
}

void ScriptObject::setCallHandler(ScriptNativeFunction handler)
{
    if (m_native->m_function != handler)
        ownNativeRecord()->m_function = handler;
}

void ScriptObject::setNativeDispatcher(NativeDispatcher dispatcher)
{
    if (m_native->m_dispatcher != dispatcher)
        ownNativeRecord()->m_dispatcher = dispatcher;
}

void ScriptObject::setNativeDestructor(void (*cleanup)(ScriptObject* object, uintptr_t data))
{
    if (m_native->m_cleanup != cleanup)
        ownNativeRecord()->m_cleanup = cleanup;
}

void ScriptObject::setNativeData(uintptr_t data)
{
    if (m_native->m_nativeData != data)
        ownNativeRecord()->m_nativeData = data;
}

void ScriptObject::setCollectedNativeData(void* data)
{
    if (m_native->m_nativeData == uintptr_t(data))
        return;
    ScriptObjectNativeRecord* const native = ownNativeRecord();
    Gelmo::GC::writeBarrier(gc(), native, reinterpret_cast<void**>(&native->m_nativeData), data);
}

void ScriptObject::setNativeKind(uint8_t kind, void (*destructor)(uintptr_t data))
{
    if (m_native->m_nativeKind == kind && m_native->m_nativeDestructor == destructor)
        return;
    ScriptObjectNativeRecord* const native = ownNativeRecord();
    native->m_nativeKind = kind;
    native->m_nativeDestructor = destructor;
}

SharedObjectListNode** ScriptObject::getSharedObjectList()
{
    return &ownNativeRecord()->m_sharedObjects;
}

void ScriptObject::setHeldValue(const ScriptAtom& value)
{
    ScriptValueHolder* holder = m_native->m_valueHolder.value();
    if (holder && holder->m_value == value)
        return;
    if (!holder) {
        if (value.isUndefined())
            return;
        holder = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptValueHolder();
        ScriptObjectNativeRecord* const native = ownNativeRecord();
        native->m_valueHolder.set(gc(), native, holder);
    }
    holder->m_value.assignWithBarrier(gc(), holder, value);
}

void ScriptObject::setAs3Peer(void* as3Object)
{
    m_type = kTypeAS3Peer;
    setNativeData(reinterpret_cast<uintptr_t>(as3Object));
    setNativeKind(kAS3PeerType, nullptr);
}

ScriptWatchHashTable* ScriptObject::accessorTable(bool create)
{
    if (!m_native->m_accessors.value() && create) {
        setWatchTable(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatchHashTable(kAccessorTableSize));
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
    ScriptObjectNativeRecord* const native = ownNativeRecord();
    native->m_handle = handle;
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
    // Objects made before the player's names have no native record yet.
    ScriptWatchHashTable* const table = m_native.value() ? m_native->m_accessors.value() : nullptr;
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

bool ScriptObject::watch(const ScriptAtom& name, const ScriptAtom& watcher, const ScriptAtom& userData, bool caseSensitive)
{
    ScriptObject* const function = name.isNonEmptyName() ? m_player->toObject(watcher) : nullptr;
    if (!function || !function->isFunction())
        return false;
    ScriptWatchHashTable* const table = accessorTable(true);
    if (ScriptWatch* entry = table->find(name, caseSensitive)) {
        if (!(entry->m_callback == watcher))
            entry->m_callback.assignWithBarrier(gc(), entry, watcher);
        if (!(entry->m_userData == userData))
            entry->m_userData.assignWithBarrier(gc(), entry, userData);
    } else {
        entry = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
        entry->m_callback.assignWithBarrier(gc(), entry, watcher);
        entry->m_userData.assignWithBarrier(gc(), entry, userData);
        table->add(name, uintptr_t(entry), caseSensitive);
    }
    if (ScriptProperty* record = findMember(name))
        record->setFlags(ScriptProperty::kWatched);
    return true;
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
    if (!record)
        return false;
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
        function->setCallHandler(dispatcher);
        function->setNativeData(selector);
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
    if (const ScriptObjectNativeRecord* current = m_native.value(); current && current->m_value == value)
        return;
    ScriptObjectNativeRecord* const native = ownNativeRecord();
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
            m_player->scriptNames().variableNames()->removeReleasing(boxedName, caseSensitive);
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

// --- Member stores ---

// A slot setMember works on: whose slot array holds it (the object's, or a prototype's
// for a setter it inherits), and what the slot was when it was taken, so that a call
// into script that reallocates the array or empties the slot is noticed.
struct ScriptObject::MemberSlot {
    ScriptObject* owner = nullptr;
    ScriptProperty* slot = nullptr;
    ScriptProperty* array = nullptr;
    uintptr_t nameWord = 0;
    ScriptWatch* record = nullptr;
    bool inherited = false;

    void take(ScriptObject* object, ScriptProperty* found)
    {
        owner = object;
        slot = found;
        array = object->m_records;
        nameWord = found->m_nameWord;
    }
    // The slot lies in its owner's array as it was taken.
    bool unchanged() const { return owner->m_records == array && slot->m_nameWord == nameWord; }
};

namespace {

// A name's text as a decimal integer the way older movies read element names: leading
// blanks and a sign, then digits up to the first other character; false without a digit.
bool leadingInteger(StringRep16* name, int64_t& out)
{
    const char16_t* text = name->buffer();
    int32_t i = 0;
    const int32_t length = name->length();
    while (i < length && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    bool digits = false;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        digits = true;
        // Far beyond any length: the test against the length fails all the same.
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(1) << 40);
    }
    out = negative ? -value : value;
    return digits;
}

// The version flags a store by code of `version` clears, unless its caller asks for them.
uint16_t versionFlagsCleared(int version)
{
    if (version <= 5)
        return 0x80 | 0x400 | 0x1000 | 0x2000 | 0x4000;
    if (version <= 7)
        return 0x1000 | 0x2000 | 0x4000;
    if (version == 8)
        return 0x2000 | 0x4000;
    if (version == 9)
        return 0x4000;
    return 0;
}

constexpr uint16_t kVersion8 = 0x1000;
constexpr uint16_t kVersion9 = 0x2000;
constexpr uint16_t kVersion10 = 0x4000;
// Buckets of a name index made when the ninth member arrives.
constexpr uint32_t kGrownIndexSize = 16;

bool sameOrFolded(const ScriptAtom& name, const ScriptAtom& constant, bool caseSensitive)
{
    if (name.word() == constant.word())
        return true;
    return !caseSensitive && constant.tag() == ScriptAtom::kName && detail::sameName(nameOf(name), nameOf(constant), false);
}

bool isBoundBox(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kBox && value.boxedValue().tag() == ScriptAtom::kName;
}

} // namespace

bool ScriptObject::mayWrite()
{
    SecurityContext* const active = m_player->security().currentContext();
    if (active == m_securityContext || (active && m_securityContext && sameSecurityDomain(active, m_securityContext)))
        return true;
    return m_player->canAccessObject(this, 1);
}

ScriptProperty* ScriptObject::findSlotExact(const ScriptAtom& name)
{
    StringRep16* const key = nameOf(name);
    if (!key)
        return nullptr;
    ScriptProperty* found = nullptr;
    if (m_recordCount > 0 && m_firstRecord->name() == key)
        return m_firstRecord;
    if (m_nameIndex.value())
        found = findInIndexOrScan(key, true);
    else
        found = findByScan(key, true);
    if (found)
        m_firstRecord = found;
    return found;
}

ScriptProperty* ScriptObject::findOwnForSet(StringRep16* key, const ScriptAtom& name, bool caseSensitive)
{
    if (caseSensitive)
        return findSlotExact(name);
    if (m_recordCount > 0 && m_firstRecord->name() == key)
        return m_firstRecord;
    return findInIndexOrScan(key, false);
}

void ScriptObject::extendArrayLength(StringRep16* key)
{
    const ScriptNameConstants& names = m_player->scriptNames().names();
    const bool caseSensitive = m_player->version().caseSensitive();
    if (const int32_t* index = key->integerValue()) {
        if (int64_t(*index) >= int64_t(int32_t(getLength())))
            setLength(uint32_t(*index) + 1, true);
        return;
    }
    ScriptAtom name;
    name.setName(key);
    if (sameOrFolded(name, names.m_nameLength, caseSensitive))
        return;
    int64_t index = 0;
    if (m_player->version().currentSwfVersion() < 7 && leadingInteger(key, index) && index >= int64_t(int32_t(getLength()))
        && index < int64_t(UINT32_MAX))
        setLength(uint32_t(index + 1), true);
}

bool ScriptObject::findInheritedSetter(const ScriptAtom& name, bool caseSensitive, MemberSlot& slot)
{
    const int version = m_player->version().currentSwfVersion();
    int walked = 0;
    for (ScriptObject* prototype = getPrototype(); prototype; prototype = prototype->getPrototype()) {
        if (++walked > kMaxPrototypeWalk) {
            if (PlayerDebugger* debugger = m_player->debugger())
                debugger->noteScriptProblem(kProblemPrototypeChainTooLong);
            m_player->scriptRun().setPrototypeChainTooLong();
            return false;
        }
        if (!(prototype->m_objectFlags & kHasAccessors))
            continue;
        ScriptProperty* const found = caseSensitive ? prototype->findSlotExact(name) : prototype->findMember(name);
        ScriptWatch* const record = found ? prototype->findWatchRecord(name) : nullptr;
        if (record && !record->m_getter.isUndefined() && (!(found->getFlags() & kVersion8) || version >= 8)) {
            slot.take(prototype, found);
            slot.record = record;
            slot.inherited = true;
            return true;
        }
    }
    return false;
}

void ScriptObject::reclaimOrGrowRecords(bool caseSensitive)
{
    int32_t live = 0;
    for (int32_t i = 0; i < m_recordCount; ++i)
        live += m_records[i].isUsed() ? 1 : 0;
    const int32_t before = m_recordCount;
    if (int64_t(3) * m_capacity > int64_t(4) * live) {
        // Enough holes: the live slots close up at the front, in order.
        int32_t to = 0;
        for (int32_t from = 0; from < m_recordCount; ++from) {
            if (!m_records[from].isUsed())
                continue;
            if (to != from) {
                std::memcpy(static_cast<void*>(&m_records[to]), &m_records[from], sizeof(ScriptProperty));
                std::memset(static_cast<void*>(&m_records[from]), 0, sizeof(ScriptProperty));
                m_records[from].m_value.setWord(ScriptAtom::kUndefined);
            }
            ++to;
        }
        m_firstRecord = m_records;
    } else {
        const uint64_t capacity = uint64_t(m_capacity) * 2;
        if (capacity >= kMaxRecords)
            Gelmo::GC::abortTooLarge();
        ScriptProperty* const old = m_records;
        allocRecords(int32_t(capacity));
        // The words move as they are: the references they count move with them.
        if (live == m_recordCount) {
            std::memcpy(static_cast<void*>(m_records), old, size_t(m_recordCount) * sizeof(ScriptProperty));
        } else {
            int32_t to = 0;
            for (int32_t from = 0; from < m_recordCount; ++from) {
                if (old[from].isUsed())
                    std::memcpy(static_cast<void*>(&m_records[to++]), &old[from], sizeof(ScriptProperty));
            }
        }
        Gelmo::GCAllocBase::free(old);
    }
    m_recordCount = live;
    if (ScriptVarIndexNameHashTable* index = m_nameIndex.value(); index && live != before) {
        index->clear();
        for (int32_t i = 0; i < m_recordCount; ++i)
            index->insert(m_records, uint32_t(i), caseSensitive);
    }
}

ScriptProperty* ScriptObject::createMember(StringRep16* key, uint16_t flags, bool caseSensitive)
{
    if (m_recordCount == m_capacity)
        reclaimOrGrowRecords(caseSensitive);
    ScriptProperty* const record = &m_records[m_recordCount];
    record->m_value.release();
    record->m_second = 0;
    record->setName(key);
    record->setFlags(flags & uint16_t(~kSetForce));
    if (ScriptVarIndexNameHashTable* index = m_nameIndex.value()) {
        index->insert(m_records, uint32_t(m_recordCount), caseSensitive);
    } else if (m_recordCount + 1 > 8 && !m_player->invalidData()) {
        std::unique_ptr<ScriptVarIndexNameHashTable> made(
            new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptVarIndexNameHashTable(*m_player, kGrownIndexSize));
        if (made->hasStorage()) {
            m_nameIndex = made.release();
            for (int32_t i = 0; i <= m_recordCount; ++i) {
                if (m_records[i].isUsed())
                    m_nameIndex.value()->insert(m_records, uint32_t(i), caseSensitive);
            }
        }
    }
    ++m_recordCount;
    m_player->scriptNames().noteMemberName(key);
    ScriptAtom name;
    name.setName(key);
    if (findWatchRecord(name))
        record->setFlags(ScriptProperty::kWatched);
    return record;
}

bool ScriptObject::revalidate(MemberSlot& slot, const ScriptAtom& name, bool caseSensitive)
{
    if (slot.unchanged())
        return true;
    ScriptObject* const owner = slot.owner;
    ScriptProperty* const found = owner == this ? findOwnForSet(nameOf(name), name, caseSensitive)
        : (caseSensitive ? owner->findSlotExact(name) : owner->findMember(name));
    if (!found)
        return false;
    slot.take(owner, found);
    return true;
}

bool ScriptObject::runWatchAndSetter(const ScriptAtom& name, const ScriptAtom& value, ScriptAtom& stored, MemberSlot& slot,
                                     bool caseSensitive)
{
    ScriptWatch* record = slot.record ? slot.record : findWatchRecord(name);
    if (!record) {
        m_player->raiseInvalidData();
        return false;
    }
    const int running = m_player->version().currentSwfVersion();
    const uint16_t flags = slot.slot->getFlags();
    if ((running < 8 && (flags & kVersion8)) || (running < 9 && (flags & kVersion9)) || (running < 10 && (flags & kVersion10))) {
        // Older code sees neither the getter nor the setter of a newer member: it stores.
        record->m_getter.assignWithBarrier(gc(), record, ScriptAtom());
        record->m_setter.assignWithBarrier(gc(), record, ScriptAtom());
        slot.slot->clearFlags(ScriptProperty::kWatched);
        slot.nameWord = slot.slot->m_nameWord;
        slot.inherited = false;
    }
    ScriptObjectStrongHandle* const handle = getDisplayObject() ? getHandle() : nullptr;
    const bool isNew = slot.owner != this || slot.slot->m_value.isUndefined();

    // Whatever the callee does to this object, the slot is found again before it is
    // used, and a watch it removed is not called any more.
    stored.copy(value);
    callWatcher(record, slot.slot, stored, isNew);
    if ((handle && !handle->strong()) || !revalidate(slot, name, caseSensitive))
        return false;
    record = slot.owner->findWatchRecord(name);
    if (!record)
        return true;
    ScriptObject* const setter = record->m_busy || record->m_depth >= kMaxWatchDepth ? nullptr : m_player->toObject(record->m_setter);
    if (!setter)
        return true;
    ActionScriptStack& stack = m_player->stack();
    stack.push(stored);
    const bool busyByte = running < 7;
    if (busyByte)
        record->m_busy = 1;
    else
        ++record->m_depth;
    if (m_player->callFunctionOn(this, setter, 1))
        m_player->abortPendingActions(1);
    // The record is collected and stays while this frame holds it.
    if (busyByte)
        record->m_busy = 0;
    else
        --record->m_depth;
    // The stack holds no reference: its result is dropped as it is.
    stack.pop();
    if (handle && !handle->strong())
        return false;
    return revalidate(slot, name, caseSensitive);
}

const char* ScriptObject::variablePath(StringRep16* key, std::string& out) const
{
    const char* const target = m_player->nodeTargetPath(getDisplayObject(), '/');
    if (!target)
        return nullptr;
    const OwnedCString text(key->toUTF8CString());
    out = std::string(target) + ":" + (text ? text.get() : "");
    return out.c_str();
}

void ScriptObject::noteSpecialName(StringRep16* key, const ScriptAtom& name, const ScriptAtom& stored, bool caseSensitive)
{
    const ScriptNameConstants& names = m_player->scriptNames().names();
    if (key->length() >= 2 && key->buffer()[0] == u'o' && key->buffer()[1] == u'n') {
        const int event = clipEventIndexForName(names.m_clipEventNames, name);
        if (event >= 0 && event < 32) {
            m_player->scriptRun().m_eventHandlerSeen = true;
            m_eventFlags |= uint32_t(1) << event;
        }
        return;
    }
    if (key->length() < 1 || key->buffer()[0] != u'_')
        return;
    const ScriptAtom value = stored.unboxed();
    if (sameOrFolded(name, names.m_nameProto, caseSensitive)) {
        if (value.kind() == ScriptAtom::kObject) {
            m_prototypeCache.set(gc(), this, static_cast<ScriptObject*>(value.untaggedPointer()));
            ScriptRunState& run = m_player->scriptRun();
            int walked = 0;
            for (ScriptObject* link = this; link && !run.m_eventHandlerSeen && walked <= kMaxPrototypeWalk;
                 link = link->prototypeCache(), ++walked) {
                if (link->m_eventFlags)
                    run.m_eventHandlerSeen = true;
            }
        } else {
            m_prototypeCache.clear();
        }
    }
    if (sameOrFolded(name, names.m_nameResolve, caseSensitive) && value.kind() == ScriptAtom::kObject)
        m_objectFlags |= kHasResolve;
}

bool ScriptObject::boxTimelineVariable(const ScriptAtom& name, MemberSlot& slot, bool caseSensitive)
{
    std::string path;
    if (!variablePath(nameOf(name), path))
        return true;
    ScriptAtom pathName;
    m_player->scriptNames().makeName(pathName, path.c_str());
    if (!revalidate(slot, name, caseSensitive))
        return false;
    ScriptAtom boxed;
    boxed.copy(slot.slot->m_value);
    boxed.boxForVariable(*m_player, pathName);
    slot.slot->m_value.assignWithBarrier(gc(), m_records, boxed);
    // The table counts the box itself, never a slot: the slot array may move.
    if (ScriptNameHashTable* const boxes = m_player->scriptNames().variableNames())
        boxes->replaceCounted(pathName, boxed.box(), caseSensitive);
    boxed.release();
    return true;
}

ScriptProperty* ScriptObject::setMember(const ScriptAtom& name, const ScriptAtom& value, uint16_t flags)
{
    // A name is a name atom itself, never one in a box.
    StringRep16* const key = name.tag() == ScriptAtom::kName ? nameOf(name) : nullptr;
    if (!key || key->length() == 0)
        return nullptr;
    if (m_player->security().currentContext() != m_securityContext && !mayWrite())
        return nullptr;
    const int version = m_player->version().currentSwfVersion();
    const bool caseSensitive = m_player->version().caseSensitive();
    if (m_type == kTypeArray) {
        extendArrayLength(key);
        if (sameOrFolded(name, m_player->scriptNames().names().m_nameLength, caseSensitive)) {
            const ScriptAtom actual = value.unboxed();
            setLength(actual.tag() == ScriptAtom::kInteger ? uint32_t(actual.intValue()) : toUint32(m_player->toNumber(actual)),
                      false);
        }
    }

    MemberSlot slot;
    if (ScriptProperty* own = findOwnForSet(key, name, caseSensitive)) {
        if ((own->getFlags() & kReadOnly) && !(flags & kSetForce))
            return nullptr;
        slot.take(this, own);
    } else if (!(flags & kSetNoInheritedSetter) && findInheritedSetter(name, caseSensitive, slot)) {
    } else {
        slot.take(this, createMember(key, uint16_t(flags & ~(kSetForce | kSetNoInheritedSetter)), caseSensitive));
    }

    // Everything a timeline's bound variables need is asked only while fields are bound.
    BoundTextFields* const fields = m_player->boundTextFields();
    const bool boundFields = fields && fields->any();
    if (boundFields && !fields->markRefresh(OwnedCString(key->toUTF8CString()).get()) && getDisplayObject()
        && getPrototype()) {
        std::string path;
        if (variablePath(key, path))
            fields->markRefresh(path.c_str());
    }

    // The value stored: the caller's, or what a watcher made of it.
    const ScriptAtom* stored = &value;
    ScriptAtom watched;
    if (slot.slot->getFlags() & ScriptProperty::kWatched) {
        const bool kept = runWatchAndSetter(name, value, watched, slot, caseSensitive);
        if (!kept) {
            watched.release();
            return nullptr;
        }
        stored = &watched;
    }

    if (const uint16_t cleared = versionFlagsCleared(version) & uint16_t(~flags))
        slot.slot->clearFlags(cleared);
    const bool servedBySetter = slot.inherited && (slot.slot->getFlags() & ScriptProperty::kWatched);
    if (!servedBySetter) {
        if (slot.owner != this && boundFields && getDisplayObject() && !isBoundBox(slot.slot->m_value)) {
            watched.release();
            return nullptr;
        }
        slot.owner->storeSlotValue(slot.slot, *stored);
        slot.slot->clearFlags(kStoreClears);
        slot.nameWord = slot.slot->m_nameWord;
    }

    if (const char16_t first = key->buffer()[0]; first == u'o' || first == u'_')
        noteSpecialName(key, name, *stored, caseSensitive);
    if (m_memberMark && !m_player->scriptRun().m_quiet && slot.owner == this) {
        slot.slot->setFlags(kMemberMarked);
        slot.nameWord = slot.slot->m_nameWord;
    }
    if (stored == &watched)
        watched.release();

    if (slot.owner == this && boundFields && getDisplayObject() && !isBoundBox(slot.slot->m_value)
        && !boxTimelineVariable(name, slot, caseSensitive))
        return nullptr;
    return slot.slot;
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

bool OwnedObjectWatcher::deleteSharedMember(ScriptObject* object, const ScriptAtom& name)
{
    return object->deleteMember(name);
}

bool ScriptObject::deleteElement(const ScriptAtom& name, bool sharedData)
{
    if (sharedData) {
        if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher())
            return watcher->deleteSharedMember(this, name);
    }
    return deleteMember(name);
}

void ScriptObject::setLength(uint32_t length, bool create)
{
    const ScriptAtom& key = m_player->scriptNames().names().m_nameLength;
    ScriptAtom value;
    if (length <= uint32_t(ScriptAtom::kIntMax))
        value.setInt(int32_t(length), *m_player);
    else
        value.setNumber(*m_player, double(length));
    ScriptProperty* record = findMember(key);
    if (!record) {
        // A new "length" is neither enumerated nor deleted; an array's own length rule
        // finds no member yet and leaves it to this store.
        if (create)
            setMember(key, value, ScriptProperty::kFlagMask);
        value.release();
        return;
    }
    const ScriptAtom current = record->m_value.unboxed();
    const int64_t old = current.tag() == ScriptAtom::kInteger ? current.intValue()
        : current.tag() == ScriptAtom::kNumber && std::isfinite(current.numberValue()) ? int64_t(std::trunc(current.numberValue()))
        : 0;
    if (ScriptWatch* watch = findWatchRecord(key)) {
        ScriptAtom watched;
        watched.copy(value);
        callWatcher(watch, record, watched, false);
        watched.release();
    }
    if (int64_t(length) != old) {
        if (m_type == kTypeArray && int64_t(length) < old) {
            // The elements from the new length up go in increasing order; a scan of the
            // members finds them however far the old length reached.
            std::vector<std::pair<int64_t, ScriptAtom>> elements;
            for (int32_t i = 0; i < m_recordCount; ++i) {
                StringRep16* const name = m_records[i].name();
                const int64_t index = name ? elementIndexOf(name) : -1;
                if (index >= int64_t(length) && index < old)
                    elements.emplace_back(index, m_records[i].getNameAtom());
            }
            std::sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            const bool sharedData = onSharedObjectList();
            for (const auto& element : elements)
                deleteElement(element.second, sharedData);
        }
        // A watcher or a deletion may have moved the slots: the member is found again.
        if ((record = findMember(key)))
            storeSlotValue(record, value);
    }
    value.release();
}

// --- Member helpers ---

bool ScriptObject::setStringMember(const ScriptAtom& name, const char* value)
{
    ScriptAtom text;
    text.setCString(*m_player, value, m_player->version().currentSwfVersion());
    const bool stored = setMember(name, text) != nullptr;
    text.release();
    return stored;
}

bool ScriptObject::setStringMemberByName(const char* name, const char* value)
{
    ScriptAtom key;
    m_player->scriptNames().makeName(key, name);
    return setStringMember(key, value);
}

ScriptProperty* ScriptObject::setMemberByName(const char* name, const ScriptAtom& value, uint16_t flags)
{
    ScriptAtom key;
    m_player->scriptNames().makeName(key, name);
    return setMember(key, value, flags);
}

bool ScriptObject::setBooleanMemberByName(const char* name, bool value)
{
    ScriptAtom flag;
    flag.setBoolean(value);
    return setMemberByName(name, flag, 0) != nullptr;
}

bool ScriptObject::setNumberMemberByName(const char* name, double value)
{
    ScriptAtom number;
    number.setNumber(*m_player, value);
    const bool stored = setMemberByName(name, number, 0) != nullptr;
    number.release();
    return stored;
}

bool ScriptObject::setPrototype(const ScriptAtom& value, uint16_t flags)
{
    return setMember(m_player->scriptNames().names().m_nameProto, value, uint16_t(flags | ScriptProperty::kFlagMask)) != nullptr;
}

void ScriptObject::push(const ScriptAtom& value, uint16_t flags)
{
    const uint32_t length = getLength();
    ScriptAtom element;
    internIndexName(element, *m_player, int32_t(length));
    setMember(element, value, flags);
    if (m_type != kTypeArray)
        setLength(length + 1, true);
}

void ScriptObject::pop(ScriptAtom& out)
{
    const uint32_t length = getLength();
    if (length == 0)
        return;
    ScriptAtom element;
    internIndexName(element, *m_player, int32_t(length - 1));
    if (ScriptProperty* slot = findMember(element))
        out = slot->m_value;
    deleteElement(element, m_type == kTypeSharedObjectData || onSharedObjectList());
    if (m_type == kTypeArray)
        setLength(length - 1, true);
}

void ScriptObject::setElement(int32_t index, const ScriptAtom& value)
{
    ScriptAtom element;
    internIndexName(element, *m_player, index);
    deleteMember(element);
    setMember(element, value, 0);
}

void ScriptObject::removeGetterSetter(const ScriptAtom& name)
{
    ScriptWatchHashTable* const table = m_native->m_accessors.value();
    const bool caseSensitive = m_player->version().caseSensitive();
    ScriptWatch* const entry = table ? table->find(name, caseSensitive) : nullptr;
    if (!entry)
        return;
    entry->m_getter.assignWithBarrier(gc(), entry, ScriptAtom());
    entry->m_setter.assignWithBarrier(gc(), entry, ScriptAtom());
    if (!entry->m_callback.isUndefined())
        return;
    if (ScriptProperty* slot = findMember(name))
        slot->clearFlags(ScriptProperty::kWatched);
    table->remove(name, caseSensitive);
}

bool ScriptObject::moveOverElement(const ScriptAtom& toName, const ScriptAtom& value)
{
    ScriptVarIndexNameHashTable* const index = m_nameIndex.value();
    // An owned object's stores are told to its owner, which the slow path does.
    if (!index || m_recordCount >= m_capacity || getDisplayObject() || (m_objectFlags & kWatchedByOwner))
        return false;
    uint32_t position = 0;
    if (!index->lookup(m_records, toName, position, true))
        return false;
    if (m_records[position].getFlags() & ScriptProperty::kDontDelete)
        return false;
    if (m_records[position].getFlags() & ScriptProperty::kWatched) {
        removeGetterSetter(toName);
    }
    // The element is made again at the end of the member order, holding the value.
    const uint32_t made = uint32_t(m_recordCount);
    ScriptProperty& target = m_records[made];
    target.m_value.release();
    target.m_second = 0;
    target.setName(nameOf(toName));
    target.m_value.assignWithBarrier(gc(), m_records, value);
    ++m_recordCount;
    index->repoint(m_records, toName, made);
    m_records[position].clear();
    if (m_firstRecord == &m_records[position])
        m_firstRecord = &target;
    return true;
}

void ScriptObject::moveElement(int32_t from, int32_t to)
{
    ScriptAtom fromName;
    ScriptAtom toName;
    internIndexName(fromName, *m_player, from);
    internIndexName(toName, *m_player, to);
    ScriptAtom value;
    if (ScriptProperty* source = findSlotExact(fromName))
        value.copy(source->m_value);
    if (!moveOverElement(toName, value)) {
        ScriptProperty* const target = findSlotExact(toName);
        // An undeletable element is overwritten where it stands.
        if (!target || !(target->getFlags() & ScriptProperty::kDontDelete))
            deleteMember(toName);
        setMember(toName, value, 0);
    }
    value.release();
}

void ScriptObject::shiftElements(int32_t n)
{
    if (!mayWrite())
        return;
    const int64_t length = int32_t(getLength());
    if (length <= 0 || n == 0)
        return;
    if (n < 0) {
        if (m_type == kTypeSharedObjectData || onSharedObjectList()) {
            for (int64_t j = 0; j < -int64_t(n) && j < length; ++j) {
                ScriptAtom element;
                internIndexName(element, *m_player, int32_t(j));
                deleteElement(element, true);
            }
        }
        for (int64_t j = -int64_t(n); j < length; ++j)
            moveElement(int32_t(j), int32_t(j + n));
        if (m_type == kTypeArray)
            setLength(uint32_t(std::max<int64_t>(length + n, 0)), true);
        return;
    }
    for (int64_t i = length - 1; i >= 0; --i)
        moveElement(int32_t(i), int32_t(i + n));
    for (int32_t i = 0; i < n; ++i)
        setElement(i, ScriptAtom());
    if (m_type == kTypeArray)
        setLength(uint32_t(length + n), true);
}

void ScriptObject::tellMemberStored(ScriptProperty* record, const ScriptAtom& previous)
{
    if (OwnedObjectWatcher* watcher = m_player->ownedObjectWatcher())
        watcher->memberStored(this, record, previous);
}

void ScriptObject::storeSlotValue(ScriptProperty* record, const ScriptAtom& value)
{
    const ScriptAtom variable = record->m_value.tag() == ScriptAtom::kBox ? record->m_value.boxedValue() : ScriptAtom();
    if (variable.tag() != ScriptAtom::kName) {
        const ScriptAtom previous(record->m_value);
        record->m_value.assignWithBarrier(m_player->gc(), m_records, value);
        if (m_objectFlags & kWatchedByOwner)
            tellMemberStored(record, previous);
        return;
    }
    ScriptAtom boxed;
    boxed.copy(value);
    boxed.boxForVariable(*m_player, variable);
    record->m_value.assignWithBarrier(gc(), m_records, boxed);
    // A variable waiting for its fields' refresh waits with its new box.
    ScriptNameHashTable* const boxes = m_player->scriptNames().variableNames();
    const bool caseSensitive = m_player->version().caseSensitive();
    if (boxes && boxes->findIndex(variable, caseSensitive) >= 0)
        boxes->replaceCounted(variable, boxed.box(), caseSensitive);
    boxed.release();
}

void ScriptObject::setBoundVariable(const ScriptAtom& name)
{
    ScriptObjectNativeRecord* const native = ownNativeRecord();
    native->m_variable.assignWithBarrier(gc(), native, name);
}

ScriptAtom ScriptObject::boundVariable() const
{
    const ScriptObjectNativeRecord* const native = m_native.value();
    return native ? native->m_variable : ScriptAtom();
}

void ScriptObject::clear()
{
    if (ScriptVarIndexNameHashTable* index = m_nameIndex.value())
        index->clear();
    for (int32_t i = 0; i < m_capacity; ++i)
        m_records[i].clear();
    m_value.release();
    m_prototypeCache.clear();
    ScriptObjectNativeRecord* const native = m_native.value();
    if (native && native != m_player->scriptNames().sharedNativeRecord()) {
        if (ScriptValueHolder* holder = native->m_valueHolder.value()) {
            holder->m_value.release();
            native->m_valueHolder.clear();
        }
        freeSharedObjectList(native->m_sharedObjects);
        setWatchTable(nullptr);
    }
    m_eventFlags = 0;
}

// --- Iteration ---

ScriptPropertyIterator::ScriptPropertyIterator(const ScriptObject* object, bool backwards)
{
    if (!object)
        return;
    m_slots = object->records();
    m_position = backwards ? object->capacity() - 1 : 0;
    m_end = backwards ? -1 : object->capacity();
    m_step = backwards ? -1 : 1;
}

ScriptProperty* ScriptPropertyIterator::next()
{
    while (m_slots && m_position != m_end) {
        ScriptProperty* const slot = &m_slots[m_position];
        m_position += m_step;
        if (slot->isUsed())
            return slot;
    }
    return nullptr;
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

void* as3PeerOf(const ScriptObject* peer)
{
    if (!peer || peer->type() != kAS3PeerType)
        return nullptr;
    const ScriptObjectNativeRecord* const native = peer->nativeRecord();
    return native && native->m_nativeKind == kAS3PeerType ? reinterpret_cast<void*>(native->m_nativeData) : nullptr;
}

} // namespace vello
