// Script drawings painted end to end: drawing commands appended to a node's list,
// replayed into edges and colours, painted by the rasteriser at scale levels 2 and 4,
// straight and under a scaled and rotated matrix, and compared with Cairo drawing the
// same fills, paths, lines and triangles (PixelComparison.h); textured triangles against
// their perspective-correct texels worked out per pixel in double.
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/GraphicsData.h"

#include "testsupport/DrawingStage.h"
#include "testsupport/ProcessHeapTest.h"
#include "PixelComparison.h"
#include "render/software/tests/TexelReference.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::Image;
using test::kSize;

constexpr double kPi = 3.14159265358979323846;

// Where a drawing in pixels lands on the canvas: scaled, turned, then moved.
struct Placement {
    const char* name;
    double scale;
    double degrees;
    double x;
    double y;
};
constexpr Placement kPlacements[] = {{"straight", 1, 0, 0, 0}, {"turned", 1.25, 20, 14, -8}};

class GraphicsPixelTest : public test::ProcessHeapTest {
protected:
    // Draws with `append` and compares with Cairo's `draw` under every placement at both
    // scale levels.
    void check(const std::string& what, const std::function<void(GraphicsData&)>& append,
               const std::function<void(cairo_t*)>& draw)
    {
        for (const Placement& p : kPlacements) {
            for (int32_t s : {2, 4}) {
                const std::string name = what + "-" + p.name + "-s" + std::to_string(s);
                SCOPED_TRACE(name);
                test::DrawingStage stage(kSize, kSize, s);
                append(stage.data());
                stage.paint(stage.toGrid(p.scale, p.degrees, p.x, p.y));
                const Image cairo = test::cairoImage([&](cairo_t* cr) {
                    cairo_translate(cr, p.x, p.y);
                    cairo_rotate(cr, p.degrees * kPi / 180);
                    cairo_scale(cr, p.scale, p.scale);
                    draw(cr);
                });
                test::comparePixels(stage.pixels(), cairo, s, name);
            }
        }
    }
};

int32_t tw(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

// A rectangle from (12, 12) to (52, 44) pixels, clockwise.
void rectangle(GraphicsData& d)
{
    d.moveTo(tw(12), tw(12), false);
    d.lineTo(tw(52), tw(12), true);
    d.lineTo(tw(52), tw(44), true);
    d.lineTo(tw(12), tw(44), true);
    d.lineTo(tw(12), tw(12), true);
}

void setRgb(cairo_t* cr, uint32_t rgb)
{
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xff) / 255.0, (rgb >> 8 & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

TEST_F(GraphicsPixelTest, SolidAndGradientFillsMatchCairo)
{
    check(
        "solid",
        [](GraphicsData& d) {
            d.beginFill(0xfac800, 100, false);
            rectangle(d);
            d.endFill();
        },
        [](cairo_t* cr) {
            setRgb(cr, 0xfac800);
            cairo_rectangle(cr, 12, 12, 40, 32);
            cairo_fill(cr);
        });

    // The gradient square (32,768 twips) onto the rectangle's 40 pixels across, its
    // centre on the rectangle's; the radial one a circle of 16 pixels.
    struct Case {
        const char* name;
        bool linear;
        double side;
    };
    for (const Case& c : {Case{"linear", true, 40}, Case{"radial", false, 32}}) {
        check(
            std::string("gradient-") + c.name,
            [&c](GraphicsData& d) {
                const uint32_t colours[3] = {0xff0000, 0x00c800, 0x0000ff};
                float alphas[3] = {100, 100, 100};
                const int32_t ratios[3] = {0, 128, 255};
                MATRIX m;
                render::matrixIdentity(&m, render::MatrixForm::kFloat);
                const double k = c.side * 20 / 32768;
                render::matrixSetABCD(&m, k, 0, 0, k, tw(32), tw(28));
                d.beginGradientFill(c.linear, 3, colours, alphas, ratios, m, false, 0, false);
                rectangle(d);
                d.endFill();
            },
            [&c](cairo_t* cr) {
                cairo_pattern_t* pattern = c.linear ? cairo_pattern_create_linear(12, 0, 52, 0)
                                                    : cairo_pattern_create_radial(32, 28, 0, 32, 28, 16);
                cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0, 0);
                cairo_pattern_add_color_stop_rgb(pattern, 128 / 255.0, 0, 200 / 255.0, 0);
                cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0, 1);
                // The gradient painters take a pixel's colour at its top left corner,
                // Cairo at its centre: half a device pixel back, in user space.
                double dx = 0.5;
                double dy = 0.5;
                cairo_device_to_user_distance(cr, &dx, &dy);
                cairo_matrix_t corner;
                cairo_matrix_init_translate(&corner, -dx, -dy);
                cairo_pattern_set_matrix(pattern, &corner);
                cairo_set_source(cr, pattern);
                cairo_rectangle(cr, 12, 12, 40, 32);
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
            });
    }
}

