// PNG images of our own, over zlib: one IHDR, an optional PLTE and tRNS, the filtered
// rows (or Adam7 passes) deflated into IDAT chunks, IEND. Deterministic: no time or text
// chunks.
#pragma once

#include "tools/swfgen/Image.h"

#include <cstdint>
#include <vector>

namespace swfgen {

enum class PngColor : uint8_t { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

struct PngOptions {
    PngColor color = PngColor::Rgba;
    // 0 to 4 on every row; -1 cycles through the five row by row.
    int filter = -1;
    bool interlace = false;
    // The deflated data split into IDAT chunks of at most this many bytes.
    size_t chunkBytes = 8192;
};

// 8-bit samples. Gray images take the red channel; a palette image may hold at most 256
// distinct colours and carries a tRNS chunk when any of them is not opaque.
std::vector<uint8_t> encodePng(const Image& image, const PngOptions& options);

} // namespace swfgen
