// The pixel queries of bitmap data (colour bounds, hit tests, compare) and the flood fill,
// on transparent and opaque bitmaps.

#include "player/bitmaps/tests/BitmapDataFixture.h"

#include <deque>
#include <tuple>
#include <random>

namespace vello {
namespace {

using render::SPOINT;
using render::SRECT;
using test::BitmapDataTest;

class PixelQueriesTest : public BitmapDataTest {
protected:
    static bool fill(SBitmapCore* b, int32_t x, int32_t y, uint32_t word, SRECT* changed)
    {
        render::rectSetEmpty(changed);
        return SBitmapCore::floodFill(b->m_canvas.get(), wholeOf(b), x, y, word, changed);
    }
};

TEST_F(PixelQueriesTest, ColorBoundsFindTheHitsOrTheMisses)
{
    struct Case {
        const char* what;
        std::vector<SPOINT> white;
        bool findColor;
        SRECT expected;
    };
    const Case cases[] = {
        {"the only white pixel at the origin", {{0, 0}}, true, {0, 1, 0, 1}},
        {"no white pixel", {}, true, {0, 0, 0, 0}},
        {"a single hit", {{3, 5}}, true, {3, 4, 5, 6}},
        {"hits left and right of the end rows widen the columns", {{5, 1}, {1, 3}, {6, 6}, {7, 4}}, true, {1, 8, 1, 7}},
        {"findColor false: every black pixel is a hit", {}, false, {0, 8, 0, 8}},
    };
    for (const Case& c : cases) {
        SBitmapCore* b = heldBitmap(8, 8, false, 0xff000000);
        for (SPOINT p : c.white)
            b->setPixel32(p.x, p.y, 0xffffffff);
        SRECT out{-1, -1, -1, -1};
        ASSERT_TRUE(SBitmapCore::getColorBounds(b->m_canvas.get(), wholeOf(b), 0xffffffff, 0xffffffff, &out, c.findColor))
            << c.what;
        EXPECT_EQ(std::tie(out.xmin, out.xmax, out.ymin, out.ymax),
                  std::tie(c.expected.xmin, c.expected.xmax, c.expected.ymin, c.expected.ymax))
            << c.what;
    }
    // Every pixel matching, findColor false: nothing to bound.
    SBitmapCore* white = heldBitmap(4, 4, false, 0xffffffff);
    SRECT out{};
    ASSERT_TRUE(SBitmapCore::getColorBounds(white->m_canvas.get(), wholeOf(white), 0xffffffff, 0xffffffff, &out, false));
    EXPECT_EQ(std::tie(out.xmin, out.xmax, out.ymin, out.ymax), std::make_tuple(0, 0, 0, 0));
    // A transparent bitmap's mask stays as given: alpha 0 pixels match colour 0 under it.
    SBitmapCore* clear = heldBitmap(6, 6, true, 0);
    clear->setPixel32(2, 4, 0xff00ff00);
    ASSERT_TRUE(SBitmapCore::getColorBounds(clear->m_canvas.get(), wholeOf(clear), 0xff000000, 0, &out, false));
    EXPECT_EQ(std::tie(out.xmin, out.xmax, out.ymin, out.ymax), std::make_tuple(2, 3, 4, 5));
    EXPECT_FALSE(SBitmapCore::getColorBounds(nullptr, SRECT{0, 1, 0, 1}, 0, 0, &out, true));
}

TEST_F(PixelQueriesTest, HitTestsCountEdgesAndThresholds)
{
    SBitmapCore* opaque = heldBitmap(10, 10, false, 0xff000000);
    SBitmapCore* clear = heldBitmap(10, 10, true, 0xffffffff);
    EXPECT_TRUE(SBitmapCore::hitTestPoint(opaque, 0, {0, 0}, {10, 5})) << "the right edge counts";
    EXPECT_FALSE(SBitmapCore::hitTestPoint(opaque, 0, {0, 0}, {11, 5}));
    EXPECT_FALSE(SBitmapCore::hitTestPoint(clear, 0, {0, 0}, {10, 5})) << "the read past the edge gives 0";
    EXPECT_TRUE(SBitmapCore::hitTestPoint(clear, 0, {0, 0}, {9, 5}));
    EXPECT_TRUE(SBitmapCore::hitTestPoint(clear, 0, {-5, -5}, {4, 4}));

    // Alpha 0x80 at threshold 0x80: the point test reads the unmultiplied word, the
    // rectangle test the stored alpha.
    SBitmapCore* half = heldBitmap(2, 1, true, 0);
    half->setPixel32(0, 0, 0x80ff0000);
    half->setPixel32(1, 0, 0x80000000);
    EXPECT_TRUE(SBitmapCore::hitTestPoint(half, 0x80, {0, 0}, {0, 0}));
    EXPECT_FALSE(SBitmapCore::hitTestPoint(half, 0x80, {0, 0}, {1, 0})) << "transparent black";
    EXPECT_TRUE(SBitmapCore::hitTestRect(half, 0x80, {0, 0}, SRECT{1, 2, 0, 1}));
    EXPECT_FALSE(SBitmapCore::hitTestRect(half, 0x81, {0, 0}, SRECT{0, 2, 0, 1}));
    EXPECT_FALSE(SBitmapCore::hitTestRect(half, 0, {0, 0}, SRECT{2, 5, 0, 1})) << "no overlap";
    EXPECT_FALSE(SBitmapCore::hitTestRect(opaque, 0, {0, 0}, SRECT{3, 3, 0, 5})) << "zero width";
    EXPECT_TRUE(SBitmapCore::hitTestRect(opaque, 0, {0, 0}, SRECT{9, 30, 9, 30}));

    // Opaque bitmaps sharing an edge hit; a column apart they do not.
    SBitmapCore* other = heldBitmap(10, 10, false, 0xffffffff);
    EXPECT_TRUE(SBitmapCore::hitTestBitmap(opaque, 0, {0, 0}, other, 0, {10, 0}));
    EXPECT_FALSE(SBitmapCore::hitTestBitmap(opaque, 0, {0, 0}, other, 0, {11, 0}));
    // Two transparent ones need both thresholds at one position.
    SBitmapCore* dot = heldBitmap(4, 4, true, 0);
    dot->setPixel32(3, 3, 0x40ffffff);
    EXPECT_TRUE(SBitmapCore::hitTestBitmap(dot, 0x40, {0, 0}, clear, 0xff, {3, 3}));
    EXPECT_FALSE(SBitmapCore::hitTestBitmap(dot, 0x41, {0, 0}, clear, 0xff, {3, 3}));
    EXPECT_FALSE(SBitmapCore::hitTestBitmap(dot, 0x40, {0, 0}, clear, 0xff, {4, 3})) << "past the dot";
    // One transparent side tests its pixels against the other's rectangle.
    EXPECT_TRUE(SBitmapCore::hitTestBitmap(opaque, 0, {3, 3}, dot, 0x40, {0, 0}));
    EXPECT_FALSE(SBitmapCore::hitTestBitmap(dot, 0x40, {0, 0}, opaque, 0, {4, 0}));
}

TEST_F(PixelQueriesTest, CompareGivesChannelOrAlphaDifferences)
{
    SBitmapCore* a = heldBitmap(3, 2, false, 0xff112233);
    SBitmapCore* same = heldBitmap(3, 2, false, 0xff112233);
    EXPECT_EQ(SBitmapCore::compare(a, same), nullptr);
    EXPECT_EQ(SBitmapCore::compare(a, heldBitmap(2, 2, false, 0)), nullptr);
    EXPECT_EQ(SBitmapCore::compare(a, heldBitmap(3, 3, false, 0)), nullptr);

    SBitmapCore* b = heldBitmap(3, 2, false, 0xff112233);
    b->setPixel32(1, 1, 0xff102030);
    SBitmapCore* difference = SBitmapCore::compare(a, b);
    ASSERT_NE(difference, nullptr);
    keep(difference);
    EXPECT_TRUE(difference->isTransparent());
    EXPECT_EQ(difference->getPixel32(1, 1), 0xff010203u);
    EXPECT_EQ(difference->getPixel32(0, 0), 0u);
    // Wrapping below zero.
    SBitmapCore* back = SBitmapCore::compare(b, a);
    keep(back);
    EXPECT_EQ(back->getPixel32(1, 1), 0xfffffefdu);

    SBitmapCore* more = heldBitmap(1, 1, true, 0x80ffffff);
    SBitmapCore* less = heldBitmap(1, 1, true, 0x40ffffff);
    SBitmapCore* alpha = SBitmapCore::compare(more, less);
    ASSERT_NE(alpha, nullptr);
    keep(alpha);
    EXPECT_EQ(alpha->getPixel32(0, 0), 0x40ffffffu);
}

TEST_F(PixelQueriesTest, FloodFillReplacesTheFourConnectedRegion)
{
    SBitmapCore* b = heldBitmap(8, 8, false, 0xff000000);
    SRECT changed;
    EXPECT_FALSE(fill(b, 2, 2, 0xff000000, &changed)) << "its own colour";
    EXPECT_TRUE(render::rectIsEmpty(changed));

    // A lone pixel; its diagonal neighbour of the same colour stays.
    b->setPixel32(3, 4, 0xffff0000);
    b->setPixel32(4, 5, 0xffff0000);
    ASSERT_TRUE(fill(b, 3, 4, 0x0000ff, &changed));
    EXPECT_EQ(std::tie(changed.xmin, changed.xmax, changed.ymin, changed.ymax), std::make_tuple(3, 3, 4, 4));
    EXPECT_EQ(b->getPixel32(3, 4), 0xff0000ffu) << "alpha 0xff on an opaque bitmap";
    EXPECT_EQ(b->getPixel32(4, 5), 0xffff0000u);
    EXPECT_FALSE(fill(b, 8, 0, 0xffffffff, &changed)) << "outside";

    // Stored words that read alike apart from each other do not join.
    SBitmapCore* t = heldBitmap(2, 1, true, 0);
    canvasOf(t).word(0, 0) = 0x80800000;
    canvasOf(t).word(1, 0) = 0x80900000;
    ASSERT_EQ(t->getPixel32(0, 0), t->getPixel32(1, 0));
    ASSERT_TRUE(fill(t, 0, 0, 0xff00ff00, &changed));
    EXPECT_EQ(canvasOf(t).word(0, 0), 0xff00ff00u);
    EXPECT_EQ(canvasOf(t).word(1, 0), 0x80900000u);
}

TEST_F(PixelQueriesTest, FloodFillMatchesABreadthFirstFillOverAMaze)
{
    constexpr int32_t kSide = 61;
    SBitmapCore* b = heldBitmap(kSide, kSide, true, 0xffffffff);
    std::mt19937 random(177);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            if (random() % 100 < 38)
                canvasOf(b).word(x, y) = 0xff000000;
    canvasOf(b).word(30, 30) = 0xffffffff;
    std::vector<uint32_t> expected(size_t(kSide * kSide));
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            expected[size_t(y * kSide + x)] = canvasOf(b).word(x, y);
    std::deque<SPOINT> queue{{30, 30}};
    SRECT reach;
    render::rectSetEmpty(&reach);
    expected[30 * kSide + 30] = 0x80008000;
    while (!queue.empty()) {
        const SPOINT p = queue.front();
        queue.pop_front();
        render::rectUnionPoint(p, &reach);
        for (SPOINT n : {SPOINT{p.x - 1, p.y}, SPOINT{p.x + 1, p.y}, SPOINT{p.x, p.y - 1}, SPOINT{p.x, p.y + 1}}) {
            if (n.x < 0 || n.y < 0 || n.x >= kSide || n.y >= kSide || expected[size_t(n.y * kSide + n.x)] != 0xffffffff)
                continue;
            expected[size_t(n.y * kSide + n.x)] = 0x80008000;
            queue.push_back(n);
        }
    }
    SRECT changed;
    ASSERT_TRUE(fill(b, 30, 30, 0x80008000, &changed));
    EXPECT_EQ(std::tie(changed.xmin, changed.xmax, changed.ymin, changed.ymax),
              std::tie(reach.xmin, reach.xmax, reach.ymin, reach.ymax));
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            wrong += canvasOf(b).word(x, y) != expected[size_t(y * kSide + x)];
    EXPECT_EQ(wrong, 0);
}

TEST_F(PixelQueriesTest, ARaggedFillEndsEarlyAndReportsWhatItFilled)
{
    // Full rows every other row, single-pixel columns between them: each row between
    // leaves a segment per column on the stack, which runs out.
    constexpr int32_t kSide = 2048;
    SBitmapCore* b = heldBitmap(kSide, kSide, false, 0xffffffff);
    for (int32_t y = 1; y < kSide; y += 2)
        for (int32_t x = 1; x < kSide; x += 2)
            canvasOf(b).word(x, y) = 0xff000000;
    SRECT changed;
    ASSERT_TRUE(fill(b, 0, 0, 0xff0000ff, &changed));
    SRECT filled;
    render::rectSetEmpty(&filled);
    int64_t count = 0, fillable = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            fillable += (x % 2 == 0 || y % 2 == 0);
            if (canvasOf(b).word(x, y) == 0xff0000ffu) {
                ++count;
                render::rectUnionPoint(SPOINT{x, y}, &filled);
            }
        }
    EXPECT_GT(count, 0);
    EXPECT_LT(count, fillable) << "the stack ran out before the region did";
    EXPECT_EQ(std::tie(changed.xmin, changed.xmax, changed.ymin, changed.ymax),
              std::tie(filled.xmin, filled.xmax, filled.ymin, filled.ymax));
}

} // namespace
} // namespace vello