TEST_F(GraphicsPixelTest, DrawPathFillsByItsWindingAsCairoDoes)
{
    // Two squares drawn the same way round that overlap: the overlap is a hole by
    // even-odd and filled by non-zero winding.
    const int32_t commands[] = {1, 2, 2, 2, 2, 1, 2, 2, 2, 2};
    const double coordinates[] = {8,  8,  40, 8,  40, 40, 8,  40, 8,  8,
                                  24, 24, 56, 24, 56, 56, 24, 56, 24, 24};
    struct Case {
        const char* name;
        int32_t winding;
        cairo_fill_rule_t rule;
    };
    const Case cases[] = {{"even-odd", 1, CAIRO_FILL_RULE_EVEN_ODD}, {"non-zero", 2, CAIRO_FILL_RULE_WINDING}};
    for (const Case& c : cases) {
        check(
            std::string("path-") + c.name,
            [&](GraphicsData& d) {
                d.beginFill(0x3070d0, 100, false);
                d.drawPath(commands, 10, coordinates, 20, c.winding);
                d.endFill();
            },
            [&](cairo_t* cr) {
                setRgb(cr, 0x3070d0);
                cairo_set_fill_rule(cr, c.rule);
                cairo_rectangle(cr, 8, 8, 32, 32);
                cairo_rectangle(cr, 24, 24, 32, 32);
                cairo_fill(cr);
            });
    }
}

TEST_F(GraphicsPixelTest, RoundAndMitreLinesMatchCairo)
{
    // Lines alone: where a line meets a fill of another opaque colour under a turn, the
    // pixels between them are opaque but mixed, which the comparison would take as whole.
    struct Case {
        const char* name;
        uint16_t flags;
        cairo_line_join_t join;
        int32_t widthPx;
    };
    for (const Case& c : {Case{"round", 0, CAIRO_LINE_JOIN_ROUND, 6}, Case{"mitre", 0x20, CAIRO_LINE_JOIN_MITER, 4}}) {
        check(
            std::string("line-") + c.name,
            [&c](GraphicsData& d) {
                d.lineStyle(c.widthPx, 0x141478, 100, false, c.flags, 768);
                rectangle(d);
            },
            [&c](cairo_t* cr) {
                setRgb(cr, 0x141478);
                cairo_set_line_width(cr, c.widthPx);
                cairo_set_line_join(cr, c.join);
                cairo_set_miter_limit(cr, 3.0);
                cairo_rectangle(cr, 12, 12, 40, 32);
                cairo_stroke(cr);
            });
    }
}

