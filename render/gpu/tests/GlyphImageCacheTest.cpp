// The glyph atlas over the render interface of the GL test context: cell sizing, blocks
// and their eviction, large mode, the references it keeps and a context loss.
#include "render/gpu/GlyphImageCache.h"

#include "render/gpu/tests/RenderInterfaceFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace render::test {
namespace {

// Glyphs by index, each a buffer of its own; counts the references the atlas holds.
class Glyphs final : public GlyphReferences {
public:
    void retainGlyph(const void* glyph) override { ++held[glyph]; }
    void releaseGlyph(const void* glyph) override { --held[glyph]; }

    // The n-th glyph of `width` × `height` (made on first use).
    const void* glyph(int n, int width, int height)
    {
        auto& pixels = m_pixels[{n, width * 1000 + height}];
        if (pixels.empty())
            pixels.assign(size_t(width * height), uint8_t(n));
        return pixels.data();
    }
    GlyphPixels pixelsOf(const void* glyph, int width, int height) const
    {
        return {width, height, static_cast<const uint8_t*>(glyph)};
    }
    int references() const
    {
        int n = 0;
        for (const auto& [glyph, count] : held)
            n += count;
        return n;
    }

    std::map<const void*, int> held;

private:
    std::map<std::pair<int, int>, std::vector<uint8_t>> m_pixels;
};

class GlyphImageCacheTest : public RenderInterfaceFixture {
protected:
    // The client's protocol for one glyph; false when it could not be placed. `batches`
    // counts the batches drawn for want of room.
    bool draw(GlyphImageCache& cache, const void* glyph, int width, int height, int* batches = nullptr)
    {
        if (cache.lookup(glyph))
            return true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (GlyphCell* cell = cache.allocateCell(width, height)) {
                cache.placeGlyph(cell, glyph, m_glyphs.pixelsOf(glyph, width, height));
                return true;
            }
            if (batches)
                ++*batches;
            if (!cache.makeRoom(width, height))
                return false;
        }
        return false;
    }

    Glyphs m_glyphs;
};

TEST_F(GlyphImageCacheTest, GlyphsTakeTheSmallestCellThatHoldsThem)
{
    struct Case {
        int width;
        int height;
        int cellSize;
        int perRow;
    } cases[] = {{10, 3, 10, 6}, {11, 3, 12, 5}, {4, 4, 4, 16}, {3, 64, 64, 1}, {21, 1, 21, 3}};
    for (const Case& c : cases) {
        GlyphImageCache cache(m_rendering.get(), &m_glyphs);
        GlyphCell* cell = cache.allocateCell(c.width, c.height);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cache.newestBlock(), nullptr);
        EXPECT_EQ(cache.newestBlock()->cellSize, c.cellSize) << c.width << " x " << c.height;
        EXPECT_EQ(cache.newestBlock()->cellsPerRow, c.perRow) << c.width << " x " << c.height;
        EXPECT_EQ(cache.cellSize(cell), std::make_pair(c.width, c.height));
    }
    // Cells fill their block row by row; blocks lie row by row in the texture.
    GlyphImageCache cache(m_rendering.get(), &m_glyphs);
    for (int i = 0; i < 6; ++i)
        cache.allocateCell(10, 3);
    GlyphCell* seventh = cache.allocateCell(10, 3);
    EXPECT_EQ(cache.cellPosition(seventh), std::make_pair(0, 10));
    GlyphCell* other = cache.allocateCell(4, 4);
    EXPECT_EQ(other->blockIndex, 1);
    EXPECT_EQ(cache.cellPosition(other), std::make_pair(64, 0));
}

TEST_F(GlyphImageCacheTest, TheFullBlockPassesToANewOne)
{
    GlyphImageCache cache(m_rendering.get(), &m_glyphs);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(draw(cache, m_glyphs.glyph(i, 4, 4), 4, 4));
    EXPECT_EQ(cache.blockCount(), 1);
    ASSERT_TRUE(draw(cache, m_glyphs.glyph(256, 4, 4), 4, 4));
    EXPECT_EQ(cache.blockCount(), 2);
    EXPECT_EQ(m_glyphs.references(), 257);
    // A hit uploads nothing and takes no cell.
    ASSERT_TRUE(draw(cache, m_glyphs.glyph(3, 4, 4), 4, 4));
    EXPECT_EQ(m_glyphs.references(), 257);
}

