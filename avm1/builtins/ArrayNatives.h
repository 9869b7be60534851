// The older engine's Array (id 252 of the native table): the constructor and the array
// methods over an object's decimal members and its "length", the sorts by value, by a
// compare function or by named fields, and the change marking of arrays that are the
// data of shared objects.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 252, by method index: 0 the constructor (or a new array when called as a
// function), 1 push, 2 pop, 3 concat, 4 shift, 5 unshift, 6 slice, 7 join, 8 splice, 9
// toString, 10 sort, 11 reverse, 12 sortOn; above 12 nothing.
void arrayNatives(NativeCallInfo* call);

// Puts it into the native table.
void installArrayNatives();

} // namespace vello
