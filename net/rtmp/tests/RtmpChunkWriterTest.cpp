// The chunk writer: the handshake output, basic headers, header formats, chunking,
// the audio chunk size, chunk stream ids, peer bandwidth and the throttle.
#include "net/rtmp/RtmpChunkWriter.h"
#include "net/rtmp/tests/RtmpWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

namespace {

using namespace vello;
using namespace vello::rtmptest;

// Everything the writer sends, one entry per send call; takes at most `accept` bytes.
struct Output {
    std::vector<Bytes> sends;
    int32_t accept = INT32_MAX;

    static int32_t send(void* argument, const uint8_t* bytes, int32_t length)
    {
        auto& output = *static_cast<Output*>(argument);
        const int32_t taken = std::min(length, output.accept);
        output.sends.emplace_back(bytes, bytes + taken);
        return taken;
    }
    Bytes all() const
    {
        Bytes bytes;
        for (const Bytes& send : sends)
            append(bytes, send);
        return bytes;
    }
};

// A producer: its queued messages with their stream ids and timestamps.
struct Producer {
    struct Item {
        QKMessage* message;
        int32_t streamId;
        int32_t timestamp;
    };
    std::deque<Item> items;
    // Never runs dry: a fresh message of this size each pull (0: off).
    uint32_t endless = 0;

    ~Producer()
    {
        for (Item& item : items)
            media::releaseQKMessage(item.message);
    }
    void add(uint8_t type, const Bytes& payload, int32_t timestamp, int32_t streamId = 1)
    {
        QKMessage* message = media::newQKMessage(uint32_t(payload.size()));
        message->setType(type);
        message->append(payload.data(), uint32_t(payload.size()));
        items.push_back({message, streamId, timestamp});
    }
    static QKMessage* pull(void* argument, void*, int32_t* streamId, int32_t* timestamp)
    {
        auto& producer = *static_cast<Producer*>(argument);
        if (producer.endless) {
            QKMessage* message = media::newQKMessage(producer.endless);
            message->setType(9);
            message->reserve(producer.endless);
            *streamId = 1;
            *timestamp = 0;
            return message;
        }
        if (producer.items.empty())
            return nullptr;
        Item item = producer.items.front();
        producer.items.pop_front();
        *streamId = item.streamId;
        *timestamp = item.timestamp;
        return item.message;
    }
};

RtmpChunkStream* addProducer(RtmpChunkWriter& writer, Producer& producer, uint32_t weight = 10)
{
    auto record = std::make_unique<RtmpChunkStream>();
    record->setPull(&Producer::pull, &producer);
    return writer.addChannel(std::move(record), weight, nullptr);
}

// A writer past its handshake, sending into `output`.
void finishHandshake(RtmpChunkWriter& writer, Output& output)
{
    writer.setSender(&Output::send, &output);
    bool progress = false;
    writer.write(&progress);
    Bytes s1 = pattern(1536, 9);
    writer.onReaderEvent(7, uintptr_t(s1.data()), 5);
    writer.write(&progress);
    ASSERT_EQ(writer.handshakePhase(), 3);
    output.sends.clear();
}

// Writes until nothing moves; the bytes of each write call.
std::vector<Bytes> writeAll(RtmpChunkWriter& writer, Output& output, std::vector<QKMessage*>* done = nullptr)
{
    std::vector<Bytes> calls;
    for (;;) {
        output.sends.clear();
        bool progress = false;
        QKMessage* message = writer.write(&progress);
        if (message) {
            if (done)
                done->push_back(message);
            else
                media::releaseQKMessage(message);
        }
        if (!progress)
            return calls;
        calls.push_back(output.all());
    }
}

TEST(RtmpChunkWriter, HandshakeSendsC0C1ThenEchoesS1)
{
    RtmpChunkWriter writer;
    Output output;
    writer.setSender(&Output::send, &output);
    bool progress = false;
    writer.write(&progress);
    ASSERT_TRUE(progress);
    ASSERT_EQ(output.sends.size(), 1u);
    const Bytes c0c1 = output.sends[0];
    ASSERT_EQ(c0c1.size(), 1537u);
    EXPECT_EQ(c0c1[0], 3);
    EXPECT_EQ(Bytes(c0c1.begin() + 5, c0c1.begin() + 9), Bytes(4, 0));
    uint8_t x = c0c1[4];
    for (size_t at = 8; at < 1536; at += 2) {
        x = uint8_t(x * 117 + 1);
        ASSERT_EQ(c0c1[1 + at], x) << at;
        ASSERT_EQ(c0c1[2 + at], 0) << at;
    }

    output.sends.clear();
    writer.write(&progress);
    EXPECT_FALSE(progress) << "nothing before S1";

    const Bytes s1 = pattern(1536, 40);
    writer.onReaderEvent(7, uintptr_t(s1.data()), 0x01020304);
    output.accept = 1000;
    writer.write(&progress);
    output.accept = INT32_MAX;
    writer.write(&progress);
    const Bytes c2 = output.all();
    ASSERT_EQ(c2.size(), 1536u);
    Bytes expected = s1;
    expected[4] = 1, expected[5] = 2, expected[6] = 3, expected[7] = 4;
    EXPECT_EQ(c2, expected);
    EXPECT_EQ(writer.handshakePhase(), 3);
    EXPECT_EQ(writer.bytesSent(), 1537u + 1536u);
}

TEST(RtmpChunkWriter, BasicHeadersOfChunkStreamIds)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    std::vector<std::unique_ptr<Producer>> producers;
    std::vector<RtmpChunkStream*> records;
    for (int id = 3; id <= 320; ++id) {
        producers.push_back(std::make_unique<Producer>());
        records.push_back(addProducer(writer, *producers.back()));
        ASSERT_EQ(records.back()->m_chunkStreamId, id);
    }
    const std::vector<std::pair<int, Bytes>> cases = {
        {3, {0x03}}, {64, {0x00, 0x00}}, {319, {0x00, 0xFF}}, {320, {0x01, 0x00, 0x01}}};
    for (const auto& [id, header] : cases) {
        SCOPED_TRACE(id);
        producers[size_t(id - 3)]->add(9, {1}, 0);
        const std::vector<Bytes> calls = writeAll(writer, output);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Bytes(calls[0].begin(), calls[0].begin() + ptrdiff_t(header.size())), header);
    }
}

