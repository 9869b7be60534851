// The names of the older script engine. Every property, variable and event name is one
// interned StringRep16 of the player's name table, so names compare by pointer. The
// table itself (slots, growth, the integer-name cache, the sweep) is `ScriptNames`,
// which the player's lowest floor holds; the free functions are the conversions into
// names and the small services built on them that need nothing of the clips
// (player/script2/ScriptNameServices.h has the others).
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <functional>

namespace Gelmo {
class GC;
}

namespace ovrik {
class String;
}

namespace vello {

class ObjectHost;
class ScriptNameHashTable;
class ScriptObjectNativeRecord;
class ScriptObject;
class StringRep16;

// The names the player makes at start, with the collected tables it holds; a root of
// the collector keeps them.
struct ScriptNameConstants {
    static constexpr int kClipEventCount = 26;
    // The clip event without a handler name.
    static constexpr int kNamelessClipEvent = 17;
    static constexpr int kPropertyNameCount = 22;

    ScriptAtom m_emptyStringAtom;
    ScriptAtom m_nameNull;
    ScriptAtom m_nameUndefined;
    ScriptAtom m_nameBoolean;
    ScriptAtom m_nameString;
    ScriptAtom m_nameObject;
    ScriptAtom m_nameMovieclip;
    ScriptAtom m_nameFunction;
    ScriptAtom m_nameNumber;
    ScriptAtom m_nameFalse;
    ScriptAtom m_nameTrue;
    ScriptAtom m_nameCallee;
    ScriptAtom m_nameCaller;
    ScriptAtom m_namePrototype;
    ScriptAtom m_nameThis;
    ScriptAtom m_nameSuper;
    ScriptAtom m_nameObjectClass;
    ScriptAtom m_nameConstructor;
    ScriptAtom m_nameProto;
    ScriptAtom m_nameArguments;
    ScriptAtom m_nameConstructorSlot;
    ScriptAtom m_nameFunctionClass;
    ScriptAtom m_nameResolve;
    ScriptAtom m_nameLength;
    ScriptAtom m_nameScroll;
    ScriptAtom m_nameVersion;
    ScriptAtom m_nameGlobal;
    ScriptAtom m_nameParent;
    ScriptAtom m_nameHitArea;
    ScriptAtom m_nameRoot;
    ScriptAtom m_nameMaxscroll;
    ScriptAtom m_nameListeners;
    ScriptAtom m_nameDeleteStream;
    ScriptAtom m_nameCloseStream;
    // The accessor the engine's call path gives a call's object (`addCallAccessor`): its
    // name, getter and setter; undefined until the call path prepares them.
    ScriptAtom m_callAccessorName;
    ScriptAtom m_callAccessorGetter;
    ScriptAtom m_callAccessorSetter;
    ScriptAtom m_booleanNames[2];
    ScriptAtom m_clipEventNames[kClipEventCount];
    // Clip property names to their numbers 1 to 22.
    ScriptNameHashTable* m_propertyNames = nullptr;
    // The variable boxes of timelines (counted) by their full-path names: the variables
    // whose bound fields wait for an update.
    ScriptNameHashTable* m_variableNames = nullptr;
    // The native record every object starts with.
    ScriptObjectNativeRecord* m_sharedNativeRecord = nullptr;
};

// The player's name table and its pre-built names. The table and the integer-name cache
// are plain memory: names stay only while something else holds them, and the sweep
// forgets the dead ones.
class ScriptNames {
public:
    ScriptNames(ObjectHost& player, Gelmo::GC* gc);
    ScriptNames(const ScriptNames&) = delete;
    ScriptNames& operator=(const ScriptNames&) = delete;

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
    // Every new member record and every placed node name passes here: once one is named
    // "hitArea" (in any case), a clip's "hitArea" read may find something, and the hit
    // test no longer passes over clips without reading it.
    void noteMemberName(StringRep16* name);
    bool hitAreaNamed() const { return m_hitAreaNamed; }
    ScriptNameHashTable* propertyNames() const { return m_names.m_propertyNames; }
    ScriptNameHashTable* variableNames() const { return m_names.m_variableNames; }
    ScriptObjectNativeRecord* sharedNativeRecord() const { return m_names.m_sharedNativeRecord; }
    // The accessor the engine's call path gives the objects of its calls.
    void prepareCallAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter)
    {
        m_names.m_callAccessorName = name;
        m_names.m_callAccessorGetter = getter;
        m_names.m_callAccessorSetter = setter;
    }
    int32_t nextInstanceNumber() { return ++m_instanceCounter; }

    // The steps of the player's construction that make the names, in their order: the
    // shared native record and the two collected name tables; the plain tables; the
    // version names; the constants; the clip property names.
    void makeTables();
    void allocateStringTables();
    void makeVersionNames();
    void makeNameConstants();
    void fillPropertyNames();
    // Shutdown: the collected tables are no longer the player's, and the names leave
    // the collector's roots.
    void forgetCollectedTables();
    void unregisterRoot() { m_namesRoot.unregister(); }
    // The destructor's release: the plain tables freed, the constants cleared.
    void freeStringTables();
    void clearConstants() { m_names = ScriptNameConstants{}; }

private:
    ObjectHost& m_player;
    uintptr_t* m_stringTable2 = nullptr;
    uint32_t m_stringTable2Size = 0;
    uint32_t m_liveNames = 0;
    uint32_t m_deletedNames = 0;
    StringRep16** m_stringTable = nullptr;
    int32_t m_stringTableSize = 0;
    int32_t m_instanceCounter = 0;
    ScriptNameConstants m_names;
    Gelmo::GCRoot m_namesRoot;
    bool m_hitAreaNamed = false;
};

// Empty text gives the empty name. Below SWF 6 the text is legacy multi-byte text,
// from SWF 6 UTF-8.
void internCString(ScriptAtom& out, ObjectHost& player, const char* text, int swfVersion);
// NUL-terminated units, in the code page of the SWF version in force.
void internText16(ScriptAtom& out, ObjectHost& player, const char16_t* text);
// Interns the representation itself when the text is new.
void internStringRep(ScriptAtom& out, ObjectHost& player, StringRep16* text);
void internEngineString(ScriptAtom& out, ObjectHost& player, const ovrik::String* text);
// The decimal name of n, cached for 0 <= n <= 999999 within the cache's reach.
void internIndexName(ScriptAtom& out, ObjectHost& player, int32_t n);
// Appends `value` as the next element of `array` and counts it in "length".
void appendElement(ObjectHost& player, ScriptObject* array, const ScriptAtom& value);

// The integer atom of value when it is integral and fits in 29 bits (-0 is 0), else a
// number cell. The range is tested before converting.
void numberToAtom(ScriptAtom& out, ObjectHost& player, double value);

// 0-21 for the clip property names ("_x" ...), else -1.
int propertyIndexForName(ObjectHost& player, const ScriptAtom& name);
// The clip event whose handler name is `name`, else -1.
int clipEventIndexForName(const ScriptAtom* names, const ScriptAtom& name);
// Pushes an argument of a broadcast: a dead clip, or an object the running movie may
// not reach, goes as null.
void pushGuardedArgument(ObjectHost& player, const ScriptAtom& atom);

} // namespace vello
