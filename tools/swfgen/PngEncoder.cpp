#include "tools/swfgen/PngEncoder.h"

#include "tools/swfgen/Error.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

namespace swfgen {

namespace {

// Adam7, passes 1 to 7; pass 0 is the whole image.
constexpr int kColumnStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr int kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr int kRowStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};
constexpr int kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void writeChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length)
{
    put32(out, static_cast<uint32_t>(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(length + 4))));
}

uint8_t paeth(int left, int up, int upperLeft)
{
    const int p = left + up - upperLeft;
    const int toLeft = std::abs(p - left), toUp = std::abs(p - up), toUpperLeft = std::abs(p - upperLeft);
    if (toLeft <= toUp && toLeft <= toUpperLeft)
        return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpperLeft ? up : upperLeft);
}

// The filter byte and the filtered row; `above` is the previous row of the pass or null.
void filterRow(int filter, const std::vector<uint8_t>& row, const std::vector<uint8_t>* above, int pixelBytes,
               std::vector<uint8_t>& out)
{
    out.push_back(static_cast<uint8_t>(filter));
    for (size_t i = 0; i < row.size(); ++i) {
        const int left = i >= size_t(pixelBytes) ? row[i - pixelBytes] : 0;
        const int up = above ? (*above)[i] : 0;
        const int upperLeft = above && i >= size_t(pixelBytes) ? (*above)[i - pixelBytes] : 0;
        int predictor = 0;
        switch (filter) {
        case 1: predictor = left; break;
        case 2: predictor = up; break;
        case 3: predictor = (left + up) / 2; break;
        case 4: predictor = paeth(left, up, upperLeft); break;
        default: break;
        }
        out.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
}

} // namespace

std::vector<uint8_t> encodePng(const Image& image, const PngOptions& options)
{
    if (image.width <= 0 || image.height <= 0)
        throw Error("a PNG image needs pixels");
    const int samples = options.color == PngColor::Rgb ? 3
        : options.color == PngColor::GrayAlpha        ? 2
        : options.color == PngColor::Rgba             ? 4
                                                      : 1;

    // The palette: each distinct colour in the order it first appears.
    std::map<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>, uint8_t> indexes;
    std::vector<Rgba> palette;
    if (options.color == PngColor::Palette) {
        for (const Rgba& c : image.pixels) {
            const auto key = std::make_tuple(c.red, c.green, c.blue, c.alpha);
            if (indexes.count(key))
                continue;
            if (palette.size() == 256)
                throw Error("a palette PNG holds at most 256 colours");
            indexes[key] = static_cast<uint8_t>(palette.size());
            palette.push_back(c);
        }
    }
    auto pixelBytes = [&](const Rgba& c, std::vector<uint8_t>& out) {
        switch (options.color) {
        case PngColor::Gray: out.push_back(c.red); break;
        case PngColor::GrayAlpha: out.insert(out.end(), {c.red, c.alpha}); break;
        case PngColor::Rgb: out.insert(out.end(), {c.red, c.green, c.blue}); break;
        case PngColor::Rgba: out.insert(out.end(), {c.red, c.green, c.blue, c.alpha}); break;
        case PngColor::Palette: out.push_back(indexes.at(std::make_tuple(c.red, c.green, c.blue, c.alpha))); break;
        }
    };

    std::vector<uint8_t> filtered;
    int rowNumber = 0;
    for (int pass = options.interlace ? 1 : 0; pass <= (options.interlace ? 7 : 0); ++pass) {
        std::vector<uint8_t> previous;
        bool havePrevious = false;
        for (int y = kRowStart[pass]; y < image.height; y += kRowStep[pass]) {
            std::vector<uint8_t> row;
            for (int x = kColumnStart[pass]; x < image.width; x += kColumnStep[pass])
                pixelBytes(image.at(x, y), row);
            if (row.empty())
                break;
            const int filter = options.filter >= 0 ? options.filter : rowNumber % 5;
            filterRow(filter, row, havePrevious ? &previous : nullptr, samples, filtered);
            previous = std::move(row);
            havePrevious = true;
            ++rowNumber;
        }
    }
    uLongf deflatedLength = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> deflated(deflatedLength);
    if (compress2(deflated.data(), &deflatedLength, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK)
        throw Error("zlib failed to compress a PNG image");
    deflated.resize(deflatedLength);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(image.width));
    put32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, static_cast<uint8_t>(options.color), 0, 0, uint8_t(options.interlace ? 1 : 0)});
    writeChunk(out, "IHDR", header.data(), header.size());
    if (options.color == PngColor::Palette) {
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> alpha;
        for (const Rgba& c : palette) {
            rgb.insert(rgb.end(), {c.red, c.green, c.blue});
            alpha.push_back(c.alpha);
        }
        writeChunk(out, "PLTE", rgb.data(), rgb.size());
        // Entries up to the last translucent one.
        while (!alpha.empty() && alpha.back() == 255)
            alpha.pop_back();
        if (!alpha.empty())
            writeChunk(out, "tRNS", alpha.data(), alpha.size());
    }
    const size_t chunkBytes = std::max<size_t>(options.chunkBytes, 1);
    for (size_t at = 0; at < deflated.size(); at += chunkBytes)
        writeChunk(out, "IDAT", deflated.data() + at, std::min(chunkBytes, deflated.size() - at));
    writeChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace swfgen