TEST_F(GraphicsPixelTest, TrianglesWithASolidFillAndCullingMatchCairo)
{
    // The first triangle turns clockwise on the screen (a positive cross product) and is
    // culled by "positive"; the second is drawn.
    const double vertices[] = {6, 6, 30, 10, 10, 40, 36, 20, 58, 56, 60, 14};
    check(
        "triangles",
        [&](GraphicsData& d) {
            d.beginFill(0x20a040, 100, false);
            d.drawTriangles(vertices, 12, nullptr, 0, nullptr, 0, 1);
            d.endFill();
        },
        [&](cairo_t* cr) {
            setRgb(cr, 0x20a040);
            cairo_move_to(cr, 36, 20);
            cairo_line_to(cr, 58, 56);
            cairo_line_to(cr, 60, 14);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
}

TEST_F(GraphicsPixelTest, TexturedTrianglesPaintTheirPerspectiveCorrectTexels)
{
    constexpr int32_t kTexW = 32;
    constexpr int32_t kTexH = 24;
    const std::vector<uint32_t> texels = render::testing::smoothTexels(kTexW, kTexH);
    // A quad of two triangles whose t values recede to the right, as a projected plane's do.
    struct Vertex {
        double x, y, u, v, t;
    };
    const Vertex quad[4] = {{3, 4, 0, 0, 1.0}, {61, 7, 1, 0, 0.45}, {58, 60, 1, 1, 0.4}, {5, 57, 0, 1, 0.9}};
    const int32_t indexes[6] = {0, 1, 2, 0, 2, 3};
    std::vector<double> vertices;
    std::vector<double> uvt;
    for (const Vertex& q : quad) {
        vertices.insert(vertices.end(), {q.x, q.y});
        uvt.insert(uvt.end(), {q.u, q.v, q.t});
    }
    // The texel position (in texels) perspective-correct at point (x, y) of a triangle, or
    // false when the point is not at least `margin` pixels inside it.
    const auto texelAt = [&](const int32_t* corner, double x, double y, double margin, double* u, double* v) {
        const Vertex* p[3] = {&quad[corner[0]], &quad[corner[1]], &quad[corner[2]]};
        const auto cross = [](const Vertex& a, const Vertex& b, double x, double y) {
            return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        };
        const double area = cross(*p[0], *p[1], p[2]->x, p[2]->y);
        double ut = 0;
        double vt = 0;
        double t = 0;
        for (int i = 0; i < 3; ++i) {
            // The weight of corner i: the point's distance from the opposite side over the
            // corner's.
            const Vertex& a = *p[(i + 1) % 3];
            const Vertex& b = *p[(i + 2) % 3];
            const double weight = cross(a, b, x, y) / area;
            if (weight * std::fabs(area) / std::hypot(b.x - a.x, b.y - a.y) < margin)
                return false;
            ut += weight * p[i]->u * p[i]->t;
            vt += weight * p[i]->v * p[i]->t;
            t += weight * p[i]->t;
        }
        *u = ut / t * (kTexW - 1);
        *v = vt / t * (kTexH - 1);
        return true;
    };

    for (bool smoothed : {true, false}) {
        SCOPED_TRACE(smoothed ? "smoothed" : "nearest");
        test::DrawingStage stage(kSize, kSize, 4);
        SBitmapCore bitmap;
        ASSERT_TRUE(bitmap.allocPixels(SBitmapCore::kArgb32, kTexW, kTexH, nullptr, false, true));
        // The hold of its BitmapData, which outlives the fill.
        bitmap.addUser(nullptr);
        for (int32_t y = 0; y < kTexH; ++y)
            std::copy_n(&texels[size_t(y * kTexW)], kTexW,
                        reinterpret_cast<uint32_t*>(bitmap.m_pixels + y * bitmap.m_rowBytes));
        auto* use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
        BitmapUse::initEntry(use, &bitmap, stage.node(), nullptr);
        MATRIX identity;
        render::matrixIdentity(&identity, render::MatrixForm::kFixed);
        GraphicsData& d = stage.data();
        d.beginBitmapFill(use, identity, false, smoothed, false);
        d.drawTriangles(vertices.data(), uint32_t(vertices.size()), indexes, 6, uvt.data(), uint32_t(uvt.size()), 0);
        d.endFill();
        stage.paint(stage.toGrid(1));

        const render::testing::TexelReference reference{texels, kTexW, kTexH, smoothed};
        int32_t compared = 0;
        for (int32_t y = 0; y < stage.height(); ++y) {
            for (int32_t x = 0; x < stage.width(); ++x) {
                double u = 0;
                double v = 0;
                // Pixel (x, y) takes its texel where its corner maps to.
                if (!texelAt(indexes, x, y, 1.5, &u, &v) && !texelAt(indexes + 3, x, y, 1.5, &u, &v))
                    continue;
                bool clear = true;
                const uint32_t expected = reference.at(u, v, &clear);
                if (!clear)
                    continue;
                ++compared;
                const uint32_t painted = stage.pixel(x, y);
                EXPECT_LE(render::testing::channelDistance(painted, expected), 2)
                    << "pixel " << x << ", " << y << ": " << std::hex << painted << " for " << expected;
            }
        }
        EXPECT_GT(compared, 2000) << "the triangles cover most of the canvas";
        EXPECT_EQ(stage.pixel(kSize - 1, 0), 0u) << "outside the triangles nothing is painted";
        // The colours and the fill's use name the bitmap, which goes before the stage does.
        stage.node()->releaseRenderCache();
        d.clear(false);
    }
}

} // namespace
} // namespace vello
