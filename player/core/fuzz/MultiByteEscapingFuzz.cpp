// Arbitrary bytes through the URL escaping of text as bytes: the first byte picks the
// code-page mode and the SWF version, the rest is the text. Unescaping takes any text;
// without the code-page mode, unescaping the escaped text gives back the text up to its
// first NUL, and the escaped text holds only letters, digits and "%XX".
#include "player/core/MultiByteEscaping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const vello::MultiByteMode mode{4 + (data[0] & 0x0F), (data[0] & 0x80) != 0};
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)vello::unescapeMultiByte(text, mode);
    (void)vello::escapeMultiByte(text, mode);

    const std::string escaped = vello::escapeMultiByte(text, {});
    for (const char c : escaped) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '%';
        if (!plain)
            std::abort();
    }
    if (vello::unescapeMultiByte(escaped, {}) != text.substr(0, text.find('\0')))
        std::abort();
    return 0;
}
