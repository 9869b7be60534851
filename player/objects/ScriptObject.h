// The objects of the older script engine: a reference-counted collected object with an
// array of three-word property records, an optional name index over them, clip-event
// flags, the security context of the movie that made it and a native record.
//
// The native record starts as the player's shared empty record and is replaced by a
// private one on the first write; it holds the accessor table (which also holds the
// watches), the object's movie-clip handle and, for functions, the function entry.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptProperty.h"

#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <string>

namespace vello {

class ObjectHost;
class Script2Host;
class ScriptNameHashTable;
class ScriptObjectHandle;
class ScriptObjectStrongHandle;
class ScriptVarIndexNameHashTable;
class ScriptWatchHashTable;
class SecurityContext;
class SObject;
struct NativeCallInfo;
struct ScriptWatch;

// A native function of the engine: (player, this object, native data). The player is
// the older engine's services' floor (player/script2), which natives call into.
using ScriptNativeFunction = void (*)(Script2Host& player, ScriptObject* self, uintptr_t data);
// The dispatcher of a family of the native table (player/script2/NativeTable.h): it
// reads the whole call, the method index included, from its one record.
using NativeDispatcher = void (*)(NativeCallInfo* call);

// A node of an object's list of owners through which it is part of a shared object's
// data (plain heap, filled by the shared objects): the object holding a reference to it,
// one node per referring member, or, for the data object itself, the shared object's
// script object. Member removals of an object on such a list are reported to the shared
// objects; the climb from a changed object up to them marks the node it is on.
struct SharedObjectListNode {
    ScriptObject* owner = nullptr;
    SharedObjectListNode* next = nullptr;
    bool visited = false;
};

// One value a native class keeps with an object (collected); the object's clearing
// releases it.
struct ScriptValueHolder : Gelmo::RCObject {
    ~ScriptValueHolder() override { m_value.release(); }
    ScriptAtom m_value;
};

// The native side of an object. Objects without native state share the player's one
// empty record (never written); the first setter that changes a field gives the object
// a private one. Fields are read directly, written through ScriptObject's setters.
class ScriptObjectNativeRecord : public Gelmo::RCObject {
public:
    ~ScriptObjectNativeRecord() override;

