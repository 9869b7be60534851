// The pixel side of baking a colour transform into 32-bit premultiplied pixels: one
// 256-entry table per channel and the three ways a row of words goes through them.
//
// A transform that only scales alpha scales all four bytes of a pixel alike (an opaque
// pixel's alpha drops with them). Otherwise each channel goes through its table: on an
// opaque canvas whose alpha the transform cannot lower, straight through; else the new
// alpha comes from the alpha table and the colour is unmultiplied by the old alpha,
// looked up and premultiplied by the new one. These roundings are part of the results.
#pragma once

#include "render/software/Geometry.h"

#include <array>
#include <cstdint>

namespace render {

// table[i] = clamp((i x multiplier + offset x 256) >> 8, 0, 255), the shift arithmetic.
void buildChannelTable(int32_t multiplier, int32_t offset, uint8_t* table);

struct ChannelTables {
    enum class Mode : uint8_t {
        // Every byte x becomes (x x weight) >> 8.
        kAlphaOnly,
        // Every channel through its table.
        kDirect,
        // A' = alpha[A]; the colour unmultiplied, looked up, premultiplied by A' + 1.
        kPremultiplied,
    };

    // The mode and tables of `transform` for a canvas that is opaque or not. The alpha
    // table's entry 0 is 0 whatever the offset: a clear pixel stays clear.
    ChannelTables(const ColorTransform& transform, bool opaque);

    Mode mode = Mode::kAlphaOnly;
    // The alpha multiplier clamped to 0..256 (alpha-only mode).
    uint32_t weight = 256;
    std::array<uint8_t, 256> alpha{};
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
};

// Transforms `count` premultiplied words in place.
void applyChannelTables(const ChannelTables& tables, uint32_t* row, int32_t count);

} // namespace render