TEST_F(GlyphImageCacheTest, WithEveryBlockTakenTheLeastRecentlyAllocatedGoes)
{
    GlyphImageCache cache(m_rendering.get(), &m_glyphs);
    // One 64-pixel glyph a block fills all 64.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(draw(cache, m_glyphs.glyph(i, 64, 64), 64, 64));
    EXPECT_EQ(cache.blockCount(), 64);
    const void* first = m_glyphs.glyph(0, 64, 64);
    // A lookup refreshes nothing: block 0 is still the oldest.
    EXPECT_NE(cache.lookup(first), nullptr);
    int batches = 0;
    ASSERT_TRUE(draw(cache, m_glyphs.glyph(100, 8, 8), 8, 8, &batches));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(cache.lookup(first), nullptr);
    EXPECT_EQ(m_glyphs.held[first], 0);
    EXPECT_NE(cache.lookup(m_glyphs.glyph(1, 64, 64)), nullptr);
    // The evicted block keeps its place in the texture, formatted for 8-pixel cells.
    ASSERT_NE(cache.newestBlock(), nullptr);
    EXPECT_EQ(cache.newestBlock()->blockIndex, 0);
    EXPECT_EQ(cache.newestBlock()->cellSize, 8);
    EXPECT_EQ(cache.oldestBlock()->blockIndex, 1);
}

TEST_F(GlyphImageCacheTest, LargeGlyphsDrawAloneOneAtATime)
{
    GlyphImageCache cache(m_rendering.get(), &m_glyphs);
    const void* small = m_glyphs.glyph(1, 8, 8);
    ASSERT_TRUE(draw(cache, small, 8, 8));
    EXPECT_EQ(cache.drawTexture(), &cache);

    const void* large = m_glyphs.glyph(2, 65, 10);
    int batches = 0;
    ASSERT_TRUE(draw(cache, large, 65, 10, &batches));
    EXPECT_EQ(batches, 1);
    EXPECT_TRUE(cache.largeMode());
    EXPECT_TRUE(cache.isLargeCell(cache.lookup(large)));
    EXPECT_EQ(cache.cellSize(cache.lookup(large)), std::make_pair(65, 10));
    ASSERT_NE(cache.drawTexture(), &cache);
    EXPECT_EQ(cache.drawTexture()->getTextureWidth(), 65);
    // In large mode only the large glyph is found.
    EXPECT_EQ(cache.lookup(small), nullptr);

    // A second large glyph has the first drawn, then replaces it.
    const void* second = m_glyphs.glyph(3, 80, 80);
    batches = 0;
    ASSERT_TRUE(draw(cache, second, 80, 80, &batches));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(m_glyphs.held[large], 0);
    EXPECT_EQ(m_glyphs.held[second], 1);

    // A small glyph leaves large mode and gives the large glyph back.
    batches = 0;
    ASSERT_TRUE(draw(cache, m_glyphs.glyph(4, 5, 5), 5, 5, &batches));
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(cache.largeMode());
    EXPECT_EQ(m_glyphs.held[second], 0);
    EXPECT_NE(cache.lookup(small), nullptr);
}

TEST_F(GlyphImageCacheTest, AContextLossForgetsEveryGlyph)
{
    GlyphImageCache* cache = m_rendering->getGlyphImageCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(m_rendering->getGlyphImageCache(), cache);
    GlyphImageCache own(m_rendering.get(), &m_glyphs);
    const void* glyph = m_glyphs.glyph(1, 12, 12);
    ASSERT_TRUE(draw(own, glyph, 12, 12));
    EXPECT_TRUE(m_rendering->isTextureRegistered(&own));
    EXPECT_TRUE(own.bindTexture(m_rendering.get(), 0, 0));
    own.unbindTexture(m_rendering.get(), 0);
    m_rendering->releaseResources();
    EXPECT_EQ(own.lookup(glyph), nullptr);
    EXPECT_EQ(own.blockCount(), 0);
    EXPECT_EQ(m_glyphs.references(), 0);
    // The next use uploads again.
    ASSERT_TRUE(draw(own, glyph, 12, 12));
    EXPECT_NE(own.lookup(glyph), nullptr);
}

} // namespace
} // namespace render::test
