// The outline grid fitters on hand-built outlines in sample space: the axis-aligned
// fitter's snapping, collision resolution, interpolation and stroke rounding; the stem
// fitter's stem search, widths, placement on pixel boundaries, nesting and write-back;
// and the interpolation of untouched points.
#include "text/glyphs/core/GridFitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace saffron {
namespace {

constexpr double kTolerance = 1e-3; // pixels

Fixed fixed(double pixels)
{
    return static_cast<Fixed>(std::lround(pixels * 65536.0));
}

double pixels(Fixed v)
{
    return double(v) / 65536.0;
}

// An element in pixels; c is a curve's control point.
struct Point {
    int32_t type;
    double x, y;
    double cx = 0, cy = 0;
};

std::vector<EdgeElement> elementsOf(const std::vector<Point>& points)
{
    std::vector<EdgeElement> elements;
    for (const Point& p : points)
        elements.push_back({p.type, fixed(p.x), fixed(p.y), fixed(p.cx), fixed(p.cy)});
    return elements;
}

Point moveTo(double x, double y)
{
    return {kMoveTo, x, y};
}
Point lineTo(double x, double y)
{
    return {kLineTo, x, y};
}
Point curveTo(double cx, double cy, double x, double y)
{
    return {kCurveTo, x, y, cx, cy};
}

// Every element as wanted (points, and control points of curves), types unchanged.
void expectElements(const std::vector<EdgeElement>& got, const std::vector<Point>& want, const std::string& name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].type, want[k].type) << name << ": element " << k << " keeps its type";
        EXPECT_NEAR(pixels(got[k].x), want[k].x, kTolerance) << name << ": x of element " << k;
        EXPECT_NEAR(pixels(got[k].y), want[k].y, kTolerance) << name << ": y of element " << k;
        if (want[k].type == kCurveTo) {
            EXPECT_NEAR(pixels(got[k].cx), want[k].cx, kTolerance) << name << ": control x of element " << k;
            EXPECT_NEAR(pixels(got[k].cy), want[k].cy, kTolerance) << name << ": control y of element " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The axis-aligned fitter, with the glyph's bounds (0, 0) to (20, 20).

TEST(AxisAlignedFit, SnapsResolvesInterpolatesAndRoundsTheStroke)
{
    struct Case {
        const char* name;
        std::vector<Point> in;
        double stroke;
        std::vector<Point> out;
        double fittedStroke;
    };
    // Points that no line anchors map through the bounds, onto themselves.
    const Case cases[] = {
        {"a line at 10.4 goes to row 10", {moveTo(1, 10.4), lineTo(6, 10.4)}, 1.0, {moveTo(1, 10), lineTo(6, 10)}, 1.0},
        {"a line at 10.5 goes to row 11", {moveTo(1, 10.5), lineTo(6, 10.5)}, 1.0, {moveTo(1, 11), lineTo(6, 11)}, 1.0},
        {"a vertical line goes to its column",
         {moveTo(3.3, 1), lineTo(3.3, 8)}, 1.0, {moveTo(3, 1), lineTo(3, 8)}, 1.0},
        {"of two lines a pixel apart the lower one is lowered to its floor",
         {moveTo(1, 10.5), lineTo(6, 10.5), moveTo(1, 11.5), lineTo(6, 11.5)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(1, 12), lineTo(6, 12)}, 1.0},
        // The upper line is merged onto row 10 and so anchors nothing: the point beside
        // it maps between the lower line and the upper bound.
        {"a line one row above its neighbour's row is merged onto it",
         {moveTo(1, 10.2), lineTo(6, 10.2), moveTo(1, 11.2), lineTo(6, 11.2), moveTo(8, 11.2)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(1, 10), lineTo(6, 10), moveTo(8, 10 + 10 / 9.8)}, 1.0},
        {"a point 0.19 pixel from a line and inside its span is snapped",
         {moveTo(1, 10.3), lineTo(6, 10.3), moveTo(3, 10.49)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(3, 10)}, 1.0},
        {"a point 0.25 pixel from a line is interpolated",
         {moveTo(1, 10.3), lineTo(6, 10.3), moveTo(3, 10.55)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(3, 10 + 10 * 0.25 / 9.7)}, 1.0},
        {"a point below the lowest line maps towards yLow",
         {moveTo(1, 10.3), lineTo(6, 10.3), moveTo(3, 5)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(3, 5 * 10 / 10.3)}, 1.0},
        {"a point on a line's coordinate outside its span takes its target",
         {moveTo(1, 10.3), lineTo(6, 10.3), moveTo(9, 10.3)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), moveTo(9, 10)}, 1.0},
        {"a control point near a line is interpolated, not snapped",
         {moveTo(1, 10.3), lineTo(6, 10.3), curveTo(3, 10.35, 8, 12)}, 1.0,
         {moveTo(1, 10), lineTo(6, 10), curveTo(3, 10 + 10 * 0.05 / 9.7, 8, 10 + 10 * 1.7 / 9.7)}, 1.0},
        {"a stroke of 1.5 becomes 1", {moveTo(1, 10.4), lineTo(6, 10.4)}, 1.5, {moveTo(1, 10), lineTo(6, 10)}, 1.0},
        {"a stroke of 1.51 becomes 2 and the outline moves half a pixel", {moveTo(1, 10.4), lineTo(6, 10.4)}, 1.51,
         {moveTo(1.5, 10.5), lineTo(6.5, 10.5)}, 2.0},
        {"a stroke of 0.3 becomes 1", {moveTo(1, 10.4), lineTo(6, 10.4)}, 0.3, {moveTo(1, 10), lineTo(6, 10)}, 1.0},
        {"a stroke of 3 stays in place", {moveTo(1, 10.4), lineTo(6, 10.4)}, 3.0, {moveTo(1, 10), lineTo(6, 10)}, 3.0},
        {"a line that is the first element is not fitted", {lineTo(1, 10.4)}, 1.0, {lineTo(1, 10.4)}, 1.0},
    };
    for (const Case& c : cases) {
        std::vector<EdgeElement> elements = elementsOf(c.in);
        Fixed stroke = fixed(c.stroke);
        ASSERT_EQ(fitAxisAligned(nullptr, elements.data(), int32_t(elements.size()), &stroke, 0, 0, fixed(20),
                                 fixed(20)),
                  1)
            << c.name;
        expectElements(elements, c.out, c.name);
        EXPECT_EQ(stroke, fixed(c.fittedStroke)) << c.name;
    }
}

