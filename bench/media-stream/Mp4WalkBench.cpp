// Our ISO base media parser against libavformat's MOV demuxer on the same minute of
// H.264 and AAC in an MP4 in memory: ours parses the boxes, takes every message and
// seeks to and reads each message's bytes from a memory source; the baseline reads every
// packet with av_read_frame from a seekable memory reader and unrefs it. Ours is at most
// 1.0 times its baseline.
#include "media/stream/containers/ISOFile.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

const std::vector<uint8_t>& movie()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(TARMO_MEDIA_FIXTURE_DIR "/bench-h264-aac-60s.mp4", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_Mp4Walk(benchmark::State& state)
{
    const auto& bytes = movie();
    auto io = std::make_unique<media::MemIO>();
    io->open();
    io->write(bytes.data(), uint32_t(bytes.size()));
    std::vector<uint8_t> sample(1 << 20);
    size_t messages = 0;
    tarmo::bench::loop(state, [&] {
        auto file = std::make_unique<media::MP4File>();
        messages = 0;
        if (!file->parseBoxes(io.get(), int64_t(bytes.size()), -1))
            return;
        media::MP4MessageInfo message{};
        while (file->getNextMessage(&message)) {
            ++messages;
            if (message.size > sample.size())
                sample.resize(message.size);
            uint32_t got = 0;
            io->seekTo(int64_t(message.offset), media::SeekBegin);
            io->read(sample.data(), message.size, &got);
            benchmark::DoNotOptimize(sample.data());
        }
    });
    state.counters["messages"] = double(messages);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Mp4Walk);

struct SeekableReader {
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;
};

int readBytes(void* opaque, uint8_t* buffer, int length)
{
    auto* reader = static_cast<SeekableReader*>(opaque);
    const int64_t n = std::min<int64_t>(length, reader->size - reader->at);
    if (n <= 0)
        return AVERROR_EOF;
    std::memcpy(buffer, reader->data + reader->at, size_t(n));
    reader->at += n;
    return int(n);
}

int64_t seekBytes(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<SeekableReader*>(opaque);
    if (whence & AVSEEK_SIZE)
        return reader->size;
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_CUR ? reader->at : whence == SEEK_END ? reader->size : 0;
    if (base + offset < 0 || base + offset > reader->size)
        return -1;
    reader->at = base + offset;
    return reader->at;
}

void BM_LibavformatMp4Read(benchmark::State& state)
{
    const auto& bytes = movie();
    const AVInputFormat* mov = av_find_input_format("mov");
    constexpr int kBuffer = 64 * 1024;
    size_t packets = 0;
    tarmo::bench::loop(state, [&] {
        SeekableReader reader{bytes.data(), int64_t(bytes.size())};
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
        AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &reader, readBytes, nullptr, seekBytes);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        packets = 0;
        if (avformat_open_input(&format, nullptr, mov, nullptr) == 0) {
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
BENCHMARK(BM_LibavformatMp4Read);

} // namespace
