// The path stroker beside Cairo: one path of 1,000 straight segments (a random walk over
// a 512 x 512 canvas) stroked 6 pixels wide with round joins and caps. Ours: the stroker
// builds the outline edges at 4 x 4 samples and the rasteriser paints them (both
// timed, as a drawing pays both); Cairo: `cairo_stroke` of the same path on an ARGB32
// image surface. Target: at most Cairo's time.
#include "render/software/Canvas.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/Stroker.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace render;

constexpr int32_t kSize = 512;
constexpr int32_t kSegments = 1000;
constexpr double kWidth = 6;

std::vector<std::pair<double, double>> walk()
{
    std::mt19937 random(7);
    auto uniform = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    std::vector<std::pair<double, double>> points;
    double x = kSize / 2.0, y = kSize / 2.0;
    points.emplace_back(x, y);
    for (int i = 0; i < kSegments; ++i) {
        x = std::clamp(x + uniform(-40, 40), 10.0, kSize - 10.0);
        y = std::clamp(y + uniform(-40, 40), 10.0, kSize - 10.0);
        points.emplace_back(x, y);
    }
    return points;
}

class MemoryCanvas : public Canvas {
public:
    MemoryCanvas()
        : Canvas(nullptr, kSize, kSize, kFormat32Alpha, 0)
        , m_memory(size_t(kSize) * kSize)
    {
        m_pixels = reinterpret_cast<uint8_t*>(m_memory.data());
        m_rowBytes = kSize * 4;
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint32_t> m_memory;
};

void BM_StrokeRoundJoins(benchmark::State& state)
{
    const auto points = walk();
    constexpr int32_t s = 4;
    std::vector<CURVE> segments;
    for (size_t i = 1; i < points.size(); ++i) {
        CURVE c;
        curveSetLine(&c, {int32_t(std::lround(points[i - 1].first * s)), int32_t(std::lround(points[i - 1].second * s))},
                     {int32_t(std::lround(points[i].first * s)), int32_t(std::lround(points[i].second * s))});
        segments.push_back(c);
    }
    RasterPools pools;
    MemoryCanvas canvas;
    canvas.lock(nullptr);
    RRaster raster(&pools);
    raster.setCanvas(&canvas, nullptr, s, 10, false);
    RColor colour(&raster, false);
    colour.setSolid(0xff000000, nullptr);
    EdgePool pool;
    EdgeTargetSettings settings;
    settings.sampleFactor = s;
    tarmo::bench::loop(state, [&] {
        pool.clear();
        REdge* head = nullptr;
        SStroker stroker;
        strokerInit(&stroker, 10, &pool, &settings, &head, 0, 768);
        strokerBeginPath(&stroker, int32_t(kWidth * s), &colour);
        for (const CURVE& c : segments)
            strokerAddSegment(&stroker, c);
        strokerEndPath(&stroker);
        raster.resetBuckets();
        raster.setBackground(255, 255, 255);
        raster.addShape(head, &colour, nullptr);
        raster.paint();
        benchmark::DoNotOptimize(canvas.getPixels());
    });
    canvas.unlock(true);
}

void BM_StrokeCairoBaseline(benchmark::State& state)
{
    const auto points = walk();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, kWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    tarmo::bench::loop(state, [&] {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_move_to(cr, points[0].first, points[0].second);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, points[i].first, points[i].second);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_StrokeCairoBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeRoundJoins)->Unit(benchmark::kMicrosecond);

} // namespace
