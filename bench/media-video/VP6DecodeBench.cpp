// Our VP6 decoder against libavcodec's `vp6f` decoder, one thread each, over the same 60
// pictures of our stream writer (seeded plans of every macroblock type and filter mode,
// a key frame every 10) at 640 × 480, each picture decoded and output. Ours is at most
// 1.5 times its baseline.
#include "media/video/vp6/VP6Decoder.h"
#include "tools/vp6write/Picture.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace {

using namespace media;

constexpr int32_t kPictures = 60;

const std::vector<std::vector<uint8_t>>& stream()
{
    static const std::vector<std::vector<uint8_t>> pictures = [] {
        vp6write::StreamWriter writer;
        vp6write::PlanKind kind;
        kind.columns = 40;
        kind.rows = 30;
        std::vector<std::vector<uint8_t>> out;
        for (int32_t i = 0; i < kPictures; ++i) {
            std::vector<uint8_t> picture = writer.write(vp6write::seededPlan(17, i, kind));
            picture.resize(picture.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            out.push_back(std::move(picture));
        }
        return out;
    }();
    return pictures;
}

void BM_VP6Decode(benchmark::State& state)
{
    const auto& pictures = stream();
    tarmo::bench::loop(state, [&] {
        VP6Decoder* d = VP6Decoder::create();
        for (const auto& picture : pictures) {
            VP6Decoder::decodeFrame(d, picture.data(), picture.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            VP6Decoder::outputFrame(d, nullptr, 640, 480, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(d->planes[0]);
        VP6Decoder::destroy(d);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}
BENCHMARK(BM_VP6Decode)->Unit(benchmark::kMillisecond);

void BM_LibavcodecVp6fDecode(benchmark::State& state)
{
    const auto& pictures = stream();
    tarmo::bench::loop(state, [&] {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        for (const auto& picture : pictures) {
            packet->data = const_cast<uint8_t*>(picture.data());
            packet->size = int(picture.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                av_frame_unref(frame);
            }
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kPictures);
}
BENCHMARK(BM_LibavcodecVp6fDecode)->Unit(benchmark::kMillisecond);

} // namespace
