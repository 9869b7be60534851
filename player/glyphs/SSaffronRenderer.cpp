#include "player/glyphs/SSaffronRenderer.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSelection.h"
#include "player/glyphs/CSMSettings.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/Vavuviz.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace saffron {

namespace {

constexpr uint16_t kDefineFont4 = 91;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kFontWideOffsets = 0x08;
// Twips the text's bounds grow by, so that anti-aliased fringes stay inside them.
constexpr int32_t kBoundsMargin = 60;
// Below this rotation a fitted text counts as upright.
constexpr float kUprightAngle = 0.001f;

struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// The characters of the Han and Hiragana scripts, in order.
constexpr CodeRange kHanHiragana[] = {
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3005, 0x3005},   {0x3007, 0x3007},
    {0x3021, 0x3029},   {0x3038, 0x303B},   {0x3041, 0x3096},   {0x309D, 0x309F},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xF900, 0xFA6D},   {0xFA70, 0xFAD9},   {0x1B001, 0x1B11F}, {0x1B132, 0x1B132},
    {0x1B150, 0x1B152}, {0x1F200, 0x1F200}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EE5D}, {0x2F800, 0x2FA1D},
    {0x30000, 0x323AF},
};

// lrint(angle / 3.141 × 180): the rotation in whole degrees as the snapping reads it.
long wholeDegrees(float angle)
{
    return std::lrint(double(angle) / 3.141 * 180.0);
}

uint16_t readCode(const uint8_t* p, bool wide)
{
    return wide ? uint16_t(p[0] | p[1] << 8) : p[0];
}

// The character code of glyph `index` of an outline font: from its code table, which
// the offset table's entry past the last glyph points to. False when the table lies
// outside the data.
bool glyphCode(const vello::SCharacter* font, uint32_t index, uint16_t* code)
{
    const vello::FontFields& fields = font->area.font;
    if (!font->data || !font->hasData() || index >= fields.glyphCount)
        return false;
    const int32_t width = (fields.fontFlags & kFontWideOffsets) ? 4 : 2;
    const int64_t at = int64_t(fields.glyphCount) * width;
    if (at + width > font->length)
        return false;
    const uint8_t* const p = font->data + at;
    const int64_t table = width == 4 ? int64_t(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                       uint32_t(p[3]) << 24))
                                     : int64_t(p[0] | p[1] << 8);
    const bool wide = fields.fontFlags & kFontWideCodes;
    const int64_t entry = table + int64_t(index) * (wide ? 2 : 1);
    if (table < 0 || entry + (wide ? 2 : 1) > font->length)
        return false;
    *code = readCode(font->data + entry, wide);
    return true;
}

// The movie whose settings and tables a glyph of `object` is drawn under.
vello::DisplayMovie* movieContext(vello::SObject* object, const vello::SCharacter* font)
{
    if (vello::SObject* const target = object->findScriptTarget(); target && target->timeline.value())
        return target->timeline.value()->displayMovie();
    if (vello::DisplayTimeline* const own = object->timeline.value())
        return own->displayMovie();
    // A node no script reaches (a newer-engine movie's text) draws under the movie that
    // defines it.
    if (object->character && object->character->movie)
        return object->character->movie;
    return font->tagCode == kDefineFont4 ? font->movie : nullptr;
}

// The font's name as its cutoff table is looked up by, as its definition stores it.
// False when the name runs past the data.
bool fontName(const vello::SCharacter* font, vello::VelloString* name)
{
    const char* text = nullptr;
    int32_t length = 0;
    if (!font->storedFontName(&text, &length))
        return false;
    name->assignChars(text, length);
    return true;
}

render::RColor* glyphColourOf(render::RColor* list, int32_t displayMode)
{
    const auto kind = displayMode == 0 ? render::RColor::kGlyphText : render::RColor::kGlyphCoverage;
    for (render::RColor* colour = list; colour; colour = colour->m_link) {
        if (colour->m_kind == kind)
            return colour;
    }
    return nullptr;
}

} // namespace