TEST(RtmpChunkWriter, HeaderFormatsFollowThePreviousHeader)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    addProducer(writer, producer);
    producer.add(9, pattern(10, 0), 1000);
    producer.add(9, pattern(10, 1), 1040);
    producer.add(9, pattern(10, 2), 1080);
    producer.add(9, pattern(12, 3), 1120);
    const std::vector<Bytes> calls = writeAll(writer, output);
    ASSERT_EQ(calls.size(), 4u);
    Bytes first = format0({0x03}, 1000, 10, 9, 1);
    append(first, pattern(10, 0));
    EXPECT_EQ(calls[0], first);
    Bytes second = {0x83};
    append24(second, 40);
    append(second, pattern(10, 1));
    EXPECT_EQ(calls[1], second);
    Bytes third = {0xC3};
    append(third, pattern(10, 2));
    EXPECT_EQ(calls[2], third);
    Bytes fourth = {0x43};
    append24(fourth, 40);
    append24(fourth, 12);
    fourth.push_back(9);
    append(fourth, pattern(12, 3));
    EXPECT_EQ(calls[3], fourth);
}

TEST(RtmpChunkWriter, LongMessagesGoOutOneChunkPerCallAndExtendedTimestampsRepeat)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    addProducer(writer, producer);
    const Bytes payload = pattern(300, 5);
    producer.add(9, payload, 0x0100'0000);
    std::vector<QKMessage*> done;
    const std::vector<Bytes> calls = writeAll(writer, output, &done);
    ASSERT_EQ(calls.size(), 3u);
    Bytes first = format0({0x03}, 0xFF'FFFF, 300, 9, 1);
    append32(first, 0x0100'0000);
    append(first, Bytes(payload.begin(), payload.begin() + 128));
    EXPECT_EQ(calls[0], first);
    Bytes second = {0xC3};
    append32(second, 0x0100'0000);
    append(second, Bytes(payload.begin() + 128, payload.begin() + 256));
    EXPECT_EQ(calls[1], second);
    Bytes third = {0xC3};
    append32(third, 0x0100'0000);
    append(third, Bytes(payload.begin() + 256, payload.end()));
    EXPECT_EQ(calls[2], third);
    ASSERT_EQ(done.size(), 1u) << "handed back after its last chunk";
    media::releaseQKMessage(done[0]);
}

TEST(RtmpChunkWriter, PartialSendsResumeThePiece)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    addProducer(writer, producer);
    producer.add(9, pattern(20, 5), 7);
    output.accept = 3;
    Bytes sent;
    for (int i = 0; i < 40; ++i) {
        output.sends.clear();
        bool progress = false;
        media::releaseQKMessage(writer.write(&progress));
        append(sent, output.all());
    }
    Bytes expected = format0({0x03}, 7, 20, 9, 1);
    append(expected, pattern(20, 5));
    EXPECT_EQ(sent, expected);
}

TEST(RtmpChunkWriter, LongAudioAsksForABiggerChunkSizeThatTakesEffectOnceSent)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    addProducer(writer, producer);
    producer.add(8, pattern(2000, 1), 0);
    bool progress = false;
    media::releaseQKMessage(writer.write(&progress));
    const std::deque<QKMessage*> queued = writer.queuedControlMessages();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->type(), 1);
    EXPECT_EQ(Bytes(queued[0]->payload(), queued[0]->payload() + 4), (Bytes{0, 0, 4, 0}));
    EXPECT_EQ(writer.chunkSize(), 128) << "not before it went out";
    output.sends.clear();
    media::releaseQKMessage(writer.write(&progress));
    EXPECT_EQ(output.all()[0], 0x02) << "chunk stream 2 is served next";
    EXPECT_EQ(writer.chunkSize(), 1024);
    std::vector<QKMessage*> done;
    const std::vector<Bytes> calls = writeAll(writer, output, &done);
    ASSERT_EQ(calls.size(), 2u) << "1,024 and 848 bytes";
    EXPECT_EQ(calls[0].size(), 1u + 1024u);
    EXPECT_EQ(calls[1].size(), 1u + 848u);
    ASSERT_EQ(done.size(), 1u);
    media::releaseQKMessage(done[0]);
    EXPECT_TRUE(writer.queuedControlMessages().empty());
}

TEST(RtmpChunkWriter, ChunkStreamIdsAreTheLowestFree)
{
    RtmpChunkWriter writer;
    Producer a, b, c, d;
    RtmpChunkStream* first = addProducer(writer, a);
    RtmpChunkStream* second = addProducer(writer, b);
    RtmpChunkStream* third = addProducer(writer, c);
    EXPECT_EQ(first->m_chunkStreamId, 3);
    EXPECT_EQ(second->m_chunkStreamId, 4);
    EXPECT_EQ(third->m_chunkStreamId, 5);
    writer.closeChannel(second);
    Output output;
    finishHandshake(writer, output);
    writeAll(writer, output); // a scheduling pass drops the closed record
    EXPECT_EQ(addProducer(writer, d)->m_chunkStreamId, 4);
}

TEST(RtmpChunkWriter, ClosingAHalfSentChannelQueuesAnAbort)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    RtmpChunkStream* record = addProducer(writer, producer);
    producer.add(9, pattern(300, 1), 0);
    bool progress = false;
    writer.write(&progress);
    writer.closeChannel(record);
    output.sends.clear();
    writer.write(&progress);
    Bytes abort = controlChunk(2, 3);
    EXPECT_EQ(output.all(), abort);
}