TEST(AxisAlignedFit, NullOrEmptyInputAnswersZero)
{
    EdgeElement element{kLineTo, fixed(1), fixed(10.4), 0, 0};
    Fixed stroke = fixed(1.5);
    EXPECT_EQ(fitAxisAligned(nullptr, nullptr, 1, &stroke, 0, 0, fixed(20), fixed(20)), 0);
    EXPECT_EQ(fitAxisAligned(nullptr, &element, 0, &stroke, 0, 0, fixed(20), fixed(20)), 0);
    EXPECT_EQ(fitAxisAligned(nullptr, &element, 1, nullptr, 0, 0, fixed(20), fixed(20)), 0);
    EXPECT_EQ(stroke, fixed(1.5));
    EXPECT_EQ(element.y, fixed(10.4));
}

// ---------------------------------------------------------------------------------------
// The stem fitter.

std::vector<Point> rectangle(double x0, double y0, double x1, double y1, bool clockwise = true)
{
    if (clockwise)
        return {moveTo(x0, y0), lineTo(x1, y0), lineTo(x1, y1), lineTo(x0, y1), lineTo(x0, y0)};
    return {moveTo(x0, y0), lineTo(x0, y1), lineTo(x1, y1), lineTo(x1, y0), lineTo(x0, y0)};
}

