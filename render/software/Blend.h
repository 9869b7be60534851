// Blend modes and compositing kernels.
//
// Where a colour is not simply copied, its source pixels are combined with the pixels
// already in the canvas: the blend modes of display objects and text colours work on
// intermediate pixels (per pixel and per span); the compositing kernels put 32-bit
// premultiplied ARGB words onto 32-bit or 5-6-5 surfaces for the bitmap code; the
// box-blur row pass serves the blur filter.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

// The SWF blend mode byte.
enum BlendMode : int32_t {
    kBlendNormal = 1,
    kBlendLayer = 2,
    kBlendMultiply = 3,
    kBlendScreen = 4,
    kBlendLighten = 5,
    kBlendDarken = 6,
    kBlendDifference = 7,
    kBlendAdd = 8,
    kBlendSubtract = 9,
    kBlendInvert = 10,
    kBlendAlpha = 11,
    kBlendErase = 12,
    kBlendOverlay = 13,
    kBlendHardLight = 14,
    kBlendShader = 15,
};

// A software shader job as the renderer runs it: the shader interpreter implements it.
class ShaderJob {
public:
    virtual ~ShaderJob() = default;
    // Readies the job to shade pixel positions (one input, coordinates per pixel).
    virtual void prepareForPixelInput() = 0;
    // Shades `count` pixels whose source-space coordinates start at (u, v) and advance
    // by (du, dv) per pixel, into intermediate pixels.
    virtual void shadePixels(float u, float v, float du, float dv, int32_t count, RPixel* out) = 0;
    // Blend mode 15: the source and the destination are the inputs, the destination is
    // also the output.
    virtual void blendPixels(const RPixel* source, RPixel* destination, int32_t count) = 0;
    // Drops the output the job holds between passes.
    virtual void dropOutput() = 0;
};

// Rounded division by 255.
constexpr uint32_t div255(uint32_t x)
{
    return (x + (x >> 8) + 1) >> 8;
}

// Blends one source pixel into the destination in place. Modes not listed blend normally.
void blendPixel(const RPixel& source, RPixel* destination, int32_t mode, ShaderJob* job);

// Blends `count` pixels; with `constantSource` the one pixel `source[0]` is blended over
// every destination pixel.
void blendSpan(const RPixel* source, RPixel* destination, int32_t count, int32_t mode,
               bool constantSource, ShaderJob* job);

// Source-over of one span onto the raster's current line: reads x0..x1-1 with the
// raster's reader, blends normally and writes back with its writer.
struct RRaster;
void compositeSpan(RRaster* raster, int32_t x0, int32_t x1, const RPixel* source);

// ---- Compositing kernels on 32-bit premultiplied ARGB words ---------------------------

// Per byte d' = min(255, s + ((256 - A) * d >> 8)), A the source alpha.
void compositeOver32(uint32_t* destination, const uint32_t* source, int32_t count);
// Dithered conversion to 5-6-5 of row y from column x; returns the next column.
int32_t convertTo565Dither(uint16_t* destination, const uint32_t* source, int32_t count, int32_t x,
                           int32_t y);
// Source-over onto 5-6-5 pixels, dithered; returns the next column.
int32_t compositeOver565Dither(uint16_t* destination, const uint32_t* source, int32_t count,
                               int32_t x, int32_t y);

// One horizontal pass of the box blur. The source row has n pixels; n - w outputs are
// written down a column (each `destinationStride` pixels after the previous one), so a
// second pass over the result blurs vertically. Lane arithmetic is 16-bit and unsigned,
// wrapping by design; the sums carry from one call to the next.
struct BoxBlurRow {
    const uint32_t* source = nullptr;
    uint32_t* destination = nullptr;
    int32_t destinationStride = 0;
    int32_t window = 0;   // w: the entering pixel is w pixels ahead of the leaving one
    int32_t length = 0;   // n
    uint16_t entering = 0; // m
    uint16_t leaving = 0;  // o
    int32_t shift = 0;    // k, negative shifts right
    uint32_t scale = 0;   // g, 24 fractional bits
    uint16_t sums[4] = {}; // blue, green, red, alpha
};
void boxBlurRow(BoxBlurRow* row);

} // namespace render
