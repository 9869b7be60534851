// The older engine's String (id 251 of the native table): the
// constructor and the string methods on the player's UTF-16 strings, positions and
// lengths in code units, with split's two modes (the SWF 5 one compares a single unit).
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 251, by method index: 0 the constructor (or the value as a string when called as a
// function), 1 toString, 2 valueOf, 3 toUpperCase, 4 toLowerCase, 5 charAt, 6
// charCodeAt, 7 concat, 8 indexOf, 9 lastIndexOf, 10 slice, 11 substring, 12 split, 13
// substr, 14 fromCharCode; above 14 nothing.
void stringNatives(NativeCallInfo* call);

// Puts it into the native table.
void installStringNatives();

} // namespace vello
