// Movies of static text for the glyph walk, text reading and snapshot tests, written by
// swfgen: fonts of square glyphs and text records placed where a test puts them.
#pragma once

#include "player/display/SObject.h"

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

// The id of the sprite `addTextSprite` holds its texts in; the texts' ids start after it.
constexpr uint16_t kTextSprite = 9;
constexpr uint16_t kFirstText = 20;

// Defines the texts (ids from kFirstText) and adds to `placements` their placements at
// depths 1, 2, ..., named "t1", "t2", ....
inline void defineTexts(swfgen::Movie& movie, const std::vector<std::vector<swfgen::TextRecord>>& texts, bool version2,
                        std::vector<swfgen::Tag>* placements)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto id = uint16_t(kFirstText + i);
        movie.timeline.add(swfgen::tags::defineText(id, {0, 4000, -1000, 1000}, swfgen::Matrix{}, texts[i], version2));
        placements->push_back(placeAt(id, uint16_t(i + 1), "t" + std::to_string(i + 1)));
    }
}

// The texts in a sprite (kTextSprite) placed on the root as "box", after them `extra`
// tags of the sprite's frame.
inline void addTextSprite(swfgen::Movie& movie, const std::vector<std::vector<swfgen::TextRecord>>& texts,
                          bool version2 = true, const std::vector<swfgen::Tag>& extra = {})
{
    std::vector<swfgen::Tag> inside;
    defineTexts(movie, texts, version2, &inside);
    inside.insert(inside.end(), extra.begin(), extra.end());
    inside.push_back(swfgen::tags::showFrame());
    movie.timeline.add(swfgen::tags::defineSprite(kTextSprite, 1, inside));
    movie.timeline.add(placeAt(kTextSprite, 1, "box"));
    movie.timeline.showFrame();
}

// The child of `container` at `depth`, or null.
inline SObject* childAtDepth(const SObject* container, int32_t depth)
{
    for (SObject* child = container ? container->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        if (child->depth == depth)
            return child;
    }
    return nullptr;
}

} // namespace vello::test
