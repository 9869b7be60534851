// Fills and strokes built by the edge builder and the stroker and painted by the
// rasteriser, against Cairo drawing the same paths at the same size (`compare` says how
// close they must be). On a mismatch both images are written as PNG into the working
// directory.
#include "render/software/EdgeBuilder.h"
#include "render/software/RColor.h"
#include "render/software/Stroker.h"

#include "RasterScene.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using render::CURVE;
using render::EdgePool;
using render::EdgeTargetSettings;
using render::RColor;
using render::REdge;
using render::SPOINT;
using render::SStroker;
using render::testing::Scene;

constexpr int32_t kSize = 96;

// One segment of a path in pixels: a line to `to`, or a quadratic curve through
// `control` when `curved`.
struct Step {
    double x;
    double y;
    bool curved = false;
    double cx = 0;
    double cy = 0;
};
using Path = std::vector<Step>;

struct Image {
    std::vector<uint8_t> alpha = std::vector<uint8_t>(kSize * kSize, 0);
};

// Black coverage on white, each pixel four times wider and taller, so that any viewer
// shows the outline.
void writePng(const Image& image, const std::string& name)
{
    constexpr int32_t kZoom = 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize * kZoom, kSize * kZoom);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize * kZoom; ++y)
        for (int x = 0; x < kSize * kZoom; ++x) {
            const uint32_t v = 255u - image.alpha[size_t(y / kZoom * kSize + x / kZoom)];
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = 0xff000000u | v << 16 | v << 8 | v;
        }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, name.c_str());
    cairo_surface_destroy(surface);
}

void tracePath(cairo_t* cr, const Path& path)
{
    cairo_move_to(cr, path[0].x, path[0].y);
    for (size_t i = 1; i < path.size(); ++i) {
        const Step& s = path[i];
        if (!s.curved) {
            cairo_line_to(cr, s.x, s.y);
            continue;
        }
        // The quadratic as the cubic with the same curve.
        const Step& p = path[i - 1];
        cairo_curve_to(cr, p.x + 2.0 / 3 * (s.cx - p.x), p.y + 2.0 / 3 * (s.cy - p.y), s.x + 2.0 / 3 * (s.cx - s.x),
                       s.y + 2.0 / 3 * (s.cy - s.y), s.x, s.y);
    }
}

Image cairoImage(const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    draw(cr);
    cairo_surface_flush(surface);
    Image image;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            image.alpha[size_t(y * kSize + x)] = uint8_t(reinterpret_cast<const uint32_t*>(data + y * stride)[x] >> 24);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

// The segments of a path on the anti-alias grid.
std::vector<CURVE> gridCurves(const Path& path, int32_t s)
{
    const auto grid = [s](double x, double y) {
        return SPOINT{int32_t(std::lround(x * s)), int32_t(std::lround(y * s))};
    };
    std::vector<CURVE> out;
    for (size_t i = 1; i < path.size(); ++i) {
        CURVE c;
        const SPOINT p = grid(path[i - 1].x, path[i - 1].y);
        const SPOINT q = grid(path[i].x, path[i].y);
        if (path[i].curved)
            render::curveSet(&c, p, grid(path[i].cx, path[i].cy), q);
        else
            render::curveSetLine(&c, p, q);
        out.push_back(c);
    }
    return out;
}

// What `build` adds, painted in opaque black on a clear canvas.
Image ourImage(int32_t s, const std::function<void(EdgePool*, const EdgeTargetSettings*, REdge**, RColor*)>& build)
{
    Scene scene(s, 10, 0, nullptr, kSize, kSize);
    RColor* black = scene.colour(0xff000000);
    EdgePool pool;
    EdgeTargetSettings settings;
    settings.sampleFactor = s;
    REdge* head = nullptr;
    build(&pool, &settings, &head, black);
    scene.shape(head, black);
    scene.raster.paint();
    Image image;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            image.alpha[size_t(y * kSize + x)] = uint8_t(scene.at(x, y) >> 24);
    return image;
}

// Whether Cairo leaves the pixel and its eight neighbours wholly in or wholly out.
bool deep(const Image& cairo, int32_t x, int32_t y)
{
    const uint8_t v = cairo.alpha[size_t(y * kSize + x)];
    if (v != 0 && v != 255)
        return false;
    for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, kSize - 1); ++j)
        for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, kSize - 1); ++i)
            if (cairo.alpha[size_t(j * kSize + i)] != v)
                return false;
    return true;
}

