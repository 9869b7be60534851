// The input layout of typed_affinity_fuzz, shared with its seed writer: byte 0 picks the
// declared type of the column (one of `typedAffinityFuzzTypes`), byte 1 how the value is
// bound (0 text, 1 blob, 2 a double read from the first 8 value bytes, 3 the text cast to
// ByteArray), and the rest is the value; the whole input is also a declared type name.
#pragma once

#include <cstddef>

namespace ovrik::fuzz {

inline constexpr const char* typedAffinityFuzzTypes[] = {
    "String", "None", "Number", "int", "Real", "Date", "Boolean", "Object", "ByteArray", "XML", "XMLList", "",
};
inline constexpr size_t typedAffinityFuzzTypeCount = sizeof(typedAffinityFuzzTypes) / sizeof(typedAffinityFuzzTypes[0]);

} // namespace ovrik::fuzz
