// Writes the seed corpus of rtmp_chunk_reader_fuzz into the folder given: what our
// chunk writer sends (its handshake blocks read as the server's, then the chunks of a
// few message mixes), each behind a cut-length prefix in the fuzz input's layout.
#include "net/rtmp/RtmpChunkWriter.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Item {
    uint8_t type;
    uint32_t size;
    int32_t timestamp;
};

struct Producer {
    std::deque<Item> items;
    static media::QKMessage* pull(void* argument, void*, int32_t* streamId, int32_t* timestamp)
    {
        auto& producer = *static_cast<Producer*>(argument);
        if (producer.items.empty())
            return nullptr;
        const Item item = producer.items.front();
        producer.items.pop_front();
        media::QKMessage* message = media::newQKMessage(item.size);
        message->setType(item.type);
        message->reserve(item.size);
        for (uint32_t i = 0; i < item.size; ++i)
            message->payload()[i] = uint8_t(i * 31 + item.type);
        *streamId = 1;
        *timestamp = item.timestamp;
        return message;
    }
};

int32_t collect(void* argument, const uint8_t* bytes, int32_t length)
{
    auto& out = *static_cast<Bytes*>(argument);
    out.insert(out.end(), bytes, bytes + length);
    return length;
}

// The writer's whole output for the producers' messages and a few control messages.
Bytes writerOutput(const std::vector<std::deque<Item>>& mixes, bool controls)
{
    Bytes out;
    vello::RtmpChunkWriter writer;
    writer.setSender(&collect, &out);
    bool progress = false;
    writer.write(&progress);
    const Bytes s1(out.begin() + 1, out.end());
    writer.onReaderEvent(7, uintptr_t(s1.data()), 3);
    std::vector<std::unique_ptr<Producer>> producers;
    for (const std::deque<Item>& mix : mixes) {
        producers.push_back(std::make_unique<Producer>());
        producers.back()->items = mix;
        auto record = std::make_unique<vello::RtmpChunkStream>();
        record->setPull(&Producer::pull, producers.back().get());
        writer.addChannel(std::move(record), 10, nullptr);
    }
    if (controls) {
        writer.sendWindowAckSize(2500);
        writer.setPeerBandwidth(3000, 5000, 2);
        const uint8_t ping[6] = {0, 6, 0, 0, 1, 2};
        writer.sendUserControl(ping, sizeof ping);
        writer.sendSetChunkSize(4096);
    }
    for (int i = 0; i < 100000; ++i) {
        media::releaseQKMessage(writer.write(&progress));
        if (!progress && writer.handshakePhase() == 3)
            break;
    }
    return out;
}

void write(const std::string& folder, const std::string& name, const Bytes& cuts, const Bytes& bytes)
{
    Bytes input{uint8_t(cuts.size() - 1)};
    input.insert(input.end(), cuts.begin(), cuts.end());
    input.insert(input.end(), bytes.begin(), bytes.end());
    if (FILE* const file = std::fopen((folder + "/" + name).c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    const Bytes video = writerOutput({{{9, 300, 1000}, {9, 300, 1040}, {9, 300, 1080}, {9, 200, 1120}}}, false);
    write(folder, "video", {255}, video);
    write(folder, "video-cut", {1, 7, 128, 3}, video);
    write(folder, "mixed",
          {200, 13},
          writerOutput({{{8, 2000, 0}, {8, 2000, 23}}, {{18, 40, 5}, {20, 90, 5}}, {{9, 5000, 0x0100'0000}}}, true));
    write(folder, "controls", {64}, writerOutput({}, true));
    write(folder, "extended", {255},
          writerOutput({{{9, 10, 0xFF'FFFE}, {9, 10, 0xFF'FFFF}, {9, 10, 0x7FFF'FFFF}}}, false));
    return 0;
}
