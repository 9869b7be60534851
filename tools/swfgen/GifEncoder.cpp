#include "tools/swfgen/GifEncoder.h"

#include "tools/swfgen/Error.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace swfgen {

namespace {

constexpr int kCodeLimit = 4096;
constexpr int kWidestCode = 12;

void put16(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Codes packed least significant bit first, cut into sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    void put(int code, int width)
    {
        m_bits |= uint32_t(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_bits));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish(std::vector<uint8_t>& out)
    {
        if (m_count > 0)
            m_bytes.push_back(static_cast<uint8_t>(m_bits));
        for (size_t at = 0; at < m_bytes.size(); at += 255) {
            const size_t size = std::min<size_t>(255, m_bytes.size() - at);
            out.push_back(static_cast<uint8_t>(size));
            out.insert(out.end(), m_bytes.begin() + static_cast<ptrdiff_t>(at),
                       m_bytes.begin() + static_cast<ptrdiff_t>(at + size));
        }
        out.push_back(0);
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bits = 0;
    int m_count = 0;
};

// The LZW stream of the indexes: a clear code first, the table cleared when it fills
// (unless kept), the end code last.
void compress(const std::vector<uint8_t>& indexes, int minimum, bool deferClear, std::vector<uint8_t>& out)
{
    const int clear = 1 << minimum;
    const int end = clear + 1;
    int next = clear + 2;
    int width = minimum + 1;
    std::unordered_map<uint32_t, int> table;
    CodeWriter writer;
    writer.put(clear, width);
    int prefix = indexes.empty() ? -1 : indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
        const uint32_t key = uint32_t(prefix) << 8 | indexes[i];
        if (const auto found = table.find(key); found != table.end()) {
            prefix = found->second;
            continue;
        }
        writer.put(prefix, width);
        // The decoder, one entry behind, widens as it reads this code.
        if (next >= 1 << width && width < kWidestCode)
            ++width;
        if (next < kCodeLimit) {
            table[key] = next++;
        } else if (!deferClear) {
            writer.put(clear, width);
            table.clear();
            next = clear + 2;
            width = minimum + 1;
        }
        prefix = indexes[i];
    }
    if (prefix >= 0)
        writer.put(prefix, width);
    writer.put(end, width);
    out.push_back(static_cast<uint8_t>(minimum));
    writer.finish(out);
}

} // namespace

std::vector<uint8_t> encodeGif(const Image& image, const GifOptions& options, const std::vector<Image>& frames)
{
    if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF)
        throw Error("a GIF image needs a size from 1 to 65535");
    std::vector<const Image*> images = {&image};
    for (const Image& frame : frames) {
        if (frame.width != image.width || frame.height != image.height)
            throw Error("the frames of a GIF animation have the first one's size");
        images.push_back(&frame);
    }

    // The colours in the order they first appear; the transparent pixels' index first.
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, uint8_t> indexes;
    std::vector<Rgba> palette;
    if (options.transparency)
        palette.push_back({0, 0, 0, 0});
    for (const Image* each : images) {
        for (const Rgba& c : each->pixels) {
            if (options.transparency && c.alpha == 0)
                continue;
            const auto key = std::make_tuple(c.red, c.green, c.blue);
            if (indexes.count(key))
                continue;
            if (palette.size() == 256)
                throw Error("a GIF image holds at most 256 colours");
            indexes[key] = static_cast<uint8_t>(palette.size());
            palette.push_back(c);
        }
    }
    int sizeBits = 0;
    while ((2 << sizeBits) < int(palette.size()))
        ++sizeBits;

    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, std::max(options.screenWidth, image.width + options.left));
    put16(out, std::max(options.screenHeight, image.height + options.top));
    out.push_back(static_cast<uint8_t>(0x80 | 7 << 4 | sizeBits));
    out.push_back(options.background);
    out.push_back(0);
    for (int i = 0; i < 2 << sizeBits; ++i) {
        const Rgba c = i < int(palette.size()) ? palette[size_t(i)] : Rgba{0, 0, 0, 0};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }

    for (const Image* each : images) {
        if (options.transparency || images.size() > 1) {
            // The graphic control: the transparency flag and a tenth of a second a frame.
            out.insert(out.end(), {0x21, 0xF9, 0x04, uint8_t(options.transparency ? 1 : 0), 10, 0, 0, 0});
        }
        out.push_back(0x2C);
        put16(out, options.left);
        put16(out, options.top);
        put16(out, each->width);
        put16(out, each->height);
        out.push_back(options.interlace ? 0x40 : 0);

        std::vector<int> rows;
        if (options.interlace) {
            for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
                for (int y = start; y < each->height; y += step)
                    rows.push_back(y);
        } else {
            for (int y = 0; y < each->height; ++y)
                rows.push_back(y);
        }
        std::vector<uint8_t> pixels;
        for (int y : rows) {
            for (int x = 0; x < each->width; ++x) {
                const Rgba& c = each->at(x, y);
                const bool clear = options.transparency && c.alpha == 0;
                pixels.push_back(clear ? 0 : indexes.at(std::make_tuple(c.red, c.green, c.blue)));
            }
        }
        compress(pixels, std::max(2, sizeBits + 1), options.deferClear, out);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace swfgen
