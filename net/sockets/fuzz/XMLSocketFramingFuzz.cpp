// The XML-socket framing over arbitrary bytes. The first byte picks the SWF version (5
// or 10) and the code-page setting; the next bytes are chunk lengths, the rest the
// received bytes, handed over in chunks of those lengths. The messages delivered must be
// exactly those of the whole input cut at its zero bytes, and the unfinished message
// what follows the last zero byte.
#include "net/sockets/XMLSocketFraming.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int swfVersion = (data[0] & 1) ? 10 : 5;
    const bool useCodePage = (data[0] & 2) != 0;
    const size_t chunkCount = size_t(data[1] % 8) + 1;
    if (size < 2 + chunkCount)
        return 0;
    const uint8_t* const lengths = data + 2;
    const uint8_t* const bytes = lengths + chunkCount;
    const size_t total = size - 2 - chunkCount;

    std::vector<std::string> got;
    std::string message;
    size_t offset = 0;
    for (size_t chunk = 0; offset < total; ++chunk) {
        const size_t wanted = lengths[chunk % chunkCount];
        const size_t length = std::min(total - offset, wanted == 0 ? total : wanted);
        vello::collectXmlSocketMessages(message, bytes + offset, length, swfVersion, useCodePage,
                                        [&](const std::string& text) { got.push_back(text); });
        offset += length;
    }

    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i < total; ++i) {
        if (bytes[i] == 0) {
            const std::string_view whole(reinterpret_cast<const char*>(bytes) + start, i - start);
            expected.push_back(vello::decodeXmlSocketMessage(whole, swfVersion, useCodePage));
            start = i + 1;
        }
    }
    if (got != expected)
        std::abort();
    if (message != std::string(reinterpret_cast<const char*>(bytes) + start, total - start))
        std::abort();
    return 0;
}
