// Our Spark decoder and encoder against libavcodec's `flv` decoder and encoder, one thread
// each, over 60 frames of the moving test picture (a key frame every 15). Decoders read
// the same bytes (our encoder's stream at quality 60); encoders code the same frames at
// the same quantiser (13) with no motion search, ours from BGRA (its input conversion
// included), libavcodec's from the planes. Compare the two times of each size: ours is at
// most 1.5 times its baseline.
#include "media/video/SparkDecoder.h"
#include "media/video/SparkEncoder.h"
#include "testsupport/VideoTestSupport.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <map>
#include <vector>

namespace {

using namespace media;
using videotest::Planes;

constexpr int32_t kFrames = 60;
constexpr int32_t kQuality = 60; // quantiser (3050 − 1800) / 100 + 1 = 13
constexpr int32_t kQuantiser = 13;

struct Clip {
    int32_t width = 0, height = 0;
    std::vector<Planes> planes;
    std::vector<std::vector<uint8_t>> bgra;
    std::vector<std::vector<uint8_t>> stream;
};

bool g_tables = [] { return SorensonTables::acquireEncoder(); }();

SparkEncoder* adapterEncoder(int32_t w, int32_t h)
{
    SparkEncoder* e = sparkEncoderCreate(w, h);
    SparkEncoderParams params;
    params.disposableRun = 1;
    params.zeroMotion = 1;
    sparkEncoderSetParams(e, &params);
    return e;
}

const Clip& clipOf(int32_t width)
{
    static std::map<int32_t, Clip> clips;
    Clip& clip = clips[width];
    if (!clip.planes.empty())
        return clip;
    clip.width = width;
    clip.height = width * 3 / 4;
    SparkEncoder* e = adapterEncoder(clip.width, clip.height);
    std::vector<uint8_t> out(size_t(4 * clip.width * clip.height + 1024));
    for (int32_t i = 0; i < kFrames; ++i) {
        clip.planes.push_back(videotest::movingPicture(clip.width, clip.height, i));
        clip.bgra.push_back(videotest::toBgra(clip.planes.back(), e->converter));
        const VideoFrameTarget source{kVideoFrameArgb32, clip.width, clip.height, 0, clip.width * 4,
                                      clip.bgra.back().data()};
        int32_t length = int32_t(out.size()), score = 0, type = 0;
        sparkEncodeFrame(e, source, i % 15 == 0, 0, kQuality, 15, out.data(), &length, &score, &type);
        clip.stream.emplace_back(out.begin(), out.begin() + length);
    }
    sparkEncoderDestroy(e);
    return clip;
}

void BM_SparkDecode(benchmark::State& state)
{
    const Clip& clip = clipOf(int32_t(state.range(0)));
    tarmo::bench::loop(state, [&] {
        SparkDecoder* d = sparkDecoderCreate(clip.width, clip.height);
        for (const auto& frame : clip.stream)
            sparkDecodeFrame(d, frame.data(), frame.size(), nullptr);
        benchmark::DoNotOptimize(sparkDecoderGetPicture(d).y);
        sparkDecoderDestroy(d);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_SparkDecode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

void BM_LibavcodecFlvDecode(benchmark::State& state)
{
    const Clip& clip = clipOf(int32_t(state.range(0)));
    tarmo::bench::loop(state, [&] {
        videotest::FlvDecoder d;
        Planes out;
        for (const auto& frame : clip.stream)
            d.decode(frame, out);
        benchmark::DoNotOptimize(out.y.data());
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_LibavcodecFlvDecode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

void BM_SparkEncode(benchmark::State& state)
{
    const Clip& clip = clipOf(int32_t(state.range(0)));
    std::vector<uint8_t> out(size_t(4 * clip.width * clip.height + 1024));
    tarmo::bench::loop(state, [&] {
        SparkEncoder* e = adapterEncoder(clip.width, clip.height);
        for (int32_t i = 0; i < kFrames; ++i) {
            const VideoFrameTarget source{kVideoFrameArgb32, clip.width, clip.height, 0, clip.width * 4,
                                          const_cast<uint8_t*>(clip.bgra[size_t(i)].data())};
            int32_t length = int32_t(out.size()), score = 0, type = 0;
            sparkEncodeFrame(e, source, i % 15 == 0, 0, kQuality, 15, out.data(), &length, &score, &type);
        }
        benchmark::DoNotOptimize(out.data());
        sparkEncoderDestroy(e);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_SparkEncode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

// libavcodec's encoder takes planes: the same BGRA frames reach it through libswscale's
// BGRA to YUV420P conversion (point sampling, one thread), as ours converts its input.
void BM_LibavcodecFlvEncode(benchmark::State& state)
{
    const Clip& clip = clipOf(int32_t(state.range(0)));
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", clip.width, 0);
    av_opt_set_int(sws, "srch", clip.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", clip.width, 0);
    av_opt_set_int(sws, "dsth", clip.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("the scaler refused its set-up");
        sws_freeContext(sws);
        return;
    }
    Planes planes(clip.width, clip.height);
    uint8_t* dst[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int dstStride[3] = {planes.width, planes.chromaWidth(), planes.chromaWidth()};
    const int srcStride[1] = {clip.width * 4};
    tarmo::bench::loop(state, [&] {
        videotest::FlvEncoder e(clip.width, clip.height, 15, kQuantiser);
        for (const auto& bgra : clip.bgra) {
            const uint8_t* src[1] = {bgra.data()};
            sws_scale(sws, src, srcStride, 0, clip.height, dst, dstStride);
            benchmark::DoNotOptimize(e.encode(planes).size());
        }
    });
    sws_freeContext(sws);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_LibavcodecFlvEncode)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

} // namespace