TEST(RtmpChunkWriter, PeerBandwidthLimitTypes)
{
    RtmpChunkWriter writer;
    struct Step {
        int32_t window;
        uint8_t type;
        int32_t expected;
        bool queued;
    };
    const Step steps[] = {{500, 0, 1000, true}, {3000, 2, 3000, true}, {2000, 1, 2000, true}, {5000, 2, 2000, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.window);
        const size_t before = writer.queuedControlMessages().size();
        writer.setPeerBandwidth(step.window, 0, step.type);
        EXPECT_EQ(writer.window(), step.expected);
        const std::deque<QKMessage*> queued = writer.queuedControlMessages();
        ASSERT_EQ(queued.size(), before + (step.queued ? 1 : 0));
        if (step.queued) {
            EXPECT_EQ(queued.back()->type(), 5);
            const uint8_t* v = queued.back()->payload();
            EXPECT_EQ(int32_t(uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3]), step.expected);
        }
    }
}

TEST(RtmpChunkWriter, SendingStopsPastTheBudgetUntilAnAcknowledgement)
{
    RtmpChunkWriter writer;
    Output output;
    finishHandshake(writer, output);
    Producer producer;
    producer.endless = 4096;
    addProducer(writer, producer);
    writer.sendSetChunkSize(4096);
    writeAll(writer, output);
    EXPECT_GT(writer.bytesSent(), 2'750'000u);
    EXPECT_LT(writer.bytesSent(), 2'750'000u + 4200u);
    // An acknowledgement of everything sent opens a new budget.
    const uint32_t sent = writer.bytesSent();
    const Bytes ack = {uint8_t(sent >> 24), uint8_t(sent >> 16), uint8_t(sent >> 8), uint8_t(sent)};
    QKMessage* message = media::newQKMessage(4);
    message->append(ack.data(), 4);
    writer.onReaderEvent(2, uintptr_t(message), 0);
    media::releaseQKMessage(message);
    output.sends.clear();
    bool progress = false;
    media::releaseQKMessage(writer.write(&progress));
    EXPECT_TRUE(progress);
}

TEST(RtmpChunkWriter, ReaderEventsAcceptedAndRefused)
{
    RtmpChunkWriter writer;
    EXPECT_TRUE(writer.onReaderEvent(6, 3, 0));
    EXPECT_FALSE(writer.onReaderEvent(6, 2, 0));
    EXPECT_FALSE(writer.onReaderEvent(3, 0, 0));
    EXPECT_TRUE(writer.onReaderEvent(8, 0, 0));
    EXPECT_TRUE(writer.onReaderEvent(10, 5'000'000, 0));
    QKMessage* acknowledgement = media::newQKMessage(4);
    acknowledgement->reserve(4);
    EXPECT_TRUE(writer.onReaderEvent(1, uintptr_t(acknowledgement), 0));
    EXPECT_TRUE(writer.acknowledgementPending());
    ASSERT_EQ(writer.queuedControlMessages().size(), 1u);
    EXPECT_EQ(writer.queuedControlMessages()[0]->type(), 3);
    writer.clearQueues();
    EXPECT_TRUE(writer.queuedControlMessages().empty());
}

} // namespace
