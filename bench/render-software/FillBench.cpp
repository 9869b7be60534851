// Gradient and bitmap fills side by side with Cairo: a linear and a radial gradient, a
// smoothed bitmap scaled up and a repeating bitmap, each filling a 320 x 480 and a
// 1,024 x 768 canvas. Every iteration paints the same fill with both, one after the
// other; the reported time is ours and the counter `vs_cairo` is our time over Cairo's
// (Cairo: linear and radial patterns, image patterns with CAIRO_FILTER_BILINEAR and
// CAIRO_EXTEND_PAD or CAIRO_FILTER_FAST and CAIRO_EXTEND_REPEAT, on an ARGB32 surface).
// Target: `vs_cairo` at most 1.
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "bench/Loop.h"
#include "bench/render-software/CairoSides.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace render;
using tarmo::bench::CairoCanvas;
using tarmo::bench::RingsBitmap;

class OneRampCache : public GradientRampSource {
public:
    const uint32_t* acquireRamp(const GradientStops& stops, uint8_t flags) override
    {
        buildGradientRamp(m_ramp, stops, flags);
        return m_ramp;
    }
    void releaseRamp(const uint32_t*) override {}

private:
    uint32_t m_ramp[kGradientRampSize];
};

constexpr uint32_t kStops[3] = {0xff1030a0u, 0xfff0f0f0u, 0xffc02010u};
constexpr uint8_t kRatios[3] = {0, 128, 255};

struct Sizes {
    int32_t width, height;
};
constexpr Sizes kSizes[] = {{320, 480}, {1024, 768}};

enum Fill { kLinear, kRadial, kScaledBitmap, kRepeatingBitmap };

// The bitmap's placement: canvas = scale * bitmap + offset.
double bitmapScale(int fill)
{
    return fill == kScaledBitmap ? 4.3 : 1.5;
}
constexpr double kBitmapOffset = -17.25;

void paintCairo(cairo_t* cr, cairo_surface_t* image, int fill, const Sizes& size)
{
    cairo_pattern_t* pattern = nullptr;
    const double w = size.width;
    const double h = size.height;
    if (fill == kLinear || fill == kRadial) {
        pattern = fill == kLinear ? cairo_pattern_create_linear(0.1 * w, 0, 0.9 * w, 0)
                                  : cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, 0.45 * w);
        for (int i = 0; i < 3; ++i) {
            uint32_t c = kStops[i];
            cairo_pattern_add_color_stop_rgba(pattern, kRatios[i] / 255.0, ((c >> 16) & 0xff) / 255.0,
                                              ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0, 1.0);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    } else {
        pattern = cairo_pattern_create_for_surface(image);
        cairo_matrix_t m;
        double s = bitmapScale(fill);
        cairo_matrix_init(&m, 1 / s, 0, 0, 1 / s, -kBitmapOffset / s, -kBitmapOffset / s);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, fill == kScaledBitmap ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_FAST);
        cairo_pattern_set_extend(pattern, fill == kScaledBitmap ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
    }
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

struct Ours {
    Ours(cairo_surface_t* surface, const Sizes& size, int fill, const std::vector<uint32_t>& words)
        : canvas(surface, size.width, size.height)
        , raster(&pools)
        , bitmap(words)
        , colour(&raster, false)
    {
        canvas.lock(nullptr);
        raster.setCanvas(&canvas, nullptr, 4, 10, false);
        raster.m_rampSource = &ramps;
        const double w = size.width;
        const double h = size.height;
        if (fill == kLinear || fill == kRadial) {
            GradientStops stops;
            stops.count = 3;
            for (int i = 0; i < 3; ++i) {
                stops.ratios[i] = kRatios[i];
                stops.colours[i] = kStops[i];
            }
            // The gradient square (-2^22..2^22) over the box of the Cairo pattern, for
            // canvas points given times 256.
            const double centreX = w / 2;
            const double centreY = fill == kLinear ? 0 : h / 2;
            const double half = fill == kLinear ? 0.4 * w : 0.45 * w;
            const double k = 4194304.0 * 256.0 / half;
            MATRIX m;
            m._fixed = {int32_t(k), 0, 0, int32_t(k)};
            m.tx = int32_t(-k * centreX * 256.0 / 65536.0);
            m.ty = int32_t(-k * centreY * 256.0 / 65536.0);
            colour.setGradient(ColorTransform{}, fill == kLinear, 0, 0, m, stops);
        } else {
            const double s = bitmapScale(fill);
            MATRIX m;
            m._fixed = {int32_t(std::lround(65536 / s)), 0, 0, int32_t(std::lround(65536 / s))};
            m.tx = m.ty = int32_t(std::lround(-kBitmapOffset / s * 65536));
            colour.setBitmap(ColorTransform{}, &bitmap, m, fill == kScaledBitmap, fill == kScaledBitmap);
        }
        edges[0].x0 = edges[0].x1 = edges[0].x2 = 0;
        edges[1].x0 = edges[1].x1 = edges[1].x2 = int16_t(size.width * 4);
        for (REdge& e : edges) {
            e.y0 = 0;
            e.y2 = int16_t(size.height * 4);
            e.y1 = int16_t(size.height * 2);
            e.kind = 1;
            e.colour0 = &colour;
        }
        edges[0].next = &edges[1];
    }
    ~Ours() { canvas.unlock(true); }

    void paint()
    {
        raster.resetBuckets();
        raster.addShape(&edges[0], &colour, nullptr);
        raster.paint();
    }

    RasterPools pools;
    CairoCanvas canvas;
    RRaster raster;
    OneRampCache ramps;
    RingsBitmap bitmap;
    RColor colour;
    REdge edges[2];
};

void BM_FillVersusCairo(benchmark::State& state)
{
    const int fill = int(state.range(0));
    const Sizes size = kSizes[state.range(1)];
    const std::vector<uint32_t> words = tarmo::bench::makeRingsBitmap();
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(words.data())), CAIRO_FORMAT_ARGB32, 256, 256, 256 * 4);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(surface);
    auto ours = std::make_unique<Ours>(surface, size, fill, words);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { ours->paint(); },
        [&] {
            paintCairo(cr, image, fill, size);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        });
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
    ours.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
}

// Arguments: fill (0 linear, 1 radial, 2 scaled smoothed bitmap, 3 repeating bitmap),
// size (0 320 x 480, 1 1,024 x 768).
void fillArgs(benchmark::internal::Benchmark* b)
{
    for (int fill = 0; fill < 4; ++fill) {
        for (int size = 0; size < 2; ++size)
            b->Args({fill, size});
    }
}

BENCHMARK(BM_FillVersusCairo)->Apply(fillArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
