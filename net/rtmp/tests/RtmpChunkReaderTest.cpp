// The chunk reader over hand-built server input, each case fed whole and one byte per
// call: the handshake events, basic-header forms, reassembly, extended timestamps, the
// length limit, control messages and acknowledgements.
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/tests/RtmpWire.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vello;
using namespace vello::rtmptest;

struct Received {
    uint8_t type;
    uint32_t timestamp;
    uint32_t streamId;
    Bytes payload;
};

struct Fed {
    std::vector<Received> messages;
    std::vector<int32_t> events;
    EventLog log;
    bool broken = false;
    uint32_t received = 0;
    int32_t chunkSize = 0;
};

void drain(RtmpChunkReader& reader, Fed& run)
{
    bool more = false;
    while (QKMessage* message = reader.read(&more)) {
        run.messages.push_back({message->type(), message->timestamp(), message->streamId(),
                                Bytes(message->payload(), message->payload() + message->dataSize())});
        media::releaseQKMessage(message);
    }
}

// All bytes at once, or the input let through one more byte before each read.
Fed feed(const Bytes& bytes, bool oneBytePerCall)
{
    Fed run;
    Input input{bytes};
    RtmpChunkReader reader;
    reader.setReceiver(&Input::receive, &input);
    reader.setEventSink(&EventLog::sink, &run.log);
    if (oneBytePerCall) {
        for (size_t limit = 1; limit <= bytes.size(); ++limit) {
            input.limit = limit;
            drain(reader, run);
        }
    } else {
        drain(reader, run);
    }
    run.events = run.log.kinds();
    run.broken = reader.isBroken();
    run.received = reader.receivedBytes();
    run.chunkSize = reader.chunkSize();
    return run;
}

Bytes afterHandshake(const Bytes& chunks)
{
    Bytes bytes = serverHandshake();
    append(bytes, chunks);
    return bytes;
}

struct ReaderCase {
    const char* name;
    Bytes input;
    std::vector<int32_t> events;
    bool broken;
    // Type, timestamp and payload of each returned message.
    std::vector<Received> messages;
};

