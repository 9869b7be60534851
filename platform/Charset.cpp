#include "platform/Charset.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace platform {
namespace {

// UTF-16 with a fixed byte order and no byte-order mark on either side of iconv.
constexpr const char* kUnits = "UTF-16LE";

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openConverter(const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return IconvHandle(cd);
}

// Runs one iconv step over [in, in + inLeft), appending to `out` and growing it as
// needed. A null `in` flushes the converter's shift state. Returns false with errno
// set when the converter rejects the input.
bool convertInto(iconv_t cd, const char* in, size_t inLeft, std::string& out)
{
    char* inPtr = const_cast<char*>(in);
    for (;;) {
        size_t used = out.size();
        out.resize(used + inLeft * 4 + 16);
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t result = in ? iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft)
                           : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.resize(static_cast<size_t>(outPtr - out.data()));
        if (result != static_cast<size_t>(-1))
            return true;
        if (errno != E2BIG)
            return false;
    }
}

void appendUnitsLittleEndian(std::u16string_view units, std::string& bytes)
{
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Length in units of the character that starts at `at`: a surrogate pair is one
// character, anything else (an unpaired surrogate too) one unit.
size_t characterLength(std::u16string_view text, size_t at)
{
    if (isHighSurrogate(text[at]) && at + 1 < text.size() && isLowSurrogate(text[at + 1]))
        return 2;
    return 1;
}

}

bool charsetKnown(const char* charset)
{
    return openConverter(kUnits, charset) != nullptr;
}

std::optional<std::u16string> decodeCharset(const char* charset, std::string_view bytes)
{
    IconvHandle converter = openConverter(kUnits, charset);
    if (!converter)
        return std::nullopt;
    std::string unitBytes;
    if (!convertInto(converter.get(), bytes.data(), bytes.size(), unitBytes)
        || !convertInto(converter.get(), nullptr, 0, unitBytes))
        return std::nullopt;

    std::u16string units(unitBytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(unitBytes[2 * i])
                                         | static_cast<unsigned char>(unitBytes[2 * i + 1]) << 8);
    }
    return units;
}

std::optional<std::string> encodeCharset(const char* charset, std::u16string_view text,
                                         char16_t replacement)
{
    IconvHandle converter = openConverter(charset, kUnits);
    if (!converter)
        return std::nullopt;
    std::string replacementBytes;
    appendUnitsLittleEndian(std::u16string_view(&replacement, 1), replacementBytes);

    // One character at a time, so that a character the set lacks can be replaced and
    // the conversion carried on after it.
    std::string out;
    std::string character;
    for (size_t at = 0; at < text.size();) {
        size_t length = characterLength(text, at);
        character.clear();
        appendUnitsLittleEndian(text.substr(at, length), character);
        if (!convertInto(converter.get(), character.data(), character.size(), out))
            convertInto(converter.get(), replacementBytes.data(), replacementBytes.size(), out);
        at += length;
    }
    convertInto(converter.get(), nullptr, 0, out);
    return out;
}

}
