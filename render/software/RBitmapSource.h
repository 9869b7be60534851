// The bitmap a bitmap fill samples, as the renderer sees it.
//
// The bitmap store implements this; the renderer asks it lazily, once per preparation:
// is there anything to draw (pixels, a decode still to run, or an attached frame
// source), lock and unlock the pixels for the pass, decode them, describe them, offer
// the next half-size level for minified draws and mark the bitmap as used in the cache.
// The edge-safe single-pixel fetches read through the description and clamp every
// position into the bitmap, so a clipped fill extends its edge pixels outward.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

// Source formats of a bitmap: 3 8-bit indices into 32-bit premultiplied colours, 4 16-bit
// 5-5-5, 5 32-bit premultiplied ARGB, 6 frames of an external decoder.
enum BitmapFormat : int32_t {
    kBitmapPalette = 3,
    kBitmap555 = 4,
    kBitmap32 = 5,
    kBitmapFrames = kSourceFormatFrames,
};

struct RBitmapPixels {
    const uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    // 256 premultiplied colours for format 3.
    const uint32_t* palette = nullptr;
    bool hasAlpha = false;
    // Format 6 only.
    FrameSource* frames = nullptr;
};

class RBitmapSource {
public:
    virtual ~RBitmapSource() = default;

    // Pixels in memory now.
    virtual bool hasPixels() const = 0;
    // A decode that `ensureDecoded` would run.
    virtual bool hasPendingDecode() const { return false; }
    // Format 6: the decoder's frames, or null when none is attached.
    virtual FrameSource* frameSource() const { return nullptr; }
    virtual int32_t format() const = 0;
    virtual bool hasAlpha() const = 0;

    // Counted: every lock is matched by one unlock.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual void ensureDecoded() {}
    // Valid while locked.
    virtual RBitmapPixels pixels() const = 0;
    // The half-size level below this one, or null.
    virtual RBitmapSource* nextLevel() { return nullptr; }
    // Marks the bitmap as used in the owner's cache.
    virtual void touch() {}

    // Whether a fill has anything to sample: pixels or a pending decode, or for format 6
    // an attached frame source.
    bool usable() const
    {
        if (format() == kBitmapFrames)
            return frameSource() != nullptr;
        return hasPixels() || hasPendingDecode();
    }
};

// One source pixel as 32-bit premultiplied ARGB (a 5-5-5 pixel is opaque). The position
// must lie inside the bitmap.
uint32_t bitmapPixel(const RBitmapPixels& bitmap, int32_t x, int32_t y);

// The edge-safe fetches: positions are clamped into the bitmap. `u`, `v` are 16.16.
RPixel fetchNearest(const RBitmapPixels& bitmap, int32_t x, int32_t y);
// Bilinear between the pixel at (u >> 16, v >> 16) and its right and lower neighbours,
// in eighths of a pixel (the weights of `LookupTables::bilinearWeights`).
RPixel fetchBilinear(const RBitmapPixels& bitmap, int32_t u, int32_t v);
// The same with 8-bit weights, for positions whose pixel centres were already moved
// to whole coordinates.
RPixel fetchBilinearCentred(const RBitmapPixels& bitmap, int32_t u, int32_t v);

// Weighted sum of four ARGB words with 8-bit weights summing to 256, per channel >> 8.
uint32_t bilinear8(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fu, uint32_t fv);

} // namespace render
