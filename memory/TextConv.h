// Conversions between UTF-8, UTF-16 and the 8-bit and 16-bit code pages that movies
// and platform text come in.
//
// Two numberings meet here. The player's own encoding ids (TextEncoding) say how a
// piece of movie text is stored; Windows code-page numbers (1252, 10000, 932 ...)
// name character sets chosen by scripts. The platform's default 8-bit encoding is
// Mac OS Roman on every host, as on the device the runtime was made for, so that
// legacy text reads the same everywhere.
//
// Inputs are bounded views; a conversion reads up to the first zero byte (zero unit for
// UTF-16 input) or the end of the view, whichever comes first. Characters a target
// encoding cannot hold become '?'; malformed input never fails a conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Gelmo {

// The player's encoding ids for stored text.
enum class TextEncoding : uint8_t {
    Utf8 = 0,
    Utf16BigEndian = 1,
    Utf16LittleEndian = 2,
    WindowsLatin1 = 3,
    // Ids 4 to 6 are the platform's 8-bit encodings: Mac OS Roman, or Windows Latin-1
    // when the caller's Windows flag is set.
    PlatformDoubleByte = 4,
    PlatformSecondary = 5,
    PlatformDefault = 6,
};

// 8-bit text in encoding 3 to 6 to UTF-8. All-ASCII text is copied; empty gives "".
std::string codePageToUTF8(std::string_view text, TextEncoding encoding, bool windowsFlag);

// Stored text in any encoding id to UTF-8; an id outside 0 to 6 gives "". For the
// UTF-16 ids the view must cover the units: a NUL-terminated C string would end at
// the first zero byte of the first ASCII unit.
std::string convertToUTF8(std::string_view text, TextEncoding encoding, bool windowsFlag = false);
std::string convertToUTF8(const char* text, TextEncoding encoding, bool windowsFlag = false) = delete;

// UTF-8 to 8-bit text: Windows Latin-1 when `windowsFlag` is set, else the platform's
// default encoding. All-ASCII text is copied; empty gives "". Invalid UTF-8 bytes
// become '?' like characters the code page lacks.
std::string platformStringFromCodePage(std::string_view utf8, bool windowsFlag);

// Windows code-page numbers with a meaning of their own here.
namespace codepage {
inline constexpr uint32_t kUtf16LittleEndian = 1200;
inline constexpr uint32_t kUtf16BigEndian = 1201;
inline constexpr uint32_t kWindowsLatin1 = 1252;
inline constexpr uint32_t kMacRoman = 10000;
inline constexpr uint32_t kUtf8 = 65001;
}

// Bytes in a Windows code page to UTF-16. 1200 and 1201 read 16-bit units up to the
// first zero unit; other pages read up to the first zero byte. A page the platform
// does not know reads as Mac OS Roman; bytes not valid in their page read as UTF-8.
std::u16string codePageToUtf16(std::string_view bytes, uint32_t codePage);
std::u16string codePageToUtf16(const char* bytes, uint32_t codePage) = delete;

// UTF-16 text (up to its first zero unit) to bytes in a Windows code page, with '?'
// for characters the page lacks. 1200 and 1201 give two bytes per unit. A page the
// platform does not know is written as Mac OS Roman. No terminator is appended.
std::string utf16ToCodePage(std::u16string_view text, uint32_t codePage);

}
