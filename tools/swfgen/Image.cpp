#include "tools/swfgen/Image.h"

#include "tools/swfgen/Error.h"

#include <algorithm>
#include <cmath>

namespace swfgen {

namespace {

uint8_t mixChannel(uint8_t a, uint8_t b, double t)
{
    return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

Rgba mix(const Rgba& a, const Rgba& b, double t)
{
    return {mixChannel(a.red, b.red, t), mixChannel(a.green, b.green, t), mixChannel(a.blue, b.blue, t),
            mixChannel(a.alpha, b.alpha, t)};
}

double fraction(int i, int count)
{
    return count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
}

} // namespace

bool Image::hasTransparency() const
{
    for (const auto& pixel : pixels)
        if (pixel.alpha != 255)
            return true;
    return false;
}

Image makePattern(const std::string& pattern, int width, int height, const Rgba& first, const Rgba& second)
{
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        throw Error("an image is 1 to 8192 pixels wide and high");
    Image image{width, height, std::vector<Rgba>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    const double radius = std::min(width, height) / 2.0;
    uint32_t seed = 0x2545F491u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba& pixel = image.at(x, y);
            const double distance = std::hypot(x - cx, y - cy);
            if (pattern == "solid") {
                pixel = first;
            } else if (pattern == "hgradient") {
                pixel = mix(first, second, fraction(x, width));
            } else if (pattern == "vgradient") {
                pixel = mix(first, second, fraction(y, height));
            } else if (pattern == "checker") {
                pixel = ((x / 8 + y / 8) % 2 == 0) ? first : second;
            } else if (pattern == "disc") {
                // One pixel of soft edge keeps the outline from stair-stepping.
                pixel = mix(first, second, std::clamp(distance - (radius - 1.0), 0.0, 1.0));
            } else if (pattern == "rings") {
                pixel = mix(first, second, 0.5 + 0.5 * std::sin(distance / 3.0));
            } else if (pattern == "noise") {
                seed = seed * 1664525u + 1013904223u;
                pixel = mix(first, second, (seed >> 24) / 255.0);
            } else {
                throw Error("unknown image pattern '" + pattern + "'");
            }
        }
    }
    return image;
}

} // namespace swfgen
