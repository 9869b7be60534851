#include "player/core/ContentSniff.h"

#include "media/audio/Mp3FrameHeader.h"

#include <cctype>
#include <cstring>

namespace vello {

namespace {

bool startsWithIgnoringCase(const uint8_t* data, const char* prefix, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (std::tolower(data[i]) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

bool isSwfSignature(const uint8_t* data, int32_t length)
{
    if (!data || length < 3)
        return false;
    return startsWithIgnoringCase(data, "FWS", 3) || startsWithIgnoringCase(data, "CWS", 3);
}

bool isScriptText(const uint8_t* data, int32_t length)
{
    return data && length >= 3 && startsWithIgnoringCase(data, "<?", 2);
}

bool isGifSignature(const uint8_t* data, int32_t length)
{
    return data && length >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool isPngSignature(const uint8_t* data, int32_t length)
{
    static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return data && length >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool isJpegStart(const uint8_t* data, int32_t length)
{
    return data && length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool isMp3Stream(const uint8_t* data, int32_t length)
{
    if (!data || length <= 3 || startsWithIgnoringCase(data, "RIFF", 4))
        return false;
    media::Mp3FrameInfo info;
    media::Mp3FrameInfo second;
    for (int32_t start = 0; length - start >= 4; ++start) {
        if (data[start] != 0xFF || !media::parseMp3FrameHeader(data + start, info))
            continue;
        const int64_t remaining = length - start;
        const int64_t frame = info.frameBytes();
        if (frame == remaining)
            return true;
        if (remaining >= frame + 4 && media::parseMp3FrameHeader(data + start + frame, second))
            return true;
    }
    return false;
}

} // namespace vello