    // The object's position in the reference table of the AMF writer or reader that
    // entered it, -1 while none holds it.
    int32_t m_serializationIndex = -1;
    // A Sound object's play position, which the sound mixer keeps.
    int32_t m_soundPosition = 0;
    // The watch table: watches and accessor properties of the object's members.
    Gelmo::WriteBarrier<ScriptWatchHashTable> m_accessors;
    // The primitive value of a Number, String or Boolean wrapper, else undefined.
    ScriptAtom m_value;
    Gelmo::WriteBarrier<ScriptObjectStrongHandle> m_handle;
    // The plain handle URL streams and file references hold (getOutsideHandle).
    Gelmo::WriteBarrier<ScriptObjectHandle> m_outsideHandle;
    // A function registered as a class: the name it was registered under (a heap text
    // the record owns), else null.
    char* m_registeredName = nullptr;
    // Non-null for an object that can be called: a native function of the engine, or a
    // dispatcher of the native table, whose method index is the native data.
    ScriptNativeFunction m_function = nullptr;
    NativeDispatcher m_dispatcher = nullptr;
    // Run once as the object dies, with the object and its native data, while the
    // object's security context is the active one.
    void (*m_cleanup)(ScriptObject* object, uintptr_t data) = nullptr;
    uintptr_t m_nativeData = 0;
    // What the native data is (0 none; the natives that use it number their own kinds),
    // and what the object's death does with it.
    uint8_t m_nativeKind = 0;
    void (*m_nativeDestructor)(uintptr_t data) = nullptr;
    // The owners through which the object is part of a shared object's data.
    SharedObjectListNode* m_sharedObjects = nullptr;
    Gelmo::WriteBarrierRC<ScriptValueHolder> m_valueHolder;
    // The full path name of the text-field variable the object stands for (a name), else
    // undefined.
    ScriptAtom m_variable;
};

class ScriptObject : public Gelmo::RCObject {
public:
    // Object flags (the first 16-bit word): the object has an accessor property; on a
    // prototype, its class's native accessors are installed; it has a "__resolve" member.
    static constexpr uint16_t kHasAccessors = 0x01;
    static constexpr uint16_t kAccessorsInstalled = 0x02;
    static constexpr uint16_t kHasResolve = 0x04;
    // The object of a clip that script placed while it ran, built and constructed at
    // once (SWF 10 and later).
    static constexpr uint16_t kInitialised = 0x100;
    // The object is owned by a part that watches its members (OwnedObjectWatcher.h).
    static constexpr uint16_t kWatchedByOwner = 0x200;
    // Type codes: what native meaning an object has (0 for a plain object).
    static constexpr uint8_t kTypePlain = 0;
    static constexpr uint8_t kTypeTextField = 2;
    static constexpr uint8_t kTypeString = 6;
    static constexpr uint8_t kTypeArray = 7;
    static constexpr uint8_t kTypeSound = 9;
    static constexpr uint8_t kTypeXMLDocument = 10;
    static constexpr uint8_t kTypeXMLNode = 11;
    static constexpr uint8_t kTypeTextFormat = 18;
    static constexpr uint8_t kTypeSharedObjectData = 20;
    static constexpr uint8_t kTypeStyleSheet = 23;
    static constexpr uint8_t kTypeDataReceiver = 25;
    static constexpr uint8_t kTypeAS3Peer = 39;
    // Flags of setMember's argument that are never stored: store even into a read-only
    // member; do not look for a setter a prototype carries.
    static constexpr uint16_t kSetForce = 0x0040;
    static constexpr uint16_t kSetNoInheritedSetter = 0x0200;
    // Member flags setMember maintains.
    static constexpr uint16_t kReadOnly = 0x0004;
    static constexpr uint16_t kMemberMarked = 0x0020;
    static constexpr uint16_t kStoreClears = 0x0100;
    // The record arrays' byte counts are 32-bit quantities.
    static constexpr uint64_t kMaxRecords = UINT32_MAX / sizeof(ScriptProperty) + 1;
    // The prototypes a walk visits before it gives up.
    static constexpr int kMaxPrototypeWalk = 256;
    // The nesting depth at which a watch callback no longer runs (SWF 7 and later).
    static constexpr uint8_t kMaxWatchDepth = 65;

    // A new object of at least 4 records in the player's collector.
    static ScriptObject* create(ObjectHost& player, int32_t capacity);
    ScriptObject(ObjectHost& player, int32_t capacity);
    ~ScriptObject() override;

    virtual bool isFunction() const;
    // The display object of a timeline's script object; null for ordinary objects.
    virtual SObject* getDisplayObject() const { return nullptr; }
    // The display object is going away: the object forgets it.
    virtual void forgetDisplayObject() {}
    // A timeline's object made before its display object existed stands for `node` from
    // now on; an object already bound, or an ordinary one, stays as it is.
    virtual void bindDisplayObject(SObject*) {}

    ObjectHost& player() const { return *m_player; }

    ScriptProperty* findMember(const ScriptAtom& name);
    // Identity lookup without access check: the last hit, the index, else a scan.
    ScriptProperty* findSlotExact(const ScriptAtom& name);
    ScriptProperty* findMemberByName(const char* name);
    ScriptProperty* findResolve();
    ScriptObject* getPrototype();
    uint32_t getLength();
    void getElementAt(int32_t index, ScriptAtom& out);
    ScriptObjectStrongHandle* getHandle();

    uint32_t computeEventFlags();
    uint32_t updateEventFlags();
    uint32_t eventFlags();

    void callWatcher(ScriptWatch* entry, ScriptProperty* record, ScriptAtom& value, bool prototypeLookup);
    void callWatcherByName(const ScriptAtom& name, ScriptAtom& value, bool prototypeLookup);
    ScriptWatch* findWatch(const ScriptAtom& name);
    ScriptWatch* findWatchRecord(const ScriptAtom& name) { return findWatch(name); }
    // Registers `watcher` (a function) with its user data for `name`; false for a name
    // that is not a non-empty name or a watcher that is no function.
    bool watch(const ScriptAtom& name, const ScriptAtom& watcher, const ScriptAtom& userData, bool caseSensitive);
    bool unwatch(const ScriptAtom& name);
    // The accessor of `name` loses its getter and setter; without a watch either, its
    // entry and the member's watch flag go.
    void removeGetterSetter(const ScriptAtom& name);

