// The images of queued glyphs: rendered from their distance fields at the exact size,
// position phase and cutoffs of the request, and kept in the front's image cache so that
// repeated glyphs across frames, texts and movies are rendered once.
#include "player/core/SCharacter.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/SSaffronRenderer.h"
#include "player/glyphs/Vavuviz.h"
#include "text/glyphs/core/GlyphRaster.h"

#include <cmath>
#include <cstring>

namespace saffron {

namespace {

constexpr uint16_t kDefineFont4 = 91;
constexpr uint16_t kPlacementWords = sizeof(GlyphFitRecord) / sizeof(uint32_t);

uint32_t fixed16(float value)
{
    return uint32_t(int32_t(std::lrint(double(value) * 65536.0)));
}

// The request takes the image (and a reference to it) and its box on the pixel grid.
void completeRequest(render::DensityGlyph& glyph, GlyphImage* image, const GlyphPlacement& placement)
{
    glyph.left = int16_t(placement.x);
    glyph.right = int16_t(placement.x + image->width);
    glyph.top = int16_t(-placement.y - image->height);
    glyph.bottom = int16_t(glyph.top + image->height);
    glyph.image = image;
    glyph.coverage = render::GlyphCoverageImage{image->pixels, image->width, image->height};
    glyph.request.flags[0] = 0;
    glyph.request.flags[2] = 0;
    image->refCount.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace

void Vavuviz::makeImageKey(uint32_t* key, uint32_t fontHash, uint16_t code, float x, float y, float size, float scaleX,
                           float scaleY, int32_t displayMode, int32_t gridFit, float inside, float outside,
                           int32_t movieVersion, int32_t versionInForce)
{
    key[0] = uint32_t(gridFit) + uint32_t(displayMode) * 256;
    key[1] = fontHash;
    key[2] = code;
    key[3] = (fixed16(x) & 0xffff) << 16 | (fixed16(y) & 0xffff);
    key[4] = fixed16(size);
    key[5] = fixed16(scaleX);
    key[6] = fixed16(scaleY);
    key[7] = fixed16(inside);
    key[8] = fixed16(outside);
    key[9] = (uint32_t(movieVersion) & 0xffff) | uint32_t(versionInForce) << 16;
}

bool Vavuviz::renderQueuedGlyph(render::DensityGlyph& glyph, const CSMEntry& entry)
{
    const render::GlyphRequestFields& request = glyph.request;
    auto* const font = static_cast<vello::SCharacter*>(const_cast<void*>(request.font));
    if (!font || !font->movie)
        return false;
    Gelmo::CriticalSectionGuard hold(m_globals->lock);
    const float size = float(request.size) / 4;
    GlyphRenderSpec spec;
    SSaffronRenderer::makeRenderSpec(&spec, request.x, request.y, size, request.scaleX, request.scaleY, request.angle,
                                     request.displayMode, request.gridFit, entry.inside, entry.outside,
                                     request.versionInForce, request.movieVersion, request.code);
    const int centre = request.movieVersion > 8 ? 1 : 0;

    // Rotated glyphs are rendered every time; upright ones are looked for first.
    uint32_t imageKey[kImageKeyWords];
    void* imageLink = nullptr;
    GlyphCacheTable* const images = imageCache();
    if (request.angle == 0) {
        makeImageKey(imageKey, request.fontHash, request.code, request.x, request.y, size, request.scaleX,
                     request.scaleY, request.displayMode, request.gridFit, entry.inside, entry.outside,
                     request.movieVersion, request.versionInForce);
        int found = 0;
        void* const looked = cacheTableLookup(m_context, images, imageKey, 1, &found, m_now);
        if (found) {
            auto* const image = static_cast<GlyphImage*>(looked);
            GlyphPlacement placement{};
            GlyphScaleInfo scale{};
            placeCachedGlyph(m_context, &spec, reinterpret_cast<const GlyphFitRecord*>(image->extra), &placement,
                             &scale, centre);
            completeRequest(glyph, image, placement);
            return true;
        }
        imageLink = looked;
    }

    // A DefineFont4 glyph's field is drawn from the text engine's outline at a scale of
    // its own and lives for this call only.
    const bool engineFont = font->tagCode == kDefineFont4;
    const float fieldScale = engineFont ? SSaffronRenderer::glyphFieldScale(request.size, request.gridFit, request.angle,
                                                                            request.scaleX, request.scaleY)
                                        : 0.0f;
    uint32_t fieldKey[kFieldKeyWords];
    SSaffronRenderer::makeFieldKey(fieldKey, request.fontHash, request.code, fieldScale);
    GlyphCacheTable* const fields = distanceFieldCache();
    int found = 0;
    void* const looked = cacheTableLookup(m_context, fields, fieldKey, 1, &found, m_now);
    GlyphDistanceField* field = found ? static_cast<GlyphDistanceField*>(looked) : nullptr;
    GlyphDistanceField* uncached = nullptr;
    if (!field) {
        SADFPath path(this, font, request.code);
        if (!(engineFont ? path.loadEngineGlyph(fieldScale) : path.loadSwfGlyph(nullptr))
            || path.source()->elementCount < 2)
            return false;
        loadAlignment(font, path.source(), nullptr);
        field = createGlyphDistanceField(m_context, path.source());
        if (!field)
            return false;
        if (engineFont || cacheTableInsert(m_context, fields, looked, fieldKey, field, m_now) != 0)
            uncached = field;
    }

    RasterParams params{};
    GlyphPlacement placement{};
    GlyphScaleInfo scale{};
    GlyphFitRecord fit{};
    setupGlyphRaster(m_context, field, &spec, &params, &placement, &scale, &fit, centre);
    GlyphImage* image = nullptr;
    if (placement.width > 0 && placement.height > 0 && placement.width <= kMaxImageSide &&
        placement.height <= kMaxImageSide) {
        image = createGlyphImage(m_context, 0, placement.width, placement.height, kPlacementWords);
        if (image) {
            renderGlyphImage(m_context, field, &params, image);
            std::memcpy(image->extra, &fit, sizeof fit);
            if (imageLink && cacheTableInsert(m_context, images, imageLink, imageKey, image, m_now) == 0)
                image->refCount.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    freeGlyphDistanceField(m_context, uncached);
    if (!image)
        return false;
    completeRequest(glyph, image, placement);
    // An image no cache took lives as long as its request.
    return true;
}

} // namespace saffron
