// The shadow family: the offset and its bilinear weights, bounds, strength, and the
// compositions over small pixel fixtures.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/DropShadowFilter.h"

#include "render/software/PixelSpans.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vello {
namespace {

class DropShadowFilterTest : public test::FilterTest {
protected:
    // An opaque square of `colour` at (4, 4) to (8, 8) of a 12 x 12 canvas.
    std::unique_ptr<test::PlainCanvas> square(uint32_t colour = 0xff2040c0u)
    {
        auto made = canvas(12, 12, 0);
        for (int32_t y = 4; y < 8; ++y)
            for (int32_t x = 4; x < 8; ++x)
                made->word(x, y) = colour;
        return made;
    }
    // Runs the filter over the whole 12 x 12 source onto a canvas of its bounds; the left
    // and top growth in `grown`.
    std::unique_ptr<test::PlainCanvas> run(DropShadowFilter& filter, test::PlainCanvas& source,
                                           render::SPOINT* grown = nullptr)
    {
        const render::SRECT all{0, 12, 0, 12};
        render::SRECT bounds;
        filter.computeBounds(all, all, &bounds, 1, FilterScale{});
        auto dest = canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin, 0x5a5a5a5au);
        EXPECT_TRUE(filter.apply(&player(), &source, all, dest.get(), bounds, all, FilterScale{}));
        if (grown)
            *grown = render::SPOINT{-bounds.xmin, -bounds.ymin};
        return dest;
    }
};

TEST_F(DropShadowFilterTest, OffsetsAndWeights)
{
    struct Row {
        const char* name;
        double angle;
        double distance;
        int32_t dx, dy, fxLow, fxHigh;
    };
    const double nan = std::nan("");
    const Row rows[] = {
        {"distance 0", 0.0, 0.0, 0, 0, 0, 0},
        {"angle 0: along x", 0.0, 3.0, 3, 0, 0, 0},
        {"45 degrees at 4", 0.785398163, 4.0, 2, 2, 211, 213},
        {"NaN angle is 0", nan, 3.0, 3, 0, 0, 0},
        {"NaN distance is 0", 1.0, nan, 0, 0, 0, 0},
        {"180 degrees: back along x", 3.14159265, 2.5, -3, 0, 128, 128},
    };
    for (const Row& row : rows) {
        DropShadowFilter shadow;
        shadow.m_angle = row.angle;
        shadow.m_distance = row.distance;
        const auto g = shadow.geometry(FilterScale{});
        EXPECT_EQ(g.dx, row.dx) << row.name;
        EXPECT_EQ(g.dy, row.dy) << row.name;
        EXPECT_GE(g.fx, row.fxLow) << row.name;
        EXPECT_LE(g.fx, row.fxHigh) << row.name;
        EXPECT_EQ(g.w00 + g.w01 + g.w10 + g.w11, 256) << row.name;
        if (row.fxHigh == 0) {
            EXPECT_EQ(g.w00, 256) << row.name << ": all weight on m(x, y)";
        }
    }
    DropShadowFilter diagonal;
    diagonal.m_distance = 4.0;
    const auto g = diagonal.geometry(FilterScale{});
    EXPECT_EQ(g.fx, g.fy);
    EXPECT_EQ(g.w00, (256 - g.fx) * (256 - g.fy) / 256);
}

TEST_F(DropShadowFilterTest, BoundsGrowTowardTheOffsetAndBevelsOnBothSides)
{
    DropShadowFilter shadow;
    shadow.m_distance = 6.0;
    shadow.m_angle = 0.0;
    shadow.m_quality = 1;
    render::SRECT out;
    shadow.computeBounds({}, {0, 10, 0, 10}, &out, 1, FilterScale{});
    // Spread lrint((1 + 4) x 0.5) = 2 (ties to even), offset 6 to the right.
    EXPECT_TRUE(rectsEqual(out, {0, 18, -2, 12})) << out.xmin << " " << out.xmax << " " << out.ymin << " " << out.ymax;
    BevelFilter bevel;
    bevel.m_distance = 6.0;
    bevel.m_angle = 0.0;
    bevel.m_inner = false;
    bevel.computeBounds({0, 10, 0, 10}, {0, 10, 0, 10}, &out, 1, FilterScale{});
    EXPECT_EQ(-out.xmin, out.xmax - 10) << "a bevel grows both sides alike";
    EXPECT_EQ(-out.ymin, out.ymax - 10);
    EXPECT_EQ(-out.xmin, 8);
    // Inner effects stay within the source's own bounds.
    GlowFilter inner;
    inner.m_inner = true;
    inner.computeBounds({2, 8, 2, 8}, {0, 10, 0, 10}, &out, 1, FilterScale{});
    EXPECT_TRUE(rectsEqual(out, {2, 8, 2, 8}));
}

TEST_F(DropShadowFilterTest, StrengthScalesTheMaskAndSaturates)
{
    // Alpha 128 under a glow without blur, the source hidden: the effect alone.
    auto source = canvas(12, 12, 0);
    source->word(5, 5) = 0x80000000u;
    source->word(6, 5) = 0xff000000u;
    for (const auto& [strength, half, full] : {std::tuple{256, 0x80u, 0xffu}, std::tuple{512, 0xffu, 0xffu},
                                               std::tuple{128, 0x40u, 0x7fu}}) {
        GlowFilter glow;
        glow.m_color = 0xff00ff00u;
        glow.m_blurX = glow.m_blurY = 0.0;
        glow.m_strength = strength;
        glow.m_compositeSource = false;
        render::SPOINT grown;
        auto dest = run(glow, *source, &grown);
        EXPECT_EQ(grown.x, 1) << "the spread of no blur";
        EXPECT_EQ(dest->word(5 + grown.x, 5 + grown.y), render::scaleArgb(0xff00ff00u, half)) << strength;
        EXPECT_EQ(dest->word(6 + grown.x, 5 + grown.y), render::scaleArgb(0xff00ff00u, full)) << strength;
        EXPECT_EQ(dest->word(0, 0), 0u) << "outside the shape: no effect";
    }
}