bool isHanOrHiragana(uint32_t code)
{
    const auto* const end = std::end(kHanHiragana);
    const auto* const at =
        std::upper_bound(std::begin(kHanHiragana), end, code, [](uint32_t c, const CodeRange& r) { return c < r.first; });
    return at != std::begin(kHanHiragana) && code <= (at - 1)->last;
}

SSaffronRenderer::SSaffronRenderer(Vavuviz* front, vello::SObject* object, const render::MATRIX* matrix,
                                   const render::MATRIX* boundsMatrix)
    : m_object(object)
    , m_boundsMatrix(boundsMatrix)
    , m_front(front)
{
    render::rectSetEmpty(&m_bounds);
    render::RRaster* const raster = object ? object->getRaster() : nullptr;
    const double scale = raster && raster->m_antiAlias > 0 ? raster->m_antiAlias : 1;
    const double a = render::matrixGetA(*matrix);
    const double b = render::matrixGetB(*matrix);
    const double c = render::matrixGetC(*matrix);
    const double d = render::matrixGetD(*matrix);
    // Text coordinates to whole pixels: the grid's sub-pixel scale divided out.
    m_device[0] = float(a / scale);
    m_device[1] = float(b / scale);
    m_device[2] = float(c / scale);
    m_device[3] = float(d / scale);
    m_device[4] = float(double(matrix->tx) / scale);
    m_device[5] = float(double(matrix->ty) / scale);
    m_angle = float(-std::atan2(double(float(b)), double(float(a))));
    m_scaleX = float(std::sqrt(a * a + b * b) * 20 / scale);
    m_scaleY = float(std::sqrt(c * c + d * d) * 20 / scale);
}

void SSaffronRenderer::updateBounds()
{
    if (!m_object || !m_object->character) {
        render::rectSetEmpty(&m_bounds);
        return;
    }
    render::SRECT local = m_object->character->bounds;
    render::rectInflate(kBoundsMargin, &local);
    render::matrixTransformRect(*m_boundsMatrix, local, &m_bounds);
}

render::RColor* SSaffronRenderer::prepare(bool boundsOnly, bool forceGrey, render::RColor* clip, bool reuse)
{
    CSMSettings::refresh(m_object);
    m_displayMode = m_front->m_displayMode;
    if (boundsOnly) {
        updateBounds();
        return nullptr;
    }
    if (forceGrey || m_angle != 0)
        m_displayMode = 0;
    if (reuse) {
        if (render::RColor* const found = glyphColourOf(m_object->colors, m_displayMode))
            return found;
    }
    uint32_t order = 1;
    render::RColor* const colour = m_object->createGlyphColour(order, m_displayMode != 0);
    if (clip)
        colour->m_clipParent = clip;
    if (render::RDensityInfo* const list = colour->densityInfo())
        list->m_renderer = m_front;
    updateBounds();
    render::MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    vello::DisplayList::addRectEdges(m_bounds, identity, colour, m_object->getDisplayList(), &m_object->edges,
                                     m_object->player(), nullptr);
    // The raster prepares the colour when it takes the text's edges, after the glyphs
    // are queued: that is when it orders them by their top rows for the painters.
    return colour;
}

void SSaffronRenderer::prepareList(render::RDensityInfo* list)
{
    CSMSettings::refresh(m_object);
    m_displayMode = 0;
    m_list = list;
    if (list)
        list->m_renderer = m_front;
    updateBounds();
}

