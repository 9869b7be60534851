// The screen video decompressor (codec ids 3 and 6): the grid of media/video's
// `BlockedCodec` driven for a stream or an embedded video, painted into the video
// object's 32-bit bitmap after each frame. It has no YUV frame, so it never uses a GPU
// video texture (`getDecoder` answers null).
#pragma once

#include "player/display/VideoDecompressor.h"

#include "media/video/ScreenCodec.h"

namespace vello {

class ZLibVideoDecompressor final : public VideoDecompressor, public media::BlockedCodec {
public:
    ZLibVideoDecompressor(DisplayHost* player, NetStream* stream);

    int32_t getCodecId(int32_t variant) const override { return variant == 0 ? 3 : variant == 1 ? 6 : -1; }
    bool decodeMessage(SObject* video, const media::QKMessage& message, bool allowDeferredOutput,
                       bool decodeOnly) override;
    bool decodeFrame(SObject* video, const uint8_t* data, int32_t length) override;
    bool isKeyFrame(SObject* video, const uint8_t* data, int32_t length) override;
    const media::YuvFrame* getFrame() const override { return nullptr; }
    bool decompress(uint8_t* destination, int32_t* destinationLength, const uint8_t* source,
                    int32_t sourceLength) override;

    bool decode(SObject* video, const uint8_t* data, int32_t length, bool decodeOnly);

private:
    // One inflater for every block, reset between them.
    media::ZlibInflater m_inflater;
    // The bitmap painted last.
    const SBitmapCore* m_painted = nullptr;
};

} // namespace vello
