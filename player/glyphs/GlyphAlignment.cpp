// The front's alignment values of glyphs: each source takes its glyph's values from its
// font's table, which the per-font analysis makes once while the switch is on.
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/Vavuviz.h"

#include "player/core/GlyphAlignmentTable.h"
#include "player/core/SCharacter.h"
#include "text/glyphs/core/FontAlignment.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace saffron {

namespace {

// The font as the analysis fetches its glyphs: each fetched source is a path of its own
// until it is released.
struct FontSweep {
    Vavuviz* front;
    vello::SCharacter* font;
    vello::DisplayHost* player;
    std::vector<std::unique_ptr<SADFPath>> paths;
};

GlyphOutlineSource* fetchGlyph(void*, void* user, int32_t code)
{
    auto* sweep = static_cast<FontSweep*>(user);
    if (code < 0 || code > 0xFFFF)
        return nullptr;
    auto path = std::make_unique<SADFPath>(sweep->front, sweep->font, uint16_t(code));
    if (!path->loadSwfGlyph(sweep->player))
        return nullptr;
    GlyphOutlineSource* const source = path->source();
    sweep->paths.push_back(std::move(path));
    return source;
}

void releaseGlyph(void*, void* user, int32_t, GlyphOutlineSource* source)
{
    std::erase_if(static_cast<FontSweep*>(user)->paths,
                  [source](const std::unique_ptr<SADFPath>& path) { return path->source() == source; });
}

bool isOutlineFont(const vello::SCharacter* font)
{
    return font && font->type == vello::CharacterType::Font;
}

} // namespace

void Vavuviz::loadAlignment(vello::SCharacter* font, GlyphOutlineSource* source, vello::DisplayHost* player)
{
    if (!source)
        return;
    const vello::GlyphAlignmentTable* table = isOutlineFont(font) ? font->area.font.glyphAlignment.get() : nullptr;
    if (!table && m_analyseFonts && isOutlineFont(font))
        table = analyseFont(font, player);
    vello::GlyphAlignmentWords words;
    if (table) {
        if (const auto found = table->glyphs.find(uint16_t(source->characterCode)); found != table->glyphs.end())
            words = found->second;
    }
    std::copy(std::begin(words.values), std::end(words.values), source->alignment);
    source->alignmentFlags = words.flags;
}

const vello::GlyphAlignmentTable* Vavuviz::analyseFont(vello::SCharacter* font, vello::DisplayHost* player)
{
    auto table = std::make_unique<vello::GlyphAlignmentTable>();
    FontSweep sweep{this, font, player, {}};
    // Qualified: the front's own `releaseGlyph` (its glyph references) hides the sweep's.
    FontAlignmentBlock* const block =
        analyzeFontAlignment(m_context, &sweep, &saffron::fetchGlyph, &saffron::releaseGlyph);
    for (uint16_t code : glyphCodes(font)) {
        SADFPath path(this, font, code);
        if (!path.loadSwfGlyph(player))
            continue;
        GlyphOutlineSource* const source = path.source();
        alignGlyph(m_context, block, source);
        vello::GlyphAlignmentWords& words = table->glyphs[code];
        std::copy(std::begin(source->alignment), std::end(source->alignment), words.values);
        words.flags = source->alignmentFlags;
    }
    freeFontAlignment(m_context, block);
    font->area.font.glyphAlignment.reset(table.release());
    return font->area.font.glyphAlignment.get();
}

} // namespace saffron