void SSaffronRenderer::drawGlyph(vello::SCharacter* font, render::RColor* colourList, uint32_t fontHash, uint16_t code,
                                 render::SRGB colour, int32_t fontHeight, float px, float py, bool measureOnly)
{
    m_lastTransform = GlyphScaleInfo{};
    vello::DisplayMovie* const movie = movieContext(m_object, font);
    if (!movie)
        return;
    vello::DisplayHost* const player = m_object->player();
    Gelmo::CriticalSectionGuard hold(m_front->globals()->lock);

    const float size = float(fontHeight) * m_scaleY / 20;
    CSMSettings* const settings = m_object->getCSMSettings();
    const int32_t gridFit = CSMSettings::drawGridFitType(m_object);
    if (gridFit != 0 && std::fabs(m_angle) < kUprightAngle)
        m_angle = 0;

    render::RColor* const glyphColour = m_list ? nullptr : glyphColourOf(colourList, m_displayMode);
    render::RDensityInfo* const queue = m_list ? m_list : glyphColour ? glyphColour->densityInfo() : nullptr;

    // The font's table is resolved by its name once and kept.
    const CSMTable* table = CSMTable::bySerial(font->area.font.csmTableSerial);
    if (!table) {
        vello::VelloString name;
        if (!fontName(font, &name)) {
            // A damaged font fails its glyphs and makes its texts draw again; it stops
            // no movie.
            player->render().markFontsChanged();
            return;
        }
        table = fontTable(m_front->builtinTables(), movie, name, font);
    }
    if (!table)
        return;
    const CSMEntry entry = selectCutoffs(*table, m_object, &m_front->builtinTables(), colour, size, settings);

    float x = px * m_device[0] + py * m_device[2] + m_device[4];
    float y = px * m_device[1] + py * m_device[3] + m_device[5];
    const long degrees = wholeDegrees(m_angle);
    if (degrees % 90 == 0) {
        const bool font4 = font->tagCode == kDefineFont4;
        const bool upright = degrees % 180 == 0;
        if (font4 && gridFit != 0) {
            if (upright) {
                x = gridFit == 1 ? std::rint(8 * x) / 8 : std::rint(4 * x) / 4;
                y = std::rint(y);
            } else {
                x = std::rint(x);
                y = std::rint(4 * y) / 4;
            }
        } else if (font4) {
            x = std::rint(4 * x) / 4;
            y = std::rint(4 * y) / 4;
        } else if (gridFit == 1) {
            x = std::rint(8 * x + 4) / 8;
            y = std::rint(y);
        } else if (gridFit == 2) {
            x = std::rint(4 * x + 2) / 4;
            y = std::rint(y);
        } else {
            x = std::rint(4 * x + 2) / 4;
            y = std::rint(4 * y) / 4;
        }
    }

    const int32_t versionInForce = player->version().currentSwfVersion();
    const int32_t movieVersion = m_object->swfVersion();
    const float quarterSize = std::rint(float(fontHeight) / 5);
    GlyphRenderSpec spec;
    makeRenderSpec(&spec, x, -y, quarterSize / 4, m_scaleX, m_scaleY, m_angle, m_displayMode, gridFit, entry.inside,
                   entry.outside, versionInForce, movieVersion, code);

    // Outline fonts share one field per glyph at every size.
    const float fieldScale = font->tagCode == kDefineFont4
                                 ? glyphFieldScale(int32_t(quarterSize), gridFit, m_angle, m_scaleX, m_scaleY)
                                 : 0.0f;
    uint32_t key[kFieldKeyWords];
    makeFieldKey(key, fontHash, code, fieldScale);
    SaffronContext* const context = m_front->context();
    GlyphCacheTable* const cache = m_front->distanceFieldCache();
    int found = 0;
    void* const looked = cacheTableLookup(context, cache, key, 1, &found, m_front->m_now);
    RasterParams params{};
    GlyphScaleInfo scale{};
    const int centre = movieVersion > 8 ? 1 : 0;
    m_placement = GlyphPlacement{};
    if (found) {
        setupGlyphRaster(context, static_cast<const GlyphDistanceField*>(looked), &spec, &params, &m_placement, &scale,
                         nullptr, centre);
    } else {
        SADFPath path(m_front, font, code);
        if (font->tagCode == kDefineFont4 ? !path.loadEngineGlyph(fieldScale) : !path.loadSwfGlyph(player))
            return;
        m_front->loadAlignment(font, path.source(), player);
        setupGlyphRasterFromSource(context, path.source(), &spec, &params, &m_placement, &scale, nullptr, centre);
        if (GlyphDistanceField* const field = createGlyphDistanceField(context, path.source())) {
            if (cacheTableInsert(context, cache, looked, key, field, m_front->m_now) != 0)
                freeGlyphDistanceField(context, field);
        }
    }
    m_lastTransform = scale;
    if (measureOnly || !queue)
        return;

    render::DensityGlyph request;
    request.top = int16_t(-m_placement.y - m_placement.height);
    request.bottom = int16_t(-m_placement.y);
    request.key = uint16_t(std::max<int32_t>(request.top, 0));
    request.colour = colour.argb;
    request.request.font = font;
    request.request.fontHash = fontHash;
    request.request.angle = m_angle;
    request.request.scaleX = m_scaleX;
    request.request.scaleY = m_scaleY;
    request.request.displayMode = uint8_t(m_displayMode);
    request.request.gridFit = uint8_t(gridFit);
    request.request.code = code;
    request.request.x = x;
    request.request.y = -y;
    request.request.size = int16_t(quarterSize);
    request.request.movieVersion = uint8_t(std::clamp(movieVersion, 0, 255));
    request.request.versionInForce = uint8_t(std::clamp(versionInForce, 0, 255));
    queue->addGlyphWithSettings(request, entry);
}

