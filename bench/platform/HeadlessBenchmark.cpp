// One headless turn that displays a 320 × 480 frame and checksums it for the log,
// beside a plain crc32 of the same bytes.
// Target: HeadlessTurn320x480 at most 1.5× Crc32Of320x480, in one run.
#include "platform/HeadlessBackend.h"
#include "platform/Layer.h"
#include "platform/RunLoop.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 480;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

// Hands the same frame to its layer each time it is asked.
class FrameDelegate final : public platform::LayerDelegate {
public:
    explicit FrameDelegate(platform::Ref<platform::Image> frame)
        : m_frame(std::move(frame))
    {
    }
    void displayLayer(platform::Layer& layer) override { layer.setContents(m_frame); }

private:
    platform::Ref<platform::Image> m_frame;
};

std::vector<uint8_t> framePixels()
{
    std::vector<uint8_t> pixels(kBytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i & 3) == 3 ? 255 : uint8_t(i * 7);
    return pixels;
}

void HeadlessTurn320x480(benchmark::State& state)
{
    const auto pixels = framePixels();
    platform::HeadlessConfig config;
    config.log = [](const std::string& line) { benchmark::DoNotOptimize(line.data()); };
    platform::HeadlessBackend backend(std::move(config), {});
    FrameDelegate delegate(platform::Image::copyOf(pixels.data(), kWidth, kHeight, kWidth * 4,
                                                   platform::PixelLayout::Xrgb32));
    auto layer = platform::makeRef<platform::Layer>();
    layer->setDelegate(&delegate);
    platform::Layer::setDisplayObserver([&backend](platform::Layer& shown) { backend.presented(shown); });

    platform::RunLoop loop;
    loop.setEventSource(&backend.eventSource());
    loop.addDisplayHook([&layer] {
        layer->setNeedsDisplay();
        layer->displayIfNeeded();
    });
    tarmo::bench::loop(state, [&] { loop.runOneTurn(); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    platform::Layer::setDisplayObserver({});
    layer->setDelegate(nullptr);
    loop.setEventSource(nullptr);
}
BENCHMARK(HeadlessTurn320x480);

void Crc32Of320x480(benchmark::State& state)
{
    const auto pixels = framePixels();
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(crc32(0, pixels.data(), uInt(pixels.size()))); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(Crc32Of320x480);

} // namespace
