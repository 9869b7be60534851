// The text engine's own anti-aliased images of DefineFont4 glyphs: rasterised by the
// engine for the font, copied into a glyph image (through a brightness class's grey
// mapping on the GPU path, whose atlas blends linearly), kept in the front's image cache
// when the glyph is not turned by anything but a quarter turn, and queued with its image
// on the text's glyph colour at once.
#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/Vavuviz.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RRaster.h"

#include <algorithm>

namespace saffron {

namespace {

constexpr uint16_t kPlacementWords = 12;
constexpr uint32_t kEngineKeyFamily = 0x10000;

render::RColor* engineColourOf(render::RColor* list, bool subpixel)
{
    const auto kind = subpixel ? render::RColor::kGlyphCoverage : render::RColor::kGlyphText;
    for (render::RColor* colour = list; colour; colour = colour->m_link) {
        if (colour->m_kind == kind)
            return colour;
    }
    return nullptr;
}

// Rounds down and up to multiples of 4.
int32_t floor4(int32_t v)
{
    return v & ~3;
}

int32_t ceil4(int32_t v)
{
    return int32_t((int64_t(v) + 3) & ~int64_t(3));
}

} // namespace

int32_t Vavuviz::prepareEngineColour(vello::SObject* object, const render::MATRIX& matrix, bool forceGrey)
{
    // Sub-pixel colours need a display mode other than 0, which nothing sets.
    const bool subpixel = !forceGrey && m_displayMode != 0;
    if (!object || engineColourOf(object->colors, subpixel))
        return subpixel ? 1 : 0;
    uint32_t order = 1;
    render::RColor* const colour = object->createGlyphColour(order, subpixel);
    if (!colour)
        return subpixel ? 1 : 0;
    if (render::RDensityInfo* const list = colour->densityInfo())
        list->m_renderer = this;
    render::SRECT bounds;
    object->calcCharacterBounds(matrix, &bounds);
    if (!render::rectIsEmpty(bounds)) {
        bounds.xmin = floor4(bounds.xmin);
        bounds.ymin = floor4(bounds.ymin);
        bounds.xmax = ceil4(bounds.xmax);
        bounds.ymax = ceil4(bounds.ymax);
        render::MATRIX identity;
        render::matrixIdentity(&identity, render::MatrixForm::kFixed);
        vello::DisplayList::addRectEdges(bounds, identity, colour, object->getDisplayList(), &object->edges,
                                         object->player(), nullptr);
    }
    // The raster prepares the colour when it takes the object's edges.
    return subpixel ? 1 : 0;
}

void Vavuviz::makeEngineImageKey(uint32_t* key, uint32_t fontHash, uint16_t code, const render::MATRIX& glyphMatrix,
                                 bool subpixel, bool snapped, int32_t brightnessClass, int32_t movieVersion,
                                 int32_t versionInForce)
{
    key[0] = kEngineKeyFamily + (subpixel ? 256 : 0) + (snapped ? 1 : 0);
    key[1] = fontHash;
    key[2] = code;
    key[3] = (uint32_t(glyphMatrix.tx) & 0xffff) << 16 | (uint32_t(glyphMatrix.ty) & 0xffff);
    key[4] = uint32_t(glyphMatrix._fixed.a);
    key[5] = uint32_t(glyphMatrix._fixed.b);
    key[6] = uint32_t(glyphMatrix._fixed.c);
    key[7] = uint32_t(glyphMatrix._fixed.d);
    key[8] = uint32_t(brightnessClass);
    key[9] = (uint32_t(movieVersion) & 0xffff) | uint32_t(versionInForce) << 16;
}

void Vavuviz::copyEngineBitmap(const uint8_t* bitmap, int32_t width, int32_t height, int32_t rowBytes,
                               int32_t brightnessClass, uint8_t* pixels)
{
    // The engine's rows run from the top, the painters' from the bottom.
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* const from = bitmap + int64_t(row) * rowBytes;
        uint8_t* const to = pixels + int64_t(height - 1 - row) * width;
        if (brightnessClass == 0) {
            std::copy(from, from + width, to);
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            to[x] = render::luminanceCurve(brightnessClass, from[x]);
    }
}

bool Vavuviz::renderEngineGlyph(vello::SObject* object, vello::SCharacter* font, uint16_t code,
                                const render::MATRIX& glyphMatrix, render::SRGB colour, bool snapped, bool subpixel)
{
    if (!object || !font || font->tagCode != vello::SCharacter::kDefineFont4Tag)
        return false;
    // The GPU atlas blends linearly: its grey bytes are mapped here; the software
    // painters map them by the glyph's class themselves.
    const bool greyMapped = !subpixel && object->renderInterface() != nullptr;
    const int32_t brightness = render::luminanceClass(uint8_t(colour.argb >> 16), uint8_t(colour.argb >> 8), uint8_t(colour.argb));
    const int32_t keyClass = greyMapped ? brightness : 0;

    render::RColor* const glyphColour = engineColourOf(object->colors, subpixel);
    render::RDensityInfo* const list = glyphColour ? glyphColour->densityInfo() : nullptr;
    if (list)
        list->m_renderer = this;

    // Quarter-pixel positions; whole pixels across the baseline when snapped.
    render::MATRIX m = glyphMatrix;
    m.tx = int32_t((uint32_t(glyphMatrix.tx) + 0x2000) & ~0x3FFFu);
    m.ty = int32_t((uint32_t(glyphMatrix.ty) + 0x1FFF) & ~0x3FFFu);
    if (m._fixed.b != 0) {
        if (m._fixed.a == 0 && snapped)
            m.tx = int32_t((uint32_t(glyphMatrix.tx) + 0x8000) & ~0xFFFFu);
    } else if (snapped) {
        m.ty = int32_t((uint32_t(glyphMatrix.ty) + 0x7FFF) & ~0xFFFFu);
    }
    const bool cacheable = m._fixed.b == 0 || m._fixed.a == 0;

    Gelmo::CriticalSectionGuard hold(m_globals->lock);
    uint32_t key[kImageKeyWords];
    void* link = nullptr;
    GlyphImage* image = nullptr;
    GlyphCacheTable* const images = imageCache();
    if (cacheable) {
        makeEngineImageKey(key, fontHash(font), code, m, subpixel, snapped, keyClass, object->swfVersion(),
                           object->player() ? object->player()->version().currentSwfVersion() : 0);
        int found = 0;
        void* const looked = cacheTableLookup(m_context, images, key, 1, &found, m_now);
        if (found)
            image = static_cast<GlyphImage*>(looked);
        else
            link = looked;
    }
    if (!image) {
        render::MATRIX raster = m;
        if (!font->fontEngineRasterise(code, &raster, snapped, subpixel))
            return false;
        const vello::GlyphImage& bitmap = font->fontRuntime->glyphImage;
        if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > 0xFFFF || bitmap.height > 0xFFFF
            || !bitmap.pixels || bitmap.rowBytes < bitmap.width)
            return false;
        image = createGlyphImage(m_context, 0, uint16_t(bitmap.width), uint16_t(bitmap.height), kPlacementWords);
        if (!image)
            return false;
        copyEngineBitmap(bitmap.pixels, bitmap.width, bitmap.height, bitmap.rowBytes, keyClass, image->pixels);
        image->extra[0] = uint32_t(bitmap.originX - (m.tx >> 16));
        image->extra[1] = uint32_t(bitmap.originY - (m.ty >> 16));
        if (link && cacheTableInsert(m_context, images, link, key, image, m_now) == 0)
            image->refCount.fetch_add(1, std::memory_order_acq_rel);
    }

