// The legacy multi-byte form of 8-bit text (SWF 5 and earlier store text in the system
// code page): a lead byte of a double-byte code page and the byte after it make one
// unit, lead x 256 + trail.
#pragma once

#include <cstdint>

namespace vello {

// New heap NUL-terminated units of `length` bytes (-1: up to the NUL), lead bytes
// recognised by `isLeadByte` with the code-page kind. A lead byte that ends the text
// stays one unit.
char16_t* multiByteToUnits(const char* bytes, int leadByteKind, int32_t length);

// New heap NUL-terminated bytes of count units from start: a unit below 256 is one byte,
// any other two (high, then low). The split is the same for every code page, so the
// code page only says where the units came from.
char* unitsToMultiByte(const char16_t* units, int32_t start, int32_t count, int codePage);

} // namespace vello
