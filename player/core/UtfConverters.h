// The UTF-8 / UTF-16 converters of the whole player (strings, file paths, character
// sets) and the byte-order-mark helpers.
//
// They are lenient on purpose, and differ from the memory layer's code-page conversions
// and the VM's codec: continuation bytes are not checked, an encoded surrogate or a
// value above U+10FFFF becomes U+FFFD, and a lone low surrogate is written back as its
// own three bytes. An output area that is too small gives 0 and an empty output, never a
// partial text. "Heap" results are systemAlloc blocks the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vello {

// UTF-8 bytes to units. With out null: the unit count when the input ends at a sequence
// boundary, else 0. Converting: the unit count at a boundary (no NUL written); for a
// truncated final sequence a NUL after the units so far and the count including it; no
// room for a character (or a capacity of one unit or less at a truncation): a single
// NUL and 0.
int32_t utf8ToUTF16(const char* bytes, int32_t count, char16_t* out, int32_t capacity);

// Units to UTF-8 bytes, no NUL written. With out null: 1, 2 or 3 bytes per unit (a pair
// counts 6). Converting: a pair as one 4-byte sequence, an unpaired high surrogate as
// U+FFFD, a lone low surrogate as its own 3 bytes; the bytes written, or a single NUL
// and 0 when the next character does not fit.
int32_t encodeUTF16AsUTF8(const char16_t* units, int32_t count, char* out, int32_t capacity);

// One character: `unit`, paired with `next` when they form a surrogate pair. The bytes
// written, or 0 when they do not fit before `end`.
int32_t encodeCodePointUTF8(char16_t unit, char16_t next, char* out, const char* end);

// New heap UTF-8 text of NUL-terminated units (null or empty: a heap empty text); with
// swapBytes the units are big-endian. Null when the conversion produced nothing.
char* utf16ToUTF8(const char16_t* units, bool swapBytes);

// New heap NUL-terminated units of a UTF-8 text (null: the empty text). Null when a
// non-empty text produced no units.
char16_t* duplicateUTF8AsUTF16(const char* text);

enum class ByteOrderMark : int { Utf8 = 0, Utf16BigEndian = 1, Utf16LittleEndian = 2, None = 6 };
// The mark a text starts with; null or empty input has none.
ByteOrderMark detectByteOrderMark(const uint8_t* bytes, size_t count);

inline constexpr int kCodePageUtf16LittleEndian = 1200;
inline constexpr int kCodePageUtf16BigEndian = 1201;

inline bool isUTF16CodePage(int codePage)
{
    return codePage == kCodePageUtf16LittleEndian || codePage == kCodePageUtf16BigEndian;
}

// New heap copy of NUL-terminated units in the machine's order: code page 1201 has each
// unit's bytes exchanged.
char16_t* duplicateUnits16ForCodePage(const char16_t* units, int codePage);

} // namespace vello
