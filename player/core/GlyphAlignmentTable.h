// The glyph renderer's alignment values of one font's glyphs by code: made once, when the
// renderer analyses the font, and owned by the font's record, whose teardown frees it.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace vello {

// One glyph's values as its outline source carries them: four compact floats and their
// flags.
struct GlyphAlignmentWords {
    uint16_t values[4] = {};
    int32_t flags = 0;
};

struct GlyphAlignmentTable {
    std::unordered_map<uint16_t, GlyphAlignmentWords> glyphs;
};

} // namespace vello
