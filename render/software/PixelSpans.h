// Pixel span converters and colour scaling for the bitmap surfaces, the bitmap-data
// operations and the canvas output, which select the converters by pointer, and the copy
// kernel's table of row converters between canvas formats.
//
// 32-bit pixels are premultiplied ARGB words (alpha 24-31, red 16-23, green 8-15, blue
// 0-7); 16-bit pixels are 5-6-5 (red 11-15, green 5-10, blue 0-4) or 5-5-5 (red 10-14,
// green 5-9, blue 0-4); 24-bit pixels are the bytes blue, green, red. The dithered
// converters take the destination row y and the column x of the first pixel; pixel i
// is dithered by the ordered-dither value of row y & 3, column (x + i) & 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace render {

// Plain converters: destination, source, pixel count. Blending converters composite the
// source over what the destination holds.
using SpanConverter = void (*)(void* destination, const void* source, int32_t count);
// Dithered converters: as above, then the column and the row of the first pixel.
using DitherSpanConverter = void (*)(void* destination, const void* source, int32_t count, int32_t x,
                                     int32_t y);

// Each channel times factor / 255, rounded; factor 0 gives 0 and 255 the colour itself.
uint32_t scaleArgb(uint32_t argb, uint32_t factor);
// Undoes premultiplication; a channel above its alpha (not premultiplied data) gives 255.
uint32_t unpremultiplyArgb(uint32_t argb);

// Destination ARGB scaled by the mask's alpha (the source row is the mask).
void spanApplyAlphaMask(void* destination, const void* mask, int32_t count);
void span565To555(void* destination, const void* source, int32_t count);
void span555To565(void* destination, const void* source, int32_t count);
void spanArgbTo24Blend(void* destination, const void* source, int32_t count);
void spanArgbTo24(void* destination, const void* source, int32_t count);
void spanForceOpaque(void* destination, const void* source, int32_t count);
// Source-over of premultiplied words: alpha 0xFF copies, alpha 0 leaves the destination,
// any other alpha a gives every channel s + (d x (256 - a) >> 8), each channel's own low
// byte (no carry into the next).
void spanArgbBlend(void* destination, const void* source, int32_t count);
void span555ToArgb(void* destination, const void* source, int32_t count);
void span565ToArgb(void* destination, const void* source, int32_t count);

// One span for the 5-5-5 converters: `count` (at least 1) pixels from `source` to
// `destination`, dithered from column `column` of row `row` (only their low two bits
// matter). The converters only read it.
struct SpanConvertJob {
    uint16_t* destination = nullptr;
    const uint32_t* source = nullptr;
    int32_t count = 0;
    int32_t row = 0;
    int32_t column = 0;
};
// Opaque conversion to 5-5-5: the alpha byte is ignored and every pixel written. Four
// pixels a step as two aligned 32-bit stores of two pixels, after a first pixel alone
// when the destination is not 4-byte aligned.
void ditherSpanTo555(const SpanConvertJob* job);
// Premultiplied source over 5-5-5: alpha 0 leaves the pixel, alpha 255 replaces it,
// any other alpha a adds each destination channel widened by a shift of 3 (low bits 0)
// times (256 - a) / 256, truncated, before the dither and the packing.
void blendSpanOver555(const SpanConvertJob* job);
void spanArgbTo565Dither(void* destination, const void* source, int32_t count, int32_t x, int32_t y);
void spanArgbTo565DitherBlend(void* destination, const void* source, int32_t count, int32_t x, int32_t y);

// Copies `bytes` front to back, 64 bytes a step: safe when the destination lies before
// an overlapping source. The string move of the C library is not used for rows: on some
// processors it slows tenfold when the destination lies a few bytes past the source
// within a page, which rows of two canvases may well do.
void copyBytesForward(void* destination, const void* source, size_t bytes);

// The vector forms of two converters, with the same results: the blend eight pixels a
// step with AVX2 and four without, the dither four a step.
void spanArgbBlendVector(void* destination, const void* source, int32_t count);
void spanArgbTo565DitherVector(void* destination, const void* source, int32_t count, int32_t x, int32_t y);

// A converter of the copy kernel's table: destination row, source row, pixel count, then
// the column and row of the first destination pixel (which only the dithering ones read).
using RowConverter = void (*)(void* destination, const void* source, int32_t count, int32_t x, int32_t y);
// Canvas formats 0 to 8 on each side of the table.
constexpr int32_t kRowConverterFormats = 9;
// The converter from a source format to a destination format, or null where the table
// has none (then nothing is copied). The table is filled once, on first use.
RowConverter rowConverter(int32_t destinationFormat, int32_t sourceFormat);

// The pixel description other code hands pixels in (`Canvas::describePixels` fills it):
// first row, size, row stride (negative when rows run upwards in memory) and format.
struct PixelView {
    void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int32_t format = 0;
    // The format of a cleared description: none yet.
    static constexpr int32_t kNoFormat = 255;
    // Format classes `Canvas::describePixels` reports.
    static constexpr int32_t kClass16Bit = 4;
    static constexpr int32_t kClass32Bit = 5;
};
// Clears the description; its format becomes kNoFormat.
void surfaceDescInit(PixelView* view);

// Bytes per pixel of a canvas format: 3 gives 1, 4 and 5 give 2, 6 gives 3, 7 and 8
// give 4, any other 0.
int32_t bytesPerPixelOfFormat(int32_t format);

} // namespace render
