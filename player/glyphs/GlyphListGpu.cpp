#include "player/glyphs/GlyphListGpu.h"

#include "player/display/CharacterOutlines.h"
#include "player/display/DisplayHost.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GlyphImageCache.h"
#include "render/software/RColor.h"

#include <vector>

namespace saffron {

namespace {

using render::GlyphCell;
using render::GlyphImageCache;

// The quads of one batch: four corners a glyph.
struct QuadBatch {
    std::vector<float> positions;
    std::vector<float> texels;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    int32_t quads = 0;

    static void corners(std::vector<float>& out, float x0, float y0, float x1, float y1)
    {
        out.insert(out.end(), {x0, y0, x1, y0, x0, y1, x1, y1});
    }
    void add(const render::DensityGlyph& glyph, std::pair<int32_t, int32_t> texel)
    {
        const float u = float(texel.first);
        const float v = float(texel.second);
        corners(positions, glyph.left, glyph.top, glyph.right, glyph.bottom);
        // Coverage rows are stored bottom-up: the top corners take the far row.
        corners(texels, u, v + float(glyph.coverage.height), u + float(glyph.coverage.width), v);
        colours.insert(colours.end(), 4, glyph.colour);
        const auto b = uint16_t(4 * quads);
        indices.insert(indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2),
                                       uint16_t(b + 3)});
        ++quads;
    }
    void draw(render::IGPURenderInterface* renderInterface, const render::MATRIX& matrix,
              render::IGPUTextureInterface* texture)
    {
        if (quads && texture && renderInterface->prepareTextQuads(matrix, texture)) {
            renderInterface->drawTexturedTriangles(positions.data(), texels.data(), colours.data(), 4 * quads,
                                                   indices.data(), int32_t(indices.size()));
        }
        positions.clear();
        texels.clear();
        colours.clear();
        indices.clear();
        quads = 0;
    }
};

enum class Slot { kPlaced, kNoRoom, kAbandoned };

// The glyph's cell, placed when it is new.
Slot cellFor(GlyphImageCache& cache, const render::DensityGlyph& glyph, GlyphCell** out)
{
    const void* identity = glyph.image;
    if ((*out = cache.lookup(identity)))
        return Slot::kPlaced;
    const int32_t width = glyph.coverage.width;
    const int32_t height = glyph.coverage.height;
    if (!(*out = cache.allocateCell(width, height)))
        return Slot::kNoRoom;
    const render::GlyphPixels pixels{width, height, static_cast<const uint8_t*>(glyph.coverage.pixels)};
    return cache.placeGlyph(*out, identity, pixels) ? Slot::kPlaced : Slot::kAbandoned;
}

} // namespace

namespace {

// Each outline glyph through its player: its font's cached shape, else its outline
// triangulated once, filled with its colour.
void drawOutlineGlyphs(const render::RDensityInfo& list, render::IGPURenderInterface* renderInterface)
{
    for (const render::RDensityInfo::OutlineGlyph& glyph : list.m_outlineGlyphs) {
        auto* const player = static_cast<vello::DisplayHost*>(glyph.player);
        if (!player || !glyph.font)
            continue;
        vello::CharacterOutline request;
        request.kind = vello::CharacterOutline::Kind::kEngineGlyph;
        request.character = static_cast<vello::SCharacter*>(glyph.font);
        request.glyphOffset = glyph.glyph;
        request.glyphArgb = glyph.colour;
        request.matrix = glyph.matrix;
        player->drawCharacterGpu(request, renderInterface);
    }
}

} // namespace

void drawGlyphListGpu(render::RDensityInfo& list, render::IGPURenderInterface* renderInterface,
                      int32_t antiAliasFactor)
{
    if (!renderInterface)
        return;
    drawOutlineGlyphs(list, renderInterface);
    if (list.m_glyphCount == 0)
        return;
    GlyphImageCache* cache = renderInterface->getGlyphImageCache();
    if (!cache)
        return;
    list.makeImages();
    render::MATRIX matrix;
    render::matrixIdentity(&matrix, render::MatrixForm::kFloat);
    matrix._fp.a = matrix._fp.d = float(antiAliasFactor > 0 ? antiAliasFactor : 1);

    QuadBatch batch;
    for (int32_t i = 0; i < list.m_glyphCount; ++i) {
        const render::DensityGlyph& glyph = list.m_glyphs[i];
        // A space has no image, and takes no quad.
        if (!glyph.image || !glyph.coverage.pixels || glyph.coverage.width == 0 || glyph.coverage.height == 0)
            continue;
        GlyphCell* cell = nullptr;
        Slot slot = cellFor(*cache, glyph, &cell);
        if (slot == Slot::kNoRoom) {
            // The batch so far draws from the atlas as it is; then room is made.
            batch.draw(renderInterface, matrix, cache->drawTexture());
            if (!cache->makeRoom(glyph.coverage.width, glyph.coverage.height))
                return;
            slot = cellFor(*cache, glyph, &cell);
        }
        // Without the texture the glyph is drawn neither now nor later.
        if (slot != Slot::kPlaced)
            continue;
        if (cache->isLargeCell(cell)) {
            // A large glyph draws alone through its own texture.
            batch.draw(renderInterface, matrix, cache->drawTexture());
            batch.add(glyph, {0, 0});
            batch.draw(renderInterface, matrix, cache->drawTexture());
            continue;
        }
        batch.add(glyph, cache->cellPosition(cell));
    }
    batch.draw(renderInterface, matrix, cache->drawTexture());
}

} // namespace saffron
