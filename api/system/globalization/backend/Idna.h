// The ASCII form of an internationalised host name: each label mapped, normalised and
// checked (ToASCII with the STD3 rules, over a small nameprep profile whose tables leave
// most characters as they are), and a label that is not plain ASCII written in Punycode
// behind "xn--". A pure function of its arguments on stack arrays: no allocation, any
// thread. The stage web view converts the host of every URL it loads and keeps the host
// it had when the conversion fails.
#pragma once

#include <cstdint>

namespace globalization {

// The error codes of a conversion.
enum IdnaError : int32_t {
    kIdnaOk = 0,
    kIdnaBadArguments = 1,      // null pointer, no input, no room; Punycode output full
    kIdnaTooLong = 3,
    kIdnaFailed = 4,            // the entry point's answer; the code is in its error argument
    kIdnaProhibited = 201,      // U+0080 to U+00A0
    kIdnaZeroCodePoint = 202,
    kIdnaRightToLeftEnds = 203, // a right-to-left label must begin and end with one
    kIdnaMixedDirections = 204,
    kIdnaNormalisedTooLong = 207,
    kIdnaMappedToNothing = 208,
    kIdnaBeyondUnicode = 209,
    kIdnaNonLdh = 300,
    kIdnaHyphenAtEnd = 301,
    kIdnaAlreadyEncoded = 302,
    kIdnaLabelLength = 303,
    kIdnaUnpairedSurrogate = 400,
};

// The limits of a conversion, in UTF-16 units, code points or bytes.
inline constexpr int32_t kIdnaMaxHostUnits = 1024;
inline constexpr int32_t kIdnaMaxHostBytes = 1024;
inline constexpr int32_t kIdnaMaxLabelUnits = 128;
inline constexpr int32_t kIdnaMaxLabelCodePoints = 128;
inline constexpr int32_t kIdnaMaxLabelBytes = 63;
inline constexpr int32_t kIdnaMaxNormalised = 256;
inline constexpr int32_t kIdnaMaxEncodedLabel = 256;

// Converts `unitCount` units of `text` into `output`: 1 at once for a null argument, a
// room (`*outputSize`, in bytes) of 255 or less, or no units; otherwise the room is
// cleared and the answer is 0, with the bytes written in `*outputSize` (ASCII, no
// terminator: the cleared room ends it), or 4 with the code in `*error` and the room
// left cleared.
int32_t idnaHostToAscii(const char16_t* text, int32_t unitCount, char* output, int32_t* outputSize,
                        int32_t* error);

// The host step: labels between the separators (full stop, ideographic, full-width and
// half-width ideographic full stops), each converted and joined by '.'; empty labels
// keep their dots. `*outputSize` is the room on entry and the length on success.
int32_t idnaConvertHost(const char16_t* text, int32_t unitCount, char* output, int32_t* outputSize);

// One label, into at least 256 bytes of room; `*outputSize` as above.
int32_t idnaConvertLabel(const char16_t* units, int32_t unitCount, char* output, int32_t* outputSize);

// Prepares a label that is not plain ASCII: code points from the units, mapped,
// normalised and checked. `*codePointCount` is the room of `codePoints` on entry and the
// count on success; `*badCodePoint` receives a prohibited code point.
int32_t nameprep(const char16_t* units, int32_t unitCount, char32_t* codePoints, int32_t* codePointCount,
                 char32_t* badCodePoint);

// Punycode of the code points; `*outputLength` is the room on entry and the length on
// success: 1 when the output would reach the room, 3 on overflow.
int32_t punycodeEncode(int32_t codePointCount, const char32_t* codePoints, int32_t* outputLength, char* output);

} // namespace globalization
