// Writer to reader through a pipe cut at random points: every message arrives whole
// and in order on its chunk stream; and the scheduler's shares follow the weights.
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/RtmpChunkWriter.h"
#include "net/rtmp/tests/RtmpWire.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace vello;
using namespace vello::rtmptest;

struct Expected {
    uint8_t type;
    uint32_t timestamp;
    Bytes payload;
};

struct SeededProducer {
    int32_t streamId = 0;
    std::deque<Expected> queue;
    std::deque<Expected> sent;

    static QKMessage* pull(void* argument, void*, int32_t* streamId, int32_t* timestamp)
    {
        auto& producer = *static_cast<SeededProducer*>(argument);
        if (producer.queue.empty())
            return nullptr;
        Expected next = producer.queue.front();
        producer.queue.pop_front();
        QKMessage* message = media::newQKMessage(uint32_t(next.payload.size()));
        message->setType(next.type);
        message->append(next.payload.data(), uint32_t(next.payload.size()));
        *streamId = producer.streamId;
        *timestamp = int32_t(next.timestamp);
        producer.sent.push_back(std::move(next));
        return message;
    }
};

// The pipe: the writer's sends append up to a random count, the reader's receives take
// up to a random count.
struct Pipe {
    std::mt19937* random;
    Bytes bytes;
    size_t position = 0;

    static int32_t send(void* argument, const uint8_t* data, int32_t length)
    {
        auto& pipe = *static_cast<Pipe*>(argument);
        // C0 and C1 go out in one send, which the transport's empty buffer takes whole.
        const int32_t taken = pipe.bytes.empty() ? length : std::min(length, int32_t((*pipe.random)() % 700));
        pipe.bytes.insert(pipe.bytes.end(), data, data + taken);
        return taken;
    }
    static int32_t receive(void* argument, uint8_t* destination, int32_t length, bool* more)
    {
        auto& pipe = *static_cast<Pipe*>(argument);
        const size_t available = pipe.bytes.size() - pipe.position;
        const size_t count = std::min({size_t(length), available, size_t((*pipe.random)() % 900)});
        std::copy_n(pipe.bytes.begin() + ptrdiff_t(pipe.position), count, destination);
        pipe.position += count;
        *more = pipe.position < pipe.bytes.size();
        return int32_t(count);
    }
};

TEST(RtmpRoundTrip, SeededMessagesArriveWholeAndInOrderPerChunkStream)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        RtmpChunkWriter writer;
        RtmpChunkReader reader;
        Pipe pipe{&random, {}, 0};
        writer.setSender(&Pipe::send, &pipe);
        reader.setReceiver(&Pipe::receive, &pipe);
        // The reader stands for the server: its events drive the writer, so C2 echoes
        // C1 and the reader's acknowledgements come back as the server's.
        reader.setEventSink(
            [](void* argument, int32_t event, uintptr_t value, uintptr_t extra) {
                auto& w = *static_cast<RtmpChunkWriter*>(argument);
                if (event != 5) {
                    EXPECT_TRUE(w.onReaderEvent(event, value, extra)) << event;
                }
            },
            &writer);

        const uint8_t types[] = {8, 9, 18, 20, 8};
        std::vector<std::unique_ptr<SeededProducer>> producers;
        for (int32_t i = 0; i < 4; ++i) {
            auto producer = std::make_unique<SeededProducer>();
            producer->streamId = i + 1;
            uint32_t time = random() % 3 == 0 ? 0xFF'FF00 : random() % 1000;
            for (int m = 0; m < 60; ++m) {
                time += random() % 4 == 0 ? 0 : random() % 300;
                if (random() % 10 == 0)
                    time -= std::min(time, 50u); // backwards: a full header again
                Bytes payload = pattern(random() % (m % 7 == 0 ? 9000 : 400), uint8_t(random()));
                producer->queue.push_back({types[random() % 5], time, std::move(payload)});
            }
            auto record = std::make_unique<RtmpChunkStream>();
            record->setPull(&SeededProducer::pull, producer.get());
            writer.addChannel(std::move(record), 1 + random() % 20, nullptr);
            producers.push_back(std::move(producer));
        }

        std::map<uint32_t, std::deque<Expected>> received;
        size_t count = 0;
        for (int step = 0; step < 200'000 && count < 240; ++step) {
            bool progress = false;
            media::releaseQKMessage(writer.write(&progress));
            bool more = false;
            while (QKMessage* message = reader.read(&more)) {
                received[message->streamId()].push_back(
                    {message->type(), message->timestamp(),
                     Bytes(message->payload(), message->payload() + message->dataSize())});
                media::releaseQKMessage(message);
                ++count;
            }
            reader.acknowledgeIfDue(1);
            ASSERT_FALSE(reader.isBroken());
        }
        ASSERT_EQ(count, 240u);
        for (const auto& producer : producers) {
            const std::deque<Expected>& got = received[uint32_t(producer->streamId)];
            ASSERT_EQ(got.size(), producer->sent.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].type, producer->sent[i].type) << producer->streamId << " " << i;
                EXPECT_EQ(got[i].timestamp, producer->sent[i].timestamp) << producer->streamId << " " << i;
                EXPECT_EQ(got[i].payload, producer->sent[i].payload) << producer->streamId << " " << i;
            }
        }
    }
}

struct Endless {
    static QKMessage* pull(void*, void*, int32_t* streamId, int32_t* timestamp)
    {
        QKMessage* message = media::newQKMessage(64);
        message->setType(9);
        message->reserve(64);
        *streamId = 1;
        *timestamp = 0;
        return message;
    }
};

TEST(RtmpRoundTrip, ChoicesShareTheLinkByWeight)
{
    RtmpChunkWriter writer;
    struct FirstBytes {
        std::map<int, int> chunks;
        bool chunkStart = true;
        static int32_t send(void* argument, const uint8_t* bytes, int32_t length)
        {
            auto& first = *static_cast<FirstBytes*>(argument);
            if (first.chunkStart)
                ++first.chunks[bytes[0] & 0x3F];
            first.chunkStart = false;
            return length;
        }
    } first;
    writer.setSender(&FirstBytes::send, &first);
    bool progress = false;
    writer.write(&progress);
    const Bytes s1 = pattern(1536, 0);
    writer.onReaderEvent(7, uintptr_t(s1.data()), 0);
    writer.write(&progress);
    first.chunks.clear();
    const uint32_t weights[] = {10, 30, 60};
    for (uint32_t weight : weights) {
        auto record = std::make_unique<RtmpChunkStream>();
        record->setPull(&Endless::pull, nullptr);
        writer.addChannel(std::move(record), weight, nullptr);
    }
    for (int i = 0; i < 1000; ++i) {
        first.chunkStart = true;
        media::releaseQKMessage(writer.write(&progress));
    }
    EXPECT_NEAR(first.chunks[3], 100, 15);
    EXPECT_NEAR(first.chunks[4], 300, 15);
    EXPECT_NEAR(first.chunks[5], 600, 15);
}

} // namespace
