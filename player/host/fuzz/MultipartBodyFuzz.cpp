// Random request bodies through the multipart check: the first byte gives the length of
// the content type that follows it, the rest is the body. Neither ends in a NUL of the
// input, so the sanitizers see a read past either.
#include "player/host/UrlRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t typeLength = std::min<size_t>(data[0], size - 1);
    const std::string type(reinterpret_cast<const char*>(data + 1), typeLength);
    const size_t bodyLength = size - 1 - typeLength;
    const std::unique_ptr<uint8_t[]> body(new uint8_t[bodyLength ? bodyLength : 1]);
    std::memcpy(body.get(), data + 1 + typeLength, bodyLength);
    const int32_t result = vello::UrlRequests::parseMultipartBody(type.c_str(), body.get(), bodyLength);
    if (result != 0 && result != 1)
        __builtin_trap();
    return 0;
}
