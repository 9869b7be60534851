// A glyph's outline in the one form the distance-field builder reads: a filled outline
// source in a 1,024-unit em square, y up, of moves, lines and quadratic curves, built
// from the SWF shape records of an outline font (DefineFont, DefineFont2, DefineFont3)
// or from the text engine's outline of a DefineFont4 font's glyph.
// Also the hash that names a font's outline data in the renderer's cache keys.
#pragma once

#include "render/software/Geometry.h"
#include "text/glyphs/core/GlyphDistanceField.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vello {
class DisplayHost;
struct SCharacter;
}

namespace saffron {

class Vavuviz;

// The em square the sources are expressed in.
constexpr float kOutlineEmSize = 1024.0f;

// Lives on its user's stack for one glyph and owns the source it built.
class SADFPath {
public:
    SADFPath(Vavuviz* front, vello::SCharacter* font, uint16_t code)
        : m_front(front)
        , m_font(font)
        , m_code(code)
    {
    }
    SADFPath(const SADFPath&) = delete;
    SADFPath& operator=(const SADFPath&) = delete;
    ~SADFPath() { release(); }

    // Builds the source from the font's shape records, read by `player`'s shape reader
    // (the font's own player when null). False when the font has no glyph for the code,
    // when the glyph is no more than a move (a space), or when the font's data is
    // damaged: offsets outside it, reads past it, records that do not parse. Damage marks
    // the player's fonts changed, so that the glyph's text is drawn again; it never stops
    // the player.
    bool loadSwfGlyph(vello::DisplayHost* player);
    // Builds the source of a DefineFont4 font's glyph (the code is its glyph id) from the
    // text engine's outline at `fieldScale` pixels an em (sheared by 0.2 for a synthetic
    // italic), scaled back to the 1,024-unit em. False without an outline.
    bool loadEngineGlyph(float fieldScale);

    bool hasSource() const { return m_source != nullptr; }
    const GlyphOutlineSource* source() const { return m_source.get(); }
    GlyphOutlineSource* source() { return m_source.get(); }
    // Frees the source and its elements.
    void release()
    {
        m_source.reset();
        m_elements.clear();
        m_elements.shrink_to_fit();
    }

    Vavuviz* front() const { return m_front; }
    vello::SCharacter* font() const { return m_font; }
    uint16_t code() const { return m_code; }

private:
    // The glyph index of the code in the font's code table; -1 when there is none, -2
    // when the table runs past the data.
    int32_t glyphIndex(int32_t codeTable) const;
    bool damaged(vello::DisplayHost* player);

    Vavuviz* m_front;
    vello::SCharacter* m_font;
    uint16_t m_code;
    std::unique_ptr<GlyphOutlineSource> m_source;
    std::vector<OutlineElement> m_elements;
};

// The codes of the font's glyphs in the order of its code table; none when the table
// runs past the font's data.
std::vector<uint16_t> glyphCodes(const vello::SCharacter* font);

// The hash of the font's outline data, cached in the font (a 0 result is not cached):
// for a DefineFont4 font its embedded font data, else the glyph shapes between the
// offset table and the code table. A font whose offsets lie outside its data hashes to
// 0 and marks its player's fonts changed.
uint32_t fontHash(vello::SCharacter* font);

// A 32-bit hash of bytes (SuperFastHash seeded with the length, with a final mix of its
// own); 0 for none.
uint32_t hashBytes(const uint8_t* bytes, size_t length);

} // namespace saffron
