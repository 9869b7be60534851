// The name services of the older script engine. Every property, variable and event name
// is one interned StringRep16 of the player's name table, so names compare by pointer.
// The table itself (slots, growth, the integer-name cache, the sweep) is the player's
// (CorePlayer); these are the conversions into names and the small services built on
// them.
#pragma once

#include "player/core/ScriptAtom.h"

#include <cstdint>

namespace ovrik {
class String;
}

namespace vello {

class CorePlayer;
class ScriptNameHashTable;
class ScriptNativeRecord;
class ScriptObject;
class SObject;
class StringRep16;
struct ActionContext;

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
    ScriptAtom m_booleanNames[2];
    ScriptAtom m_clipEventNames[kClipEventCount];
    // Clip property names to their numbers 1 to 22.
    ScriptNameHashTable* m_propertyNames = nullptr;
    // Names of text variables whose bound fields wait for an update.
    ScriptNameHashTable* m_variableNames = nullptr;
    // The native record every object starts with.
    ScriptNativeRecord* m_sharedNativeRecord = nullptr;
};

// Empty text gives the empty name. Below SWF 6 the text is legacy multi-byte text,
// from SWF 6 UTF-8.
void internCString(ScriptAtom& out, CorePlayer& player, const char* text, int swfVersion);
// NUL-terminated units, in the code page of the SWF version in force.
void internText16(ScriptAtom& out, CorePlayer& player, const char16_t* text);
// Interns the representation itself when the text is new.
void internStringRep(ScriptAtom& out, CorePlayer& player, StringRep16* text);
void internEngineString(ScriptAtom& out, CorePlayer& player, const ovrik::String* text);
// The decimal name of n, cached for 0 <= n <= 999999 within the cache's reach.
void internIndexName(ScriptAtom& out, CorePlayer& player, int32_t n);

// The integer atom of value when it is integral and fits in 29 bits (-0 is 0), else a
// number cell. The range is tested before converting.
void numberToAtom(ScriptAtom& out, CorePlayer& player, double value);
// The 15-digit text of value, interned.
void numberToStringAtom(ScriptAtom& out, CorePlayer& player, double value);

// 0-21 for the clip property names ("_x" ...), else -1.
int propertyIndexForName(CorePlayer& player, const ScriptAtom& name);
// The clip event whose handler name is `name`, else -1.
int clipEventIndexForName(const ScriptAtom* names, const ScriptAtom& name);
// Gives an object the next automatic name, "instance1" first, made by namePlayer.
void assignInstanceName(CorePlayer& player, SObject* object, CorePlayer& namePlayer);
// The position of the separator of a variable path, or -1.
int32_t splitVariablePath(CorePlayer& player, const ScriptAtom& name);
// A new array of the context's arguments, with "callee" and "caller".
void buildArgumentsObject(CorePlayer& player, ActionContext* context, ScriptAtom& out);
// The native getter of "arguments": kind 1 stores value, kind 0 builds the object when
// the context has none; output receives the context's arguments value.
void argumentsGetter(CorePlayer& player, int kind, const ScriptAtom& value, ScriptAtom& output);
// A new native function object set as the member `name` of target.
void defineNativeMember(CorePlayer& player, const ScriptAtom& target, const char* name,
    void (*function)(CorePlayer&, ScriptObject*, uintptr_t), uintptr_t data);
// Pushes an argument of a broadcast: a dead clip, or an object the running movie may
// not reach, goes as null.
void pushGuardedArgument(CorePlayer& player, const ScriptAtom& atom);

} // namespace vello
