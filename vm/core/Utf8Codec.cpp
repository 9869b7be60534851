#include "vm/core/Utf8Codec.h"

#include "platform/Assert.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace ovrik {
namespace {

// One step of decoding: the code point at the front of the text and the bytes it
// takes. A malformed sequence is reported with its lead byte as the code point and a
// length of one, which is what lenient decoding keeps.
struct Utf8Step {
    char32_t codePoint = 0;
    uint32_t length = 1;
    bool wellFormed = true;
};

constexpr bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

Utf8Step malformed(uint8_t lead) { return Utf8Step{lead, 1, false}; }

Utf8Step readStep(const uint8_t* p, size_t available)
{
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return Utf8Step{lead, 1, true};

    // The length a lead byte announces, and the bounds of its second byte that rule
    // out overlong forms and code points beyond U+10FFFF.
    uint32_t length = 0;
    uint8_t secondMin = 0x80;
    uint8_t secondMax = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            secondMin = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            secondMin = 0x90;
        if (lead == 0xF4)
            secondMax = 0x8F;
    } else {
        return malformed(lead);
    }

    if (available < length || p[1] < secondMin || p[1] > secondMax)
        return malformed(lead);
    for (uint32_t i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return malformed(lead);
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    return Utf8Step{codePoint, length, true};
}

// Feeds every code point of the text to `sink`; false as soon as strict decoding meets
// a malformed sequence.
template <typename Sink>
bool walkUtf8(std::span<const uint8_t> bytes, Utf8Decoding decoding, Sink&& sink)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        const Utf8Step step = readStep(bytes.data() + pos, bytes.size() - pos);
        if (!step.wellFormed && decoding == Utf8Decoding::Strict)
            return false;
        sink(step.codePoint);
        pos += step.length;
    }
    return true;
}

template <typename Unit>
size_t writeUnits(std::span<const uint8_t> bytes, std::span<Unit> out)
{
    size_t n = 0;
    walkUtf8(bytes, Utf8Decoding::Lenient, [&](char32_t cp) {
        if (cp >= 0x10000) {
            TARMO_ASSERT(sizeof(Unit) == 2 && n + 2 <= out.size());
            const char32_t v = cp - 0x10000;
            out[n++] = Unit(0xD800 + (v >> 10));
            out[n++] = Unit(0xDC00 + (v & 0x3FF));
        } else {
            TARMO_ASSERT(n < out.size() && (sizeof(Unit) == 2 || cp < 0x100));
            out[n++] = Unit(cp);
        }
    });
    return n;
}

// Strings keep unpaired surrogates: each is written as the three bytes of its own value.
char32_t readCodePoint(std::span<const char16_t> units, size_t& at)
{
    return platform::readUtf16CodePoint(std::u16string_view(units.data(), units.size()), at,
                                        platform::UnpairedSurrogates::kept());
}

} // namespace

std::optional<Utf8Shape> measureUtf8(std::span<const uint8_t> bytes, Utf8Decoding decoding)
{
    Utf8Shape shape;
    const bool ok = walkUtf8(bytes, decoding, [&](char32_t cp) {
        shape.units += cp >= 0x10000 ? 2 : 1;
        shape.wide = shape.wide || cp >= 0x100;
        shape.ascii = shape.ascii && cp < 0x80;
    });
    if (!ok)
        return std::nullopt;
    return shape;
}

void decodeUtf8(std::span<const uint8_t> bytes, std::span<uint8_t> out)
{
    const size_t written = writeUnits(bytes, out);
    TARMO_ASSERT(written == out.size());
    (void)written;
}

void decodeUtf8(std::span<const uint8_t> bytes, std::span<char16_t> out)
{
    const size_t written = writeUnits(bytes, out);
    TARMO_ASSERT(written == out.size());
    (void)written;
}

size_t utf8Length(std::span<const uint8_t> units)
{
    size_t length = units.size();
    for (const uint8_t u : units)
        length += u >> 7;
    return length;
}

size_t utf8Length(std::span<const char16_t> units)
{
    size_t length = 0;
    for (size_t at = 0; at < units.size();)
        length += platform::utf8Length(readCodePoint(units, at));
    return length;
}

size_t encodeUtf8(std::span<const uint8_t> units, uint8_t* out)
{
    uint8_t* p = out;
    for (const uint8_t u : units)
        p += platform::encodeCodePointUtf8(u, p);
    return size_t(p - out);
}

size_t encodeUtf8(std::span<const char16_t> units, uint8_t* out)
{
    uint8_t* p = out;
    for (size_t at = 0; at < units.size();)
        p += platform::encodeCodePointUtf8(readCodePoint(units, at), p);
    return size_t(p - out);
}

bool fitsLatin1(std::span<const char16_t> units)
{
    return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
}

bool isAscii(std::span<const uint8_t> units)
{
    return std::all_of(units.begin(), units.end(), [](uint8_t u) { return u < 0x80; });
}

bool isAscii(std::span<const char16_t> units)
{
    return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; });
}

} // namespace ovrik
