// The value bridge between the two script engines, in both directions.
//
// Newer to older (`convertAtomToScriptAtom`): scalars by kind, a namespace as undefined,
// a Sprite (a MovieClip too) as a clip reference to its timeline, whose script object is
// made on demand. Other objects depend on the mode: with a table of converted objects
// (copy mode) an object becomes a fresh plain older-engine object holding copies of its
// enumerable properties (an Array's elements as members "0", "1", ...), each object once
// however often it is reached; without one (wrap mode) a Microphone or Camera crosses as
// its core object, a connection, stream, product manager or shared object as its peer,
// and anything else as a wrapper (type 39) whose newer-engine peer is the object, which
// the wrapper counts while it lives.
//
// Older to newer (`convertScriptAtomToAtom`): scalars by kind, clip references and the
// other kinds as undefined; an object through a fresh table: a Date as a newer Date of
// its time clipped as TimeClip does, a wrapper as the object it wraps, an Array as a new
// Array and any other object as a new Object, each holding copies of the enumerable
// members that are not native functions.
//
// A value nested deeper than kMaxBridgeDepth converts as undefined: the data decides the
// depth, and the walk must not run out of stack.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace vello {
class ScriptAtom;
class ScriptObject;
} // namespace vello

namespace ovrik {

class HeapHashtable;
class PlayerToplevel;

inline constexpr int32_t kMaxBridgeDepth = 1024;

// `value` into `out` (overwritten, not released); copy mode with a table, wrap mode
// without. The out pointer.
vello::ScriptAtom* convertAtomToScriptAtom(vello::ScriptAtom* out, PlayerToplevel* toplevel, Atom value,
                                           HeapHashtable* table);
// Through a fresh table of its own.
Atom convertScriptAtomToAtom(PlayerToplevel* toplevel, const vello::ScriptAtom& value);
// The recursive worker, sharing `table` with every nested step.
Atom convertScriptAtomToAtomWithTable(PlayerToplevel* toplevel, const vello::ScriptAtom& value, HeapHashtable* table);

// A new conversion table (room for two pairs), for one top-level conversion.
HeapHashtable* newConversionTable(PlayerToplevel* toplevel);
// Deletes it at once (what it held goes with the next collection).
void deleteConversionTable(HeapHashtable* table);

// The ECMAScript TimeClip of a time value, -0 made +0.
double clipTime(double time);

} // namespace ovrik
