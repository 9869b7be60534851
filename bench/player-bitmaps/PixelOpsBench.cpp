// The pixel operations of bitmap data on 1,024 x 1,024 transparent bitmaps, on one
// thread: copyPixels blending and replacing one bitmap onto another beside Cairo's paint
// of one ARGB32 image surface onto another with OVER and SOURCE (targets: at most 1.2
// times Cairo's time), and colorTransform beside a plain loop over the pixels that
// unmultiplies, looks each channel up and premultiplies (target: at most 1.0). The
// colour transform split over the worker pool reports its time beside the same loop.
//
// Every pixel has its own alpha (all 256 values occur on every row), so neither side's
// fast paths for opaque or clear runs decide the figure. The transform keeps alpha and
// moves the colour channels only, so repeating it keeps the work of every iteration.
//
// copyPixels of a 1,024 x 768 translucent bitmap onto a 5-5-5 one (composited over it
// and dithered) runs beside pixman's OVER into x1r5g5b5 with its ordered dither, one
// thread each (target: at most 1.2).
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "render/software/ChannelTables.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/WorkerPool.h"
#include "platform/SpinLock.h"

#include "bench/Loop.h"
#include "bench/player-bitmaps/CairoImages.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSide = 1024;

using tarmo::bench::SurfaceCanvas;

cairo_surface_t* newImage(uint32_t seed)
{
    return tarmo::bench::newImage(kSide, seed);
}

struct Pair {
    Pair() : source(newImage(1)), destination(newImage(7)), sourceCanvas(source), destinationCanvas(destination)
    {
        sourceCanvas.lock(nullptr);
        destinationCanvas.lock(nullptr);
    }
    ~Pair()
    {
        sourceCanvas.unlock(false);
        destinationCanvas.unlock(false);
        cairo_surface_destroy(source);
        cairo_surface_destroy(destination);
    }
    cairo_surface_t* source;
    cairo_surface_t* destination;
    SurfaceCanvas sourceCanvas;
    SurfaceCanvas destinationCanvas;
};

