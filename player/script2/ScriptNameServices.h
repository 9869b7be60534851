// The services of the older script engine built on its names that reach the clips, the
// running code's context or the number formatting: automatic instance names, variable
// paths, the "arguments" object, native members and number names. The names themselves
// are player/objects/ScriptNames.h.
#pragma once

#include "player/objects/ScriptAtom.h"

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;
class SObject;
struct ActionContext;

// The 15-digit text of value, interned.
void numberToStringAtom(ScriptAtom& out, Script2Host& player, double value);

// Gives an object the next automatic name, "instance1" first, made by namePlayer.
void assignInstanceName(Script2Host& player, SObject* object, Script2Host& namePlayer);
// Two names are one: the same atom, or without `strict` the same lower-case name.
bool sameName(const ScriptAtom& a, const ScriptAtom& b, bool strict);
// The running code is SWF 4 code (its context reads paths in the old syntax).
bool runsSwf4Code(const Script2Host& player);
// The position of the separator of a variable path, or -1.
int32_t splitVariablePath(Script2Host& player, const ScriptAtom& name);
// A new array of the context's arguments, with "callee" and "caller".
void buildArgumentsObject(Script2Host& player, ActionContext* context, ScriptAtom& out);
// The native getter of "arguments": kind 1 stores value, kind 0 builds the object when
// the context has none; output receives the context's arguments value.
void argumentsGetter(Script2Host& player, int kind, const ScriptAtom& value, ScriptAtom& output);
// A new native function object set as the member `name` of target.
void defineNativeMember(Script2Host& player, const ScriptAtom& target, const char* name,
    void (*function)(Script2Host&, ScriptObject*, uintptr_t), uintptr_t data);

} // namespace vello
