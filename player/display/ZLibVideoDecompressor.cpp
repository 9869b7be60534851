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
    return m_inflater.inflate(destination, destinationLength, source, sourceLength);
}

bool ZLibVideoDecompressor::decode(SObject* video, const uint8_t* data, int32_t length, bool decodeOnly)
{
    if (!decodePicture(data, length))
        return false;
    if (video) {
        SBitmapCore* const bitmap = videoBitmapOf(video);
        const bool remade = prepareOutput(video, imageWidth(), imageHeight(), false, false);
        if (!decodeOnly && bitmap && bitmap->m_format != SBitmapCore::kVideo) {
            // A bitmap that kept its pixels since the last paint here takes the changed
            // blocks alone; one made again (or not painted here yet) takes them all.
            const bool changedOnly = m_painted == bitmap && !remade;
            bitmap->lockBits(true);
            if (!bitmap->m_bits)
                bitmap->ensureDecoded();
            const media::VideoFrameTarget target{media::kVideoFrameArgb32, bitmap->m_width, bitmap->m_height, 0,
                                                 bitmap->m_rowBytes, bitmap->m_bits};
            compose(target, changedOnly);
            bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
            bitmap->unlockBits();
            m_painted = bitmap;
        }
    }
    ++m_decodedFrames;
    return true;
}

} // namespace vello
