// The displacement map kernel: the size of a displacement, the channel codes, the mode
// names and edge modes, the map's edges, the bounds, the map at display scale, and a
// banded run against one band.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/FilterRecordKinds.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

class DisplacementMapFilterTest : public test::FilterTest {
protected:
    // A source of `width` x `height` whose blue channel counts the columns and green the rows.
    std::unique_ptr<test::PlainCanvas> ramp(int32_t width, int32_t height)
    {
        auto made = canvas(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                made->word(x, y) = 0xff000000u | uint32_t(y) << 8 | uint32_t(x);
        return made;
    }
    // An opaque map of one colour.
    SBitmapCore* map(int32_t width, int32_t height, uint32_t colour)
    {
        return heldBitmap(width, height, false, colour);
    }
    std::unique_ptr<test::PlainCanvas> run(DisplacementMapFilter& filter, test::PlainCanvas& source,
                                           const FilterScale& scale = FilterScale{})
    {
        const render::SRECT all{0, source.width(), 0, source.height()};
        render::SRECT bounds;
        filter.computeBounds(all, all, &bounds, 1, scale);
        auto dest = canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
        EXPECT_TRUE(filter.apply(&player(), &source, all, dest.get(), bounds, all, scale));
        return dest;
    }
};

TEST_F(DisplacementMapFilterTest, TheMapChannelMovesBy128CentredScaledSteps)
{
    auto source = ramp(200, 2);
    struct Row {
        const char* name;
        uint32_t mapColour;
        uint32_t component;
        float scale;
        int32_t shift;
    };
    const Row rows[] = {
        {"128 moves nothing", 0xff800000u, 1, 256.0f, 0},
        {"255 at scale 256 moves 127", 0xffff0000u, 1, 256.0f, 127},
        {"0 at scale 2 moves -1", 0xff000000u, 1, 2.0f, -1},
        {"green drives with code 2", 0xff00ff00u, 2, 256.0f, 127},
        {"code 3 is no single channel", 0xffffff00u, 3, 256.0f, 0},
    };
    for (const Row& row : rows) {
        DisplacementMapFilter filter;
        filter.setMapBitmap(map(200, 2, row.mapColour));
        filter.m_componentX = row.component;
        filter.m_scaleX = row.scale;
        auto dest = run(filter, *source);
        EXPECT_EQ(dest->word(10, 0) & 0xff, uint32_t((10 + row.shift + 200) % 200)) << row.name;
        EXPECT_EQ(dest->word(100, 1), source->word((100 + row.shift + 200) % 200, 1)) << row.name;
    }
}

TEST_F(DisplacementMapFilterTest, ModeNamesAndEdgeModes)
{
    EXPECT_EQ(DisplacementMapFilter::modeOfName("COLOR"), DisplacementMapFilter::kModeColor);
    EXPECT_EQ(DisplacementMapFilter::modeOfName("color"), DisplacementMapFilter::kModeColor);
    EXPECT_EQ(DisplacementMapFilter::modeOfName("Clamp"), DisplacementMapFilter::kModeClamp);
    EXPECT_EQ(DisplacementMapFilter::modeOfName("colour"), DisplacementMapFilter::kModeWrap);

    // Every pixel moves 127 right on a source of 10 columns.
    auto source = ramp(10, 1);
    struct Row {
        const char* name;
        int32_t mode;
        uint32_t expected0;
        uint32_t expected9;
    };
    const Row rows[] = {
        {"wrap", DisplacementMapFilter::kModeWrap, source->word(7, 0), source->word(6, 0)},
        {"clamp repeats the last column", DisplacementMapFilter::kModeClamp, source->word(9, 0), source->word(9, 0)},
        {"ignore keeps a position beyond the source", DisplacementMapFilter::kModeIgnore, source->word(0, 0),
         source->word(9, 0)},
        {"color gives the colour", DisplacementMapFilter::kModeColor, 0x80800000u, 0x80800000u},
    };
    for (const Row& row : rows) {
        DisplacementMapFilter filter;
        filter.setMapBitmap(map(10, 1, 0xffff0000u));
        filter.m_componentX = 1;
        filter.m_scaleX = 256.0f;
        filter.m_mode = row.mode;
        filter.m_color = 0x80ff0000u;
        auto dest = run(filter, *source);
        const int32_t left = row.mode == DisplacementMapFilter::kModeColor ? 127 : 0;
        ASSERT_EQ(dest->width(), 10 + 2 * left) << row.name;
        EXPECT_EQ(dest->word(left, 0), row.expected0) << row.name;
        EXPECT_EQ(dest->word(left + 9, 0), row.expected9) << row.name;
    }
}

TEST_F(DisplacementMapFilterTest, PixelsBesideNoMapPixelAreCopiedAndTheGrowthTakesTheColour)
{
    auto source = ramp(8, 8);
    DisplacementMapFilter filter;
    // A 4 x 4 map at (2, 3) moving one pixel right and one down.
    filter.setMapBitmap(map(4, 4, 0xff818100u));
    filter.m_mapPointX = 2;
    filter.m_mapPointY = 3;
    filter.m_componentX = 1;
    filter.m_componentY = 2;
    filter.m_scaleX = 256.0f;
    filter.m_scaleY = 256.0f;
    auto dest = run(filter, *source);
    ASSERT_EQ(dest->width(), 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const bool inMap = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(dest->word(x, y), inMap ? source->word(x + 1, y + 1) : source->word(x, y)) << x << "," << y;
        }
    }

