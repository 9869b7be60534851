// The connection's messages on flows: classes, priorities, the flow message format, the
// reliability table, the flow synchronisation message, the two consumed user-control
// events, the peer info command in both encodings and the nonce text.
#include "net/rtmfp/platform/RTMFPMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello::rtmfp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RTMFPMessagesTest, ClassesAndPriorities)
{
    const std::pair<uint8_t, MessageClass> classes[] = {
        {8, kAudioClass}, {40, kAudioClass}, {9, kVideoClass}, {41, kVideoClass}, {23, kClass3},
        {18, kDataClass}, {20, kDataClass}, {17, kDataClass}, {4, kDataClass},   {1, kDataClass},
        {15, kDataClass}, {22, kDataClass}, {0, kDataClass},  {255, kDataClass},
    };
    for (const auto& [type, expected] : classes)
        EXPECT_EQ(messageClassOf(type), expected) << int(type);
    EXPECT_EQ(flowPriority(kAudioClass, false), 6);
    EXPECT_EQ(flowPriority(kVideoClass, false), 4);
    EXPECT_EQ(flowPriority(kDataClass, false), 5);
    EXPECT_EQ(flowPriority(kDataClass, true), 7);
    EXPECT_EQ(flowPriority(kClass3, false), 3);
}

TEST(RTMFPMessagesTest, FlowMessageFormat)
{
    const Bytes payload{0xaa, 0xbb, 0xcc};
    const Bytes encoded = encodeFlowMessage(9, 0x01020304, payload.data(), payload.size());
    EXPECT_EQ(encoded, (Bytes{9, 1, 2, 3, 4, 0xaa, 0xbb, 0xcc}));
    const auto decoded = decodeFlowMessage(encoded.data(), encoded.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, 9);
    EXPECT_EQ(decoded->timestamp, 0x01020304u);
    EXPECT_EQ(Bytes(decoded->payload, decoded->payload + decoded->length), payload);

    const Bytes header{20, 0, 0, 0, 7};
    const auto empty = decodeFlowMessage(header.data(), header.size());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0u);
    EXPECT_FALSE(decodeFlowMessage(header.data(), 4)) << "a 4-byte message is dropped";
    EXPECT_FALSE(decodeFlowMessage(nullptr, 0));
}

TEST(RTMFPMessagesTest, ReliabilityTable)
{
    struct Case {
        const char* name;
        MessageClass messageClass;
        uint8_t first;
        bool hasStream;
        bool audioReliable;
        bool videoReliable;
        bool dataReliable;
        bool partial;
    };
    const Case cases[] = {
        {"Speex, stream with unreliable audio", kAudioClass, 0xb2, true, false, true, true, true},
        {"Speex, stream with reliable audio", kAudioClass, 0xb2, true, true, true, true, false},
        {"Speex without a stream", kAudioClass, 0xb2, false, true, true, true, true},
        {"Nellymoser, unreliable audio", kAudioClass, 0x62, true, false, true, true, false},
        {"MP3, unreliable audio", kAudioClass, 0x2f, true, false, true, true, false},
        {"codec 7 video, unreliable video", kVideoClass, 0x17, true, true, false, true, true},
        {"codec 2 video, unreliable video", kVideoClass, 0x22, true, true, false, true, true},
        {"codec 4 video, unreliable video", kVideoClass, 0x14, true, true, false, true, false},
        {"codec 7 video, reliable video", kVideoClass, 0x17, true, true, true, true, false},
        {"codec 7 video without a stream", kVideoClass, 0x17, false, true, false, true, false},
        {"data, unreliable data", kDataClass, 0x02, true, true, true, false, true},
        {"data, reliable data", kDataClass, 0x02, true, true, true, true, false},
        {"connection data", kDataClass, 0x02, false, false, false, false, false},
        {"class 3, unreliable data", kClass3, 0x00, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t payload[2] = {c.first, 0};
        ReliabilityInput input;
        input.messageClass = c.messageClass;
        input.payload = payload;
        input.length = sizeof payload;
        input.hasStream = c.hasStream;
        input.audioReliable = c.audioReliable;
        input.videoReliable = c.videoReliable;
        input.dataReliable = c.dataReliable;
        EXPECT_EQ(isPartiallyReliable(input), c.partial);
    }
    ReliabilityInput emptyAudio;
    emptyAudio.messageClass = kAudioClass;
    emptyAudio.hasStream = true;
    emptyAudio.audioReliable = false;
    EXPECT_FALSE(isPartiallyReliable(emptyAudio)) << "an empty audio message names no codec";
}

TEST(RTMFPMessagesTest, WriteLimits)
{
    struct Case {
        bool partial;
        std::optional<uint32_t> timeout;
        int32_t queued;
        int32_t afterSend;
    };
    const Case cases[] = {
        {false, 3000, -2, -2}, {true, std::nullopt, 1000, -1}, {true, 300, 1000, -1}, {true, 2500, 2500, -1},
    };
    for (const Case& c : cases) {
        const WriteLimits limits = writeLimits(c.partial, c.timeout);
        EXPECT_EQ(limits.queued, c.queued);
        EXPECT_EQ(limits.afterSend, c.afterSend);
    }
}

TEST(RTMFPMessagesTest, FlowSyncMessageReadsBack)
{
    const Bytes message = flowSyncMessage(0x01020304, 3);
    EXPECT_EQ(message, (Bytes{4, 0, 0, 0, 0, 0, 34, 1, 2, 3, 4, 0, 0, 0, 3}));
    const auto decoded = decodeFlowMessage(message.data(), message.size());
    ASSERT_TRUE(decoded);
    const auto event = readFlowSyncEvent(*decoded);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->syncId, 0x01020304u);
    EXPECT_EQ(event->count, 3u);
    EXPECT_FALSE(readKeepaliveEvent(*decoded));
}