// Compares with Cairo's image: pixels Cairo leaves wholly in or out, with their
// neighbours, within 2; over the outline, the mean difference and the share of pixels
// beyond 64 (level 2) or 32 (level 4). The rasteriser takes each sub-row's coverage at
// the sub-row's top with whole grid units across, where Cairo takes exact areas, so a
// slanted outline pixel can differ by two or three samples; the wide strokes' curve
// offsets are approximations too. A band one grid unit too wide or a misplaced join
// fails every measure. On a mismatch both images are written as PNG.
void compare(const Image& ours, const Image& cairo, int32_t s, const std::string& name)
{
    const int32_t outline = s == 2 ? 64 : 32;
    const double meanLimit = s == 2 ? 16 : 10;
    int32_t deepBad = 0;
    int32_t outlineBad = 0;
    int32_t outlinePixels = 0;
    int64_t total = 0;
    std::string first;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const size_t i = size_t(y * kSize + x);
            const int32_t want = cairo.alpha[i];
            const int32_t diff = std::abs(int32_t(ours.alpha[i]) - want);
            if (deep(cairo, x, y)) {
                if (diff <= 2)
                    continue;
                if (++deepBad <= 8)
                    first += " (" + std::to_string(x) + ", " + std::to_string(y) + "): "
                        + std::to_string(ours.alpha[i]) + " for " + std::to_string(want);
                continue;
            }
            ++outlinePixels;
            total += diff;
            outlineBad += diff > outline;
        }
    const double mean = double(total) / std::max(outlinePixels, 1);
    const bool fails = deepBad > 0 || mean > meanLimit || outlineBad * 10 > outlinePixels;
    EXPECT_EQ(deepBad, 0) << name << ": pixels wholly in or out differ," << first;
    EXPECT_LE(mean, meanLimit) << name << ": mean outline difference";
    EXPECT_LE(outlineBad * 10, outlinePixels) << name << ": " << outlineBad << " outline pixels beyond " << outline;
    if (fails) {
        writePng(ours, name + ".ours.png");
        writePng(cairo, name + ".cairo.png");
    }
}

struct StrokeStyle {
    const char* name;
    uint16_t join;
    uint16_t cap;
    cairo_line_join_t cairoJoin;
    cairo_line_cap_t cairoCap;
};

