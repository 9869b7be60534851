// A FreeType face as the fonts share it and the drawing context reads it: the face of one
// file, the synthetic bold and slant fontconfig asks for where the family lacks them, and
// what measuring and drawing ask of it for every character of every run (glyphs, advances,
// outlines), each read from the file once.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// A glyph's outline in font units, with the synthetic style applied.
struct GlyphOutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    int flags = 0;
};

struct FontFace {
    // Outlines kept per face; glyphs beyond them are read again each time.
    static constexpr size_t kMaxKeptOutlines = 2048;

    FontFace(FT_Face face, bool embolden, const FT_Matrix* slant);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The outline of `glyph` in font units, with the synthetic style applied, in the
    // face's glyph slot (valid until the next load); null when the glyph has none.
    FT_Outline* loadOutline(uint32_t glyph) const;
    // The same, kept: valid while the face lives, or until the next call for a glyph
    // past the kept ones; null when the glyph has none or no points.
    const GlyphOutline* outline(uint32_t glyph) const;
    // 0 when the face has none.
    uint32_t glyphFor(uint32_t code) const;
    // Font units, unscaled and unhinted; 0 for no such glyph.
    int32_t advanceOf(uint32_t glyph) const;

    FT_Face face;
    bool embolden;
    bool slanted;
    FT_Matrix slant;

private:
    // Values by index in pages of 256 made on first use; `kUnread` until read.
    static constexpr uint32_t kUnread = 0xffffffffu;
    using Page = std::array<uint32_t, 256>;
    static uint32_t* entry(std::vector<std::unique_ptr<Page>>& pages, uint32_t index);

    mutable std::vector<std::unique_ptr<Page>> m_glyphPages;
    mutable std::vector<std::unique_ptr<Page>> m_advancePages;
    mutable std::unordered_map<uint32_t, std::unique_ptr<GlyphOutline>> m_outlines;
    mutable GlyphOutline m_unkept;
};

// The process's FreeType library (made on first use).
FT_Library freeTypeLibrary();

} // namespace platform
