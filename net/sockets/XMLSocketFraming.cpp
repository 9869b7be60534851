#include "net/sockets/XMLSocketFraming.h"

#include "memory/TextConv.h"

#include <cstring>

namespace vello {

namespace {

constexpr int kFirstUnicodeVersion = 6;

} // namespace

std::string decodeXmlSocketMessage(std::string_view bytes, int swfVersion, bool codePage)
{
    if (swfVersion < kFirstUnicodeVersion)
        return std::string(bytes);
    const auto starts = [&](uint8_t first, uint8_t second) {
        return bytes.size() >= 2 && uint8_t(bytes[0]) == first && uint8_t(bytes[1]) == second;
    };
    if (starts(0xFE, 0xFF))
        return Gelmo::convertToUTF8(bytes.substr(2), Gelmo::TextEncoding::Utf16BigEndian);
    if (starts(0xFF, 0xFE))
        return Gelmo::convertToUTF8(bytes.substr(2), Gelmo::TextEncoding::Utf16LittleEndian);
    if (codePage)
        return Gelmo::codePageToUTF8(bytes, Gelmo::TextEncoding::PlatformDefault, false);
    return std::string(bytes);
}

void collectXmlSocketMessages(std::string& message, const uint8_t* data, size_t length, int swfVersion,
                              bool codePage, const std::function<void(const std::string& text)>& deliver)
{
    const uint8_t* const end = data + length;
    while (data < end) {
        const auto* const zero = static_cast<const uint8_t*>(std::memchr(data, 0, size_t(end - data)));
        if (!zero) {
            message.append(reinterpret_cast<const char*>(data), size_t(end - data));
            return;
        }
        message.append(reinterpret_cast<const char*>(data), size_t(zero - data));
        const std::string text = decodeXmlSocketMessage(message, swfVersion, codePage);
        message.clear();
        deliver(text);
        data = zero + 1;
    }
}

} // namespace vello
