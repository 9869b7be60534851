// Arbitrary picture sequences through a VP6 colour decoder and its alpha decoder as the
// decompressor adapter drives them: each picture's size read, the picture decoded and
// output (converted into a surface when small), the alpha decoder named as the colour
// one's alpha source. Every outcome must be bounded reads, no crash, no leak and no
// undefined behaviour.
//
// Input: pictures, each behind a 2-byte big-endian length and a flag byte (bit 0: the
// picture is the alpha decoder's; bit 1: output at the picture's size less the flag
// byte's high nibble). Pictures larger than 640 × 480 have their size read only.
#include "media/video/vp6/VP6Decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace media;

void receive(void* receiver, int32_t, int32_t rows, const uint8_t* const planes[4], int32_t lumaStride, int32_t)
{
    // Touch the first and last rows the receiver was given.
    auto* sum = static_cast<uint32_t*>(receiver);
    if (planes[0] && rows > 0)
        *sum += planes[0][0] + planes[0][ptrdiff_t(rows - 1) * lumaStride];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    VP6Decoder* colour = VP6Decoder::create();
    VP6Decoder* alpha = VP6Decoder::create();
    if (!colour || !alpha) {
        VP6Decoder::destroy(colour);
        VP6Decoder::destroy(alpha);
        return 0;
    }
    uint32_t sum = 0;
    std::vector<uint32_t> pixels;
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = std::min(size_t(input[at]) << 8 | input[at + 1], size - at - 3);
        const uint8_t flags = input[at + 2];
        const uint8_t* picture = input + at + 3;
        at += 3 + length;
        VP6Decoder* decoder = flags & 1 ? alpha : colour;
        int32_t width = 0, height = 0;
        if (VP6Decoder::peekFrameSize(decoder, picture, length, 0, &width, &height) != kVP6Ok)
            continue;
        // Pictures up to 640 × 480 decode: larger ones run the same code, slowly.
        if (int64_t(width) * height > 640 * 480)
            continue;
        if (VP6Decoder::decodeFrame(decoder, picture, length) != kVP6Ok)
            continue;
        if (flags & 2) {
            width = std::max(0, width - (flags >> 4));
            height = std::max(0, height - (flags >> 4));
        }
        if (decoder == alpha) {
            (void)VP6Decoder::outputFrame(alpha, nullptr, width, height, nullptr, nullptr);
            VP6Decoder::setAlphaSource(colour, alpha);
            continue;
        }
        VideoFrameTarget target;
        const bool convert = int64_t(width) * height <= 128 * 128;
        if (convert) {
            pixels.assign(size_t(width) * size_t(height) + 1, 0);
            target.width = width;
            target.height = height;
            target.rowBytes = width * 4;
            target.pixels = pixels.data();
        }
        (void)VP6Decoder::outputFrame(colour, convert ? &target : nullptr, width, height, &sum, receive);
    }
    VP6Decoder::destroy(colour);
    VP6Decoder::destroy(alpha);
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
