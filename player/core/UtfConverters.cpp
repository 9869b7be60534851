#include "player/core/UtfConverters.h"

#include "player/core/CString.h"
#include "player/core/Text16.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"
#include "platform/Utf8.h"

#include <cstring>

namespace vello {

namespace {

// An unpaired high surrogate reads as U+FFFD; a lone low one is written back as its own
// three bytes.
constexpr auto kUnpairedSurrogates = platform::UnpairedSurrogates::highReplacedBy(platform::kReplacementCharacter);

// Subtracted from the bytes of a sequence accumulated six bits at a time: they remove
// the length marks of the lead byte and the 0x80 of each continuation byte.
constexpr uint32_t kSequenceOffsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

int32_t emptyOutput(char16_t* out, int32_t capacity)
{
    if (capacity > 0)
        out[0] = 0;
    return 0;
}

char16_t* newUnits(size_t count)
{
    return static_cast<char16_t*>(Gelmo::systemAlloc(count * sizeof(char16_t)));
}

} // namespace

int32_t utf8ToUTF16(const char* bytes, int32_t count, char16_t* out, int32_t capacity)
{
    if (!bytes || count <= 0)
        return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    int32_t read = 0;
    int32_t written = 0;
    while (read < count) {
        const int length = utf8SequenceLength(in[read]);
        if (length > count - read) {
            if (!out)
                return 0;
            if (capacity <= 1 || written >= capacity)
                return emptyOutput(out, capacity);
            out[written] = 0;
            return written + 1;
        }
        uint32_t c = 0;
        for (int i = 0; i < length; ++i) {
            c += in[read + i];
            if (i + 1 < length)
                c <<= 6;
        }
        c -= kSequenceOffsets[length - 1];
        read += length;

        if (platform::isSurrogate(c) || c > 0x10FFFF)
            c = platform::kReplacementCharacter;
        const int units = c > 0xFFFF ? 2 : 1;
        if (out) {
            if (units > capacity - written)
                return emptyOutput(out, capacity);
            if (units == 2) {
                c -= 0x10000;
                out[written] = static_cast<char16_t>(0xD800 + (c >> 10));
                out[written + 1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                out[written] = static_cast<char16_t>(c);
            }
        }
        written += units;
    }
    return written;
}

int32_t encodeCodePointUTF8(char16_t unit, char16_t next, char* out, const char* end)
{
    const char16_t pair[2] = {unit, next};
    size_t at = 0;
    const char32_t c = platform::readUtf16CodePoint(std::u16string_view(pair, 2), at, kUnpairedSurrogates);
    const auto length = static_cast<int32_t>(platform::utf8Length(c));
    if (length > end - out)
        return 0;
    platform::encodeCodePointUtf8(c, out);
    return length;
}

int32_t encodeUTF16AsUTF8(const char16_t* units, int32_t count, char* out, int32_t capacity)
{
    if (!units || count <= 0)
        return 0;
    int32_t written = 0;
    if (!out) {
        for (int32_t i = 0; i < count; ++i)
            written += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
        return written;
    }
    for (int32_t i = 0; i < count; ++i) {
        const char16_t next = i + 1 < count ? units[i + 1] : 0;
        const int32_t length = encodeCodePointUTF8(units[i], next, out + written, out + capacity);
        if (length == 0) {
            if (capacity > 0)
                out[0] = 0;
            return 0;
        }
        written += length;
        if (length == 4)
            ++i;
    }
    return written;
}

char* utf16ToUTF8(const char16_t* units, bool swapBytes)
{
    const int32_t count = units ? stringLength16(units) : 0;
    if (count == 0)
        return duplicateCString("");
    char16_t* swapped = nullptr;
    if (swapBytes) {
        swapped = duplicateUnits16ForCodePage(units, kCodePageUtf16BigEndian);
        units = swapped;
    }
    const int32_t size = encodeUTF16AsUTF8(units, count, nullptr, 0);
    char* text = static_cast<char*>(Gelmo::systemAlloc(static_cast<size_t>(size) + 1));
    const int32_t length = encodeUTF16AsUTF8(units, count, text, size);
    Gelmo::systemFree(swapped);
    if (length == 0) {
        Gelmo::systemFree(text);
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

char16_t* duplicateUTF8AsUTF16(const char* text)
{
    if (!text) {
        char16_t* empty = newUnits(1);
        empty[0] = 0;
        return empty;
    }
    const size_t size = std::strlen(text);
    if (size >= static_cast<size_t>(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    const auto length = static_cast<int32_t>(size);
    char16_t* units = newUnits(size + 1);
    // Leading single-byte characters need no decoding.
    int32_t plain = 0;
    while (plain < length && static_cast<uint8_t>(text[plain]) < 0xC0) {
        units[plain] = static_cast<uint8_t>(text[plain]);
        ++plain;
    }
    int32_t total = plain;
    if (plain < length) {
        const int32_t n = utf8ToUTF16(text + plain, length - plain, units + plain, length + 1 - plain);
        total += n > 0 && units[plain + n - 1] == 0 ? n - 1 : n;
    }
    if (total == 0 && length > 0) {
        Gelmo::systemFree(units);
        return nullptr;
    }
    units[total] = 0;
    // A text of many multi-byte characters leaves much of the area unused.
    if (length - total > 128) {
        char16_t* exact = newUnits(static_cast<size_t>(total) + 1);
        std::memcpy(exact, units, (static_cast<size_t>(total) + 1) * sizeof(char16_t));
        Gelmo::systemFree(units);
        units = exact;
    }
    return units;
}

ByteOrderMark detectByteOrderMark(const uint8_t* bytes, size_t count)
{
    if (!bytes)
        return ByteOrderMark::None;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return ByteOrderMark::Utf8;
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return ByteOrderMark::Utf16BigEndian;
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return ByteOrderMark::Utf16LittleEndian;
    return ByteOrderMark::None;
}

char16_t* duplicateUnits16ForCodePage(const char16_t* units, int codePage)
{
    const auto count = static_cast<size_t>(stringLength16(units));
    char16_t* copy = newUnits(count + 1);
    std::memcpy(copy, units, (count + 1) * sizeof(char16_t));
    if (codePage == kCodePageUtf16BigEndian) {
        for (size_t i = 0; i < count; ++i)
            copy[i] = static_cast<char16_t>((copy[i] >> 8) | (copy[i] << 8));
    }
    return copy;
}

} // namespace vello
