// The glyph walk of a static text node, the glyph box of a font glyph and the three
// callbacks over the walk: selected-glyph bounds, the nearest glyph and run information.
#include "player/display/StaticTextGlyphs.h"

#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/SObject.h"
#include "player/display/StaticTextRecords_p.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

#include <cstdlib>
#include <string>

namespace vello {

namespace {

constexpr int32_t kTextType = int32_t(CharacterType::Text);
// What a DefineFont4 font without a stored name is called.
constexpr const char* kUnnamedFont = "Builtin-Notdef";
// A glyph centre this far or further from the point on either axis is never nearest.
constexpr int32_t kMaxNearAxis = 32767;

double pixels(int32_t twips)
{
    return double(twips) / 20;
}

} // namespace

bool SObject::walkStaticTextGlyphs(const MATRIX* through, StaticTextGlyphCallback callback, void* data)
{
    detail::StaticTextRecords records;
    if (characterType != kTextType || !character || !records.open(*character))
        return false;
    DisplayMovie* const movie = character->movie;
    const MATRIX text = detail::concat(records.textMatrix, through ? *through : matrix);
    const TextSelection* const selection = attr().textSelection;
    DisplayHost* const owner = player();
    const bool floatForm = owner && owner->useSwf8Features();

    StaticTextGlyph report;
    report.node = this;
    while (records.nextRecord()) {
        if (records.flags & detail::StaticTextRecords::kHasFont) {
            report.font = movie ? movie->findCharacter(records.fontId) : nullptr;
            if (!report.font || report.font->type != CharacterType::Font)
                return false;
        }
        if (records.flags & detail::StaticTextRecords::kHasColour)
            report.colour = records.withAlpha ? records.colour.argb : records.colour.argb & 0xFFFFFF;
        report.height = records.height;
        const int32_t em = detail::emSquareOf(report.font);
        if (!records.glyphsFit())
            return false;
        for (report.indexInRecord = 0; report.indexInRecord < records.glyphCount; ++report.indexInRecord) {
            records.readGlyph(&report.glyph, &report.advance);
            report.matrix = detail::concat(detail::glyphPlacement(report.height, em, floatForm, records.x, records.y), text);
            report.selected = selection && report.index < selection->count ? selection->selected[report.index] : 0;
            if (!callback(report, data))
                return false;
            records.x = render::wrapAdd(records.x, report.advance);
            ++report.index;
        }
        records.endRecord();
        if (records.pastEnd())
            return false;
    }
    return !records.pastEnd();
}

bool SObject::glyphBox(const SCharacter* font, uint32_t glyph, SRECT* out)
{
    int32_t advance = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    if (!font || font->type != CharacterType::Font || !font->glyphLayout(glyph, &advance, &ascent, &descent))
        return false;
    *out = SRECT{0, advance, -ascent, descent};
    return true;
}

void SObject::addSelectedGlyphBounds(const MATRIX& through, SRECT* out)
{
    walkStaticTextGlyphs(&through, selectedGlyphBounds, out);
}

int32_t SObject::nearestGlyph(int32_t x, int32_t y, int32_t indexBase, int32_t* nearest, int64_t* bestDistance)
{
    NearestGlyphSearch search;
    search.indexBase = indexBase;
    search.point = {x, y};
    search.nearest = nearest;
    search.bestDistance = bestDistance;
    walkStaticTextGlyphs(nullptr, vello::nearestGlyph, &search);
    return search.exactHit;
}

bool SObject::runInfo(int32_t first, int32_t last, ScriptObject* results)
{
    if (characterType != kTextType || !results || results->type() != ScriptObject::kTypeArray)
        return false;
    RunInfoRequest request;
    request.player = player();
    request.results = results;
    request.first = first;
    request.last = last;
    return walkStaticTextGlyphs(nullptr, runInfoGlyph, &request);
}

// ---- The callbacks ----

bool selectedGlyphBounds(const StaticTextGlyph& glyph, void* data)
{
    SRECT box;
    if (!glyph.selected || !SObject::glyphBox(glyph.font, glyph.glyph, &box))
        return true;
    render::rectInflate(kSelectionMargin, &box);
    SRECT placed;
    render::matrixTransformRect(glyph.matrix, box, &placed);
    auto* const bounds = static_cast<SRECT*>(data);
    render::rectUnion(*bounds, placed, bounds);
    return true;
}

bool nearestGlyph(const StaticTextGlyph& glyph, void* data)
{
    auto& search = *static_cast<NearestGlyphSearch*>(data);
    SRECT box;
    if (!SObject::glyphBox(glyph.font, glyph.glyph, &box))
        return true;
    const int32_t index = search.indexBase + glyph.index;
    if (search.bestDistance) {
        render::SPOINT centre;
        render::matrixTransformPoint(glyph.matrix, {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2}, &centre);
        const int64_t dx = int64_t(centre.x) - search.point.x;
        const int64_t dy = int64_t(centre.y) - search.point.y;
        if (std::llabs(dx) < kMaxNearAxis && std::llabs(dy) < kMaxNearAxis && dx * dx + dy * dy < *search.bestDistance) {
            *search.bestDistance = dx * dx + dy * dy;
            if (search.nearest)
                *search.nearest = index;
        }
    }
    MATRIX inverse;
    if (render::matrixInvert(glyph.matrix, &inverse, render::MatrixForm::kFloat)) {
        render::SPOINT local;
        render::matrixTransformPoint(inverse, search.point, &local);
        if (render::rectPointIn(box, local))
            search.exactHit = index;
    }
    return true;
}

namespace {

// A member of a run object.
void setMember(DisplayHost& player, ScriptObject* object, const char* name, const ScriptAtom& value)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->setMember(key, value);
}

void setNumberMember(DisplayHost& player, ScriptObject* object, const char* name, double value)
{
    ScriptAtom number;
    number.setNumber(player, value);
    setMember(player, object, name, number);
    number.release();
}

} // namespace

