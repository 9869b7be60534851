// Glyph outlines read from a font file through FreeType, for embedded fonts whose texts
// look like real type. Build-time only.
#pragma once

#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swfgen {

class GlyphSource {
public:
    explicit GlyphSource(const std::string& fontPath);
    ~GlyphSource();
    GlyphSource(const GlyphSource&) = delete;
    GlyphSource& operator=(const GlyphSource&) = delete;

    // A font of the given characters (UTF-8 text; each character once, in order of first
    // appearance), outlines in an em square of emSquare units with y growing downwards.
    // withLayout adds ascent, descent, leading, advances, bounds and kerning.
    tags::Font font(const std::string& name, const std::string& characters, int emSquare, bool withLayout) const;

private:
    struct Library;
    std::unique_ptr<Library> m_library;
};

// The code points of UTF-8 text; malformed sequences are refused.
std::vector<uint32_t> decodeUtf8(const std::string& text);

// Glyph runs of `text` set in `font` at textHeight twips: one record with the font,
// colour and height, advances scaled from the font's em square. Characters the font does
// not hold are refused.
TextRecord layoutText(const tags::Font& font, uint16_t fontId, int emSquare, const std::string& text,
                      uint16_t textHeight, const Rgba& color, Rect* bounds);

} // namespace swfgen
