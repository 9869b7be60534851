#include "render/software/Curve.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace render;

CURVE curve(SPOINT a1, SPOINT c, SPOINT a2)
{
    CURVE k;
    curveSet(&k, a1, c, a2);
    return k;
}

CURVE line(SPOINT p, SPOINT q)
{
    CURVE k;
    curveSetLine(&k, p, q);
    return k;
}

void expectPoint(const SPOINT& p, int32_t x, int32_t y, const char* what)
{
    EXPECT_EQ(p.x, x) << what;
    EXPECT_EQ(p.y, y) << what;
}

TEST(Curve, Construction)
{
    CURVE k = line({0, 0}, {3, -3});
    expectPoint(k.control, 1, -2, "a line's control rounds its midpoint down");
    EXPECT_EQ(k.isLine, 1);
    curveSetLineOut({2, 2}, {4, 4}, &k);
    expectPoint(k.control, 3, 3, "line out");
    curveSetLineEntry(&k, {0, 0}, {-1, -1});
    expectPoint(k.control, -1, -1, "line entry");

    curveSetLineFromFloats(&k, {0.5f, 1.5f}, {2.5f, 3.5f});
    expectPoint(k.anchor1, 0, 2, "float anchors round to even");
    expectPoint(k.control, 2, 2, "float control");
    expectPoint(k.anchor2, 2, 4, "float anchor2");
    EXPECT_EQ(k.isLine, 1);
    curveSetFromFloats(&k, {0.4f, -0.6f}, {1.5f, 1.5f}, {-2.5f, 9});
    expectPoint(k.control, 2, 2, "float curve control");
    expectPoint(k.anchor2, -2, 9, "float curve anchor2");
    EXPECT_EQ(k.isLine, 0);

    CURVE reversed;
    curveReversedCopy(k, &reversed);
    expectPoint(reversed.anchor1, -2, 9, "reversed copy");
    curveReverse(&reversed);
    expectPoint(reversed.anchor1, 0, -1, "reversed twice");
}

TEST(Curve, Bounds)
{
    SRECT r;
    curveControlBounds(&r, line({10, 0}, {0, 5}));
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 10);
    EXPECT_EQ(r.ymax, 5);

    const CURVE arch = curve({0, 0}, {10, 20}, {20, 0});
    curveControlBounds(&r, arch);
    EXPECT_EQ(r.ymax, 20);
    curveTightBounds(&r, arch);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.ymax, 10) << "the arch peaks at t = 1/2";
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 20);

    curveTightBounds(&r, curve({0, 0}, {-30, 40}, {10, 10}));
    EXPECT_EQ(r.xmin, -13) << "x extremum near t = 3/7 (exactly -12.86)";
    EXPECT_EQ(r.ymax, 23) << "y extremum near t = 4/7 (exactly 22.86)";
    curveTightBounds(&r, curve({0, 0}, {5, 5}, {10, 10}));
    EXPECT_EQ(r.xmax, 10) << "no interior extremum: the anchors";
}

TEST(Curve, FlatnessAndTightness)
{
    EXPECT_EQ(curveFlatness(line({0, 0}, {100, 0})), 0);
    EXPECT_EQ(curveFlatness(curve({0, 0}, {50, 30}, {100, 0})), 30);
    EXPECT_FALSE(curveIsTight(line({0, 0}, {0, 0})));
    EXPECT_FALSE(curveIsTight(curve({0, 0}, {5, 6}, {10, 0}))) << "within 6 of the midpoint";
    EXPECT_TRUE(curveIsTight(curve({0, 0}, {5, 50}, {10, 0})));
    EXPECT_FALSE(curveIsTight(curve({0, 0}, {500, 50}, {1000, 0}))) << "a long chord";
}

