// The pixel path side by side with Cairo on the same surfaces: a premultiplied
// 1920 x 1080 image composited over a format-8 canvas (each row read into intermediate
// pixels, blended normally and written back; the image rows expanded as a bitmap
// sampler would) against Cairo's OVER paint, and 200 solid rectangles filled through
// edges and the rasteriser against a path per rectangle and cairo_fill. Targets: the
// composite at most 1.5 times Cairo's time, the rectangles at most twice. The 5-6-5
// conversions report their throughput only.
#include "render/software/Blend.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/RasterPools.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace render;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A canvas over Cairo's own image surface, so both sides touch the same memory.
class SurfaceCanvas : public Canvas {
public:
    explicit SurfaceCanvas(cairo_surface_t* surface)
        : Canvas(nullptr, kWidth, kHeight, kFormat32Alpha, 0)
    {
        m_pixels = cairo_image_surface_get_data(surface);
        m_rowBytes = cairo_image_surface_get_stride(surface);
    }
    bool hasPixels() const override { return true; }
};

struct Surfaces {
    cairo_surface_t* canvas;
    cairo_surface_t* image;
    std::vector<SRECT> rects;
};

const Surfaces& surfaces()
{
    static const Surfaces s = [] {
        Surfaces out;
        out.canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        out.image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        std::mt19937 random(60);
        for (cairo_surface_t* surface : {out.canvas, out.image}) {
            cairo_surface_flush(surface);
            uint8_t* data = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            for (int32_t y = 0; y < kHeight; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
                for (int32_t x = 0; x < kWidth; ++x) {
                    uint32_t a = random() & 0xff;
                    uint32_t c = a ? random() % (a + 1) : 0;
                    row[x] = a << 24 | c << 16 | (c / 2) << 8 | c / 3;
                }
            }
            cairo_surface_mark_dirty(surface);
        }
        for (int i = 0; i < 200; ++i) {
            int32_t x = int32_t(random() % (kWidth - 300));
            int32_t y = int32_t(random() % (kHeight - 200));
            out.rects.push_back(SRECT{x, x + 40 + int32_t(random() % 260), y, y + 20 + int32_t(random() % 180)});
        }
        return out;
    }();
    return s;
}

RRaster lockedRaster(SurfaceCanvas& canvas)
{
    canvas.lock(nullptr);
    RRaster raster;
    raster.m_canvas = &canvas;
    raster.m_pixels = canvas.getPixels();
    raster.m_rowBytes = canvas.getRowBytes();
    raster.m_format = canvas.format();
    raster.m_height = canvas.height();
    raster.m_writeSpan = painterTables().writeSpan[kFormat32Alpha];
    raster.m_readSpan = painterTables().readSpan[kFormat32Alpha];
    return raster;
}

void BM_CompositeImageOverCanvas(benchmark::State& state)
{
    const Surfaces& s = surfaces();
    SurfaceCanvas canvas(s.canvas);
    RRaster raster = lockedRaster(canvas);
    const uint8_t* image = cairo_image_surface_get_data(s.image);
    int stride = cairo_image_surface_get_stride(s.image);
    alignas(16) RPixel source[kMaxSpanPixels];
    tarmo::bench::loop(state, [&] {
        for (int32_t y = 0; y < kHeight; ++y) {
            selectRow(&raster, y);
            const auto* row = reinterpret_cast<const uint32_t*>(image + y * stride);
            for (int32_t x = 0; x < kWidth; x += kMaxSpanPixels) {
                int32_t end = std::min(kWidth, x + kMaxSpanPixels);
                expandArgb(row + x, end - x, source);
                compositeSpan(&raster, x, end, source);
            }
        }
        benchmark::ClobberMemory();
    });
    canvas.unlock(true);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CompositeImageOverCanvas)->Unit(benchmark::kMillisecond);

