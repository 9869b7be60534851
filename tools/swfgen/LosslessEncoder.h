// Lossless bitmaps (DefineBitsLossless and DefineBitsLossless2) through zlib.
#pragma once

#include "tools/swfgen/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace swfgen {

enum class LosslessFormat : uint8_t { ColorMapped8 = 3, Rgb15 = 4, Argb32 = 5 };

struct LosslessBitmap {
    uint8_t format = 5;
    uint16_t width = 0;
    uint16_t height = 0;
    std::optional<uint8_t> colorTableSize; // entries - 1, colour-mapped only
    std::vector<uint8_t> zlibData;          // colour table and rows, rows padded to 4 bytes
};

// withAlpha selects the DefineBitsLossless2 layout: RGBA colour tables and premultiplied
// ARGB pixels. A colour-mapped image may hold at most 256 colours; 15-bit images have no
// alpha form.
LosslessBitmap encodeLossless(const Image& image, LosslessFormat format, bool withAlpha);

} // namespace swfgen
