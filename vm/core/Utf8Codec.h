// UTF-8 to and from the code units of strings.
//
// Strings hold 8-bit units (Latin-1) when every character is below 256 and 16-bit
// units otherwise, so decoding runs in two passes: `measureUtf8` finds the length and
// the width, then `decodeUtf8` writes the units into storage of that size.
//
// Well-formed UTF-8 is the shortest form of a code point up to U+10FFFF. Encoded
// surrogates (ED A0 80 to ED BF BF) are accepted as single 16-bit units: strings may
// hold unpaired surrogates, and the encoder writes them that way, so such text reads
// back unchanged. Four-byte sequences become surrogate pairs.
//
// Strict decoding refuses any other malformed input. Lenient decoding, for bytes that
// may be in some other encoding, reads a byte that does not begin a well-formed
// sequence as the Latin-1 character of that byte and goes on with the next byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovrik {

enum class Utf8Decoding : uint8_t {
    Strict,
    Lenient,
};

// What decoding a text gives.
struct Utf8Shape {
    size_t units = 0; // 16-bit units; a surrogate pair counts two
    bool wide = false; // some unit is 256 or more, so 8-bit storage cannot hold it
    bool ascii = true; // every unit is below 128
};

// The shape of the decoded text; nothing when strict decoding meets malformed input.
std::optional<Utf8Shape> measureUtf8(std::span<const uint8_t> bytes, Utf8Decoding decoding);

// Write the units of a measured text into `out`, which has exactly the measured number
// of units; the 8-bit form requires a shape that is not wide. Malformed sequences read
// as in lenient decoding (a text that passed strict measuring has none).
void decodeUtf8(std::span<const uint8_t> bytes, std::span<uint8_t> out);
void decodeUtf8(std::span<const uint8_t> bytes, std::span<char16_t> out);

// The UTF-8 length of units: 8-bit units of 128 and more take two bytes; a high
// surrogate followed by a low one takes four; any other unit its one to three bytes
// (an unpaired surrogate takes the three bytes of its own value).
size_t utf8Length(std::span<const uint8_t> units);
size_t utf8Length(std::span<const char16_t> units);

// Write the UTF-8 form; `out` has at least utf8Length(units) bytes. Returns the bytes
// written.
size_t encodeUtf8(std::span<const uint8_t> units, uint8_t* out);
size_t encodeUtf8(std::span<const char16_t> units, uint8_t* out);

// Whether every unit is below 256, so the text fits 8-bit storage.
bool fitsLatin1(std::span<const char16_t> units);
// Whether every unit is below 128.
bool isAscii(std::span<const uint8_t> units);
bool isAscii(std::span<const char16_t> units);

} // namespace ovrik