std::vector<ReaderCase> readerCases()
{
    std::vector<ReaderCase> cases;
    const Bytes p300 = pattern(300, 1);
    {
        Bytes chunks = format0({0x03}, 5, 3, 9, 1);
        append(chunks, {7, 8, 9});
        cases.push_back({"handshake events then a basic header", afterHandshake(chunks), {6, 7, 8}, false,
                         {{9, 5, 1, {7, 8, 9}}}});
    }
    cases.push_back({"version 4 breaks without an event", {4, 3, 3}, {}, true, {}});
    {
        // Each id written in its own form for the first chunk and in another form (or
        // the same) for the continuation: the message completes only when both name
        // the same record.
        Bytes chunks = format0({0x00, 0x05}, 0, 200, 8, 0);
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, {0xC1, 0x05, 0x00});
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 200));
        append(chunks, format0({0x01, 0x05, 0x01}, 0, 130, 8, 0));
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, {0xC1, 0x05, 0x01});
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 130));
        cases.push_back({"two- and three-byte basic headers name chunk streams 69 and 325", afterHandshake(chunks),
                         {6, 7, 8}, false,
                         {{8, 0, 0, Bytes(p300.begin(), p300.begin() + 200)},
                          {8, 0, 0, Bytes(p300.begin(), p300.begin() + 130)}}});
    }
    {
        Bytes chunks = format0({0x04}, 1000, 300, 9, 1);
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, {0xC4});
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 256));
        append(chunks, {0xC4});
        append(chunks, Bytes(p300.begin() + 256, p300.end()));
        // A format-3 chunk that starts a new message repeats the stored delta.
        append(chunks, {0xC4});
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, {0xC4});
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 256));
        append(chunks, {0xC4});
        append(chunks, Bytes(p300.begin() + 256, p300.end()));
        cases.push_back({"300 bytes in chunks of 128, 128 and 44", afterHandshake(chunks), {6, 7, 8}, false,
                         {{9, 1000, 1, p300}, {9, 2000, 1, p300}}});
    }
    {
        Bytes chunks = format0({0x05}, 0xFF'FFFF, 200, 9, 1);
        append32(chunks, 0x0100'0000);
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, {0xC5});
        append32(chunks, 0x0100'0000);
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 200));
        cases.push_back({"extended timestamp on the first and the continuation chunk", afterHandshake(chunks),
                         {6, 7, 8}, false, {{9, 0x0100'0000, 1, Bytes(p300.begin(), p300.begin() + 200)}}});
    }
    {
        // A delta repeated past 2^32 wraps, as timestamps do.
        Bytes chunks = format0({0x03}, 0xFF'FFFF, 1, 9, 1);
        append32(chunks, 0xF000'0000);
        chunks.push_back(5);
        chunks.push_back(0xC3);
        append32(chunks, 0xF000'0000);
        chunks.push_back(6);
        cases.push_back({"timestamps count modulo 2^32", afterHandshake(chunks), {6, 7, 8}, false,
                         {{9, 0xF000'0000, 1, {5}}, {9, 0xE000'0000, 1, {6}}}});
    }
    cases.push_back({"a declared length of 10,485,760 is accepted",
                     afterHandshake(format0({0x03}, 0, 10'485'760, 9, 1)), {6, 7, 8}, false, {}});
    cases.push_back({"a declared length of 10,485,761 breaks",
                     afterHandshake(format0({0x03}, 0, 10'485'761, 9, 1)), {6, 7, 8}, true, {}});
    {
        const Bytes big = pattern(4096, 3);
        Bytes chunks = controlChunk(1, 4096);
        append(chunks, format0({0x03}, 0, 4096, 9, 1));
        append(chunks, big);
        cases.push_back({"Set Chunk Size 4096 is applied and not returned", afterHandshake(chunks), {6, 7, 8}, false,
                         {{9, 0, 1, big}}});
    }
    cases.push_back({"type 7 on chunk stream 2 breaks", afterHandshake(controlChunk(7, 0)), {6, 7, 8}, true, {}});
    {
        Bytes chunks = format0({0x03}, 0, 4, 7, 0);
        append32(chunks, 42);
        cases.push_back({"type 7 on chunk stream 3 is returned", afterHandshake(chunks), {6, 7, 8}, false,
                         {{7, 0, 0, {0, 0, 0, 42}}}});
    }
    {
        Bytes chunks = controlChunk(3, 777);
        append(chunks, controlChunk(4, 0x0006'0000));
        Bytes bandwidth = format0({0x02}, 0, 5, 6, 0);
        append32(bandwidth, 5'000'000);
        bandwidth.push_back(2);
        append(chunks, bandwidth);
        append(chunks, controlChunk(5, 5'000'000));
        cases.push_back({"control messages reach the sink", afterHandshake(chunks), {6, 7, 8, 2, 5, 9, 10}, false, {}});
    }
    {
        // Abort drops the half-received message of chunk stream 3; the next format-0
        // message there starts clean.
        Bytes chunks = format0({0x03}, 0, 200, 9, 1);
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        append(chunks, controlChunk(2, 3));
        append(chunks, format0({0x03}, 9, 2, 9, 1));
        append(chunks, {1, 2});
        cases.push_back({"Abort Message drops the message under way", afterHandshake(chunks), {6, 7, 8}, false,
                         {{9, 9, 1, {1, 2}}}});
    }
    {
        // A later header shortens the message under way: what arrived is what is handed on.
        Bytes chunks = format0({0x03}, 0, 300, 9, 1);
        append(chunks, Bytes(p300.begin(), p300.begin() + 128));
        Bytes shorter = {0x43};
        append24(shorter, 0);
        append24(shorter, 200);
        shorter.push_back(9);
        append(chunks, shorter);
        append(chunks, Bytes(p300.begin() + 128, p300.begin() + 200));
        cases.push_back({"a length changed mid-message gives the bytes that arrived", afterHandshake(chunks),
                         {6, 7, 8}, false, {{9, 0, 1, Bytes(p300.begin(), p300.begin() + 200)}}});
    }
    cases.push_back({"version 1 is reported and refused by the sink", {1}, {6, 3}, false, {}});
    return cases;
}

TEST(RtmpChunkReader, ServerInputCasesWholeAndOneBytePerCall)
{
    for (const ReaderCase& c : readerCases()) {
        for (bool oneByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneByte ? " (one byte per call)" : " (one call)"));
            const Fed run = feed(c.input, oneByte);
            EXPECT_EQ(run.events, c.events);
            EXPECT_EQ(run.broken, c.broken);
            ASSERT_EQ(run.messages.size(), c.messages.size());
            for (size_t i = 0; i < c.messages.size(); ++i) {
                EXPECT_EQ(run.messages[i].type, c.messages[i].type) << i;
                EXPECT_EQ(run.messages[i].timestamp, c.messages[i].timestamp) << i;
                EXPECT_EQ(run.messages[i].streamId, c.messages[i].streamId) << i;
                EXPECT_EQ(run.messages[i].payload, c.messages[i].payload) << i;
            }
        }
    }
}

TEST(RtmpChunkReader, HandshakeEventsCarryTheBlocksAndTheNextByteIsABasicHeader)
{
    Bytes input = serverHandshake();
    append(input, format0({0x03}, 0, 1, 8, 0));
    input.push_back(0x55);
    Input source{input};
    EventLog log;
    struct Seen {
        Bytes s1, s2;
    } seen;
    RtmpChunkReader reader;
    reader.setReceiver(&Input::receive, &source);
    reader.setEventSink(
        [](void* argument, int32_t event, uintptr_t value, uintptr_t) {
            auto& s = *static_cast<Seen*>(argument);
            const auto* block = reinterpret_cast<const uint8_t*>(value);
            if (event == 7)
                s.s1.assign(block, block + 1536);
            if (event == 8)
                s.s2.assign(block, block + 1536);
        },
        &seen);
    bool more = true;
    QKMessage* message = reader.read(&more);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->payload()[0], 0x55);
    media::releaseQKMessage(message);
    EXPECT_EQ(seen.s1, Bytes(input.begin() + 1, input.begin() + 1537));
    EXPECT_EQ(seen.s2, Bytes(input.begin() + 1537, input.begin() + 3073));
    EXPECT_FALSE(more);
}

TEST(RtmpChunkReader, AcknowledgementsFollowTheServersWindow)
{
    // The initial window of 250,000: due once more than 125,000 bytes are in.
    {
        Bytes input = afterHandshake({});
        input.resize(125'000, 0);
        Input source{input};
        EventLog log;
        RtmpChunkReader reader;
        reader.setReceiver(&Input::receive, &source);
        reader.setEventSink(&EventLog::sink, &log);
        bool more = false;
        // The padding reads as a stream of empty format-0 chunks on chunk stream 0's
        // two-byte form; none of them is a message of interest.
        while (QKMessage* message = reader.read(&more))
            media::releaseQKMessage(message);
        ASSERT_EQ(reader.receivedBytes(), 125'000u);
        reader.acknowledgeIfDue(1);
        EXPECT_EQ(log.kinds(), (std::vector<int32_t>{6, 7, 8}));
        source.bytes.push_back(0);
        source.bytes.push_back(0);
        while (QKMessage* message = reader.read(&more))
            media::releaseQKMessage(message);
        reader.acknowledgeIfDue(1);
        ASSERT_EQ(log.kinds(), (std::vector<int32_t>{6, 7, 8, 1}));
        EXPECT_EQ(log.events.back().value, reader.receivedBytes());
        EXPECT_EQ(log.events.back().type, 0) << "the sink gives the acknowledgement its type";
    }
    // A window of 5,000 arriving after more than 2,500 bytes acknowledges at once, with
    // the whole count.
    {
        const Fed run = feed(afterHandshake(controlChunk(5, 5000)), false);
        ASSERT_EQ(run.events, (std::vector<int32_t>{6, 7, 8, 10, 1}));
        EXPECT_EQ(run.log.events[3].value, 5000u);
        EXPECT_EQ(run.log.events[4].value, run.received);
        EXPECT_EQ(run.received, 3073u + 16u);
    }
}

TEST(RtmpChunkReader, DeclaredLengthsAloneAllocateNothingLarge)
{
    // Thousands of chunk streams each announce a 10 MB message and send a byte of it.
    Bytes chunks;
    for (uint32_t id = 64; id < 64 + 2000; ++id) {
        append(chunks, format0({0x01, uint8_t((id - 64) % 256), uint8_t((id - 64) / 256)}, 0, 10'000'000, 9, 1));
        chunks.push_back(1);
        // Cut the chunk short with a chunk size of one.
        if (id == 64) {
            Bytes withSize = controlChunk(1, 1);
            append(withSize, chunks);
            chunks = withSize;
        }
    }
    Input source{afterHandshake(chunks)};
    RtmpChunkReader reader;
    reader.setReceiver(&Input::receive, &source);
    bool more = false;
    EXPECT_EQ(reader.read(&more), nullptr);
    EXPECT_FALSE(reader.isBroken());
    EXPECT_LE(reader.payloadBytesHeld(), 2000u * 2);
}

TEST(RtmpChunkReader, TinyChunksGrowThePayloadByDoubling)
{
    // At a chunk size of 1 a payload that grew by each byte would be copied whole for
    // every byte; doubling keeps the copies linear.
    Bytes chunks = controlChunk(1, 1);
    append(chunks, format0({0x03}, 0, 1000, 9, 1));
    chunks.push_back(1);
    for (uint8_t i = 2; i <= 5; ++i) {
        chunks.push_back(0xC3);
        chunks.push_back(i);
    }
    Input source{afterHandshake(chunks)};
    RtmpChunkReader reader;
    reader.setReceiver(&Input::receive, &source);
    bool more = false;
    EXPECT_EQ(reader.read(&more), nullptr);
    EXPECT_EQ(reader.payloadBytesHeld(), 8u) << "1, 2, 4, then 8 for the fifth byte";
}

} // namespace