bool drawGlyphByIndex(SSaffronRenderer& renderer, vello::SCharacter* font, render::RColor* colourList, uint32_t index,
                      render::SRGB colour, int32_t fontHeight, float px, float py, bool measureOnly)
{
    uint16_t code = 0;
    if (!glyphCode(font, index, &code))
        return false;
    renderer.drawGlyph(font, colourList, fontHash(font), code, colour, fontHeight, px, py, measureOnly);
    return true;
}

void SSaffronRenderer::makeRenderSpec(GlyphRenderSpec* spec, float x, float y, float size, float scaleX, float scaleY,
                                      float angle, int32_t displayMode, int32_t gridFit, float inside, float outside,
                                      int32_t versionInForce, int32_t movieVersion, uint16_t code)
{
    spec->x0 = x;
    spec->y0 = y;
    spec->size = size;
    spec->resolution = 72;
    spec->xScale = scaleX;
    spec->yScale = scaleY;
    spec->pivotX = x;
    spec->pivotY = y;
    spec->angle = angle;
    spec->subpixelMode = displayMode;
    spec->gridFitType = gridFit;
    spec->outsideCutoff = outside;
    spec->insideCutoff = inside;
    spec->gamma = 1.0f;
    spec->fringeLimiter = versionInForce > 8 ? 1 : 0;
    spec->fringeStrength = versionInForce == 9 ? 1.0f : 0.5f;
    if (angle != 0)
        spec->gridFitType = 0;
    else if (gridFit == 1 && movieVersion > 9 && isHanOrHiragana(code))
        spec->gridFitType = kGridFitOutline;
}

float SSaffronRenderer::glyphFieldScale(int32_t quarterSize, int32_t gridFit, float angle, float scaleX, float scaleY)
{
    if (gridFit != 1 && gridFit != 2)
        return 1024.0f;
    const long degrees = wholeDegrees(angle);
    if (degrees % 180 == 0)
        return float(quarterSize) * scaleY * 0.25f;
    if (degrees % 90 == 0)
        return float(quarterSize) * scaleX * 0.25f;
    return 1024.0f;
}

void SSaffronRenderer::makeFieldKey(uint32_t* key, uint32_t fontHash, uint16_t code, float fieldScale)
{
    key[0] = fontHash;
    key[1] = code;
    key[2] = uint32_t(int32_t(std::lrint(double(fieldScale) * 65536.0)));
}

} // namespace saffron