bool runInfoGlyph(const StaticTextGlyph& glyph, void* data)
{
    auto& request = *static_cast<RunInfoRequest*>(data);
    // Glyphs of records before the first font name nothing to report.
    if (glyph.index < request.first || glyph.index > request.last || !glyph.font)
        return true;
    DisplayHost& player = *request.player;
    const char* text = nullptr;
    int32_t length = 0;
    if (!glyph.font->storedFontName(&text, &length)) {
        player.render().markFontsChanged();
        return false;
    }
    std::string fontName(text, size_t(length));
    if (fontName.empty() && glyph.font->tagCode == detail::kDefineFont4Tag)
        fontName = kUnnamedFont;

    ScriptObject* const run = player.newScriptObject();
    ScriptAtom runAtom;
    runAtom.setObject(run);
    const int swfVersion = glyph.node->swfVersion();
    ScriptAtom name;
    name.setCString(player, fontName.c_str(), swfVersion);
    setMember(player, run, "font", name);
    name.release();
    setNumberMember(player, run, "color", double(glyph.colour));
    setNumberMember(player, run, "indexInRun", double(glyph.indexInRecord));
    setNumberMember(player, run, "height", pixels(glyph.height));
    // Coefficients that map the font's EM units to pixels.
    const double emToPixels = 1024.0 / glyph.height;
    setNumberMember(player, run, "matrix_a", render::matrixGetA(glyph.matrix) * emToPixels);
    setNumberMember(player, run, "matrix_b", render::matrixGetB(glyph.matrix) * emToPixels);
    setNumberMember(player, run, "matrix_c", render::matrixGetC(glyph.matrix) * emToPixels);
    setNumberMember(player, run, "matrix_d", render::matrixGetD(glyph.matrix) * emToPixels);
    setNumberMember(player, run, "matrix_tx", pixels(glyph.matrix.tx));
    setNumberMember(player, run, "matrix_ty", pixels(glyph.matrix.ty));
    ScriptAtom selected;
    selected.setBoolean(glyph.selected != 0);
    setMember(player, run, "selected", selected);
    SRECT box;
    if (SObject::glyphBox(glyph.font, glyph.glyph, &box)) {
        char member[] = "corner0x";
        for (int32_t corner = 0; corner < 4; ++corner) {
            render::SPOINT point;
            render::rectGetCorner(box, corner, &point);
            render::SPOINT placed;
            render::matrixTransformPoint(glyph.matrix, point, &placed);
            member[6] = char('0' + corner);
            member[7] = 'x';
            setNumberMember(player, run, member, pixels(placed.x));
            member[7] = 'y';
            setNumberMember(player, run, member, pixels(placed.y));
        }
    }
    appendElement(player, request.results, runAtom);
    return true;
}

} // namespace vello
