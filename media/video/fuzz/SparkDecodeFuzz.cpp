// Arbitrary frames through a Spark decoder as the decompressor adapter drives it: made at
// 320 × 240, each frame decoded, and on a size change the frame's header read, the decoder
// made again for that size and the frame decoded once more. Input: a flag byte (bit 0:
// convert every decoded picture to RGB; bits 1 and 2: the deblocking option), then frames,
// each behind a 2-byte big-endian length. Every outcome must be bounded reads, no crash and
// no leak.
#include "media/video/SparkDecoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace media;

// libFuzzer's memory limit: larger pictures are refused as a too-large size would be.
constexpr int32_t kMaxFuzzSide = 1024;

void convert(SparkDecoder* decoder, std::vector<uint32_t>& pixels)
{
    pixels.resize(size_t(decoder->width) * size_t(decoder->height));
    VideoFrameTarget target{kVideoFrameArgb32, decoder->width, decoder->height, 0, decoder->width * 4, pixels.data()};
    convertPictureToRgb(sparkDecoderGetPicture(decoder), target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = input[0];
    if (!SorensonTables::acquireDecoder())
        return 0;
    SparkDecoder* decoder = sparkDecoderCreate(320, 240);
    std::vector<uint32_t> pixels;
    size_t at = 1;
    while (decoder && at + 2 <= size) {
        const size_t length = std::min(size_t(input[at]) << 8 | input[at + 1], size - at - 2);
        const uint8_t* frame = input + at + 2;
        at += 2 + length;
        sparkDecoderSetOption(decoder, {kSparkOptionDeblocking, (flags >> 1) & 3});
        int32_t result = sparkDecodeFrame(decoder, frame, length, nullptr);
        if (result == kSparkSizeChanged) {
            int32_t type = 0, width = 0, height = 0;
            if (sparkDecoderGetFrameInfo(decoder, frame, length, &type, &width, &height) != kSparkOk)
                break;
            sparkDecoderDestroy(decoder);
            decoder = width <= kMaxFuzzSide && height <= kMaxFuzzSide ? sparkDecoderCreate(width, height) : nullptr;
            if (!decoder)
                break;
            result = sparkDecodeFrame(decoder, frame, length, nullptr);
        }
        if (result == kSparkOk && (flags & 1))
            convert(decoder, pixels);
    }
    sparkDecoderDestroy(decoder);
    SorensonTables::releaseDecoder();
    return 0;
}