std::vector<Point> joined(std::vector<Point> a, const std::vector<Point>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each contour's closing element ends where its move now is.
void expectClosedContours(const std::vector<EdgeElement>& elements, const std::string& name)
{
    size_t start = 0;
    for (size_t k = 1; k <= elements.size(); ++k) {
        if (k < elements.size() && elements[k].type != kMoveTo)
            continue;
        EXPECT_EQ(elements[k - 1].x, elements[start].x) << name << ": the contour at " << start << " stays closed";
        EXPECT_EQ(elements[k - 1].y, elements[start].y) << name << ": the contour at " << start << " stays closed";
        start = k;
    }
}

// A vertical bar from x to x + width, 28 pixels tall: taller than any stem at these sizes.
std::vector<Point> verticalBar(double x, double width)
{
    return rectangle(x, 2, x + width, 30);
}

std::vector<Point> movedBar(double left, double right)
{
    return verticalBar(left, right - left);
}

TEST(StemFit, FindsStemsAndPutsTheirLowerEdgesOnPixelBoundaries)
{
    struct Case {
        const char* name;
        double pixelsPerEm;
        std::vector<Point> in;
        std::vector<Point> out;
    };
    // Two opposite edges, the top one 1.0 above the bottom one, whose spans overlap by
    // 10 - x0 while the longer is 30 - x0.
    const auto step = [](double x0) {
        return std::vector<Point>{moveTo(0, 10.2), lineTo(10, 10.2), lineTo(30, 11.2), lineTo(x0, 11.2),
                                  lineTo(0, 10.2)};
    };
    // An 'o': a ring whose counter is wound the other way, its stems 1.3 pixels wide.
    const std::vector<Point> ring = joined(rectangle(3.2, 2, 13.2, 22), rectangle(4.5, 3.3, 11.9, 20.7, false));
    const std::vector<Point> fittedRing = joined(rectangle(3.5, 2.5, 12.8, 21.8), rectangle(4.8, 3.8, 11.5, 20.5, false));
    const Case cases[] = {
        {"at 10 pixels per em a stem of 0.9 is found", 10, verticalBar(10.2, 0.9), movedBar(10.5, 11.4)},
        {"at 10 pixels per em a stem of 1.2 is not", 10, verticalBar(10.2, 1.2), verticalBar(10.2, 1.2)},
        {"at 40 pixels per em a stem of 3.9 is found", 40, verticalBar(10.2, 3.9), movedBar(10.5, 14.4)},
        {"at 40 pixels per em a stem of 4.2 is not", 40, verticalBar(10.2, 4.2), verticalBar(10.2, 4.2)},
        {"a stem of 0.3 becomes 0.5 at 14 pixels per em", 14, verticalBar(10.2, 0.3), movedBar(10.5, 11.0)},
        {"a stem of 0.3 becomes 0.75 at 22 pixels per em", 22, verticalBar(10.2, 0.3), movedBar(10.5, 11.25)},
        {"a stem of 0.3 becomes 1.0 at 30 pixels per em", 30, verticalBar(10.2, 0.3), movedBar(10.5, 11.5)},
        {"a stem of 1.4 at 10.2 keeps its width at 10.5", 20, verticalBar(10.2, 1.4), movedBar(10.5, 11.9)},
        {"a stem of 1.4 at 10.7 keeps its width at 10.5", 20, verticalBar(10.7, 1.4), movedBar(10.5, 11.9)},
        {"edges overlapping by less than 1/32 of the longer are no stem", 40, step(9.8), step(9.8)},
        {"edges overlapping by more are a stem", 40, step(9),
         {moveTo(0, 10.5), lineTo(10, 10.5), lineTo(30, 11.5), lineTo(9, 11.5), lineTo(0, 10.5)}},
        {"the counter's edges pair with the outer contour's", 40, ring, fittedRing},
        {"a trailing move stays as it is", 14, joined(verticalBar(10.2, 0.3), {moveTo(7, 7)}),
         joined(movedBar(10.5, 11.0), {moveTo(7, 7)})},
    };
    for (const Case& c : cases) {
        std::vector<EdgeElement> elements = elementsOf(c.in);
        ASSERT_EQ(fitStems(nullptr, elements.data(), int32_t(elements.size()), fixed(c.pixelsPerEm)), 1) << c.name;
        expectElements(elements, c.out, c.name);
        expectClosedContours(elements, c.name);
    }
}

TEST(StemFit, UntouchedPointsFollowTheirContoursStems)
{
    // A bar whose left side has a notch: the notch's corner points lie on no vertical
    // segment the stem claims and move with the points around them.
    std::vector<EdgeElement> elements
        = elementsOf({moveTo(10.2, 2), lineTo(11.6, 2), lineTo(11.6, 30), lineTo(10.2, 30), lineTo(10.2, 20),
                      curveTo(9, 16, 10.2, 12), lineTo(10.2, 2)});
    ASSERT_EQ(fitStems(nullptr, elements.data(), int32_t(elements.size()), fixed(20)), 1);
    EXPECT_NEAR(pixels(elements[0].x), 10.5, kTolerance) << "the stem's left edge";
    EXPECT_NEAR(pixels(elements[1].x), 11.9, kTolerance) << "its right edge";
    EXPECT_NEAR(pixels(elements[5].cx), 9.3, kTolerance) << "the control point moves with its touched neighbours";
    EXPECT_NEAR(pixels(elements[5].cy), 16, kTolerance);
    expectClosedContours(elements, "notched bar");
}

TEST(StemFit, ListsItDoesNotTakeAnswerZeroUnchanged)
{
    struct Case {
        const char* name;
        std::vector<Point> in;
    };
    const Case cases[] = {
        {"no move first", {lineTo(10.2, 2), lineTo(11.6, 2), lineTo(11.6, 30), lineTo(10.2, 2)}},
        {"a contour other than the last with nothing after its move",
         joined({moveTo(1, 1)}, verticalBar(10.2, 1.4))},
        {"an element of another type", joined(verticalBar(10.2, 1.4), {{7, 1, 1}})},
    };
    for (const Case& c : cases) {
        std::vector<EdgeElement> elements = elementsOf(c.in);
        const std::vector<EdgeElement> before = elements;
        EXPECT_EQ(fitStems(nullptr, elements.data(), int32_t(elements.size()), fixed(20)), 0) << c.name;
        for (size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(elements[k].x, before[k].x) << c.name;
            EXPECT_EQ(elements[k].y, before[k].y) << c.name;
        }
    }
    EdgeElement element{kMoveTo, 0, 0, 0, 0};
    EXPECT_EQ(fitStems(nullptr, nullptr, 1, fixed(20)), 0);
    EXPECT_EQ(fitStems(nullptr, &element, 0, fixed(20)), 0);
}

// ---------------------------------------------------------------------------------------
// Interpolation of untouched points, on a circle of points in x.

struct Circle {
    explicit Circle(const std::vector<double>& xs)
        : points(xs.size())
    {
        for (size_t k = 0; k < xs.size(); ++k) {
            points[k].x = points[k].newX = fixed(xs[k]);
            points[k].next = &points[(k + 1) % xs.size()];
            points[k].previous = &points[(k + xs.size() - 1) % xs.size()];
        }
    }
    void touch(size_t k, double x)
    {
        points[k].newX = fixed(x);
        points[k].flags |= FitPoint::kMovedX;
    }
    std::vector<FitPoint> points;
};

TEST(InterpolateUntouched, MovesThePointsBetweenTwoTouchedOnes)
{
    struct Case {
        const char* name;
        std::vector<double> xs;
        size_t a, b;
        double aTo, bTo;
        std::vector<double> want;
    };
    const Case cases[] = {
        // Between a and b in proportion; beyond them with the nearer one.
        {"in proportion, and beyond them with the nearer", {0, 4, 14, -3, 10}, 0, 4, 1, 11, {1, 5, 15, -2, 11}},
        {"across the start of the circle", {0, 4, 10, 12, -2}, 2, 0, 11, 1, {1, 4, 11, 13, -1}},
        {"a and b level: everything moves with a", {0, 4, 0, 7}, 0, 2, 2, 5, {2, 6, 5, 7}},
        {"b right after a: nothing moves", {0, 4, 10}, 0, 1, 3, 5, {3, 5, 10}},
        {"a alone: nothing moves", {0, 4, 10, 12}, 1, 1, 5, 5, {0, 5, 10, 12}},
    };
    for (const Case& c : cases) {
        Circle circle(c.xs);
        circle.touch(c.a, c.aTo);
        circle.touch(c.b, c.bTo);
        interpolateUntouchedX(&circle.points[c.a], &circle.points[c.b]);
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_NEAR(pixels(circle.points[k].newX), c.want[k], kTolerance) << c.name << ": point " << k;
    }
}

} // namespace
} // namespace saffron
