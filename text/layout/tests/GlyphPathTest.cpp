// Stored paths and the curve helpers: what each outline kind records, a buffer that
// grows, the extremes and their orientation, and the curve conversions.
#include "text/layout/GlyphPath.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace cts::test {
namespace {

using GlyphPathTest = vello::test::ProcessHeapTest;

PathPoint px(double x, double y)
{
    return {int32_t(x * 65536), int32_t(y * 65536)};
}

// A glyph-like outline: a square, a quadratic bowl and a cubic arch.
void drawShapes(PathBuilder* builder)
{
    pathMoveTo(builder, px(0, 0));
    pathLineTo(builder, px(10, 0));
    pathLineTo(builder, px(10, 10));
    pathLineTo(builder, px(0, 10));
    pathMoveTo(builder, px(20, 0));
    pathQuadraticTo(builder, px(30, 20), px(40, 0));
    pathCubicTo(builder, px(45, 30), px(55, 30), px(60, 0));
}

struct Recorded {
    std::vector<int32_t> words;
    PathOutput output;
    uint32_t err = 0;
};

Recorded record(uint32_t kind, int32_t capacityBytes)
{
    Allocator allocator = sizeClassAllocator();
    Recorded r;
    r.output.capacityBytes = capacityBytes;
    r.output.buffer = capacityBytes > 0 ? static_cast<int32_t*>(allocateBytes(&allocator, size_t(capacityBytes))) : nullptr;
    PathBuilder builder;
    pathBegin(&builder, &allocator, &r.err, &r.output, kind, 0);
    drawShapes(&builder);
    pathFinish(&builder, &allocator, &r.output);
    r.words.assign(r.output.buffer, r.output.buffer + r.output.wordCount);
    releaseBytes(&allocator, r.output.buffer);
    return r;
}

// The element kinds of a stored path, in order.
std::vector<int32_t> kinds(const std::vector<int32_t>& words)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < words.size();) {
        out.push_back(words[i]);
        i += 1 + 2 * size_t(words[i] == kPathQuadratic ? 2 : words[i] == kPathCubic ? 3 : 1);
    }
    return out;
}

TEST_F(GlyphPathTest, RecordsEachOutlineKindAndGrowsItsBuffer)
{
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t quadratics;
        uint32_t cubics;
    };
    const Case cases[] = {
        {"as given", kOutlineAsGiven, 1, 1},
        {"quadratics", kOutlineQuadratics, 0, 0},
        {"cubics", kOutlineCubics, 0, 2},
        {"lines", kOutlineLines, 0, 0},
    };
    for (const Case& c : cases) {
        const Recorded roomy = record(c.kind, 4096);
        EXPECT_EQ(roomy.err, 0u) << c.name;
        EXPECT_EQ(roomy.output.moves, 2u) << c.name;
        if (c.kind == kOutlineQuadratics)
            EXPECT_GE(roomy.output.quadratics, 2u) << c.name << ": the cubic becomes quadratics";
        else
            EXPECT_EQ(roomy.output.quadratics, c.quadratics) << c.name;
        EXPECT_EQ(roomy.output.cubics, c.cubics) << c.name;
        if (c.kind == kOutlineLines) {
            for (int32_t kind : kinds(roomy.words))
                EXPECT_TRUE(kind == kPathMove || kind == kPathLine) << c.name << ": kind " << kind;
            EXPECT_GT(roomy.output.lines, 10u) << c.name;
        }
        EXPECT_EQ(roomy.output.xMin, 0) << c.name;
        EXPECT_EQ(roomy.output.xMax, 60 << 16) << c.name;
        // A buffer of 12 bytes, or none, still returns the whole path.
        for (int32_t capacity : {12, 0}) {
            const Recorded tight = record(c.kind, capacity);
            EXPECT_EQ(tight.err, 0u) << c.name;
            EXPECT_EQ(tight.words, roomy.words) << c.name << " in " << capacity << " bytes";
            EXPECT_EQ(tight.output.capacityBytes, int32_t(roomy.words.size() * 4)) << c.name;
        }
    }
    PathOutput output;
    output.capacityBytes = -4;
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    PathBuilder builder;
    pathBegin(&builder, &allocator, &err, &output, kOutlineAsGiven, 0);
    EXPECT_EQ(err, 0x452E11u);
    pathFinish(&builder, &allocator, &output);
}

