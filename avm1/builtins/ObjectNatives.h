// The natives every older-engine object inherits from the Object and Function
// prototypes (id 101 of the native table): watches, accessors, valueOf and toString,
// own-member tests, prototype tests, class registration, the Object constructor,
// call, apply and the listener broadcast.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 101, by method index: 0 addWatch, 1 removeWatch, 2 addAccessorProperty, 3 valueOf,
// 4 toString, 5 hasOwnProperty, 6 isPrototypeOf, 7 isMemberEnumerable, 8 registerClass,
// 9 the Object constructor, 10 call, 11 apply, 12 broadcastMessage; above 12 nothing.
void objectNatives(NativeCallInfo* call);

// Puts it into the native table, in place of the table's own Object constructor.
void installObjectNatives();

} // namespace vello
