// Making an image of a full-HD canvas, beside one memcpy of the same bytes.
// Target: CreateImage1080p at most 1.2× Memcpy1080p, bytes per second, in one run.
#include "platform/BitmapContext.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kRowBytes = kWidth * 4;
constexpr size_t kBytes = size_t(kRowBytes) * kHeight;

void CreateImage1080p(benchmark::State& state)
{
    std::vector<uint8_t> pixels(kBytes, 0x5A);
    auto context = platform::BitmapContext::create(pixels.data(), kWidth, kHeight, 8, kRowBytes, 0x2006);
    tarmo::bench::loop(state, [&] {
        auto image = context->createImage();
        benchmark::DoNotOptimize(image->row(kHeight - 1));
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(CreateImage1080p);

void Memcpy1080p(benchmark::State& state)
{
    std::vector<uint8_t> pixels(kBytes, 0x5A);
    tarmo::bench::loop(state, [&] {
        // A fresh destination each time, as an image has.
        auto copy = std::make_unique_for_overwrite<uint8_t[]>(kBytes);
        std::memcpy(copy.get(), pixels.data(), kBytes);
        benchmark::DoNotOptimize(copy.get());
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(Memcpy1080p);

} // namespace