TEST_F(DropShadowFilterTest, AShadowFallsAtItsOffsetUnderTheSource)
{
    auto source = square();
    DropShadowFilter shadow;
    shadow.m_blurX = shadow.m_blurY = 0.0;
    shadow.m_angle = 0.0;
    shadow.m_distance = 3.0;
    shadow.m_color = 0x80ff0000u;
    render::SPOINT grown;
    auto dest = run(shadow, *source, &grown);
    const auto at = [&](int32_t x, int32_t y) { return dest->word(x + grown.x, y + grown.y); };
    const uint32_t colour = render::scaleArgb(0xffff0000u, 0x80);
    EXPECT_EQ(at(5, 5), 0xff2040c0u) << "the source drawn over its shadow";
    EXPECT_EQ(at(9, 5), colour) << "the shadow three pixels right";
    EXPECT_EQ(at(10, 7), colour);
    EXPECT_EQ(at(11, 5), 0u);
    EXPECT_EQ(at(5, 3), 0u);

    shadow.m_knockout = true;
    dest = run(shadow, *source, &grown);
    EXPECT_EQ(at(5, 5), 0u) << "knockout: the source's area is cut out";
    EXPECT_EQ(at(9, 5), colour);

    shadow.m_knockout = false;
    shadow.m_compositeSource = false;
    dest = run(shadow, *source, &grown);
    EXPECT_EQ(at(5, 5), 0u) << "hideObject: the shadow alone, which lies right of it";
    EXPECT_EQ(at(8, 5), colour);
}

TEST_F(DropShadowFilterTest, AnInnerGlowWritesNothingOutsideTheShape)
{
    auto source = square();
    GlowFilter glow;
    glow.m_inner = true;
    glow.m_color = 0xffffffffu;
    glow.m_blurX = glow.m_blurY = 2.0;
    auto dest = canvas(12, 12, 0x5a5a5a5au);
    const render::SRECT all{0, 12, 0, 12};
    render::SRECT bounds;
    glow.computeBounds({4, 8, 4, 8}, all, &bounds, 1, FilterScale{});
    ASSERT_TRUE(rectsEqual(bounds, {4, 8, 4, 8}));
    ASSERT_TRUE(glow.apply(&player(), source.get(), all, dest.get(), bounds, all, FilterScale{}));
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
            if (!inside) {
                EXPECT_EQ(dest->word(x, y), 0x5a5a5a5au) << x << ", " << y;
            }
        }
    }
    // The rim is lit from the outside, the source under it.
    EXPECT_GT(dest->word(4, 4) >> 16 & 0xff, 0x20u);
    EXPECT_EQ(dest->word(4, 4) >> 24, 0xffu);
}

TEST_F(DropShadowFilterTest, ABevelLightsOneSideAndShadesTheOther)
{
    auto source = square(0xff808080u);
    BevelFilter bevel;
    bevel.m_blurX = bevel.m_blurY = 0.0;
    bevel.m_distance = 1.0;
    bevel.m_color = 0xffffffffu;
    bevel.m_shadowColor = 0xff000000u;
    bevel.m_knockout = true;
    // Twice the strength: the corner's difference of about 234 saturates.
    bevel.m_strength = 512;
    render::SPOINT grown;
    auto dest = run(bevel, *source, &grown);
    // Inner and knockout: the effect inside the shape, scaled by its alpha. The light
    // comes from the top left.
    const uint32_t topLeft = dest->word(4 + grown.x, 4 + grown.y);
    const uint32_t bottomRight = dest->word(7 + grown.x, 7 + grown.y);
    EXPECT_EQ(topLeft >> 24, 0xffu);
    EXPECT_EQ(topLeft & 0xff, 0xffu) << "highlight";
    EXPECT_EQ(bottomRight, 0xff000000u) << "shadow";
    EXPECT_EQ(dest->word(5 + grown.x, 5 + grown.y), 0u) << "no edge in the middle";
    EXPECT_EQ(dest->word(1, 1), 0u) << "inner: nothing outside";
}

TEST_F(DropShadowFilterTest, TheSameCanvasInAndOutReadsACopy)
{
    auto expected = square();
    DropShadowFilter shadow;
    shadow.m_blurX = shadow.m_blurY = 3.0;
    shadow.m_distance = 2.0;
    const render::SRECT all{0, 12, 0, 12};
    render::SRECT inside{2, 10, 2, 10};
    auto separate = canvas(12, 12, 0);
    ASSERT_TRUE(shadow.apply(&player(), expected.get(), inside, separate.get(), inside, all, FilterScale{}));
    auto same = square();
    ASSERT_TRUE(shadow.apply(&player(), same.get(), inside, same.get(), inside, all, FilterScale{}));
    // Where the run wrote, the results agree.
    render::SRECT grown;
    shadow.computeBounds(all, render::SRECT{0, 100, 0, 100}, &grown, 1, FilterScale{});
    for (int32_t y = 2 - grown.ymin; y < 12; ++y)
        for (int32_t x = 2 - grown.xmin; x < 12; ++x)
            EXPECT_EQ(same->word(x, y), separate->word(x, y)) << x << ", " << y;
    EXPECT_FALSE(shadow.apply(&player(), same.get(), inside, canvas(4, 4, 0, render::kFormat32).get(), inside, all,
                              FilterScale{}))
        << "the destination must keep alpha";
}

} // namespace
} // namespace vello
