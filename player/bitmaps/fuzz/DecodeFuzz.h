// What the decoder fuzz targets share: a fresh process heap for each input, the input
// copied into a block of exactly its size (so the sanitizers see any read past it), and
// the reading of a decoded bitmap's pixels, sampled at the corners and the centre.
#pragma once

#include "player/bitmaps/SBitmapCore.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vello::fuzz {

class InputHeap {
public:
    InputHeap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
    }
    ~InputHeap() { Gelmo::GCHeap::destroy(); }
    InputHeap(const InputHeap&) = delete;
    InputHeap& operator=(const InputHeap&) = delete;
};

inline std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

inline void sampleBitmap(SBitmapCore& bitmap)
{
    bitmap.lockBits(false);
    if (bitmap.hasPixels()) {
        uint16_t out[4];
        const int32_t right = bitmap.width() - 1;
        const int32_t bottom = bitmap.height() - 1;
        bitmap.sample(0, 0, out);
        bitmap.sample(right, bottom, out);
        bitmap.sample(right / 2, bottom / 2, out);
        bitmap.sampleBilinear(right << 16, bottom << 16, out);
    }
    bitmap.unlockBits();
}

} // namespace vello::fuzz
