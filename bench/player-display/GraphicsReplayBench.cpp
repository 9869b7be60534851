// A script drawing replayed and painted: one filled and stroked outline of 1,000
// segments, lines and curves in turn, as drawing commands of a node, replayed into
// edges and colours and painted at scale level 2 into a 550 x 400 canvas (cleared
// first); beside Cairo building, filling (even-odd) and stroking the same path into an
// image surface of the same size (cleared first), in the same iterations. The counter
// `vs_cairo` is our time over Cairo's. Target: at most 1.5.
#include "player/display/GraphicsData.h"

#include "testsupport/DrawingStage.h"

#include "bench/Loop.h"

#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kWidth = 550;
constexpr int32_t kHeight = 400;
constexpr int32_t kLevel = 2;
constexpr int32_t kSegments = 1000;
constexpr double kLineWidth = 2;

// A point of the outline in pixels, and the control point of the curve that ends there
// (none for a line).
struct Step {
    double x;
    double y;
    bool curve;
    double cx;
    double cy;
};

// A wavy ring about the canvas's centre, its radius swinging in and out so that the
// outline crosses itself.
std::vector<Step> outline()
{
    std::vector<Step> steps;
    const double kPi = 3.14159265358979323846;
    const auto at = [&](double t, double* x, double* y) {
        const double radius = 150 + 45 * std::sin(t * 37) + 20 * std::cos(t * 11);
        *x = 275 + radius * 1.2 * std::cos(t);
        *y = 200 + radius * std::sin(t);
    };
    for (int32_t i = 0; i <= kSegments; ++i) {
        Step s{};
        at(2 * kPi * i / kSegments, &s.x, &s.y);
        s.curve = i % 2 == 1;
        if (s.curve) {
            at(2 * kPi * (i - 0.5) / kSegments, &s.cx, &s.cy);
            s.cx += 6 * std::cos(i * 0.7);
            s.cy += 6 * std::sin(i * 0.7);
        }
        steps.push_back(s);
    }
    return steps;
}

int32_t twips(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

void BM_GraphicsReplayVersusCairo(benchmark::State& state)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        const std::vector<Step> steps = outline();
        vello::test::DrawingStage stage(kWidth, kHeight, kLevel);
        vello::GraphicsData& data = stage.data();
        data.beginFill(0x3a7bd5, 100, false);
        data.lineStyle(int32_t(kLineWidth), 0x202040, 100, false, 0, 0);
        data.moveTo(twips(steps[0].x), twips(steps[0].y), false);
        for (size_t i = 1; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (s.curve)
                data.curveTo(twips(s.cx), twips(s.cy), twips(s.x), twips(s.y));
            else
                data.lineTo(twips(s.x), twips(s.y), true);
        }
        data.endFill();
        const vello::MATRIX matrix = stage.toGrid(1);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        const auto cairoDraw = [&] {
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_new_path(cr);
            cairo_move_to(cr, steps[0].x, steps[0].y);
            for (size_t i = 1; i < steps.size(); ++i) {
                const Step& s = steps[i];
                if (!s.curve) {
                    cairo_line_to(cr, s.x, s.y);
                    continue;
                }
                // The quadratic as a cubic: controls two thirds of the way to its own.
                const Step& p = steps[i - 1];
                cairo_curve_to(cr, p.x + 2 * (s.cx - p.x) / 3, p.y + 2 * (s.cy - p.y) / 3, s.x + 2 * (s.cx - s.x) / 3,
                               s.y + 2 * (s.cy - s.y) / 3, s.x, s.y);
            }
            cairo_close_path(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_source_rgb(cr, 0x3a / 255.0, 0x7b / 255.0, 0xd5 / 255.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x40 / 255.0);
            cairo_set_line_width(cr, kLineWidth);
            cairo_stroke(cr);
            cairo_surface_flush(surface);
        };
        const tarmo::bench::SideSeconds seconds =
            tarmo::bench::loopSides(state, [&] { stage.paint(matrix); }, cairoDraw);
        state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
        // How much of the canvas each side covered, so that a side drawing nothing shows.
        const auto covered = [](const uint32_t* pixels, size_t count) {
            return double(std::count_if(pixels, pixels + count, [](uint32_t p) { return p != 0; })) / double(count);
        };
        state.counters["ours_covered"] = covered(stage.pixels().data(), stage.pixels().size());
        cairo_surface_flush(surface);
        state.counters["cairo_covered"] = covered(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
                                                  size_t(kWidth) * kHeight);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Gelmo::GCHeap::destroy();
}
BENCHMARK(BM_GraphicsReplayVersusCairo)->UseManualTime();

} // namespace
