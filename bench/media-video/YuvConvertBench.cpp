// Whole pictures from 4:2:0 planes to BGRA by our converter and by libswscale (YUV420P to
// BGRA, BT.601 video range, point sampling with full chroma interpolation as the tests'
// oracle, one thread), at 640 x 480 and 1280 x 720. Compare the two times of each size:
// ours is at most 1.5 times libswscale's.
#include "media/video/YuvRgbConverter.h"
#include "testsupport/VideoTestSupport.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

using namespace media;

videotest::Planes pictureOf(int64_t width)
{
    return videotest::movingPicture(int32_t(width), int32_t(width == 1280 ? 720 : width * 3 / 4), 7);
}

void BM_ConvertPictureToRgb(benchmark::State& state)
{
    const videotest::Planes p = pictureOf(state.range(0));
    YuvRgbConverter* converter = yuvConverterCreate(kYuvMatrixBt601, false);
    YuvFrame frame{converter, p.width, p.height, p.y.data(), p.u.data(), p.v.data(), nullptr, p.width, p.chromaWidth(), 0};
    std::vector<uint32_t> pixels(size_t(p.width) * p.height);
    const VideoFrameTarget target{kVideoFrameArgb32, p.width, p.height, 0, p.width * 4, pixels.data()};
    tarmo::bench::loop(state, [&] {
        convertPictureToRgb(frame, target);
        benchmark::DoNotOptimize(pixels.data());
    });
    yuvConverterDestroy(converter);
    state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
}
BENCHMARK(BM_ConvertPictureToRgb)->Arg(640)->Arg(1280);

void BM_SwsScaleToBgra(benchmark::State& state)
{
    const videotest::Planes p = pictureOf(state.range(0));
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", p.width, 0);
    av_opt_set_int(sws, "srch", p.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dstw", p.width, 0);
    av_opt_set_int(sws, "dsth", p.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("the scaler refused its set-up");
        sws_freeContext(sws);
        return;
    }
    std::vector<uint8_t> pixels(size_t(p.width) * p.height * 4);
    const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int srcStride[3] = {p.width, p.chromaWidth(), p.chromaWidth()};
    uint8_t* dst[1] = {pixels.data()};
    const int dstStride[1] = {p.width * 4};
    tarmo::bench::loop(state, [&] {
        sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride);
        benchmark::DoNotOptimize(pixels.data());
    });
    sws_freeContext(sws);
    state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
}
BENCHMARK(BM_SwsScaleToBgra)->Arg(640)->Arg(1280);

} // namespace
