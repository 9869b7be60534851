// Our screen video decoder against libavcodec's `flashsv` decoder on the same bytes, one
// thread: 60 frames of libavcodec's `flashsv` encoder (a key frame every 10), decoded and
// painted into a picture by each (ours into 32-bit rows, the changed blocks after the
// first frame, as the decoder paints its bitmap; libavcodec's copied out as BGR rows), at
// 320 x 240 and 640 x 480. Ours is at most 1.2 times libavcodec's.
#include "media/video/ScreenCodec.h"
#include "testsupport/VideoTestSupport.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace {

using namespace media;

constexpr int32_t kFrames = 60;

struct ScreenClip {
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> stream;
};

const ScreenClip& screenClipOf(int32_t width)
{
    static std::map<int32_t, ScreenClip> clips;
    ScreenClip& clip = clips[width];
    if (!clip.stream.empty())
        return clip;
    clip.width = width;
    clip.height = width * 3 / 4;
    videotest::ScreenEncoder encoder("flashsv", clip.width, clip.height, 10);
    for (int32_t i = 0; i < kFrames; ++i)
        clip.stream.push_back(encoder.encode(videotest::screenPicture(clip.width, clip.height, i)));
    return clip;
}

class ZlibGrid final : public BlockedCodec {
public:
    bool decompress(uint8_t* destination, int32_t* length, const uint8_t* source, int32_t sourceLength) override
    {
        return m_inflater.inflate(destination, length, source, sourceLength);
    }
    media::ZlibInflater m_inflater;
};

void BM_ScreenVideoDecode(benchmark::State& state)
{
    const ScreenClip& clip = screenClipOf(int32_t(state.range(0)));
    std::vector<uint32_t> pixels(size_t(clip.width) * clip.height);
    const VideoFrameTarget target{kVideoFrameArgb32, clip.width, clip.height, 0, clip.width * 4, pixels.data()};
    tarmo::bench::loop(state, [&] {
        ZlibGrid grid;
        bool painted = false;
        for (const auto& frame : clip.stream) {
            grid.decodePicture(frame.data(), int32_t(frame.size()));
            grid.compose(target, painted);
            painted = true;
        }
        benchmark::DoNotOptimize(pixels.data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_ScreenVideoDecode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

void BM_LibavcodecFlashsvDecode(benchmark::State& state)
{
    const ScreenClip& clip = screenClipOf(int32_t(state.range(0)));
    tarmo::bench::loop(state, [&] {
        videotest::ScreenDecoder decoder(3);
        std::vector<uint8_t> bgr;
        int32_t w = 0, h = 0;
        for (const auto& frame : clip.stream)
            decoder.decode(frame, bgr, &w, &h);
        benchmark::DoNotOptimize(bgr.data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_LibavcodecFlashsvDecode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

} // namespace
