// The fields of the text-field fuzz targets and their seed programs: a movie of a SWF
// version with a font "f" of a glyph for every code below 128 (each half an em wide, or
// more), and an outline field of it on a node of the movie's timeline, 12 points of "f"
// in a text rectangle of 2000 x 600 twips.
#pragma once

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"
#include "testsupport/AppUrlStream.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "memory/GC.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace vello::fuzz {

// The mode byte of html_text_fuzz: the SWF version in its low three bits (5 to 12), then the field's kinds.
constexpr uint8_t kMultilineMode = 0x08;
constexpr uint8_t kWordWrapMode = 0x10;
constexpr uint8_t kCondenseWhiteMode = 0x20;
constexpr uint8_t kStyleSheetMode = 0x40;

inline uint8_t versionOfMode(uint8_t mode)
{
    return uint8_t(5 + (mode & 7));
}

inline std::vector<uint8_t> fontMovie(uint8_t version)
{
    swfgen::Movie movie;
    movie.version = version;
    swfgen::tags::Font font;
    font.name = "f";
    font.ascent = 1000;
    font.descent = 200;
    font.wideCodes = true;
    for (uint16_t code = 1; code < 128; ++code) {
        swfgen::tags::Glyph glyph;
        glyph.code = code;
        glyph.advance = int16_t(256 + (code % 4) * 128);
        font.glyphs.push_back(glyph);
    }
    movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
    movie.timeline.showFrame();
    return movie.build();
}

// An outline field of a new movie of `version` (which `host` feeds) in `gc`.
inline RichEdit* fuzzField(Gelmo::GC& gc, CorePlayer& player, IntakeHost& host, uint8_t version)
{
    player.version().setRootSwfVersion(version);
    auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
    movie->host = &host;
    movie->setDisplayList(DisplayList::create(nullptr, &gc));
    AppUrlStream(fontMovie(version)).deliver(*movie, 1 << 20);
    movie->buildFrame(0);
    auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player);
    timeline->player = movie;
    auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    node->setCharacter(nullptr);
    node->setTimeline(timeline);
    auto* field = new (&gc, Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node);
    field->m_editFlags |= RichEdit::kUseOutlines;
    field->m_swfVersion = version;
    field->m_textRect = {0, 2000, 0, 600};
    CTECharFormat format;
    format.init("f", -240, 0, render::SRGB{0xff000000}, version);
    field->m_defaultFormat = format;
    return field;
}

// The HTML field of html_text_fuzz, of the kind the mode byte picks. Owns the movie's
// intake host; the field and its nodes live in `gc`.
struct HtmlFieldSetup {
    IntakeHost host;
    RichEdit* field = nullptr;

    HtmlFieldSetup(Gelmo::GC& gc, CorePlayer& player, uint8_t mode)
        : field(fuzzField(gc, player, host, versionOfMode(mode)))
    {
        field->m_editFlags |= RichEdit::kHtml;
        if (mode & kMultilineMode)
            field->m_editFlags |= RichEdit::kMultiline;
        if (mode & kWordWrapMode)
            field->m_editFlags |= RichEdit::kWordWrap;
        field->m_condenseWhite = (mode & kCondenseWhiteMode) != 0;
    }
};

} // namespace vello::fuzz
