// A text colour's glyphs drawn through the GPU render interface: quads batched through
// the glyph atlas, numbered past the glyphs without an image, and drawn again from the
// cells the first drawing placed.
#include "player/glyphs/GlyphListGpu.h"

#include "render/gpu/GlyphImageCache.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/gpu/tests/RenderInterfaceFixture.h"
#include "render/software/RColor.h"

#include <gtest/gtest.h>

#include <vector>

namespace saffron {
namespace {

using render::test::RecordingRenderInterface;

// The atlas uploads through the render interface of the GL test context; the quads are
// recorded.
class GlyphListGpuTest : public render::test::RenderInterfaceFixture {
protected:
    // A glyph of `width` × `height` coverage at (x, y), its image its own pixels; a width
    // of 0 is a space.
    void addGlyph(int32_t x, int32_t y, uint16_t width, uint16_t height)
    {
        m_pixels.emplace_back(size_t(width) * height + 1, uint8_t(0x80));
        render::DensityGlyph glyph;
        glyph.left = int16_t(x);
        glyph.right = int16_t(x + width);
        glyph.top = int16_t(y);
        glyph.bottom = int16_t(y + height);
        glyph.colour = 0xFF102030;
        glyph.image = width ? m_pixels.back().data() : nullptr;
        glyph.coverage = {glyph.image, width, height};
        glyph.cached = 1;
        m_list.addGlyph(glyph, 0);
    }
    void SetUp() override
    {
        RenderInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_pixels.reserve(256);
        m_cache = std::make_unique<render::GlyphImageCache>(m_rendering.get(), nullptr);
        m_gpu.glyphImageCache = m_cache.get();
    }
    void TearDown() override
    {
        m_list.release();
        m_cache.reset();
        RenderInterfaceFixture::TearDown();
    }

    std::vector<std::vector<uint8_t>> m_pixels;
    render::RDensityInfo m_list;
    RecordingRenderInterface m_gpu;
    std::unique_ptr<render::GlyphImageCache> m_cache;
};

TEST_F(GlyphListGpuTest, SmallGlyphsDrawAsOneBatch)
{
    for (int i = 0; i < 100; ++i)
        addGlyph(10 * i, 0, 8, 10);
    drawGlyphListGpu(m_list, &m_gpu, 20);
    ASSERT_EQ(m_gpu.calls.size(), 1u);
    EXPECT_EQ(m_gpu.calls[0].kind, RecordingRenderInterface::Draw::kTexturedTriangles);
    EXPECT_EQ(m_gpu.calls[0].vertexCount, 400);
    EXPECT_EQ(m_gpu.calls[0].indices.size(), 600u);
    EXPECT_EQ(m_gpu.textTextures, std::vector<render::IGPUTextureInterface*>{m_cache.get()});
    // The first quad: corners left-top, right-top, left-bottom, right-bottom; its texels
    // run bottom-up from the cell at (0, 0).
    const std::vector<float> positions(m_gpu.quadPositions.begin(), m_gpu.quadPositions.begin() + 8);
    EXPECT_EQ(positions, (std::vector<float>{0, 0, 8, 0, 0, 10, 8, 10}));
    const std::vector<float> texels(m_gpu.quadTexels.begin(), m_gpu.quadTexels.begin() + 8);
    EXPECT_EQ(texels, (std::vector<float>{0, 10, 8, 10, 0, 0, 8, 0}));
}

TEST_F(GlyphListGpuTest, ASpaceBreaksNoNumbering)
{
    addGlyph(0, 0, 8, 8);
    addGlyph(10, 0, 0, 0);
    addGlyph(20, 0, 8, 8);
    drawGlyphListGpu(m_list, &m_gpu, 1);
    ASSERT_EQ(m_gpu.calls.size(), 1u);
    EXPECT_EQ(m_gpu.calls[0].vertexCount, 8);
    EXPECT_EQ(m_gpu.calls[0].indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
}

TEST_F(GlyphListGpuTest, AFullAtlasDrawsTheBatchAndMakesRoom)
{
    // 64 glyphs of 64 pixels fill every block; a glyph of another size needs room.
    for (int i = 0; i < 64; ++i)
        addGlyph(0, 0, 64, 64);
    addGlyph(0, 0, 5, 5);
    // A large glyph draws alone.
    addGlyph(0, 0, 70, 70);
    drawGlyphListGpu(m_list, &m_gpu, 1);
    ASSERT_EQ(m_gpu.calls.size(), 3u);
    EXPECT_EQ(m_gpu.calls[0].vertexCount, 256);
    EXPECT_EQ(m_gpu.calls[1].vertexCount, 4);
    EXPECT_EQ(m_gpu.calls[2].vertexCount, 4);
    ASSERT_EQ(m_gpu.textTextures.size(), 3u);
    EXPECT_EQ(m_gpu.textTextures[1], m_cache.get());
    EXPECT_NE(m_gpu.textTextures[2], m_cache.get());
    EXPECT_EQ(m_gpu.textTextures[2]->getTextureWidth(), 70);
}

TEST_F(GlyphListGpuTest, TheSecondDrawingReusesTheCells)
{
    for (int i = 0; i < 3; ++i)
        addGlyph(10 * i, 0, 8, 8);
    drawGlyphListGpu(m_list, &m_gpu, 1);
    EXPECT_EQ(m_cache->newestBlock()->usedCells, 3u);
    drawGlyphListGpu(m_list, &m_gpu, 1);
    EXPECT_EQ(m_cache->newestBlock()->usedCells, 3u);
    ASSERT_EQ(m_gpu.calls.size(), 2u);
    EXPECT_EQ(m_gpu.calls[1].vertexCount, 12);
}

TEST_F(GlyphListGpuTest, NothingWithoutAnAtlas)
{
    addGlyph(0, 0, 8, 8);
    m_gpu.glyphImageCache = nullptr;
    drawGlyphListGpu(m_list, &m_gpu, 1);
    drawGlyphListGpu(m_list, nullptr, 1);
    EXPECT_TRUE(m_gpu.calls.empty());
}

} // namespace
} // namespace saffron