    render::DensityGlyph request;
    request.left = int16_t(int32_t(image->extra[0]) + (m.tx >> 16));
    request.right = int16_t(request.left + image->width);
    request.top = int16_t(-int32_t(image->extra[1]) - image->height - (m.ty >> 16));
    request.bottom = int16_t(request.top + image->height);
    request.key = uint16_t(std::max<int32_t>(request.top, 0));
    request.colour = colour.argb;
    request.image = image;
    request.coverage = render::GlyphCoverageImage{image->pixels, image->width, image->height};
    request.cached = 1;
    request.luminanceClass = uint8_t(brightness);
    request.request.font = font;
    request.request.gridFit = snapped ? 2 : 0;
    request.request.code = code;
    request.request.fontHash = fontHash(font);
    request.request.x = float(m.tx) / 65536.0f;
    request.request.y = float(m.ty) / 65536.0f;
    request.request.flags[0] = 1;
    request.request.flags[1] = 0;
    request.request.flags[2] = greyMapped ? 0 : 1;
    request.request.flags[3] = uint8_t(brightness);
    if (!list) {
        // Nothing holds the image but (perhaps) the cache: a fresh uncached one goes.
        if (image->refCount.load(std::memory_order_acquire) == 0)
            freeGlyphImage(m_context, image);
        return false;
    }
    image->refCount.fetch_add(1, std::memory_order_acq_rel);
    list->addGlyph(request, 0);
    return true;
}

} // namespace saffron
