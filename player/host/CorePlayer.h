// The player object. It grows with the player's services: so far it holds the
// collector its types allocate from and the one shared empty text, offers the player's
// stateless number and text conversions, and is the sound decoders' decompressor entry.
#pragma once

#include "player/core/ActionScriptStack.h"
#include "player/core/StringRep16.h"
#include "player/host/ScriptNames.h"
#include "player/host/PlayerStandIns.h"

#include "memory/GCFlags.h"
#include "memory/GCRoot.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace media {
class CSoundDecomp;
}

namespace Gelmo {
class GC;
}

namespace ovrik {
class AvmCore;
}

namespace vello {

class BoundTextFields;
class PlayerDebugger;
class ScriptPlayer;
class UrlStreamStandIn;
class SecurityContext;
struct ActionContext;
class CoreGlobals;
class PlayerEntryScope;

class CorePlayer {
public:
    // A bare player over a collector, with its empty text made: what tests use until the
    // player's own construction exists. Installs numberToText as the 8-bit strings'
    // number conversion.
    explicit CorePlayer(Gelmo::GC* gc);
    virtual ~CorePlayer();

    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    Gelmo::GC* gc() const { return m_gc; }
    // The shared empty representation every empty result is.
    StringRep16* emptyString() const { return m_emptyString; }

    // Text to a 32-bit integer in radix 2..36 after blanks and one sign; digits
    // accumulate wrapping. Without strict the digits stop at the first non-digit; with
    // it any non-digit fails. True when a digit was read; out untouched on failure.
    static bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict);
    // A new heap text (freeCString) in radix 2..36, lower-case digits and a leading '-';
    // null for another radix.
    static char* intToString(int32_t value, int radix);
    // NaN and the infinities give 0; others the integer part modulo 2^32.
    static uint32_t toUint32(double x);
    // The split point of a variable path ("a.b:c"), or null.
    const char* findPathSeparator(const char* path) const;

    // A new decompressor for a format code (the sound's format word masked with 0xfff0):
    // the platform's own when it offers one, else the portable one; null when the code has
    // none. Every user that decodes sound asks here.
    std::unique_ptr<media::CSoundDecomp> createSoundDecomp(uint32_t formatCode);

    // --- Movie intake ---

    // Hands a chunk of a URL stream to the stream's consumer, answering the stream's own
    // answer (the consumer's intake reports through its load state).
    int32_t forwardStreamData(UrlStreamStandIn* stream, const uint8_t* data, int32_t length);

    // --- The older engine's names, objects and access checks ---

    // The player of a collector, or null.
    static CorePlayer* forCollector(const Gelmo::GC* gc);
    // The collector whose pages hold `address` (inside a block or not).
    static Gelmo::GC* collectorHolding(const void* address);

    // The name table: a slot holds 0 (empty), 1 (deleted) or a name whose low three
    // bits are those of its first unit. The slot of the text (its match, else where it
    // goes); the table grows first when it would be more than four-fifths used.
    // Names compare in `codePage` (-1: that of the SWF version in force).
    uint32_t findNameSlot(const char16_t* text, int32_t hash, int codePage = -1);
    void resizeNameTable(uint32_t size);
    // Puts a new name at its slot, attaches its integer and links its lower twin.
    void insertName(ScriptAtom& out, uint32_t slot, StringRep16* name);
    // Interns under the root movie's SWF version.
    void makeName(ScriptAtom& out, const char* text);
    // Marks the names `isLive` rejects deleted and clears their cache entries. The
    // collector hook sweeps with the mark bits.
    void sweepNameTable(const std::function<bool(const StringRep16*)>& isLive);
    void sweepNameTable();
    uint32_t nameTableSize() const { return m_stringTable2Size; }
    uint32_t liveNameCount() const { return m_liveNames; }
    uint32_t deletedNameCount() const { return m_deletedNames; }
    uintptr_t nameSlot(uint32_t index) const { return m_stringTable2[index]; }
    int32_t indexNameCacheSize() const { return m_stringTableSize; }
    StringRep16* cachedIndexName(int32_t n) const { return n >= 0 && n < m_stringTableSize ? m_stringTable[n] : nullptr; }
    void cacheIndexName(int32_t n, StringRep16* name);
    bool growIndexNameCache(int32_t n);
    const ScriptNameConstants& names() const { return m_names; }
    ScriptNameHashTable* propertyNames() const { return m_names.m_propertyNames; }
    ScriptNameHashTable* variableNames() const { return m_names.m_variableNames; }
    ScriptNativeRecord* sharedNativeRecord() const { return m_names.m_sharedNativeRecord; }
    int32_t nextInstanceNumber() { return ++m_instanceCounter; }
    ActionScriptStack& stack() { return m_stack; }
    ActionScriptStack& stack2() { return m_stack2; }

