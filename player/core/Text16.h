// Functions on 16-bit text: NUL-terminated arrays of UTF-16 units.
#pragma once

#include <cstdint>

namespace vello {

// Units before the NUL.
int32_t stringLength16(const char16_t* s);
// The difference of the first differing units (as unsigned values), or 0.
int compareUnits16(const char16_t* a, const char16_t* b);
// The same over at most n units; n = 0 gives 0.
int compareUnits16N(const char16_t* a, const char16_t* b, int32_t n);
// The same after folding both sides to lower case.
int compareUnitsNoCase16N(const char16_t* a, const char16_t* b, int32_t n);
// Copies up to and including the NUL.
void copyUnits16(char16_t* to, const char16_t* from);
// Every unit below 128: within count, or up to the NUL for -1. Null text, an empty text
// and a count that is neither positive nor -1 are ASCII.
bool isAsciiOnly16(const char16_t* s, int32_t count);
// No byte has its top bit set; null is ASCII.
bool isAsciiOnly(const char* s);
// Folds count units in place with the VM's Unicode case mapping.
void toLowerUnits16(char16_t* s, int32_t count);
void toUpperUnits16(char16_t* s, int32_t count);

} // namespace vello