Bytes keepaliveMessage(uint32_t server, uint32_t peer, uint8_t type = 4, uint8_t lead = 0)
{
    return Bytes{type,
                 0,
                 0,
                 0,
                 0,
                 lead,
                 41,
                 uint8_t(server >> 24),
                 uint8_t(server >> 16),
                 uint8_t(server >> 8),
                 uint8_t(server),
                 uint8_t(peer >> 24),
                 uint8_t(peer >> 16),
                 uint8_t(peer >> 8),
                 uint8_t(peer)};
}

TEST(RTMFPMessagesTest, KeepaliveEventsAreClamped)
{
    struct Case {
        uint32_t server;
        uint32_t peer;
        uint32_t serverMs;
        uint32_t peerMs;
    };
    const Case cases[] = {
        {1000, 900000, 5000, 300000}, {20000, 60000, 20000, 60000}, {0, 0xffffffff, 5000, 300000},
        {5000, 300000, 5000, 300000},
    };
    for (const Case& c : cases) {
        const Bytes message = keepaliveMessage(c.server, c.peer);
        const auto event = readKeepaliveEvent(*decodeFlowMessage(message.data(), message.size()));
        ASSERT_TRUE(event) << c.server;
        EXPECT_EQ(event->serverPeriodMs, c.serverMs);
        EXPECT_EQ(event->peerPeriodMs, c.peerMs);
    }
}

TEST(RTMFPMessagesTest, MalformedUserControlIsAnOrdinaryMessage)
{
    struct Case {
        const char* name;
        Bytes message;
    };
    Bytes shortOne = keepaliveMessage(20000, 20000);
    shortOne.pop_back();
    const Case cases[] = {
        {"nine payload bytes", shortOne},
        {"first payload byte not zero", keepaliveMessage(20000, 20000, 4, 1)},
        {"not user control", keepaliveMessage(20000, 20000, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeFlowMessage(c.message.data(), c.message.size());
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(readKeepaliveEvent(*decoded));
        EXPECT_FALSE(readFlowSyncEvent(*decoded));
    }
}

TEST(RTMFPMessagesTest, PeerInfoInBothEncodings)
{
    const Bytes amf0Values{
        0x02, 0x00, 0x0b, 's', 'e', 't', 'P', 'e', 'e', 'r', 'I', 'n', 'f', 'o',  // "setPeerInfo"
        0x00, 0, 0, 0, 0, 0, 0, 0, 0,                                             // 0
        0x05,                                                                     // null
        0x02, 0x00, 0x0d, '1', '9', '8', '.', '5', '1', '.', '1', '0', '0', '.', '1', ':', // "198.51.100.1:"
    };
    Bytes expected = amf0Values;
    // The port's digits end the address text.
    expected[26] = 0x0f;
    for (char digit : std::string("80"))
        expected.push_back(uint8_t(digit));
    const CommandMessage amf0 = peerInfoCommand({"198.51.100.1:80"}, false);
    EXPECT_EQ(amf0.type, 20);
    EXPECT_EQ(amf0.payload, expected);
    const CommandMessage amf3 = peerInfoCommand({"198.51.100.1:80"}, true);
    EXPECT_EQ(amf3.type, 17);
    Bytes withPrefix{0};
    withPrefix.insert(withPrefix.end(), expected.begin(), expected.end());
    EXPECT_EQ(amf3.payload, withPrefix);
    const CommandMessage none = peerInfoCommand({}, false);
    EXPECT_EQ(none.payload, Bytes(amf0Values.begin(), amf0Values.begin() + 24));
}

TEST(RTMFPMessagesTest, HexText)
{
    const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(hexText(bytes, sizeof bytes), "000fa0ff5c");
    EXPECT_EQ(hexText(bytes, 0), "");
}

} // namespace
} // namespace vello::rtmfp
