// Arbitrary screen video frames of both versions through one grid, as the decoder drives
// it: each frame decoded and, when it is, the grid painted into 32-bit rows. Input:
// frames, each behind a 2-byte big-endian length (byte 0 of a frame carries its codec id,
// 3 or 6, as a stream's video byte does). Every outcome must be bounded reads, no crash
// and no leak.
#include "media/video/ScreenCodec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

class ZlibGrid final : public media::BlockedCodec {
public:
    bool decompress(uint8_t* destination, int32_t* length, const uint8_t* source, int32_t sourceLength) override
    {
        return m_inflater.inflate(destination, length, source, sourceLength);
    }
    media::ZlibInflater m_inflater;
};

// Painting a picture of the largest sizes each frame would only slow the search.
constexpr int64_t kMaxPaintedPixels = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    ZlibGrid grid;
    std::vector<uint32_t> pixels;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min(size_t(input[at]) << 8 | input[at + 1], size - at - 2);
        const uint8_t* frame = input + at + 2;
        at += 2 + length;
        if (!grid.decodePicture(frame, int32_t(length)))
            continue;
        const int64_t area = int64_t(grid.imageWidth()) * grid.imageHeight();
        if (area > kMaxPaintedPixels)
            continue;
        pixels.resize(size_t(area));
        media::VideoFrameTarget target{media::kVideoFrameArgb32, grid.imageWidth(), grid.imageHeight(), 0,
                                       grid.imageWidth() * 4, pixels.data()};
        grid.compose(target);
    }
    return 0;
}
