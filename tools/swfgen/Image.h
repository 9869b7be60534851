// Generated images: the pixels behind every bitmap of our movies.
#pragma once

#include "tools/swfgen/Records.h"

#include <string>
#include <vector>

namespace swfgen {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels; // rows from the top, straight (not premultiplied) alpha

    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    const Rgba& at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    bool hasTransparency() const;
};

// Patterns, from two colours: "solid" (first colour), "hgradient" and "vgradient" (first
// to second), "checker" (8-pixel cells), "disc" (a disc of the first colour on the second),
// "noise" (a fixed pseudo-random mix of the two), "rings" (concentric bands).
Image makePattern(const std::string& pattern, int width, int height, const Rgba& first, const Rgba& second);

} // namespace swfgen
