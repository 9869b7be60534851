// Script drawings painted end to end: drawing commands appended to a node's list,
// replayed into edges and colours, painted by the rasteriser at scale levels 2 and 4,
// straight and under a scaled and rotated matrix, and compared with Cairo drawing the
// same fills, paths, lines and triangles (PixelComparison.h).
#include "player/display/GraphicsData.h"

#include "testsupport/DrawingStage.h"
#include "testsupport/ProcessHeapTest.h"
#include "PixelComparison.h"

#include <cairo.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace vello