    bool deleteMember(const ScriptAtom& name);
    ScriptProperty* findSlotChecked(const char* name);

    // The one write path of a member: access between movies, an array's length,
    // read-only members, setters inherited from prototypes, watches and accessors, the
    // version flags of the member, the special names. `flags` are given to a new member
    // (kSetForce and kSetNoInheritedSetter only steer the store). The slot that holds
    // the value, or null when nothing was stored.
    ScriptProperty* setMember(const ScriptAtom& name, const ScriptAtom& value, uint16_t flags = 0);
    // Stores into one of this object's records; a record holding a text-field variable's
    // box keeps the binding: the value goes into a new box for the same variable.
    void storeSlotValue(ScriptProperty* record, const ScriptAtom& value);
    // Records the full path name of the text-field variable the object stands for; the
    // recorded name, or undefined.
    void setBoundVariable(const ScriptAtom& name);
    ScriptAtom boundVariable() const;

    // The accessor table, made (with a private native record) when asked to.
    ScriptWatchHashTable* accessorTable(bool create);

    // ---- Accessor properties: members whose reads call a getter and whose writes call
    // a setter (the engine's property access runs them). All answer false, changing
    // nothing, for arguments they refuse.
    // The accessor `name` (a non-empty name) of `getter` (a function) and `setter` (a
    // function, or null for a read-only accessor), its member given `flags` besides the
    // accessor flag; a second one of a name replaces both functions.
    bool addProperty(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter, uint16_t flags);
    // The same with a getter and a setter made of the native `dispatcher`, each told its
    // selector as native data.
    bool addNativeProperty(const ScriptAtom& name, ScriptNativeFunction dispatcher, uintptr_t getterSelector,
                           uintptr_t setterSelector, uint16_t flags);
    // With the name made under the case rule of the version in force.
    bool addPropertyByName(const char* name, ScriptNativeFunction dispatcher, uintptr_t getterSelector,
                           uintptr_t setterSelector, uint16_t flags);
    // The native accessors of a class on this object's prototype, once: `names` are
    // NUL-terminated names ended by an empty one, the k-th with the selectors first + 2k
    // (getter) and first + 2k + 1 (setter). False without a prototype or when its
    // accessors were installed before.
    bool addNativeProperties(const char* names, ScriptNativeFunction dispatcher, uintptr_t firstSelector);
    // The accessor the engine's call path prepared (`ScriptNameConstants`), on a call's
    // object; false when none is prepared.
    bool addCallAccessor();
    // The primitive value a Number, String or Boolean wrapper stands for, kept in its
    // private native record (made on the first write that changes it).
    void setPrimitiveValue(const ScriptAtom& value);
    ScriptObjectNativeRecord* nativeRecord() const { return m_native.value(); }
    // The private native record, made on first write.
    ScriptObjectNativeRecord* ownNativeRecord();
    // ---- The native record's setters: each does nothing when the field already holds
    // the value, and otherwise first gives the object a private record.
    void setSerializationIndex(int32_t index);
    // Only a Sound object (type 9) keeps a play position.
    void setSoundPosition(int32_t position);
    void setWatchTable(ScriptWatchHashTable* table);
    // The plain handle of the object, made on first use.
    ScriptObjectHandle* getOutsideHandle();
    // A heap copy of `name` (null clears it); the previous one is freed.
    void setRegisteredName(const char* name);
    const char* registeredName() const { return m_native->m_registeredName; }
    void setCallHandler(ScriptNativeFunction handler);
    // The dispatcher that a call of the object runs; its method index is the native data.
    void setNativeDispatcher(NativeDispatcher dispatcher);
    // The clean-up callback of the object's death.
    void setNativeDestructor(void (*cleanup)(ScriptObject* object, uintptr_t data));
    // Native data outside the collector, or a small number.
    void setNativeData(uintptr_t data);
    // Native data the collector holds: stored with its write barrier.
    void setCollectedNativeData(void* data);
    // The kind of the native data and what the object's death does with it.
    void setNativeKind(uint8_t kind, void (*destructor)(uintptr_t data));
    // The head of the object's list of shared-object owners, for the caller to edit; the
    // record is made private even when the list stays empty.
    SharedObjectListNode** getSharedObjectList();
    bool onSharedObjectList() const { return m_native->m_sharedObjects != nullptr; }
    // One value kept with the object until it is cleared.
    void setHeldValue(const ScriptAtom& value);
    // The object stands for a newer-engine object: its type becomes 39 (always) and the
    // object is its native data, held plainly (the newer engine's object owns the peer).
    void setAs3Peer(void* as3Object);
    // Empties the object and keeps it usable: every slot, the index, the value word, the
    // prototype cache, the watch table and the event-handler mask. The slots stay handed
    // out until the next compaction reclaims them.
    void clear();
    // The "length" member becomes `length` (made when missing only with `create`); an
    // array also loses its elements at and above it.
    void setLength(uint32_t length, bool create);

