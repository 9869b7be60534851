// The renderer's geometry records: rectangles, 2-D matrices, colour transforms and
// colours. The player, the display list and the text and bitmap code all share them;
// the SWF bit reader fills them from movie data.
//
// Coordinates are twips (1/20 pixel) as signed 32-bit integers; matrix coefficients are
// 16.16 fixed point or single-precision floats; colour-transform multipliers are 8.8
// fixed point (256 = 1.0).
#pragma once

#include <cstdint>

namespace render {

// Both x edges first, then both y edges: the field order of the SWF RECT record.
struct SRECT {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct MATRIX {
    struct Fixed {
        int32_t a;
        int32_t b;
        int32_t c;
        int32_t d;
    };
    struct Float {
        float a;
        float b;
        float c;
        float d;
    };
    // The coefficients in the form `flags` names.
    union {
        Fixed _fixed;
        Float _fp;
    };
    int32_t tx = 0;
    int32_t ty = 0;
    uint32_t flags = kFixedForm;

    static constexpr uint32_t kFixedForm = 0;
    static constexpr uint32_t kFloatForm = 1;

    MATRIX() : _fixed{0x10000, 0, 0, 0x10000} {}
};

// Multiplier and offset pairs for alpha, red, green and blue.
struct ColorTransform {
    // Bit 0: some multiplier is not 256; bit 1: some offset is not 0.
    uint32_t flags = 0;
    int16_t alphaMultiplier = 256;
    int16_t alphaOffset = 0;
    int16_t redMultiplier = 256;
    int16_t redOffset = 0;
    int16_t greenMultiplier = 256;
    int16_t greenOffset = 0;
    int16_t blueMultiplier = 256;
    int16_t blueOffset = 0;

    static constexpr uint32_t kHasMultiply = 1;
    static constexpr uint32_t kHasAdd = 2;
};

// One colour word, 0xAARRGGBB (in memory on a little-endian machine: blue, green, red,
// alpha).
struct SRGB {
    uint32_t argb = 0;
};

} // namespace render
