// Drawing into bitmap data and its Perlin noise, on one thread. drawBitmap renders a
// 1,024 x 1,024 transparent bitmap turned by 30 degrees and scaled by 0.8, smoothed, into
// another, beside Cairo painting the same image surface through the same matrix with its
// bilinear filter (target: at most 1.5 times Cairo's time). perlinNoise fills 512 x 512
// pixels with four octaves of fractal noise beside the transcription of the turbulence
// reference that the tests compare it with (target: at most 1.0).
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/tests/TurbulenceOracle.h"

#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"
#include "bench/player-bitmaps/CairoImages.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>

namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kNoiseSide = 512;
constexpr double kDegrees = 30;
constexpr double kScale = 0.8;
// Where the turned image lands: its top corner moved right, so that it stays on the canvas.
constexpr double kOffsetX = 420;
constexpr double kOffsetY = 40;

using tarmo::bench::newImage;
using tarmo::bench::SurfaceCanvas;

// A player for the bitmaps' rasteriser pools, over a collector of its own.
struct BenchPlayer {
    BenchPlayer()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        entered = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
    }
    ~BenchPlayer()
    {
        player.reset();
        entered.reset();
        gc.reset();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> entered;
    std::unique_ptr<vello::CorePlayer> player;
};

// A bitmap of bitmap data over a locked canvas.
void attach(vello::SBitmapCore& bitmap, vello::CorePlayer* player, render::Canvas& canvas)
{
    bitmap.initEmpty(player);
    canvas.lock(nullptr);
    int32_t stride = 0;
    bitmap.m_topRow = reinterpret_cast<uint32_t*>(canvas.rowAddress(render::SRECT{}, &stride));
    bitmap.m_rowStride = stride / 4;
    bitmap.attachCanvas(&canvas, canvas.width(), canvas.height());
}

void DrawBitmapRotated(benchmark::State& state)
{
    BenchPlayer bench;
    cairo_surface_t* const source = newImage(kSide, 1);
    cairo_surface_t* const destination = newImage(kSide, 7);
    SurfaceCanvas sourceCanvas(source);
    SurfaceCanvas destinationCanvas(destination);
    vello::SBitmapCore from;
    vello::SBitmapCore into;
    attach(from, bench.player.get(), sourceCanvas);
    attach(into, bench.player.get(), destinationCanvas);
    const double radians = kDegrees * M_PI / 180;
    const render::SRECT whole{0, kSide, 0, kSide};
    tarmo::bench::loop(state, [&] {
        vello::BitmapDrawRecord record;
        render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&record.matrix, kScale * std::cos(radians), kScale * std::sin(radians),
                              -kScale * std::sin(radians), kScale * std::cos(radians), int32_t(kOffsetX * 20),
                              int32_t(kOffsetY * 20));
        vello::SBitmapCore::drawBitmap(&into, &destinationCanvas, &from, record, whole, true, 2);
        benchmark::ClobberMemory();
    });
    from.attachCanvas(nullptr, 0, 0);
    into.attachCanvas(nullptr, 0, 0);
    sourceCanvas.unlock(false);
    destinationCanvas.unlock(false);
    cairo_surface_destroy(source);
    cairo_surface_destroy(destination);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(DrawBitmapRotated)->Unit(benchmark::kMillisecond);

void CairoPaintRotated(benchmark::State& state)
{
    cairo_surface_t* const source = newImage(kSide, 1);
    cairo_surface_t* const destination = newImage(kSide, 7);
    cairo_t* const cr = cairo_create(destination);
    cairo_translate(cr, kOffsetX, kOffsetY);
    cairo_rotate(cr, kDegrees * M_PI / 180);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    tarmo::bench::loop(state, [&] {
        cairo_paint(cr);
        cairo_surface_flush(destination);
    });
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(destination);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(CairoPaintRotated)->Unit(benchmark::kMillisecond);

constexpr double kOffsetsX[] = {0, 13.5, -7, 40, 0};
constexpr double kOffsetsY[] = {0, 2, 9.25, -3, 0};

void PerlinNoise(benchmark::State& state)
{
    BenchPlayer bench;
    cairo_surface_t* const surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kNoiseSide, kNoiseSide);
    SurfaceCanvas canvas(surface);
    vello::SBitmapCore bitmap;
    attach(bitmap, bench.player.get(), canvas);
    bitmap.m_canvas.reset(&canvas);
    const render::SRECT whole{0, kNoiseSide, 0, kNoiseSide};
    tarmo::bench::loop(state, [&] {
        bitmap.perlinNoise(whole, 64, 48, 4, 7, false, true, 15, false, kOffsetsX, kOffsetsY);
        benchmark::ClobberMemory();
    });
    (void)bitmap.m_canvas.release();
    bitmap.attachCanvas(nullptr, 0, 0);
    canvas.unlock(false);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * kNoiseSide * kNoiseSide);
}
BENCHMARK(PerlinNoise)->Unit(benchmark::kMillisecond);

void PerlinNoiseOracle(benchmark::State& state)
{
    tarmo::bench::loop(state, [&] {
        const vello::test::TurbulenceOracle oracle(7);
        benchmark::DoNotOptimize(
            oracle.render(kNoiseSide, kNoiseSide, 64, 48, 4, false, true, 15, false, true, kOffsetsX, kOffsetsY));
    });
    state.SetItemsProcessed(state.iterations() * kNoiseSide * kNoiseSide);
}
BENCHMARK(PerlinNoiseOracle)->Unit(benchmark::kMillisecond);

} // namespace
