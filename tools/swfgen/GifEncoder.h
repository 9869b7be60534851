// GIF89a images of our own: a global colour table of the image's colours, an optional
// graphic control extension with the transparent index, one image (or more, for an
// animation) LZW-compressed into sub-blocks, and the trailer.
#pragma once

#include "tools/swfgen/Image.h"

#include <cstdint>
#include <vector>

namespace swfgen {

struct GifOptions {
    // Fully transparent pixels take an index of their own, which the graphic control
    // extension names transparent.
    bool transparency = false;
    bool interlace = false;
    // A full code table is kept, at 12-bit codes, instead of being cleared: legal GIF that
    // some encoders write.
    bool deferClear = false;
    // The logical screen, when larger than the image, and where the image lies on it.
    int screenWidth = 0;
    int screenHeight = 0;
    int left = 0;
    int top = 0;
    uint8_t background = 0;
};

// At most 256 distinct colours (one fewer with transparency). `frames` after the first
// follow as further images of an animation.
std::vector<uint8_t> encodeGif(const Image& image, const GifOptions& options, const std::vector<Image>& frames = {});

} // namespace swfgen
