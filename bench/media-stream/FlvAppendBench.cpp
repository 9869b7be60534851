// Our byte stream against libavformat's FLV demuxer on the same minute of Spark video and
// MP3 in memory: ours appends it in 64 KiB slices and frees every message it is handed;
// the baseline reads every packet with av_read_frame from a memory reader and unrefs it.
// Ours is at most 1.0 times its baseline.
#include "media/stream/containers/ByteStream.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kSlice = 64 * 1024;

const std::vector<uint8_t>& clip()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(TARMO_MEDIA_FIXTURE_DIR "/bench-spark-mp3-60s.flv", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

class FreeingOwner final : public media::ByteStreamOwner {
public:
    void enqueueNetworkMessage(media::QKMessage* message) override
    {
        ++messages;
        media::releaseQKMessage(message);
    }
    void markDataEnded() override {}
    bool isAppendedBytesMode() const override { return true; }
    uint32_t streamId() const override { return 1; }
    void onSeekPoint(double, double) override { ++seekPoints; }
    media::AvcHeaderStore& avcHeaderStore() override { return store; }

    size_t messages = 0;
    size_t seekPoints = 0;
    media::AvcHeaderStore store;
};

void BM_FlvAppend(benchmark::State& state)
{
    const auto& bytes = clip();
    size_t messages = 0;
    tarmo::bench::loop(state, [&] {
        FreeingOwner owner;
        media::ByteStream stream(owner);
        for (size_t at = 0; at < bytes.size(); at += kSlice)
            stream.append(bytes.data() + at, uint32_t(std::min(kSlice, bytes.size() - at)));
        messages = owner.messages;
    });
    state.counters["messages"] = double(messages);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FlvAppend);

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int length)
{
    auto* reader = static_cast<MemoryReader*>(opaque);
    const size_t n = std::min(size_t(length), reader->size - reader->at);
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buffer, reader->data + reader->at, n);
    reader->at += n;
    return int(n);
}

void BM_LibavformatFlvRead(benchmark::State& state)
{
    const auto& bytes = clip();
    const AVInputFormat* flv = av_find_input_format("flv");
    size_t packets = 0;
    tarmo::bench::loop(state, [&] {
        MemoryReader reader{bytes.data(), bytes.size()};
        auto* buffer = static_cast<uint8_t*>(av_malloc(kSlice));
        AVIOContext* io = avio_alloc_context(buffer, int(kSlice), 0, &reader, readPacket, nullptr, nullptr);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        packets = 0;
        if (avformat_open_input(&format, nullptr, flv, nullptr) == 0) {
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                ++packets;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            avformat_close_input(&format);
        }
        av_freep(&io->buffer);
        avio_context_free(&io);
    });
    state.counters["messages"] = double(packets);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LibavformatFlvRead);

} // namespace
