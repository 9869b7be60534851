// The numeric core of the older engine's built-ins: Math with the number tests (id 200),
// the Number class (id 106) and the global conversion functions with the radix text of
// a number (id 3).
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// The type code of a Number object, whose native data is one heap double.
inline constexpr uint8_t kNumberObjectType = 4;

// Id 200, by method index: 0 abs, 1 min, 2 max, 3 sin, 4 cos, 5 atan2, 6 tan, 7 exp,
// 8 log, 9 sqrt, 10 round, 11 random, 12 floor, 13 ceil, 14 atan, 15 asin, 16 acos,
// 17 pow, 18 isNaN, 19 isFinite; above 19 nothing.
void mathNatives(NativeCallInfo* call);

// Id 106: 0 valueOf, 1 toString with an optional radix, 2 the constructor (with new) or
// the conversion function (without).
void numberNatives(NativeCallInfo* call);

// Id 3: 0 String, 1 Number, 2 Boolean, 3 Object, each of exactly one argument; 4 the text
// of the number of this in an optional radix.
void conversionNatives(NativeCallInfo* call);

// What a Number object's death does with its native data: frees the heap double (none
// for null). It needs no player, so it also runs for objects the collector finalizes
// after their player has gone.
void freeNumberNative(uintptr_t data);

// Puts the three into the native table.
void installNumberNatives();

} // namespace vello
