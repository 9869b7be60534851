// The back-end's text copies into caller buffers, all or nothing: when a text and its
// terminator do not fit, the destination becomes empty and the result is 0; otherwise
// the result is the copied length plus one. A size of 0 copies nothing and answers the
// length plus one; a null destination gives 0, a null source empties the destination
// and gives 0. Sizes are in bytes for 8-bit text and in units for 16-bit text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace globalization {

int32_t textCopy(char* dest, int32_t size, const char* src);
// The first `n` characters (all of them when `n` is -1 or not below the length).
int32_t textCopyN(char* dest, int32_t size, const char* src, int32_t n);
// Behind the text already in `dest`; 0 when `dest` is already full.
int32_t textAppend(char* dest, int32_t size, const char* src);
int32_t textAppendN(char* dest, int32_t size, const char* src, int32_t n);

int32_t utf16Copy(char16_t* dest, int32_t size, const char16_t* src);
int32_t utf16CopyN(char16_t* dest, int32_t size, const char16_t* src, int32_t n);
int32_t utf16Append(char16_t* dest, int32_t size, const char16_t* src);
int32_t utf16AppendN(char16_t* dest, int32_t size, const char16_t* src, int32_t n);

// Widens each byte into one unit, stopping at `size` - 1 units, and always terminates;
// answers the units written plus one (0 for a null text or destination, or no room).
int32_t asciiToUtf16(const char* src, char16_t* dest, int32_t size);

int32_t utf16Length(const char16_t* text);
// At most `count` units; -1 is no limit.
int32_t utf16LengthBounded(const char16_t* text, int32_t count);

// The case of the ASCII letters among the first `n` bytes, changed in place.
void asciiToUpper(char* text, int32_t n);
void asciiToLower(char* text, int32_t n);

} // namespace globalization