void copyPixelsBench(benchmark::State& state, bool replace)
{
    Pair pair;
    vello::PixelSource source;
    source.initFromCanvas(&pair.sourceCanvas);
    const render::SRECT whole{0, kSide, 0, kSide};
    tarmo::bench::loop(state, [&] {
        vello::SBitmapCore::copyPixels(nullptr, source, &pair.destinationCanvas, whole, render::SPOINT{0, 0}, nullptr,
                                       nullptr, replace, nullptr);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void cairoPaintBench(benchmark::State& state, cairo_operator_t op)
{
    Pair pair;
    cairo_t* cr = cairo_create(pair.destination);
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, pair.source, 0, 0);
    tarmo::bench::loop(state, [&] {
        cairo_paint(cr);
        cairo_surface_flush(pair.destination);
    });
    cairo_destroy(cr);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void CopyPixelsBlend(benchmark::State& state)
{
    copyPixelsBench(state, false);
}
BENCHMARK(CopyPixelsBlend)->Unit(benchmark::kMillisecond);

void CopyPixelsReplace(benchmark::State& state)
{
    copyPixelsBench(state, true);
}
BENCHMARK(CopyPixelsReplace)->Unit(benchmark::kMillisecond);

void CairoPaintOver(benchmark::State& state)
{
    cairoPaintBench(state, CAIRO_OPERATOR_OVER);
}
BENCHMARK(CairoPaintOver)->Unit(benchmark::kMillisecond);

void CairoPaintSource(benchmark::State& state)
{
    cairoPaintBench(state, CAIRO_OPERATOR_SOURCE);
}
BENCHMARK(CairoPaintSource)->Unit(benchmark::kMillisecond);

// ---- The colour transform ----

// Alpha kept, the colour scaled and offset: the premultiplied mode on every pixel.
render::ColorTransform colourOnly()
{
    render::ColorTransform t;
    t.flags = render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd;
    t.redMultiplier = 200;
    t.redOffset = 30;
    t.greenMultiplier = 300;
    t.blueMultiplier = 256;
    t.blueOffset = -20;
    return t;
}

// The player whose pool the banded transform takes its workers from.
class PooledPlayer final : public vello::CorePlayer {
public:
    PooledPlayer(Gelmo::GC* gc, Gelmo::BackgroundThreadManager* workers) : CorePlayer(gc), m_workers(workers) {}
    Gelmo::BackgroundThreadManager* workerPool() override { return m_workers; }

private:
    Gelmo::BackgroundThreadManager* m_workers;
};

void ColorTransformOneThread(benchmark::State& state)
{
    Pair pair;
    const render::ColorTransform t = colourOnly();
    const render::SRECT whole{0, kSide, 0, kSide};
    tarmo::bench::loop(state, [&] {
        vello::SBitmapCore::colorTransform(nullptr, &pair.destinationCanvas, whole, t);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(ColorTransformOneThread)->Unit(benchmark::kMillisecond);

void ColorTransformBanded(benchmark::State& state)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    platform::vmpi_spin_lock_t lock{};
    Gelmo::BackgroundThreadManager workers(lock);
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        PooledPlayer player(&gc, &workers);
        Pair pair;
        const render::ColorTransform t = colourOnly();
        const render::SRECT whole{0, kSide, 0, kSide};
        tarmo::bench::loop(state, [&] {
            vello::SBitmapCore::colorTransform(&player, &pair.destinationCanvas, whole, t);
            benchmark::ClobberMemory();
        });
        state.counters["workers"] = double(workers.workerCount());
    }
    workers.shutdown();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(ColorTransformBanded)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transform as a plain loop: each pixel unmultiplied by its alpha, each channel
// through its table, premultiplied again.
void ColorTransformReferenceLoop(benchmark::State& state)
{
    Pair pair;
    const render::ColorTransform t = colourOnly();
    std::array<uint8_t, 256> red{}, green{}, blue{};
    render::buildChannelTable(t.redMultiplier, t.redOffset, red.data());
    render::buildChannelTable(t.greenMultiplier, t.greenOffset, green.data());
    render::buildChannelTable(t.blueMultiplier, t.blueOffset, blue.data());
    std::array<uint32_t, 256> reciprocal{};
    for (uint32_t a = 1; a < 256; ++a)
        reciprocal[a] = 65280 / a;
    uint8_t* data = cairo_image_surface_get_data(pair.destination);
    const int stride = cairo_image_surface_get_stride(pair.destination);
    tarmo::bench::loop(state, [&] {
        for (int32_t y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
            for (int32_t x = 0; x < kSide; ++x) {
                const uint32_t p = row[x];
                const uint32_t a = p >> 24;
                const uint32_t k = reciprocal[a];
                const uint32_t m = a + 1;
                const uint32_t r = red[std::min<uint32_t>((p >> 16 & 0xff) * k >> 8, 255)];
                const uint32_t g = green[std::min<uint32_t>((p >> 8 & 0xff) * k >> 8, 255)];
                const uint32_t b = blue[std::min<uint32_t>((p & 0xff) * k >> 8, 255)];
                row[x] = a == 0 ? 0 : a << 24 | (r * m >> 8) << 16 | (g * m >> 8) << 8 | b * m >> 8;
            }
        }
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(ColorTransformReferenceLoop)->Unit(benchmark::kMillisecond);

// ---- Onto a 5-5-5 bitmap ----

constexpr int32_t kWide = 1024;
constexpr int32_t kTall = 768;

// 5-5-5 pixels in plain memory, white to begin with.
class Canvas555 final : public render::Canvas {
public:
    Canvas555() : Canvas(nullptr, kWide, kTall, render::kFormat555, 0), m_store(size_t(kWide) * kTall, 0x7fff)
    {
        m_pixels = reinterpret_cast<uint8_t*>(m_store.data());
        m_rowBytes = 2 * kWide;
    }
    bool hasPixels() const override { return true; }
    uint16_t* data() { return m_store.data(); }

private:
    std::vector<uint16_t> m_store;
};

// The translucent source: every alpha along each row, as the square images have it.
cairo_surface_t* newWideImage()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWide, kTall);
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < kTall; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
        for (int32_t x = 0; x < kWide; ++x) {
            const uint32_t colour = 0xff000000u | ((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u + 3) >> 8);
            row[x] = render::scaleArgb(colour, uint32_t(x + 3 * y) & 0xff);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void CopyPixelsOnto555(benchmark::State& state)
{
    cairo_surface_t* image = newWideImage();
    SurfaceCanvas sourceCanvas(image);
    Canvas555 destination;
    sourceCanvas.lock(nullptr);
    destination.lock(nullptr);
    vello::PixelSource source;
    source.initFromCanvas(&sourceCanvas);
    const render::SRECT whole{0, kWide, 0, kTall};
    tarmo::bench::loop(state, [&] {
        vello::SBitmapCore::copyPixels(nullptr, source, &destination, whole, render::SPOINT{0, 0}, nullptr, nullptr,
                                       false, nullptr);
        benchmark::ClobberMemory();
    });
    destination.unlock(false);
    sourceCanvas.unlock(false);
    cairo_surface_destroy(image);
    state.SetItemsProcessed(state.iterations() * kWide * kTall);
}
BENCHMARK(CopyPixelsOnto555)->Unit(benchmark::kMillisecond);

void PixmanOverOnto555(benchmark::State& state)
{
    cairo_surface_t* image = newWideImage();
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWide, kTall,
                                 reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image)),
                                 cairo_image_surface_get_stride(image));
    std::vector<uint16_t> pixels(size_t(kWide) * kTall, 0x7fff);
    pixman_image_t* destination = pixman_image_create_bits(
        PIXMAN_x1r5g5b5, kWide, kTall, reinterpret_cast<uint32_t*>(pixels.data()), 2 * kWide);
    pixman_image_set_dither(destination, PIXMAN_DITHER_ORDERED_BAYER_8);
    tarmo::bench::loop(state, [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, kWide, kTall);
        benchmark::ClobberMemory();
    });
    pixman_image_unref(destination);
    pixman_image_unref(source);
    cairo_surface_destroy(image);
    state.SetItemsProcessed(state.iterations() * kWide * kTall);
}
BENCHMARK(PixmanOverOnto555)->Unit(benchmark::kMillisecond);

} // namespace
