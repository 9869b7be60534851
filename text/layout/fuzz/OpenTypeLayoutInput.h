// The input of opentype_layout_fuzz, shared by the target and its seed writer: a feature
// list, a run of glyphs and the 'GSUB', 'GPOS' and 'GDEF' bytes of a font that has a
// character map and metrics.
//
//   u8 feature count (at most 8), that many 32-bit tags; u8 glyph count (at most 64),
//   that many 16-bit glyphs (also read as text by the shaping part); u8 flags (bit 0 odd
//   bidi levels, bit 1 cluster starts on every atom and unbreakable boundaries in the
//   shaped text, bit 2 TrueType outlines, bit 3 a filter that refuses now and then, bits
//   4-5 the case transform of the shaped text, bit 6 a hinting resolution); then three tables, each a 16-bit length and its bytes ('GSUB', 'GPOS',
//   'GDEF'; a length of 0 leaves the table out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cts::fuzz {

struct LayoutInput {
    std::vector<uint32_t> features;
    std::vector<uint32_t> glyphs;
    uint32_t flags = 0;
    std::vector<uint8_t> tables[3];
};

inline bool parseLayoutInput(const uint8_t* data, size_t size, LayoutInput* out)
{
    size_t at = 0;
    auto u8 = [&](uint32_t* v) {
        if (at >= size)
            return false;
        *v = data[at++];
        return true;
    };
    uint32_t count = 0;
    if (!u8(&count))
        return false;
    for (uint32_t k = 0; k < count && k < 8; ++k) {
        if (at + 4 > size)
            return false;
        out->features.push_back(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                                data[at + 3]);
        at += 4;
    }
    if (!u8(&count))
        return false;
    for (uint32_t k = 0; k < (count & 63); ++k) {
        if (at + 2 > size)
            return false;
        out->glyphs.push_back(uint32_t(data[at]) << 8 | data[at + 1]);
        at += 2;
    }
    if (!u8(&out->flags))
        return false;
    for (auto& table : out->tables) {
        if (at + 2 > size)
            return true;
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        table.assign(data + at, data + at + length);
        at += length;
    }
    return true;
}

inline std::vector<uint8_t> writeLayoutInput(const LayoutInput& in)
{
    std::vector<uint8_t> out;
    out.push_back(uint8_t(in.features.size()));
    for (uint32_t t : in.features)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(t >> s));
    out.push_back(uint8_t(in.glyphs.size()));
    for (uint32_t g : in.glyphs) {
        out.push_back(uint8_t(g >> 8));
        out.push_back(uint8_t(g));
    }
    out.push_back(uint8_t(in.flags));
    for (const auto& table : in.tables) {
        out.push_back(uint8_t(table.size() >> 8));
        out.push_back(uint8_t(table.size()));
        out.insert(out.end(), table.begin(), table.end());
    }
    return out;
}

} // namespace cts::fuzz
