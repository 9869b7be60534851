// NUL-terminated byte strings: the heap C strings handed between player functions
// (blocks from systemAlloc that the receiver frees) and the functions on them.
//
// Text is plain bytes; only ASCII letters ever fold, through two fixed XOR tables.
#pragma once

#include "platform/HexDigits.h"
#include "platform/Utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovrik {
class String;
}

namespace vello {

namespace detail {
constexpr std::array<uint8_t, 256> caseXorTable(char first, char last)
{
    std::array<uint8_t, 256> table{};
    for (int c = first; c <= last; ++c)
        table[static_cast<size_t>(c)] = 0x20;
    return table;
}
} // namespace detail

// XOR masks: 0x20 for 'A'..'Z' (lower-case table) or 'a'..'z' (upper-case table), else 0.
inline constexpr std::array<uint8_t, 256> kLowerCaseXor = detail::caseXorTable('A', 'Z');
inline constexpr std::array<uint8_t, 256> kUpperCaseXor = detail::caseXorTable('a', 'z');

inline uint8_t foldLower(char c)
{
    const auto byte = static_cast<uint8_t>(c);
    return byte ^ kLowerCaseXor[byte];
}

inline uint8_t foldUpper(char c)
{
    const auto byte = static_cast<uint8_t>(c);
    return byte ^ kUpperCaseXor[byte];
}

// Frees a heap C string; null is accepted.
void freeCString(char* text);
// A heap C string owned by its holder.
struct CStringDeleter {
    void operator()(char* text) const { freeCString(text); }
};
using OwnedCString = std::unique_ptr<char, CStringDeleter>;

// New heap copies; null in, null out.
char* duplicateCString(const char* s);
// n bytes and a NUL.
char* duplicateChars(const char* s, size_t n);
// a followed by b; null when either is null.
char* concatCStrings(const char* a, const char* b);
// The VM string's UTF-8 form.
char* duplicateStringUTF8(const ovrik::String* s);

// False when either is null.
bool stringsEqual(const char* a, const char* b, bool caseSensitive);
bool stringEqualNoCase(const char* a, const char* b);
// The difference of the first unequal lower-folded bytes (first minus second), or 0.
int stringCompareNoCase(const char* a, const char* b);
// The same over at most n bytes.
int stringCompareNoCaseN(const char* a, const char* b, size_t n);

// The position in s just past a leading prefix, or null; null when either is null; an
// empty prefix gives s. The NoCase forms fold a-z to A-Z on both sides.
const char* skipPrefix(const char* s, const char* prefix);
const char* skipPrefixNoCase(const char* s, const char* prefix);
const char16_t* skipPrefix16(const char16_t* s, const char* prefix);
const char16_t* skipPrefixNoCase16(const char16_t* s, const char* prefix);
// Whether s begins with prefix, letters compared without case; false when either is null.
inline bool startsWithNoCase(const char* s, const char* prefix) { return skipPrefixNoCase(s, prefix) != nullptr; }

// First or last occurrence of byte c before the NUL, else null.
const char* findChar(const char* s, char c);
const char* findLastChar(const char* s, char c);
// First occurrence of sub, else null; a null or empty sub gives s.
const char* findSubstring(const char* s, const char* sub);

// An optional '-' and decimal digits up to the first non-digit, wrapping in 32 bits;
// no white space and no '+'; no digits gives 0.
int32_t parseDecimalInt(const char* s);
int32_t parseDecimalInt16(const char16_t* s);

using platform::hexDigitUpper;
using platform::hexDigitValue;
bool isHexDigit(int c);
// 0 when hi is not a hexadecimal digit, 1 when lo is not, else 2 with hi*16+lo in out.
int decodeHexPair(int hi, int lo, uint8_t* out);

using platform::utf8SequenceLength;

} // namespace vello