    // ---- Member helpers of the native classes, all through setMember. Names given as C
    // strings are made under the case rule of the version in force.
    // A string of the version in force's encoding; true when stored.
    bool setStringMember(const ScriptAtom& name, const char* value);
    bool setStringMemberByName(const char* name, const char* value);
    ScriptProperty* setMemberByName(const char* name, const ScriptAtom& value, uint16_t flags);
    bool setBooleanMemberByName(const char* name, bool value);
    bool setNumberMemberByName(const char* name, double value);
    // "__proto__", neither enumerated nor deleted besides `flags`.
    bool setPrototype(const ScriptAtom& value, uint16_t flags);
    // The element at the length; an object other than an array then gets its length.
    void push(const ScriptAtom& value, uint16_t flags);
    // The last element into `out` (left as it is for an empty object), removed.
    void pop(ScriptAtom& out);
    // The element is made again at the end of the member order.
    void setElement(int32_t index, const ScriptAtom& value);
    // Element `to` takes the value of element `from`, which stays.
    void moveElement(int32_t from, int32_t to);
    // Removes -n elements at the front (n below 0) or opens n undefined ones there.
    void shiftElements(int32_t n);

    // The small setters.
    void setSecurityContext(SecurityContext* context) { m_securityContext = context; }
    SecurityContext* securityContext() const { return m_securityContext; }
    bool hasSecurityContext() const { return m_securityContext != nullptr; }
    // The context whose code was running when the object was made.
    SecurityContext* executingContext() const { return m_executingContext; }
    void setExecutingContext(SecurityContext* context) { m_executingContext = context; }
    SecurityContext* getOwningSecurityContext() const { return m_executingContext ? m_executingContext : m_securityContext; }
    // The object the member "__proto__" was last assigned, while it holds an object.
    ScriptObject* prototypeCache() const { return m_prototypeCache.value(); }
    // While set, every member assigned to the object is marked (kMemberMarked).
    void setMemberMark(bool on) { m_memberMark = on; }
    bool memberMark() const { return m_memberMark; }
    void setType(uint8_t type) { m_type = type; }
    uint8_t type() const { return m_type; }
    void setStoredEventFlags(uint32_t flags) { m_eventFlags = flags; }
    uint32_t storedEventFlags() const { return m_eventFlags; }
    uint16_t objectFlags() const { return m_objectFlags; }
    // The object is the activation of a running function body.
    void markActivation() { m_activation = true; }
    bool isActivation() const { return m_activation; }
    void setObjectFlags(uint16_t flags) { m_objectFlags = flags; }
    // A super wrapper designates another object (an object or clip value, counted); the
    // link of any other object is undefined. The designated object, or null.
    void setSuperLink(const ScriptAtom& target) { m_superLink = target; }
    ScriptObject* getSuperTarget() const;
    // How far the unload of a clip's object has gone (0: not unloading); from state 2 on
    // the clip no longer answers its frame counts and drop target.
    uint8_t unloadState() const { return m_unloadState; }
    void setUnloadState(uint8_t state) { m_unloadState = state; }