TEST_F(GlyphPathTest, CurveHelpersKeepTheirCurves)
{
    // A straight cubic (controls on the chord's thirds) is one line.
    std::vector<PathPoint> lines;
    auto collect = [](void* context, PathPoint end) { static_cast<std::vector<PathPoint>*>(context)->push_back(end); };
    ASSERT_TRUE(flattenCubic(px(0, 0), px(10, 5), px(20, 10), px(30, 15), 0, collect, &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, 30 << 16);
    // Controls up to 150/256 pixel off the thirds still make one line; past that the
    // cubic is halved.
    for (const auto& [offset, pieces] : {std::pair{140, 1u}, std::pair{160, 2u}}) {
        lines.clear();
        const double off = offset / 256.0;
        ASSERT_TRUE(flattenCubic(px(0, 0), px(10, off), px(20, off), px(30, 0), 0, collect, &lines));
        EXPECT_EQ(lines.size(), pieces) << "controls " << offset << "/256 pixel off";
    }

    // A bent one becomes several lines, each end on the curve, the last its end.
    lines.clear();
    ASSERT_TRUE(flattenCubic(px(0, 0), px(0, 50), px(50, 50), px(50, 0), 0, collect, &lines));
    EXPECT_GT(lines.size(), 8u);
    EXPECT_EQ(lines.back().x, 50 << 16);
    EXPECT_EQ(lines.back().y, 0);
    // A cubic spanning most of the coordinate range halves past the depth limit.
    lines.clear();
    EXPECT_FALSE(flattenCubic(px(-30000, 0), px(-30000, 30000), px(30000, 30000), px(30000, -30000), 0, collect, &lines));

    // A quadratic raised to a cubic comes back as itself.
    PathPoint c1, c2;
    quadraticToCubic(px(0, 0), px(30, 60), px(60, 0), &c1, &c2);
    EXPECT_EQ(c1.x, px(20, 40).x);
    EXPECT_EQ(c1.y, px(20, 40).y);
    EXPECT_EQ(c2.x, px(40, 40).x);
    std::vector<std::pair<PathPoint, PathPoint>> quadratics;
    auto collectQuadratic = [](void* context, PathPoint control, PathPoint end) {
        static_cast<std::vector<std::pair<PathPoint, PathPoint>>*>(context)->push_back({control, end});
    };
    cubicToQuadratics(px(0, 0), c1, c2, px(60, 0), collectQuadratic, &quadratics);
    ASSERT_EQ(quadratics.size(), 1u);
    EXPECT_NEAR(quadratics[0].first.x, px(30, 60).x, 2);
    EXPECT_NEAR(quadratics[0].first.y, px(30, 60).y, 2);
    // An S-curve needs more pieces, ending where it ends.
    quadratics.clear();
    cubicToQuadratics(px(0, 0), px(100, 100), px(-100, 100), px(0, 200), collectQuadratic, &quadratics);
    EXPECT_GT(quadratics.size(), 2u);
    EXPECT_EQ(quadratics.back().second.y, 200 << 16);
}

TEST_F(GlyphPathTest, ExtremesGiveTheOutlinesOrientation)
{
    struct Case {
        const char* name;
        std::vector<PathPoint> points;
        int32_t orientation;
    };
    const Case cases[] = {
        {"counter-clockwise square", {px(0, 0), px(1, 0), px(1, 1), px(0, 1)}, 4},
        {"clockwise square", {px(0, 0), px(0, 1), px(1, 1), px(1, 0)}, -4},
        {"clockwise diamond starting at the top", {px(1, 2), px(2, 1), px(1, 0), px(0, 1)}, -4},
    };
    for (const Case& c : cases) {
        ExtremesTracker tracker;
        extremesReset(&tracker, 1);
        for (size_t i = 0; i < c.points.size(); ++i)
            extremesSee(&tracker, c.points[i], i == 0);
        EXPECT_EQ(extremesOrientation(&tracker), c.orientation) << c.name;
    }
}

} // namespace
} // namespace cts::test
