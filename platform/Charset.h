// Conversions between UTF-16 and the character sets the C library knows by name
// ("CP932", "ISO-8859-5", ...). The runtime keeps its own tables for the few
// encodings it relies on everywhere; these calls serve the long tail of code pages
// that movies can name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when the platform can convert the named character set.
bool charsetKnown(const char* charset);

// Decodes bytes of the named character set into UTF-16 units. Empty when the
// character set is unknown or the bytes are not valid in it (a truncated multi-byte
// sequence included).
std::optional<std::u16string> decodeCharset(const char* charset, std::string_view bytes);

// Encodes UTF-16 text into the named character set. A character the set cannot hold,
// and an unpaired surrogate, is written as `replacement` (itself encoded, so shift
// states of stateful encodings stay right). Empty when the character set is unknown.
std::optional<std::string> encodeCharset(const char* charset, std::u16string_view text,
                                         char16_t replacement);

}