    ScriptProperty* records() const { return m_records; }
    int32_t recordCount() const { return m_recordCount; }
    int32_t capacity() const { return m_capacity; }
    ScriptVarIndexNameHashTable* nameIndex() const { return m_nameIndex.value(); }

private:
    struct MemberSlot;
    static void forgetHandle(ScriptObjectNativeRecord* native);
    void endNativeRecord();
    // The fast path of moveElement through the index: false when it does not apply.
    bool moveOverElement(const ScriptAtom& toName, const ScriptAtom& value);
    // Deletes an element, through the shared objects' deletion for their data.
    bool deleteElement(const ScriptAtom& name, bool sharedData);
    void runCleanup();
    bool mayWrite();
    void extendArrayLength(StringRep16* key);
    ScriptProperty* findOwnForSet(StringRep16* key, const ScriptAtom& name, bool caseSensitive);
    bool findInheritedSetter(const ScriptAtom& name, bool caseSensitive, MemberSlot& slot);
    ScriptProperty* createMember(StringRep16* key, uint16_t flags, bool caseSensitive);
    void reclaimOrGrowRecords(bool caseSensitive);
    bool revalidate(MemberSlot& slot, const ScriptAtom& name, bool caseSensitive);
    bool runWatchAndSetter(const ScriptAtom& name, const ScriptAtom& value, ScriptAtom& stored, MemberSlot& slot,
                           bool caseSensitive);
    void noteSpecialName(StringRep16* key, const ScriptAtom& name, const ScriptAtom& stored, bool caseSensitive);
    bool boxTimelineVariable(const ScriptAtom& name, MemberSlot& slot, bool caseSensitive);
    const char* variablePath(StringRep16* key, std::string& out) const;
    void tellMemberStored(ScriptProperty* record, const ScriptAtom& previous);
    ScriptProperty* findByScan(StringRep16* name, bool caseSensitive) const;
    ScriptProperty* findInIndexOrScan(StringRep16* name, bool caseSensitive) const;
    bool mayAccessForLookup() const;
    void allocRecords(int32_t capacity);
    void makeNameIndex(ObjectHost& player);
    ScriptAtom oldValueForWatch(ScriptProperty* record, const ScriptAtom& name, bool prototypeLookup);

    ObjectHost* m_player;
    ScriptAtom m_value;
    [[maybe_unused]] uintptr_t m_reserved = 0;
    ScriptProperty* m_firstRecord = nullptr;
    Gelmo::WriteBarrier<ScriptVarIndexNameHashTable> m_nameIndex;
    ScriptProperty* m_records = nullptr;
    int32_t m_recordCount = 0;
    int32_t m_capacity = 0;
    [[maybe_unused]] uint8_t m_kind = 0;
    uint8_t m_type = 0;
    bool m_activation = false;
    uint32_t m_eventFlags = 0;
    SecurityContext* m_securityContext = nullptr;
    SecurityContext* m_executingContext = nullptr;
    Gelmo::WriteBarrierRC<ScriptObject> m_prototypeCache;
    bool m_memberMark = false;
    ScriptAtom m_atom2;
    ScriptAtom m_atom3;
    uint16_t m_objectFlags = 0;
    [[maybe_unused]] uint16_t m_word2 = 0;
    ScriptObject* m_self = nullptr;
    Gelmo::WriteBarrierRC<ScriptObjectNativeRecord> m_native;
    uint8_t m_unloadState = 0;
    ScriptAtom m_superLink;
};

// Walks an object's members in slot order (the order they were made in), forwards or
// backwards, passing over emptied slots. A null object yields nothing.
class ScriptPropertyIterator {
public:
    ScriptPropertyIterator(const ScriptObject* object, bool backwards);
    // The next slot in use, or null at the end.
    ScriptProperty* next();

private:
    int32_t m_position = 0;
    int32_t m_end = 0;
    int32_t m_step = 1;
    ScriptProperty* m_slots = nullptr;
};

// The script object of a timeline, bound to its display object (null while the
// timeline has none yet).
class ThreadScriptObject final : public ScriptObject {
public:
    ThreadScriptObject(ObjectHost& player, SObject* displayObject);
    SObject* getDisplayObject() const override { return m_displayObject; }
    void forgetDisplayObject() override { m_displayObject = nullptr; }
    void bindDisplayObject(SObject* node) override
    {
        if (!m_displayObject)
            m_displayObject = node;
    }

private:
    SObject* m_displayObject;
};

// The newer engine's object behind an older-engine peer (ScriptObject::setAs3Peer):
// recorded as the peer's native data (kind and type 39) until a shared object is
// attached there in its place.
inline constexpr uint8_t kAS3PeerType = ScriptObject::kTypeAS3Peer;
void* as3PeerOf(const ScriptObject* peer);

// The script object of a clip node, made on first use: scripts see a clip through it.
// A new one belongs to the node's movie's security context. The node's player makes it
// (ObjectHost::clipObjectOf).
ScriptObject* clipObjectOf(SObject* node);

} // namespace vello