const StrokeStyle kStyles[] = {
    {"mitre", SStroker::kJoinMitre, SStroker::kCapFlat, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
    {"round", SStroker::kJoinRound, SStroker::kCapRound, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND},
    {"bevel", SStroker::kJoinBevel, SStroker::kCapSquare, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_SQUARE},
};

// Corners of 90 and about 60 degrees (mitres of 1.4 and 2 widths, inside the limit of
// 3), a long diagonal and a gentle curve.
const Path kOpenPath = {{14, 14}, {80, 14}, {80, 80}, {30, 50}, {20, 84, true, 10, 60}};
const Path kClosedPath = {{20, 20}, {76, 20}, {76, 76}, {20, 76}, {20, 20}};

void strokeOurs(const Path& path, const StrokeStyle& style, int32_t widthPx, int32_t s, EdgePool* pool,
                const EdgeTargetSettings* settings, REdge** head, RColor* colour)
{
    SStroker stroker;
    const uint16_t flags = uint16_t(style.join << SStroker::kJoinShift | style.cap << SStroker::kStartCapShift
                                    | style.cap << SStroker::kEndCapShift);
    render::strokerInit(&stroker, 10, pool, settings, head, flags, 768);
    render::strokerBeginPath(&stroker, widthPx * s, colour);
    for (const CURVE& c : gridCurves(path, s))
        render::strokerAddSegment(&stroker, c);
    render::strokerEndPath(&stroker);
}

TEST(StrokePixels, StrokesMatchCairo)
{
    for (int32_t s : {2, 4}) {
        for (const StrokeStyle& style : kStyles) {
            for (int32_t width : {2, 5, 10, 20}) {
                for (const Path* path : {&kOpenPath, &kClosedPath}) {
                    const std::string name = std::string("stroke-") + style.name + "-" + std::to_string(width) + "px-s"
                        + std::to_string(s) + (path == &kOpenPath ? "-open" : "-closed");
                    SCOPED_TRACE(name);
                    const Image ours = ourImage(s, [&](EdgePool* pool, const EdgeTargetSettings* settings, REdge** head,
                                                       RColor* colour) {
                        strokeOurs(*path, style, width, s, pool, settings, head, colour);
                    });
                    const Image cairo = cairoImage([&](cairo_t* cr) {
                        cairo_set_line_width(cr, width);
                        cairo_set_line_join(cr, style.cairoJoin);
                        cairo_set_line_cap(cr, style.cairoCap);
                        cairo_set_miter_limit(cr, 3.0);
                        tracePath(cr, *path);
                        if (path == &kClosedPath)
                            cairo_close_path(cr);
                        cairo_stroke(cr);
                    });
                    compare(ours, cairo, s, name);
                }
            }
        }
    }
}

// A mitre past its limit is cut square to its axis, half the limit from the corner:
// the bevelled stroke plus the quadrilateral out to the cut.
TEST(StrokePixels, ACutMitreMatchesItsOutline)
{
    // One corner of about 37 degrees: a mitre of 3.1 widths, cut at limit 2.
    const Path path = {{10, 80}, {48, 16}, {86, 80}};
    const double limit = 2.0;
    for (int32_t s : {2, 4}) {
        for (int32_t width : {6, 12}) {
            const std::string name = "cut-mitre-" + std::to_string(width) + "px-s" + std::to_string(s);
            SCOPED_TRACE(name);
            const Image ours = ourImage(s, [&](EdgePool* pool, const EdgeTargetSettings* settings, REdge** head,
                                               RColor* colour) {
                SStroker stroker;
                render::strokerInit(&stroker, 10, pool, settings, head,
                                    uint16_t(SStroker::kJoinMitre << SStroker::kJoinShift
                                             | SStroker::kCapFlat << SStroker::kStartCapShift
                                             | SStroker::kCapFlat << SStroker::kEndCapShift),
                                    uint16_t(limit * 256));
                render::strokerBeginPath(&stroker, width * s, colour);
                for (const CURVE& c : gridCurves(path, s))
                    render::strokerAddSegment(&stroker, c);
                render::strokerEndPath(&stroker);
            });
            const Image cairo = cairoImage([&](cairo_t* cr) {
                cairo_set_line_width(cr, width);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                tracePath(cr, path);
                cairo_stroke(cr);
                // The outer offset lines of both segments and the cut between them.
                const double h = width / 2.0;
                const double vx = path[1].x, vy = path[1].y;
                const auto unit = [](double x, double y) {
                    const double l = std::hypot(x, y);
                    return std::pair{x / l, y / l};
                };
                const auto [d1x, d1y] = unit(vx - path[0].x, vy - path[0].y);
                const auto [d2x, d2y] = unit(path[2].x - vx, path[2].y - vy);
                // The path turns clockwise on the screen: its outer side is the normal (d.y, -d.x).
                const double a1x = vx + h * d1y, a1y = vy - h * d1x;
                const double b1x = vx + h * d2y, b1y = vy - h * d2x;
                const std::pair<double, double> bisector = unit(d1x - d2x, d1y - d2y);
                const double bx = bisector.first, by = bisector.second;
                const double cutX = vx + bx * limit * h, cutY = vy + by * limit * h;
                // Each offset line (point a, direction d) meets the cut line (normal b).
                const auto meet = [&](double ax, double ay, double dx, double dy) {
                    const double t = ((cutX - ax) * bx + (cutY - ay) * by) / (dx * bx + dy * by);
                    return std::pair{ax + t * dx, ay + t * dy};
                };
                const auto [x1, y1] = meet(a1x, a1y, d1x, d1y);
                const auto [x2, y2] = meet(b1x, b1y, d2x, d2y);
                cairo_move_to(cr, vx, vy);
                cairo_line_to(cr, a1x, a1y);
                cairo_line_to(cr, x1, y1);
                cairo_line_to(cr, x2, y2);
                cairo_line_to(cr, b1x, b1y);
                cairo_close_path(cr);
                cairo_fill(cr);
            });
            compare(ours, cairo, s, name);
        }
    }
}

TEST(StrokePixels, FillsMatchCairoByTheirRule)
{
    // A five-pointed star (its centre is wound twice) with a curved side.
    const Path star = {{48, 8}, {72, 84}, {8, 36}, {88, 36}, {24, 84}, {48, 8, true, 20, 30}};
    struct Case {
        const char* name;
        uint8_t kind;
        cairo_fill_rule_t rule;
    };
    const Case cases[] = {
        {"even-odd", 1, CAIRO_FILL_RULE_EVEN_ODD},
        {"non-zero", 2, CAIRO_FILL_RULE_WINDING},
    };
    for (int32_t s : {2, 4}) {
        for (const Case& c : cases) {
            const std::string name = std::string("fill-") + c.name + "-s" + std::to_string(s);
            SCOPED_TRACE(name);
            const Image ours = ourImage(s, [&](EdgePool* pool, const EdgeTargetSettings* settings, REdge** head,
                                               RColor* colour) {
                render::EdgeBuilder builder;
                builder.init(10, pool, settings, head);
                builder.setFill(colour, nullptr, c.kind);
                for (const CURVE& curve : gridCurves(star, s))
                    builder.addCurve(curve);
            });
            const Image cairo = cairoImage([&](cairo_t* cr) {
                cairo_set_fill_rule(cr, c.rule);
                tracePath(cr, star);
                cairo_close_path(cr);
                cairo_fill(cr);
            });
            compare(ours, cairo, s, name);
        }
    }
}

} // namespace