    // Until the character-set and version code and the root movie exist, the caller sets
    // the SWF version in force and the root movie's.
    int currentSwfVersion() const { return m_swfVersion; }
    void setCurrentSwfVersion(int version) { m_swfVersion = version; }
    int rootSwfVersion() const { return m_rootSwfVersion; }
    void setRootSwfVersion(int version) { m_rootSwfVersion = version; }
    // Names compare with case above SWF 6.
    bool caseSensitive() const { return m_swfVersion > 6; }
    bool rootCaseSensitive() const { return m_rootSwfVersion > 6; }

    // The security context of the running movie (null when none runs) and the root's.
    SecurityContext* currentContext() const { return m_currentContext; }
    void setCurrentContext(SecurityContext* context) { m_currentContext = context; }
    SecurityContext* getRootSecurityContext() const { return m_rootContext; }
    void setRootSecurityContext(SecurityContext* context) { m_rootContext = context; }
    // The access test between movies of the older engine; kind 2 always passes.
    virtual bool canAccessObject(ScriptObject* object, int kind);
    // Whether code of `from` may use objects of `to`: the same context or domain, else
    // the cross-domain test (refusing until the security code lands).
    bool contextCanAccess(const SecurityContext* from, const SecurityContext* to) const;
    void setCrossDomainAccess(std::function<bool(const SecurityContext*, const SecurityContext*)> test) { m_crossDomainAccess = std::move(test); }

    bool invalidData() const { return m_invalidData; }
    void raiseInvalidData() { m_invalidData = true; }
    bool eventFlagsDirty() const { return m_eventFlagsDirty; }
    void setEventFlagsDirty(bool dirty) { m_eventFlagsDirty = dirty; }
    bool prototypeChainTooLong() const { return m_prototypeChainTooLong; }
    void setPrototypeChainTooLong() { m_prototypeChainTooLong = true; }
    PlayerDebugger* debugger() const { return m_debugger; }
    void setDebugger(PlayerDebugger* debugger) { m_debugger = debugger; }
    BoundTextFields* boundTextFields() const { return m_boundTextFields; }
    void setBoundTextFields(BoundTextFields* fields) { m_boundTextFields = fields; }
    ActionContext* actionContext() const { return m_actionContext; }
    void setActionContext(ActionContext* context) { m_actionContext = context; }

