// Arbitrary tag bodies through the bitmap store's decoders (JPEG, PNG, GIF and lossless
// data). The first input byte picks the tag code (its low bits) and the header form (its
// top bit); the rest is the tag body, character id included. The tag sits in a block of
// exactly its size, so the sanitizers see any read past it. Decoded pixels are sampled at
// the corners and the centre.
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/fuzz/DecodeFuzz.h"

#include "player/core/SParserBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr uint16_t kCodes[] = {20, 21, 35, 36, 90};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint16_t code = kCodes[(data[0] & 0x7F) % (sizeof kCodes / sizeof kCodes[0])];
    const size_t bodyLength = size - 1;
    const bool longHeader = (data[0] & 0x80) || bodyLength >= 0x3F;
    const size_t headerLength = longHeader ? 6 : 2;
    const size_t tagLength = headerLength + bodyLength;
    const std::unique_ptr<uint8_t[]> tag(new uint8_t[tagLength]);
    const uint16_t word = static_cast<uint16_t>(code << 6 | (longHeader ? 0x3F : bodyLength));
    tag[0] = static_cast<uint8_t>(word);
    tag[1] = static_cast<uint8_t>(word >> 8);
    if (longHeader) {
        const auto length = static_cast<uint32_t>(bodyLength);
        for (int i = 0; i < 4; ++i)
            tag[2 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    std::memcpy(tag.get() + headerLength, data + 1, bodyLength);

    const vello::fuzz::InputHeap heap;
    vello::SBitmapCore bitmap;
    bitmap.initFromTag(vello::CountedPtr<vello::SParserBuffer>::adopt(vello::SParserBuffer::create(
                           tag.get(), static_cast<int32_t>(tagLength), tagLength, false, nullptr)),
                       tag.get(), static_cast<int32_t>(tagLength));
    vello::BitmapDecodeJob job;
    job.init(&bitmap, nullptr, nullptr);
    job.begin(false);
    job.run();
    job.finish();
    vello::fuzz::sampleBitmap(bitmap);
    return 0;
}
