// The software filters on one thread: BlurFilter::apply over 1,024 x 1,024 premultiplied
// pixels at blur 4, 16 and 64 with quality 1 and 3, beside a straightforward separable
// running-sum box blur written here (the same passes per axis, one 32-bit sum per channel,
// no lanes, rows and columns walked in place; target: at most 1.0 times its time); and a
// glow of 512 x 512 at blur 8 beside the same reference blur of the alpha plus the
// composite of the glow colour through it (reported, no target). A 3 x 3 convolution of
// 1,024 x 1,024 pixels beside pixman's convolution filter with the same kernel composited
// with SRC (target: at most 1.5 times its time), and a colour matrix of the same size on
// the fixed-point and floating-point paths beside a plain per-pixel float loop that
// unmultiplies, applies the matrix and premultiplies (target: at most 1.0).
//
// Every pixel has its own alpha, so that no side's transparent fast path decides.
#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class HeapCanvas final : public render::Canvas {
public:
    HeapCanvas(int32_t width, int32_t height)
        : Canvas(nullptr, width, height, render::kFormat32Alpha, kCpuAddressable)
        , m_store(size_t(width) * size_t(height))
    {
        m_rowBytes = 4 * width;
        m_pixels = reinterpret_cast<uint8_t*>(m_store.data());
    }
    bool hasPixels() const override { return true; }
    uint32_t* words() { return m_store.data(); }

private:
    std::vector<uint32_t> m_store;
};

// The player of the runs: scratch canvases on the heap, no workers.
class FilterPlayer final : public vello::CorePlayer {
public:
    using CorePlayer::CorePlayer;
    render::Canvas* createBitmapCanvas(void*, int32_t width, int32_t height, int32_t, uint32_t) override
    {
        return new HeapCanvas(width, height);
    }
};

struct Heap {
    Heap()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<FilterPlayer>(gc.get());
        entered = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
    }
    ~Heap()
    {
        entered.reset();
        player.reset();
        gc.reset();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<FilterPlayer> player;
    std::unique_ptr<Gelmo::GCAutoEnter> entered;
};

void fillImage(HeapCanvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t colour = 0xff000000u | ((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u) >> 8);
            canvas.words()[size_t(y) * size_t(canvas.width()) + size_t(x)] =
                render::scaleArgb(colour, uint32_t(x + 3 * y) & 0xff);
        }
    }
}

// ---- The reference blur --------------------------------------------------------------

// One pass of a box of 2r + 1 pixels over `n` pixels `step` words apart, in place, edges
// repeated, through `line` (n words of scratch).
void boxPass(uint32_t* pixels, intptr_t step, int32_t n, int32_t r, uint32_t* line)
{
    for (int32_t i = 0; i < n; ++i)
        line[i] = pixels[i * step];
    const uint32_t width = uint32_t(2 * r + 1);
    const uint64_t reciprocal = (uint64_t(1) << 32) / width + 1;
    uint32_t sums[4] = {};
    const auto at = [&](int32_t i) { return line[std::clamp(i, 0, n - 1)]; };
    for (int32_t i = -r; i <= r; ++i)
        for (int c = 0; c < 4; ++c)
            sums[c] += at(i) >> (8 * c) & 0xff;
    for (int32_t x = 0; x < n; ++x) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t((sums[c] * reciprocal) >> 32) << (8 * c);
        pixels[x * step] = out;
        const uint32_t leaving = at(x - r);
        const uint32_t entering = at(x + r + 1);
        for (int c = 0; c < 4; ++c)
            sums[c] += (entering >> (8 * c) & 0xff) - (leaving >> (8 * c) & 0xff);
    }
}