    filter.m_mode = DisplacementMapFilter::kModeColor;
    filter.m_color = 0xff00ff00u;
    filter.m_prepared = false;
    auto grown = run(filter, *source);
    ASSERT_EQ(grown->width(), 10) << "the map's largest displacement, 1, to each side";
    EXPECT_EQ(grown->word(0, 0), 0xff00ff00u) << "outside the source and the map";
    EXPECT_EQ(grown->word(1, 1), source->word(0, 0)) << "inside the source, beside no map pixel";
    EXPECT_EQ(grown->word(1 + 2, 1 + 3), source->word(3, 4)) << "the map's top-left corner";
    EXPECT_EQ(grown->word(1 + 5, 1 + 6), source->word(6, 7)) << "the map's bottom-right corner";
    EXPECT_EQ(grown->word(1 + 6, 1 + 6), source->word(6, 6)) << "right of the map";
}

TEST_F(DisplacementMapFilterTest, BoundsGrowOnlyInColourMode)
{
    DisplacementMapFilter filter;
    filter.setMapBitmap(map(4, 4, 0xffff0000u));
    filter.m_componentX = 1;
    filter.m_scaleX = 100.0f;
    const render::SRECT source{0, 50, 0, 40};
    const render::SRECT part{10, 20, 10, 20};
    render::SRECT bounds;
    filter.computeBounds(source, source, &bounds, 1, FilterScale{});
    EXPECT_TRUE(rectsEqual(bounds, source));
    filter.computeBounds(source, part, &bounds, 1, FilterScale{});
    EXPECT_TRUE(rectsEqual(bounds, (render::SRECT{0, 50, 10, 20}))) << "grown by 49, within the source";
    filter.m_mode = DisplacementMapFilter::kModeColor;
    filter.computeBounds(source, source, &bounds, 20, FilterScale{2.0, 1.0});
    EXPECT_TRUE(rectsEqual(bounds, (render::SRECT{-20 * 99, 50 + 20 * 99, 0, 40}))) << "trunc(100 x 2 x 127 / 256)";
}

TEST_F(DisplacementMapFilterTest, AMapAtAnotherDisplayScaleGetsOneScaledCopyPerSize)
{
    auto source = ramp(40, 40);
    SBitmapCore* bitmap = map(10, 10, 0xff800000u);
    DisplacementMapFilter filter;
    filter.setMapBitmap(bitmap);
    filter.m_componentX = 1;
    filter.m_scaleX = 10.0f;
    run(filter, *source);
    EXPECT_EQ(bitmap->m_scaledCopy, nullptr) << "scale 1 reads the map itself";
    run(filter, *source, FilterScale{2.0, 2.0});
    ASSERT_NE(bitmap->m_scaledCopy, nullptr);
    const render::Canvas* first = bitmap->m_scaledCopy.get();
    EXPECT_EQ(first->width(), 20);
    run(filter, *source, FilterScale{2.0, 2.0});
    EXPECT_EQ(bitmap->m_scaledCopy.get(), first) << "the same size keeps its copy";
    run(filter, *source, FilterScale{1.5, 1.5});
    EXPECT_EQ(bitmap->m_scaledCopy->width(), 15);
}

TEST_F(DisplacementMapFilterTest, ABandedRunGivesTheBytesOfOneBand)
{
    auto source = randomCanvas(90, 70, 6);
    auto mapSource = randomCanvas(60, 50, 8);
    SBitmapCore* bitmap = map(60, 50, 0);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x)
            canvasOf(bitmap).word(x, y) = mapSource->word(x, y) | 0xff000000u;
    DisplacementMapFilter filter;
    filter.setMapBitmap(bitmap);
    filter.m_mapPointX = 10;
    filter.m_mapPointY = 5;
    filter.m_componentX = 1;
    filter.m_componentY = 4;
    filter.m_scaleX = 13.7f;
    filter.m_scaleY = -9.2f;
    filter.m_mode = DisplacementMapFilter::kModeColor;
    filter.m_color = 0x40302010u;
    expectBandsMatchOneBand([&] { return run(filter, *source); });
}

} // namespace
} // namespace vello
