#include "tools/swfgen/LosslessEncoder.h"

#include "tools/swfgen/Error.h"
#include "tools/swfgen/Movie.h"

#include <map>
#include <tuple>

namespace swfgen {

namespace {

uint8_t premultiply(uint8_t channel, uint8_t alpha)
{
    return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

void padRow(std::vector<uint8_t>& out, size_t rowStart)
{
    while ((out.size() - rowStart) % 4 != 0)
        out.push_back(0);
}

auto colorKey(const Rgba& c)
{
    return std::make_tuple(c.red, c.green, c.blue, c.alpha);
}

} // namespace

LosslessBitmap encodeLossless(const Image& image, LosslessFormat format, bool withAlpha)
{
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        throw Error("bitmap too large");
    LosslessBitmap bitmap;
    bitmap.format = static_cast<uint8_t>(format);
    bitmap.width = static_cast<uint16_t>(image.width);
    bitmap.height = static_cast<uint16_t>(image.height);
    std::vector<uint8_t> raw;

    switch (format) {
    case LosslessFormat::ColorMapped8: {
        std::map<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>, uint8_t> indices;
        std::vector<Rgba> table;
        for (const auto& pixel : image.pixels) {
            if (indices.count(colorKey(pixel)))
                continue;
            if (table.size() == 256)
                throw Error("a colour-mapped bitmap holds at most 256 colours");
            indices[colorKey(pixel)] = static_cast<uint8_t>(table.size());
            table.push_back(pixel);
        }
        bitmap.colorTableSize = static_cast<uint8_t>(table.size() - 1);
        for (const auto& color : table) {
            if (withAlpha) {
                raw.insert(raw.end(), {premultiply(color.red, color.alpha), premultiply(color.green, color.alpha),
                                       premultiply(color.blue, color.alpha), color.alpha});
            } else {
                raw.insert(raw.end(), {color.red, color.green, color.blue});
            }
        }
        for (int y = 0; y < image.height; ++y) {
            const size_t rowStart = raw.size();
            for (int x = 0; x < image.width; ++x)
                raw.push_back(indices[colorKey(image.at(x, y))]);
            padRow(raw, rowStart);
        }
        break;
    }
    case LosslessFormat::Rgb15: {
        if (withAlpha)
            throw Error("15-bit bitmaps have no alpha form");
        for (int y = 0; y < image.height; ++y) {
            const size_t rowStart = raw.size();
            for (int x = 0; x < image.width; ++x) {
                const Rgba& p = image.at(x, y);
                const uint16_t value = static_cast<uint16_t>((p.red >> 3) << 10 | (p.green >> 3) << 5 | (p.blue >> 3));
                raw.push_back(static_cast<uint8_t>(value >> 8)); // big-endian
                raw.push_back(static_cast<uint8_t>(value));
            }
            padRow(raw, rowStart);
        }
        break;
    }
    case LosslessFormat::Argb32:
        for (const auto& p : image.pixels) {
            if (withAlpha)
                raw.insert(raw.end(), {p.alpha, premultiply(p.red, p.alpha), premultiply(p.green, p.alpha),
                                       premultiply(p.blue, p.alpha)});
            else
                raw.insert(raw.end(), {0xFF, p.red, p.green, p.blue});
        }
        break;
    }
    bitmap.zlibData = zlibCompress(raw);
    return bitmap;
}

} // namespace swfgen
