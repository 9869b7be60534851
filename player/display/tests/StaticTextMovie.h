// Movies of static text for the glyph walk, text reading and snapshot tests, written by
// swfgen: fonts of square glyphs and text records placed where a test puts them.
#pragma once

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vello::test {

// A font whose glyph i is code `codes[i]`: a square of half the EM standing on the
// baseline, advancing half the EM; with a layout its ascent is 3/4 of the EM and its
// descent 1/4.
inline swfgen::tags::Font squareFont(const std::string& name, const std::u16string& codes, int32_t em,
                                     bool layout = true)
{
    swfgen::tags::Font font;
    font.name = name;
    const int32_t side = em / 2;
    for (char16_t code : codes) {
        swfgen::tags::Glyph glyph;
        glyph.code = code;
        glyph.advance = int16_t(side);
        swfgen::StyleChange start;
        start.moveTo = std::pair{0, -side};
        start.fill1 = 1;
        glyph.outline = {start, swfgen::StraightEdge{side, 0}, swfgen::StraightEdge{0, side},
                         swfgen::StraightEdge{-side, 0}, swfgen::StraightEdge{0, -side}};
        glyph.bounds = {0, side, -side, 0};
        font.glyphs.push_back(glyph);
    }
    if (layout) {
        font.ascent = int16_t(em * 3 / 4);
        font.descent = int16_t(em / 4);
    }
    return font;
}

// A text record of glyphs `indices`, each advancing `advance` twips; the font (with its
// height), the colour and the position only when given.
inline swfgen::TextRecord glyphRecord(std::optional<uint16_t> fontId, uint16_t height, std::optional<int16_t> x,
                                      std::optional<int16_t> y, const std::vector<uint32_t>& indices, int32_t advance,
                                      std::optional<swfgen::Rgba> colour = std::nullopt)
{
    swfgen::TextRecord record;
    record.fontId = fontId;
    record.textHeight = height;
    record.color = colour;
    record.xOffset = x;
    record.yOffset = y;
    for (uint32_t index : indices)
        record.glyphs.push_back({index, advance});
    return record;
}

// A placement of `id` at `depth`, named when a name is given, moved by (x, y) twips.
inline swfgen::Tag placeAt(uint16_t id, uint16_t depth, const std::string& name = {}, int32_t x = 0, int32_t y = 0,
                           int32_t scaleX = 0x10000, int32_t scaleY = 0x10000)
{
    swfgen::tags::Placement placement;
    placement.depth = depth;
    placement.characterId = id;
    swfgen::Matrix matrix = swfgen::Matrix::translation(x, y);
    matrix.scaleX = scaleX;
    matrix.scaleY = scaleY;
    placement.matrix = matrix;
    if (!name.empty())
        placement.name = name;
    return swfgen::tags::placeObject2(placement);
}

} // namespace vello::test