TEST(Curve, Splitting)
{
    const CURVE arch = curve({0, 0}, {10, 20}, {20, 0});
    CURVE first;
    CURVE second;
    curveSplitHalf(arch, &first, &second);
    expectPoint(first.control, 5, 10, "half m1");
    expectPoint(first.anchor2, 10, 10, "half mid");
    expectPoint(second.anchor1, 10, 10, "half mid");
    expectPoint(second.control, 15, 10, "half m2");
    curveSplitHalf(curve({-1, -1}, {0, 0}, {0, 0}), &first, &second);
    expectPoint(first.control, -1, -1, "halving rounds towards minus infinity");

    curveSplitAt(arch, 0x8000, &first, &second);
    expectPoint(first.anchor2, 10, 10, "t = 1/2");
    curveSplitAt(arch, 0x4000, &first, &second);
    expectPoint(first.control, 3, 5, "p1 = R(t x 10), R(t x 20)");
    expectPoint(first.anchor2, 6, 8, "t = 1/4: each step rounds, so x is 6 where the curve has 5");
    expectPoint(second.control, 13, 15, "p2");
    const CURVE straight = line({0, 0}, {8, 0});
    curveSplitAt(straight, 0x8000, &first, &second);
    EXPECT_EQ(first.isLine, 1);
    EXPECT_EQ(second.isLine, 1);
}

TEST(Curve, Crossings)
{
    struct Case {
        const char* name;
        CURVE c;
        SPOINT point;
        int32_t depth;
        uint16_t expected;
    };
    const CURVE bulge = curve({0, 0}, {100, 50}, {0, 100});
    const CURVE diagonal = line({0, 0}, {1000, 1000});
    const std::vector<Case> cases = {
        {"horizontal segment", line({0, 5}, {10, 5}), {-1, 5}, 0, 0},
        {"at the lower anchor's y counts", line({10, 0}, {10, 10}), {0, 0}, 0, 1},
        {"at the upper anchor's y does not", line({10, 0}, {10, 10}), {0, 10}, 0, 0},
        {"reversed segment, lower anchor", line({10, 10}, {10, 0}), {0, 0}, 0, 1},
        {"segment left of the point", line({10, 0}, {10, 10}), {20, 5}, 0, 0},
        {"left of a bulge", bulge, {-10, 50}, 0, 1},
        {"inside a bulge", bulge, {10, 50}, 0, 1},
        {"right of a bulge, inside its control box", bulge, {60, 50}, 0, 0},
        {"right of a diagonal, subdivided", diagonal, {600, 500}, 0, 0},
        {"right of a diagonal at the depth limit", diagonal, {600, 500}, 12, 1},
        {"one level before the limit", diagonal, {600, 500}, 11, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curveCrossings(c.c, c.point, c.depth), c.expected) << c.name;

    // A long segment still 65536 twips across at depth 12: the chord decides there.
    const CURVE huge = line({0, 0}, {1 << 28, 1 << 28});
    EXPECT_EQ(curveCrossings(huge, {(1 << 27) - 29990, (1 << 27) - 30000}, 0), 1);
}

TEST(Curve, RebuildOnChord)
{
    CURVE out;
    curveRebuildOnChord(&out, curve({0, 0}, {10, 20}, {0, 0}), {100, 100}, {200, 100});
    expectPoint(out.control, 210, 120, "coincident anchors keep the arm at full length");
    EXPECT_EQ(out.isLine, 0);
    expectPoint(out.anchor1, 100, 100, "p");
    expectPoint(out.anchor2, 200, 100, "q");

    curveRebuildOnChord(&out, curve({0, 0}, {50, 50}, {100, 0}), {0, 0}, {200, 0});
    expectPoint(out.control, 100, 100, "twice the chord, arm from the end");
    curveRebuildOnChord(&out, curve({0, 0}, {90, 10}, {100, 0}), {0, 0}, {50, 0});
    expectPoint(out.control, 45, 5, "the longer arm, at anchor1, is scaled from p");
    curveRebuildOnChord(&out, curve({0, 0}, {10, 10}, {100, 0}), {0, 0}, {0, 0});
    expectPoint(out.control, 0, 0, "a zero chord collapses the arm");
}

} // namespace
