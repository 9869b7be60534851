#include "player/script3/UrlVariables.h"

#include "player/core/CString.h"
#include "player/core/VelloFileString.h"

#include "memory/TextConv.h"

#include <algorithm>

namespace vello {

namespace {

bool isReservedByte(uint8_t byte)
{
    return byte == '+' || byte == '&' || byte == '=' || byte == '%';
}

// The byte of a valid escape at `position`, or -1.
int escapedByteAt(std::string_view text, size_t position)
{
    if (position + 2 >= text.size() || text[position] != '%')
        return -1;
    uint8_t byte = 0;
    return decodeHexPair(text[position + 1], text[position + 2], &byte) == 2 ? byte : -1;
}

// "useCodepage", any one character, "true", ignoring ASCII case.
bool asksForCodePage(std::string_view text)
{
    constexpr std::string_view kKey = "usecodepage";
    constexpr std::string_view kValue = "true";
    constexpr size_t kLength = kKey.size() + 1 + kValue.size();
    auto matches = [](std::string_view part, std::string_view lower) {
        for (size_t i = 0; i < lower.size(); ++i) {
            if (foldLower(part[i]) != uint8_t(lower[i]))
                return false;
        }
        return true;
    };
    for (size_t i = 0; i + kLength <= text.size(); ++i) {
        if (matches(text.substr(i), kKey) && matches(text.substr(i + kKey.size() + 1), kValue))
            return true;
    }
    return false;
}

// A decoded name or value in the UTF-8 the movie's scripts read.
std::string scriptText(const std::string& decoded, int32_t swfVersion, bool codePageText)
{
    char* converted = textToUTF8UseCodepage(decoded.c_str(), swfVersion, codePageText);
    std::string text(converted);
    freeCString(converted);
    return text;
}

} // namespace

size_t decodeUrlComponent(std::string_view text, size_t position, std::string& out, const UrlDecoding& decoding)
{
    const auto lead = uint8_t(text[position]);
    if (decoding.swfVersion >= 6 && !decoding.codePageText && utf8SequenceLength(lead) > 1) {
        if (decoding.wholeSequences) {
            const size_t length = size_t(utf8SequenceLength(lead));
            if (text.size() - position < length)
                return text.size();
            out.append(text.substr(position, length));
            return position + length;
        }
        // A multi-byte character is kept as it is: its lead and its continuation bytes.
        size_t end = position + 1;
        const size_t last = std::min(text.size(), position + size_t(utf8SequenceLength(lead)));
        while (end < last && (uint8_t(text[end]) & 0xC0) == 0x80)
            ++end;
        out.append(text.substr(position, end - position));
        return end;
    }
    if (lead == '+') {
        out += decoding.keepReserved ? '+' : ' ';
        return position + 1;
    }
    if (lead != '%') {
        out += char(lead);
        return position + 1;
    }
    const char high = position + 1 < text.size() ? text[position + 1] : '\0';
    const char low = position + 2 < text.size() ? text[position + 2] : '\0';
    uint8_t byte = 0;
    switch (decodeHexPair(high, low, &byte)) {
    case 0:
        return std::min(text.size(), position + 2);
    case 1:
        return std::min(text.size(), position + 3);
    default:
        break;
    }
    if ((byte == 0 && (decoding.keepNul || decoding.swfVersion > 8)) || (decoding.keepReserved && isReservedByte(byte))) {
        out.append(text.substr(position, 3));
        return position + 3;
    }
    if (!decoding.codePageConversion) {
        out += char(byte);
        return position + 3;
    }
    // The run of escaped bytes that starts here is one piece of code-page text.
    std::string run(1, char(byte));
    size_t next = position + 3;
    for (int following; (following = escapedByteAt(text, next)) > 0; next += 3) {
        if (decoding.keepReserved && isReservedByte(uint8_t(following)))
            break;
        run += char(following);
    }
    out += Gelmo::codePageToUTF8(run, Gelmo::TextEncoding::PlatformDefault, false);
    return next;
}

void forEachUrlVariable(std::string_view text, int32_t swfVersion, bool codePage,
                        const std::function<void(const std::string& name, const std::string& value)>& visit)
{
    UrlDecoding decoding;
    decoding.swfVersion = swfVersion;
    decoding.codePageConversion = codePage;
    if (!codePage || text.find('%') != std::string_view::npos)
        decoding.codePageText = asksForCodePage(text);
    auto decode = [&](std::string_view part) {
        std::string decoded;
        for (size_t position = 0; position < part.size();)
            position = decodeUrlComponent(part, position, decoded, decoding);
        return scriptText(decoded, swfVersion, decoding.codePageText);
    };
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string name = decode(pair.substr(0, equals));
        if (!name.empty())
            visit(name, decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1)));
        start = end + 1;
    }
}

} // namespace vello
