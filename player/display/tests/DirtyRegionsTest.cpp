// Changed areas: a sub-display's rectangle list and its merges, the screen list, the
// frame's collection into disjoint device rectangles, and the invalidation of a removed
// subtree.

#include "player/display/DisplayList.h"
#include "player/host/View.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vello {
namespace {

using render::SRECT;

SRECT rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    return SRECT{xmin, xmax, ymin, ymax};
}

bool same(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

std::string text(const SRECT& r)
{
    return "(" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + "," +
           std::to_string(r.ymax) + ")";
}

std::string text(const SRECT* rects, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out += text(rects[i]);
    return out;
}

// A collecting sub-display with the default bounds and no list.
struct ActiveSubDisp : SubDisp {
    ActiveSubDisp()
        : SubDisp(nullptr, nullptr)
    {
        active = true;
    }
};

TEST(SubDispTest, AppendsMergeSoAtMostThreeRemain)
{
    struct Case {
        const char* what;
        std::vector<SRECT> appended;
        std::string expected;
    };
    const Case cases[] = {
        {"four disjoint: the fourth append merges the cheapest pair",
         {rect(0, 10, 0, 10), rect(100, 110, 0, 10), rect(0, 10, 100, 110), rect(12, 22, 0, 10)},
         "(0,22,0,10)(100,110,0,10)(0,10,100,110)"},
        {"two identical merge without force", {rect(5, 15, 5, 15), rect(5, 15, 5, 15)}, "(5,15,5,15)"},
        {"touching along an edge stay apart", {rect(0, 10, 0, 10), rect(10, 20, 0, 10)},
         "(0,10,0,10)(10,20,0,10)"},
        {"outside the bounds is not collected", {rect(3000, 3100, 0, 10)}, ""},
        {"clipped to the bounds", {rect(1990, 2100, -50, 10)}, "(1990,2000,0,10)"},
    };
    for (const Case& c : cases) {
        ActiveSubDisp target;
        for (const SRECT& r : c.appended)
            target.invalidateRect(r, false);
        EXPECT_EQ(text(target.dirtyRects, target.dirtyCount), c.expected) << c.what;
        for (int32_t i = 0; i < target.dirtyCount; ++i)
            EXPECT_EQ(target.dirtyAreas[i], rectArea(target.dirtyRects[i])) << c.what;
    }
}

TEST(SubDispTest, WideningFollowsTheScaleLevelAndOnlyAnActiveTargetCollects)
{
    ActiveSubDisp target;
    target.scaleLevel = 2;
    target.updateBounds();
    target.invalidateRect(rect(100, 200, 100, 200), true);
    EXPECT_EQ(text(target.dirtyRects, target.dirtyCount), "(96,204,96,204)");
    EXPECT_TRUE(same(target.dirtyUnion, rect(96, 204, 96, 204)));

    target.offscreenDraw = 1;
    target.invalidateRect(rect(500, 600, 500, 600), true);
    target.offscreenDraw = 0;
    target.active = false;
    target.invalidateRect(rect(500, 600, 500, 600), true);
    EXPECT_EQ(target.dirtyCount, 1);

    // A canvas of its own size starts the target collecting its whole bounds.
    SubDisp fresh(nullptr, nullptr);
    fresh.setCanvas(nullptr);
    EXPECT_TRUE(fresh.active);
    EXPECT_EQ(fresh.pixelKind, SubDisp::kNoCanvasPixelKind);
    EXPECT_EQ(text(fresh.dirtyRects, fresh.dirtyCount), "(0,2000,0,2000)");
}

TEST(SubDispTest, RatedMergePicksTheLeastWastefulPair)
{
    SRECT rects[4] = {rect(0, 10, 0, 10), rect(50, 60, 0, 10), rect(11, 21, 0, 10), rect(0, 10, 11, 21)};
    int32_t areas[4];
    for (int i = 0; i < 4; ++i)
        areas[i] = rectArea(rects[i]);
    int32_t count = 4;
    EXPECT_FALSE(ratedRectMerge(false, &count, rects, areas)) << "no pair strongly overlaps";
    ASSERT_TRUE(ratedRectMerge(true, &count, rects, areas));
    // (0,21,0,10) wastes 10, (0,10,0,21) wastes 10 too: the first pair wins the tie.
    EXPECT_EQ(text(rects, count), "(0,21,0,10)(50,60,0,10)(0,10,11,21)");
    EXPECT_EQ(areas[0], 210);
    int32_t one = 1;
    EXPECT_FALSE(ratedRectMerge(true, &one, rects, areas));
}

class DirtyRegionsTest : public test::DisplayTest {
protected:
    DirtyRegionsTest()
    {
        list = DisplayList::create(nullptr, gc());
        list->stageSurface->active = true;
    }
    ~DirtyRegionsTest() override { delete list; }

    std::string collect()
    {
        SRECT out[4];
        const int32_t count = list->collectDirtyRects(out);
        return text(out, count);
    }

    DisplayList* list;
};

TEST_F(DirtyRegionsTest, CrossingRectanglesBecomeTwoDisjointOnes)
{
    list->stageSurface->invalidateRect(rect(4, 6, 0, 10), false);
    list->stageSurface->invalidateRect(rect(0, 10, 4, 6), false);
    EXPECT_EQ(collect(), "(4,6,0,4)(0,10,4,10)");
}

TEST_F(DirtyRegionsTest, EdgeTouchingRectanglesAreNotSplit)
{
    list->stageSurface->invalidateRect(rect(0, 10, 0, 10), false);
    list->stageSurface->invalidateRect(rect(10, 20, 5, 15), false);
    EXPECT_EQ(collect(), "(0,10,0,10)(10,20,5,15)");
}

TEST_F(DirtyRegionsTest, DeviceRectanglesAreStageOnesDividedByTheLevel)
{
    list->stageSurface->scaleLevel = 4;
    list->stageSurface->updateBounds();
    list->stageSurface->invalidateRect(rect(400, 800, 40, 4000), false);
    EXPECT_EQ(collect(), "(100,200,10,1000)");
}

TEST_F(DirtyRegionsTest, TheScreenListIsClippedToTheViewAndForcesAMergeWhenFull)
{
    coreplayer::View view;
    view.setSavedRect(rect(0, 100, 0, 100));
    list->setView(&view);
    list->addScreenRect(rect(90, 150, 0, 10));
    list->addScreenRect(rect(200, 300, 0, 10));
    EXPECT_EQ(text(list->screenRects, list->screenCount), "(90,100,0,10)");
    list->setView(nullptr);
    list->clearScreenList();

    for (int32_t i = 0; i < 4; ++i)
        list->addScreenRect(rect(i * 100, i * 100 + 10, 0, 10));
    list->addScreenRect(rect(1000, 1010, 0, 10));
    EXPECT_EQ(list->screenCount, 4);
    EXPECT_EQ(text(list->screenRects, list->screenCount), "(0,110,0,10)(200,210,0,10)(300,310,0,10)(1000,1010,0,10)");
}

// Every unit cell of `inner` lies in one of `rects`.
bool covered(const SRECT& inner, const SRECT* rects, int32_t count)
{
    for (int32_t x = inner.xmin; x < inner.xmax; ++x) {
        for (int32_t y = inner.ymin; y < inner.ymax; ++y) {
            bool in = false;
            for (int32_t k = 0; k < count && !in; ++k)
                in = rects[k].xmin <= x && x + 1 <= rects[k].xmax && rects[k].ymin <= y && y + 1 <= rects[k].ymax;
            if (!in)
                return false;
        }
    }
    return true;
}

TEST_F(DirtyRegionsTest, OverlappingPairsLeftByTheMergeSplitIntoDisjointCovers)
{
    std::mt19937 random(56);
    std::uniform_int_distribution<int32_t> coordinate(0, 40);
    int32_t tried = 0;
    while (tried < 300) {
        auto make = [&] {
            int32_t a = coordinate(random), b = coordinate(random), c = coordinate(random), d = coordinate(random);
            return rect(std::min(a, b), std::max(a, b), std::min(c, d), std::max(c, d));
        };
        const SRECT first = make();
        const SRECT second = make();
        SRECT both;
        render::rectUnion(first, second, &both);
        const bool strictOverlap = first.xmin < second.xmax && second.xmin < first.xmax &&
                                   first.ymin < second.ymax && second.ymin < first.ymax;
        // Pairs the unforced merge would join are not the split's business.
        if (!strictOverlap || rectArea(both) < rectArea(first) + rectArea(second))
            continue;
        ++tried;
        list->clearScreenList();
        list->stageSurface->dirtyCount = 0;
        list->stageSurface->invalidateRect(first, false);
        list->stageSurface->invalidateRect(second, false);
        SRECT out[4];
        const int32_t count = list->collectDirtyRects(out);
        ASSERT_EQ(count, 2) << text(first) << text(second);
        EXPECT_FALSE(out[0].xmin < out[1].xmax && out[1].xmin < out[0].xmax && out[0].ymin < out[1].ymax &&
                     out[1].ymin < out[0].ymax)
            << text(first) << text(second) << " -> " << text(out, count);
        EXPECT_TRUE(covered(first, out, count) && covered(second, out, count))
            << text(first) << text(second) << " -> " << text(out, count);
    }
}

TEST_F(DirtyRegionsTest, InvalidateCachedCollectsDrawnAndCachedAreasOfTheSubtree)
{
    SObject* parent = newNode();
    SObject* drawn = newNode();
    SObject* undrawn = newNode();
    SObject* cached = newNode();
    adopt(parent, cached);
    adopt(parent, undrawn);
    adopt(parent, drawn);
    for (SObject* node : {parent, drawn, undrawn, cached})
        node->setSurface(list->stageSurface);
    drawn->flags |= kNodeDrawn;
    drawn->devBounds = rect(0, 100, 0, 100); // widened, then clipped to the bounds
    undrawn->devBounds = rect(500, 600, 500, 600);
    auto* cache = new coreplayer::Surface(list, nullptr);
    cache->retain();
    cache->cacheRect = rect(1000, 1100, 1000, 1100);
    cached->setTransformRecord(cache);
    cached->flags |= kNodeDrawn;
    cached->devBounds = rect(300, 400, 300, 400);

    parent->invalidateCached();
    EXPECT_EQ(text(list->stageSurface->dirtyRects, list->stageSurface->dirtyCount),
              "(0,102,0,102)(998,1102,998,1102)");
    cached->setTransformRecord(nullptr);
    cache->release();
}

} // namespace
} // namespace vello
