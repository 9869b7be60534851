// The scan-line rasteriser side by side with Cairo on the same scenes: filled polygons,
// circles of quadratic curves and small text-like shapes on a 320 x 480 stage and on
// 1,024 x 768. Ours: `RRaster::paint` at 4 x 4 samples, even-odd fills; Cairo: the same
// paths (curves raised to cubics) on an ARGB32 image surface, even-odd fill rule,
// default anti-aliasing. Target: single-threaded time at most Cairo's; the time with 4
// workers is reported beside it.
#include "render/software/Canvas.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "memory/WorkerPool.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace render;

struct Segment {
    double x0, y0, cx, cy, x1, y1;
    bool curve;
};
struct Path {
    std::vector<Segment> segments;
    uint32_t argb;
};

std::vector<Path> makeScene(int kind, int32_t width, int32_t height)
{
    std::mt19937 random(uint32_t(kind * 7 + width));
    auto uniform = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    std::vector<Path> paths;
    int count = kind == 2 ? 600 : 60;
    for (int i = 0; i < count; ++i) {
        Path path;
        path.argb = (i % 3 == 0 ? 0x80000000u : 0xff000000u) | (uint32_t(random()) & 0xffffff);
        if (kind == 0 || kind == 2) {
            // A polygon (or a small glyph-sized one).
            double size = kind == 0 ? uniform(40, width / 2.0) : uniform(6, 14);
            double cx = uniform(0, width), cy = uniform(0, height);
            int n = kind == 0 ? 6 : 8;
            std::vector<std::pair<double, double>> points;
            for (int k = 0; k < n; ++k)
                points.emplace_back(cx + uniform(-size, size), cy + uniform(-size, size));
            for (int k = 0; k < n; ++k) {
                auto [x0, y0] = points[size_t(k)];
                auto [x1, y1] = points[size_t((k + 1) % n)];
                path.segments.push_back({x0, y0, (x0 + x1) / 2, (y0 + y1) / 2, x1, y1, false});
            }
        } else {
            // A circle of 8 quadratic arcs, each monotonic in y.
            double r = uniform(10, width / 4.0);
            double cx = uniform(0, width), cy = uniform(0, height);
            const double step = M_PI / 4;
            for (int k = 0; k < 8; ++k) {
                double a0 = k * step, a1 = a0 + step, mid = a0 + step / 2;
                double rc = r / std::cos(step / 2);
                path.segments.push_back({cx + r * std::cos(a0), cy + r * std::sin(a0), cx + rc * std::cos(mid),
                                         cy + rc * std::sin(mid), cx + r * std::cos(a1), cy + r * std::sin(a1), true});
            }
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

class MemoryCanvas : public Canvas {
public:
    MemoryCanvas(int32_t width, int32_t height)
        : Canvas(nullptr, width, height, kFormat32Alpha, 0)
        , m_memory(size_t(width) * size_t(height))
    {
        m_pixels = reinterpret_cast<uint8_t*>(m_memory.data());
        m_rowBytes = width * 4;
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint32_t> m_memory;
};

struct Sizes {
    int32_t width, height;
};
constexpr Sizes kSizes[] = {{320, 480}, {1024, 768}};

void paintOurs(benchmark::State& state, bool parallel)
{
    const int kind = int(state.range(0));
    const Sizes size = kSizes[state.range(1)];
    std::vector<Path> paths = makeScene(kind, size.width, size.height);
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    RasterPools pools;
    MemoryCanvas canvas(size.width, size.height);
    canvas.lock(nullptr);
    RRaster raster(&pools, -1, parallel ? &threads : nullptr);
    raster.m_processors = 4;
    raster.setCanvas(&canvas, nullptr, 4, 10, false);
    std::vector<std::unique_ptr<RColor>> colours;
    std::deque<REdge> edges;
    std::vector<REdge*> lists;
    for (const Path& path : paths) {
        colours.push_back(std::make_unique<RColor>(&raster, false));
        colours.back()->setSolid(path.argb, nullptr);
        REdge* head = nullptr;
        for (const Segment& s : path.segments) {
            REdge& e = edges.emplace_back();
            auto grid = [](double v) { return int16_t(std::lround(v * 4)); };
            e.x0 = grid(s.x0);
            e.y0 = grid(s.y0);
            e.x1 = grid(s.cx);
            e.y1 = grid(s.cy);
            e.x2 = grid(s.x1);
            e.y2 = grid(s.y1);
            if (e.y0 > e.y2) {
                std::swap(e.x0, e.x2);
                std::swap(e.y0, e.y2);
            }
            e.isLine = s.curve ? 0 : 1;
            e.kind = 1;
            e.colour0 = colours.back().get();
            e.next = head;
            head = &e;
        }
        lists.push_back(head);
    }
    tarmo::bench::loop(state, [&] {
        raster.resetBuckets();
        raster.setBackground(255, 255, 255);
        for (size_t i = 0; i < lists.size(); ++i)
            raster.addShape(lists[i], colours[i].get(), nullptr);
        raster.paint();
        benchmark::DoNotOptimize(canvas.getPixels());
    });
    canvas.unlock(true);
}

void paintCairo(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const Sizes size = kSizes[state.range(1)];
    std::vector<Path> paths = makeScene(kind, size.width, size.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    tarmo::bench::loop(state, [&] {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const Path& path : paths) {
            const Segment& first = path.segments.front();
            cairo_move_to(cr, first.x0, first.y0);
            for (const Segment& s : path.segments) {
                if (s.curve) {
                    // The quadratic raised to a cubic.
                    cairo_curve_to(cr, s.x0 + 2.0 / 3 * (s.cx - s.x0), s.y0 + 2.0 / 3 * (s.cy - s.y0),
                                   s.x1 + 2.0 / 3 * (s.cx - s.x1), s.y1 + 2.0 / 3 * (s.cy - s.y1), s.x1, s.y1);
                } else {
                    cairo_line_to(cr, s.x1, s.y1);
                }
            }
            cairo_close_path(cr);
            uint32_t c = path.argb;
            cairo_set_source_rgba(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0,
                                  (c >> 24) / 255.0);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_RasterSingle(benchmark::State& state)
{
    paintOurs(state, false);
}
void BM_RasterFourWorkers(benchmark::State& state)
{
    paintOurs(state, true);
}
void BM_RasterCairoBaseline(benchmark::State& state)
{
    paintCairo(state);
}

// Arguments: scene (0 polygons, 1 circles, 2 text-like shapes), size (0 320 x 480, 1 1,024 x 768).
void sceneArgs(benchmark::internal::Benchmark* b)
{
    for (int scene = 0; scene < 3; ++scene) {
        for (int size = 0; size < 2; ++size)
            b->Args({scene, size});
    }
}

BENCHMARK(BM_RasterCairoBaseline)->Apply(sceneArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterSingle)->Apply(sceneArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterFourWorkers)->Apply(sceneArgs)->Unit(benchmark::kMicrosecond);

} // namespace
