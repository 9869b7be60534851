#include "player/display/ZLibVideoDecompressor.h"

#include "player/display/SObject.h"

namespace vello {

ZLibVideoDecompressor::ZLibVideoDecompressor(DisplayHost* player, NetStream* stream)
    : VideoDecompressor(player, stream)
{
    m_textureFailed = true;
}

bool ZLibVideoDecompressor::decodeMessage(SObject* video, const media::QKMessage& message, bool, bool decodeOnly)
{
    return decode(video, message.payload(), int32_t(message.dataBytes()), decodeOnly);
}

bool ZLibVideoDecompressor::decodeFrame(SObject* video, const uint8_t* data, int32_t length)
{
    return decode(video, data, length, false);
}

bool ZLibVideoDecompressor::isKeyFrame(SObject*, const uint8_t* data, int32_t length)
{
    return data && length >= 5 && (data[0] >> 4) == 1;
}

bool ZLibVideoDecompressor::decompress(uint8_t* destination, int32_t* destinationLength, const uint8_t* source,
                                       int32_t sourceLength)
{
    return media::zlibUncompress(destination, destinationLength, source, sourceLength);
}

bool ZLibVideoDecompressor::decode(SObject* video, const uint8_t* data, int32_t length, bool decodeOnly)
{
    if (!decodePicture(data, length))
        return false;
    if (video) {
        prepareOutput(video, imageWidth(), imageHeight(), false, false);
        SBitmapCore* const bitmap = videoBitmapOf(video);
        if (!decodeOnly && bitmap && bitmap->m_format != SBitmapCore::kVideo) {
            bitmap->lockBits(true);
            if (!bitmap->m_bits)
                bitmap->ensureDecoded();
            const media::VideoFrameTarget target{media::kVideoFrameArgb32, bitmap->m_width, bitmap->m_height, 0,
                                                 bitmap->m_rowBytes, bitmap->m_bits};
            compose(target);
            bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
            bitmap->unlockBits();
        }
    }
    ++m_decodedFrames;
    return true;
}

} // namespace vello
