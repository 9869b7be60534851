// A movie with a DefineFont3 font and a DefineText2 text that asks for advanced
// anti-aliasing, a node showing that text on the movie's stage, and a fresh front for
// every test (the front is process-wide, so its caches would carry over).
#pragma once

#include "player/glyphs/Vavuviz.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/movie/tests/TimelineFixture.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <vector>

namespace saffron::test {

class GlyphFrontFixture : public vello::test::TimelineFixture {
protected:
    static constexpr uint16_t kFontId = 1;
    static constexpr uint16_t kTextId = 2;
    // Codes of the font: Latin, Han, Hiragana, Katakana.
    static constexpr uint16_t kLatin = 'A';
    static constexpr uint16_t kHan = 0x4E00;
    static constexpr uint16_t kHiragana = 0x3042;
    static constexpr uint16_t kKatakana = 0x30A2;

    GlyphFrontFixture() { Vavuviz::destroyForGlobals(*player().glyphGlobals()); }
    ~GlyphFrontFixture() override
    {
        for (vello::SObject* node : m_drawn)
            node->releaseRenderCache();
        Vavuviz::destroyForGlobals(*player().glyphGlobals());
    }

    Vavuviz* front() { return Vavuviz::forPlayer(&player()); }

    // A square glyph of half the em (DefineFont3: 20,480 units) for each code.
    static swfgen::tags::Font squareFont()
    {
        swfgen::tags::Font font;
        font.name = "Squares";
        for (uint16_t code : {kLatin, kHan, kHiragana, kKatakana}) {
            swfgen::tags::Glyph glyph;
            swfgen::StyleChange start;
            start.moveTo = std::make_pair(2048, -2048);
            start.fill1 = 1;
            glyph.outline = {start, swfgen::StraightEdge{10240, 0}, swfgen::StraightEdge{0, -10240},
                             swfgen::StraightEdge{-10240, 0}, swfgen::StraightEdge{0, 10240}};
            glyph.code = code;
            glyph.advance = 14000;
            font.glyphs.push_back(glyph);
        }
        return font;
    }

    // The movie: font 1, text 2 (its records given), the text's settings (advanced,
    // grid fit `gridFit`), of SWF `version`.
    vello::ScriptPlayer* textMovie(int version, uint8_t gridFit, const std::vector<swfgen::TextRecord>& records)
    {
        swfgen::Movie movie;
        movie.version = uint8_t(version);
        movie.timeline.add(swfgen::tags::defineFont2(kFontId, squareFont(), true));
        movie.timeline.add(swfgen::tags::defineText(kTextId, swfgen::Rect{0, 6400, 0, 9600}, swfgen::Matrix{}, records, true));
        movie.timeline.add(swfgen::tags::csmTextSettings(kTextId, 1, gridFit, 0, 0));
        movie.timeline.showFrame();
        vello::ScriptPlayer* const loaded = load(movie.build());
        while (loaded->doTag() == 0) {
        }
        return loaded;
    }

    // A node showing the text on the movie's stage.
    vello::SObject* textNode(vello::ScriptPlayer* movie)
    {
        vello::DisplayList* const list = movie->display;
        list->player = &player();
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject());
        node->setCharacter(movie->findCharacter(kTextId));
        node->flags |= vello::kNodeVisible;
        node->setSurface(list->stageSurface);
        m_drawn.push_back(node);
        return node;
    }

    vello::SCharacter* font(vello::ScriptPlayer* movie) { return movie->findCharacter(kFontId); }

    std::vector<vello::SObject*> m_drawn;
};

} // namespace saffron::test