void BM_BaselineCairoPaintOver(benchmark::State& state)
{
    const Surfaces& s = surfaces();
    cairo_t* cr = cairo_create(s.canvas);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, s.image, 0, 0);
    tarmo::bench::loop(state, [&] {
        cairo_paint(cr);
        cairo_surface_flush(s.canvas);
    });
    cairo_destroy(cr);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BaselineCairoPaintOver)->Unit(benchmark::kMillisecond);

// Each rectangle goes the way a shape of the render pass goes: its two upright sides as
// edges on the 4 x 4 sample grid over a solid colour record of its own, bucketed by
// `addShape`, then one `paint` scans every edge and fills the spans it finds. Cairo
// builds and fills a path per rectangle in the same iterations' worth of work.
void BM_FillSolidRects(benchmark::State& state)
{
    const Surfaces& s = surfaces();
    SurfaceCanvas canvas(s.canvas);
    canvas.lock(nullptr);
    RasterPools pools;
    RRaster raster(&pools);
    raster.setCanvas(&canvas, nullptr, 4, 10, false);
    std::vector<std::unique_ptr<RColor>> colours;
    for (size_t i = 0; i < s.rects.size(); ++i) {
        colours.push_back(std::make_unique<RColor>(&raster, false));
        colours.back()->setSolid(0xff336699, nullptr);
    }
    std::vector<REdge> edges(2 * s.rects.size());
    const int32_t grid = raster.m_antiAlias;
    int64_t pixels = 0;
    tarmo::bench::loop(state, [&] {
        raster.resetBuckets();
        // The canvas keeps what is under the rectangles, as Cairo's surface does.
        raster.m_canvasHasContent = true;
        for (size_t i = 0; i < s.rects.size(); ++i) {
            const SRECT& r = s.rects[i];
            REdge* sides = &edges[2 * i];
            for (int side = 0; side < 2; ++side) {
                REdge& e = sides[side];
                e = REdge{};
                e.x0 = e.x1 = e.x2 = int16_t((side == 0 ? r.xmin : r.xmax) * grid);
                e.y0 = int16_t(r.ymin * grid);
                e.y2 = int16_t(r.ymax * grid);
                e.y1 = int16_t((e.y0 + e.y2) / 2);
                e.kind = 1;
                e.colour0 = colours[i].get();
            }
            sides[0].next = &sides[1];
            raster.addShape(sides, colours[i].get(), nullptr);
            pixels += int64_t(r.xmax - r.xmin) * (r.ymax - r.ymin);
        }
        raster.paint();
        benchmark::ClobberMemory();
    });
    canvas.unlock(true);
    state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_FillSolidRects)->Unit(benchmark::kMicrosecond);

void BM_BaselineCairoFillRects(benchmark::State& state)
{
    const Surfaces& s = surfaces();
    cairo_t* cr = cairo_create(s.canvas);
    cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
    int64_t pixels = 0;
    tarmo::bench::loop(state, [&] {
        for (const SRECT& r : s.rects) {
            cairo_rectangle(cr, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
            cairo_fill(cr);
            pixels += int64_t(r.xmax - r.xmin) * (r.ymax - r.ymin);
        }
        cairo_surface_flush(s.canvas);
    });
    cairo_destroy(cr);
    state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_BaselineCairoFillRects)->Unit(benchmark::kMicrosecond);

void BM_ArgbTo565Dither(benchmark::State& state)
{
    const Surfaces& s = surfaces();
    const uint8_t* image = cairo_image_surface_get_data(s.image);
    int stride = cairo_image_surface_get_stride(s.image);
    std::vector<uint16_t> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            spanArgbTo565Dither(out.data() + size_t(y) * kWidth, image + y * stride, kWidth, 0, y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ArgbTo565Dither)->Unit(benchmark::kMillisecond);

void BM_565ToArgb(benchmark::State& state)
{
    std::vector<uint16_t> in(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint16_t(i * 2654435761u >> 16);
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        span565ToArgb(out.data(), in.data(), int32_t(in.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_565ToArgb)->Unit(benchmark::kMillisecond);

} // namespace