    // Until the engine's value services: objects and clips pass, anything else is null.
    virtual ScriptObject* toObject(const ScriptAtom& value);
    // Numbers, integers and booleans convert, strings through the lenient parse,
    // anything else is NaN.
    virtual double toNumber(const ScriptAtom& value);
    // Calls `name` on object (the object itself for undefined) with `argc` arguments
    // from the stack and leaves the result there; true when the call aborted. Until
    // the engine runs functions the call takes the arguments and answers undefined.
    virtual bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc);
    ScriptObject* newScriptObject();
    // Until the engine's arrays: a plain object of type 7 with its "length".
    ScriptObject* newArray(int32_t count);
    // Collector memory that may be refused (null).
    virtual void* allocMayFail(size_t bytes, Gelmo::GCAllocFlags flags);
    // --- The globals, the entry protocol and the pending actions ---

    // A player of the globals: takes a reference on them and joins their player list;
    // its destruction leaves the list and drops the reference.
    CorePlayer(CoreGlobals* globals, Gelmo::GC* gc);

    CoreGlobals* globals() const { return m_globals; }
    ovrik::AvmCore* avmCore() const { return m_avmCore; }
    // The player's virtual machine core, entered by every entry once attached.
    void attachAvmCore(ovrik::AvmCore* core) { m_avmCore = core; }
    // The collector made for this player, which dies with it.
    void adoptCollector(std::unique_ptr<Gelmo::GC> gc);
    // An address in the frame of the call that made the player.
    void setCreationStackAddress(const void* address) { m_creationStackAddress = address; }
    const void* creationStackAddress() const { return m_creationStackAddress; }

    // After an out-of-memory abort, whether this entry is the one that must tear the
    // player down: the heap has aborted, no teardown started, and the calling thread is
    // outside every heap entry.
    bool shouldDestroyAfterAbort() const;
    // Sets m_beingDestroyed and deletes the player inside a heap entry of its own.
    void destroyAfterAbort();
    // Deletes the player (its shutdown included); follows shutdown among the player's
    // virtual operations.
    virtual void destroy();
    // The same; a null player is ignored.
    static void destroy(CorePlayer* player);
    bool beingDestroyed() const { return m_beingDestroyed; }

    // The player's entry scope calls these around the work of every entry.
    void enterHook(PlayerEntryScope*) {}
    void leaveHook(PlayerEntryScope*) {}

    // Empties the four action lists, in order (those that exist).
    void clearActionLists();
    // Discards the actions queued for after the frame, unless the host has actions of
    // its own pending. The result means nothing to callers.
    bool abortPendingActions(int reason);

    static constexpr size_t kActionListCount = 4;
    // The queues of actions to run after the frame: main, init and two more.
    std::array<std::unique_ptr<ActionList>, kActionListCount> m_actionLists;
    // The two current target movies, the target index and the root movie.
    std::array<ScriptPlayer*, 2> m_targetMovies{};
    int32_t m_targetIndex = -1;
    ScriptPlayer* m_rootMovie = nullptr;
    DoActionsManager m_doActions;

protected:
    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<media::CSoundDecomp> platformSoundDecomp(uint32_t formatCode);

private:
    // Declared first so that it dies last, after everything allocated from it.
    std::unique_ptr<Gelmo::GC> m_ownedGC;
    CoreGlobals* m_globals = nullptr;
    ovrik::AvmCore* m_avmCore = nullptr;
    const void* m_creationStackAddress = nullptr;
    bool m_beingDestroyed = false;

    Gelmo::GC* m_gc;
    StringRep16* m_emptyString = nullptr;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;

    // --- The older engine's names, objects and access checks ---
    void makeScriptNames();

    // The name table and the integer-name cache are plain memory: names stay only
    // while something else holds them, and the sweep forgets the dead ones.
    uintptr_t* m_stringTable2 = nullptr;
    uint32_t m_stringTable2Size = 0;
    uint32_t m_liveNames = 0;
    uint32_t m_deletedNames = 0;
    StringRep16** m_stringTable = nullptr;
    int32_t m_stringTableSize = 0;
    int32_t m_instanceCounter = 0;
    ScriptNameConstants m_names;
    Gelmo::GCRoot m_namesRoot;
    ActionScriptStack m_stack;
    ActionScriptStack m_stack2;
    int m_swfVersion = 10;
    int m_rootSwfVersion = 10;
    SecurityContext* m_currentContext = nullptr;
    SecurityContext* m_rootContext = nullptr;
    std::function<bool(const SecurityContext*, const SecurityContext*)> m_crossDomainAccess;
    bool m_invalidData = false;
    bool m_eventFlagsDirty = false;
    bool m_prototypeChainTooLong = false;
    PlayerDebugger* m_debugger = nullptr;
    BoundTextFields* m_boundTextFields = nullptr;
    ActionContext* m_actionContext = nullptr;
    CorePlayer* m_nextPlayer = nullptr;
};

} // namespace vello