void referenceBlur(uint32_t* pixels, int32_t width, int32_t height, double blur, int32_t passes,
                   std::vector<uint32_t>& line)
{
    const int32_t r = std::max(1, int32_t(blur / 2));
    line.resize(size_t(std::max(width, height)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t p = 0; p < passes; ++p)
            boxPass(pixels + intptr_t(y) * width, 1, width, r, line.data());
    for (int32_t x = 0; x < width; ++x)
        for (int32_t p = 0; p < passes; ++p)
            boxPass(pixels + x, width, height, r, line.data());
}

// ---- The pairs ---------------------------------------------------------------------------

constexpr int32_t kSide = 1024;

void BlurFilterApply(benchmark::State& state)
{
    Heap heap;
    vello::BlurFilter blur;
    blur.m_blurX = blur.m_blurY = double(state.range(0));
    blur.m_quality = int32_t(state.range(1));
    HeapCanvas source(kSide, kSide);
    fillImage(source);
    const render::SRECT whole{0, kSide, 0, kSide};
    render::SRECT bounds;
    blur.computeBounds(whole, whole, &bounds, 1, vello::FilterScale{});
    HeapCanvas dest(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    tarmo::bench::loop(state, [&] {
        blur.apply(heap.player.get(), &source, whole, &dest, bounds, whole, vello::FilterScale{});
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BlurFilterApply)->ArgsProduct({{4, 16, 64}, {1, 3}})->Unit(benchmark::kMillisecond);

void ReferenceBoxBlur(benchmark::State& state)
{
    HeapCanvas source(kSide, kSide);
    fillImage(source);
    HeapCanvas dest(kSide, kSide);
    std::vector<uint32_t> line;
    tarmo::bench::loop(state, [&] {
        std::copy_n(source.words(), size_t(kSide) * kSide, dest.words());
        referenceBlur(dest.words(), kSide, kSide, double(state.range(0)), int32_t(state.range(1)), line);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(ReferenceBoxBlur)->ArgsProduct({{4, 16, 64}, {1, 3}})->Unit(benchmark::kMillisecond);

constexpr int32_t kGlowSide = 512;

void GlowFilterApply(benchmark::State& state)
{
    Heap heap;
    vello::GlowFilter glow;
    glow.m_blurX = glow.m_blurY = 8.0;
    HeapCanvas source(kGlowSide, kGlowSide);
    fillImage(source);
    const render::SRECT whole{0, kGlowSide, 0, kGlowSide};
    render::SRECT bounds;
    glow.computeBounds(whole, whole, &bounds, 1, vello::FilterScale{});
    HeapCanvas dest(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    tarmo::bench::loop(state, [&] {
        glow.apply(heap.player.get(), &source, whole, &dest, bounds, whole, vello::FilterScale{});
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kGlowSide * kGlowSide);
}
BENCHMARK(GlowFilterApply)->Unit(benchmark::kMillisecond);

// The reference blur of the alpha, then the glow colour scaled by it under the source.
void ReferenceGlow(benchmark::State& state)
{
    HeapCanvas source(kGlowSide, kGlowSide);
    fillImage(source);
    HeapCanvas mask(kGlowSide, kGlowSide);
    HeapCanvas dest(kGlowSide, kGlowSide);
    std::vector<uint32_t> line;
    const size_t count = size_t(kGlowSide) * kGlowSide;
    tarmo::bench::loop(state, [&] {
        for (size_t i = 0; i < count; ++i)
            mask.words()[i] = source.words()[i] & 0xff000000u;
        referenceBlur(mask.words(), kGlowSide, kGlowSide, 8.0, 1, line);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t effect = render::scaleArgb(0xffff0000u, std::min(255u, (mask.words()[i] >> 24) * 2));
            const uint32_t s = source.words()[i];
            const uint32_t k = 256 - (s >> 24);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
                out |= ((s >> shift & 0xff) + ((effect >> shift & 0xff) * k >> 8)) << shift;
            dest.words()[i] = out;
        }
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kGlowSide * kGlowSide);
}
BENCHMARK(ReferenceGlow)->Unit(benchmark::kMillisecond);

// ---- Convolution and colour matrix -----------------------------------------------------

constexpr int32_t kMatrixSide = 1024;
constexpr float kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

void ConvolutionFilterApply(benchmark::State& state)
{
    Heap heap;
    HeapCanvas source(kMatrixSide, kMatrixSide);
    fillImage(source);
    HeapCanvas dest(kMatrixSide + 2, kMatrixSide + 2);
    vello::ConvolutionFilter filter;
    filter.setMatrixSize(3, 3);
    std::copy(std::begin(kKernel), std::end(kKernel), filter.m_matrix.get());
    filter.m_divisor = 16.0f;
    filter.m_preserveAlpha = false;
    const render::SRECT whole{0, kMatrixSide, 0, kMatrixSide};
    render::SRECT bounds;
    filter.computeBounds(whole, whole, &bounds, 1, vello::FilterScale{});
    tarmo::bench::loop(state, [&] {
        filter.apply(heap.player.get(), &source, whole, &dest, bounds, whole, vello::FilterScale{});
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kMatrixSide * kMatrixSide);
}
BENCHMARK(ConvolutionFilterApply)->Unit(benchmark::kMillisecond);

void PixmanConvolution(benchmark::State& state)
{
    HeapCanvas source(kMatrixSide, kMatrixSide);
    fillImage(source);
    HeapCanvas dest(kMatrixSide, kMatrixSide);
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMatrixSide, kMatrixSide, source.words(),
                                                    kMatrixSide * 4);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMatrixSide, kMatrixSide, dest.words(),
                                                  kMatrixSide * 4);
    pixman_fixed_t parameters[2 + 9];
    parameters[0] = pixman_int_to_fixed(3);
    parameters[1] = pixman_int_to_fixed(3);
    for (int i = 0; i < 9; ++i)
        parameters[2 + i] = pixman_double_to_fixed(double(kKernel[i]) / 16.0);
    pixman_image_set_filter(from, PIXMAN_FILTER_CONVOLUTION, parameters, 11);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    tarmo::bench::loop(state, [&] {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kMatrixSide, kMatrixSide);
        benchmark::ClobberMemory();
    });
    pixman_image_unref(from);
    pixman_image_unref(to);
    state.SetItemsProcessed(state.iterations() * kMatrixSide * kMatrixSide);
}
BENCHMARK(PixmanConvolution)->Unit(benchmark::kMillisecond);

// A mixing matrix: with the first argument 1 its red row sums past the fixed-point limit.
void colourMatrix(float* out, bool floating)
{
    const float entries[vello::ColorMatrixFilter::kEntries] = {0.5f, 0.3f, 0.2f, 0, 10, 0.2f, 0.6f, 0.2f, 0, -4,
                                                               0.1f, 0.2f, 0.7f, 0, 3,  0,    0,    0,    0.9f, 5};
    std::copy(std::begin(entries), std::end(entries), out);
    if (floating)
        out[3] = 16.0f;
}

void ColorMatrixFilterApply(benchmark::State& state)
{
    Heap heap;
    HeapCanvas source(kMatrixSide, kMatrixSide);
    fillImage(source);
    HeapCanvas dest(kMatrixSide, kMatrixSide);
    vello::ColorMatrixFilter filter;
    colourMatrix(filter.m_matrix, state.range(0) != 0);
    filter.prepare();
    const render::SRECT whole{0, kMatrixSide, 0, kMatrixSide};
    tarmo::bench::loop(state, [&] {
        filter.apply(heap.player.get(), &source, whole, &dest, whole, whole, vello::FilterScale{});
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kMatrixSide * kMatrixSide);
}
BENCHMARK(ColorMatrixFilterApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ReferenceColorMatrix(benchmark::State& state)
{
    HeapCanvas source(kMatrixSide, kMatrixSide);
    fillImage(source);
    HeapCanvas dest(kMatrixSide, kMatrixSide);
    float matrix[vello::ColorMatrixFilter::kEntries];
    colourMatrix(matrix, state.range(0) != 0);
    const size_t count = size_t(kMatrixSide) * kMatrixSide;
    tarmo::bench::loop(state, [&] {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = render::unpremultiplyArgb(source.words()[i]);
            const float in[4] = {float(p >> 16 & 0xff), float(p >> 8 & 0xff), float(p & 0xff), float(p >> 24)};
            uint32_t out[4];
            for (int c = 0; c < 4; ++c) {
                const float* m = matrix + c * 5;
                const float sum = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
                out[c] = uint32_t(std::clamp(std::nearbyint(sum), 0.0f, 255.0f));
            }
            const uint32_t opaque = 0xff000000u | out[0] << 16 | out[1] << 8 | out[2];
            dest.words()[i] = out[3] == 255 ? opaque : render::scaleArgb(opaque, out[3]);
        }
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations() * kMatrixSide * kMatrixSide);
}
BENCHMARK(ReferenceColorMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
