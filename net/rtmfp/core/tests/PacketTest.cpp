#include "net/rtmfp/core/Packet.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP {
namespace {

using PacketTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;

// Decrypts the buffer's datagram under the default key and takes it for reading.
bool receive(BasicCryptoAdapter& adapter, PacketBuffer& packet, PacketBuffer& into)
{
    Bytes plain(packet.datagramLength());
    uint32_t length = 0;
    return adapter.decryptPacket(nullptr, packet.datagram() + 4, packet.datagramLength() - 4, plain.data(), &length)
        && into.takeReceived(plain.data(), length);
}

TEST_F(PacketTest, WriterLimitsAndChunkLengths)
{
    BasicCryptoAdapter adapter(false, nullptr, nullptr);
    PacketBuffer packet(&adapter);
    EXPECT_FALSE(packet.beginChunk(0x10)); // not open
    packet.beginPacket(100, true);
    EXPECT_EQ(packet.limit(), 5000u); // startup packets always allow 5000
    EXPECT_EQ(packet.packetFlags(), 0x0Bu);
    packet.beginPacket(11, false);
    EXPECT_EQ(packet.packetFlags(), 0x08u);
    EXPECT_FALSE(packet.beginChunk(256));
    ASSERT_TRUE(packet.beginChunk(0x10));
    ASSERT_TRUE(packet.appendToChunk("abcd", 4));
    EXPECT_EQ(packet.chunkPayloadLength(), 4u);
    EXPECT_FALSE(packet.appendToChunk("12345", 5)); // 7 + 5 > 11
    EXPECT_EQ(packet.length(), 7u);
    EXPECT_FALSE(packet.appendBytes(nullptr, 1));
    ASSERT_TRUE(packet.appendBytes(nullptr, 0));
    ASSERT_TRUE(packet.appendVLU(300)); // two bytes
    EXPECT_EQ(packet.chunkPayloadLength(), 6u);
    EXPECT_FALSE(packet.beginChunk(0x11)); // 2 bytes of room: a header needs 3
    EXPECT_EQ(Bytes(packet.chunks(), packet.chunks() + 9), (Bytes{0x10, 0x00, 0x06, 'a', 'b', 'c', 'd', 0x82, 0x2c}));

    packet.beginPacket(100, false);
    ASSERT_TRUE(packet.beginChunk(0x10));
    ASSERT_TRUE(packet.appendToChunk("xy", 2));
    ASSERT_TRUE(packet.beginChunk(0x11));
    ASSERT_TRUE(packet.appendToChunk("zzz", 3));
    packet.cancelChunk();
    EXPECT_EQ(packet.length(), 5u);

    packet.beginPacket(PacketBuffer::kPacketSize, true);
    ASSERT_TRUE(packet.beginChunk(0x10));
    Bytes big(4997, 0x55);
    ASSERT_TRUE(packet.appendToChunk(big.data(), uint32_t(big.size())));
    EXPECT_FALSE(packet.appendToChunk("x", 1));
}

TEST_F(PacketTest, FinishedPacketsReadBack)
{
    BasicCryptoAdapter adapter(false, nullptr, nullptr);
    PacketBuffer packet(&adapter);
    PacketBuffer reader(&adapter);
    EXPECT_FALSE(packet.finishPacket(nullptr, 1, 0)); // nothing open

    packet.beginPacket(1200, false);
    packet.setPacketFlags(packet.packetFlags() | kFlagTimestampEcho | kModeInitiator);
    packet.setEcho(0xBEEF);
    ASSERT_TRUE(packet.beginChunk(0x10));
    ASSERT_TRUE(packet.appendToChunk("hello", 5));
    ASSERT_TRUE(packet.beginChunk(0x51));
    ASSERT_TRUE(packet.beginChunk(0x30));
    ASSERT_TRUE(packet.appendVLU(7));
    ASSERT_TRUE(packet.finishPacket(nullptr, 0x12345678, 4 * 0x1ABCD));
    EXPECT_FALSE(packet.packetOpen());
    EXPECT_EQ(readScrambledSessionId(packet.datagram(), packet.datagramLength()), 0x12345678u);
    EXPECT_EQ((packet.datagramLength() - 4) % 16, 0u);

    ASSERT_TRUE(receive(adapter, packet, reader));
    EXPECT_EQ(reader.packetFlags(), 0x08u | 0x04u | 0x01u);
    EXPECT_EQ(reader.recvTimestamp(), 0xABCDu); // low 16 bits of time / 4
    EXPECT_EQ(reader.echo(), 0xBEEFu);
    uint8_t type = 0;
    uint32_t length = 0;
    const uint8_t* body = reader.nextChunk(&type, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(type, 0x10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), length), "hello");
    body = reader.nextChunk(&type, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(type, 0x51);
    EXPECT_EQ(length, 0u);
    body = reader.nextChunk(&type, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(type, 0x30);
    EXPECT_EQ(length, 1u);
    // The padding (10 bytes here) reads as a 0xff chunk whose length runs past the end.
    body = reader.nextChunk(&type, &length);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(type, 0xff);
    EXPECT_EQ(reader.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(type, 0);
    reader.resetRead();
    ASSERT_NE(reader.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(type, 0x10);
}

TEST_F(PacketTest, ReaderStopsAtOverrunsAndShortHeaders)
{
    BasicCryptoAdapter adapter(false, nullptr, nullptr);
    PacketBuffer reader(&adapter);
    const Bytes overrun = {0x00, 0x10, 0x00, 0x01, 'a', 0x20, 0x00, 0x09, 'b'};
    ASSERT_TRUE(reader.takeReceived(overrun.data(), uint32_t(overrun.size())));
    uint8_t type = 0;
    uint32_t length = 0;
    ASSERT_NE(reader.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(reader.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(type, 0x20); // stored before the overrun was seen
    EXPECT_EQ(reader.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(type, 0);

    const Bytes shortTimestamp = {0x08, 0x01};
    EXPECT_FALSE(reader.takeReceived(shortTimestamp.data(), 2));
    const Bytes shortEcho = {0x0C, 0x01, 0x02, 0x03};
    EXPECT_FALSE(reader.takeReceived(shortEcho.data(), 4));
    EXPECT_FALSE(reader.takeReceived(nullptr, 0));
}

// A profile whose ciphertext is 3 bytes: the scrambling reads zeros past it.
class ShortCipherAdapter : public BasicCryptoAdapter {
public:
    ShortCipherAdapter()
        : BasicCryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool encryptPacket(BasicCryptoKey*, uint8_t*, uint32_t, uint8_t* out, uint32_t* outLength) override
    {
        out[0] = 0x11;
        out[1] = 0x22;
        out[2] = 0x33;
        std::memset(out + 3, 0xAA, 8); // stale bytes that must not take part
        *outLength = 3;
        return true;
    }
};

TEST_F(PacketTest, ShortCiphertextScramblesWithZeros)
{
    ShortCipherAdapter adapter;
    PacketBuffer packet(&adapter);
    packet.beginPacket(100, true);
    ASSERT_TRUE(packet.finishPacket(nullptr, 0x04030201, 0));
    ASSERT_EQ(packet.datagramLength(), 7u);
    const uint8_t* d = packet.datagram();
    EXPECT_EQ(d[0], 0x01 ^ 0x11);
    EXPECT_EQ(d[1], 0x02 ^ 0x22);
    EXPECT_EQ(d[2], 0x03 ^ 0x33);
    EXPECT_EQ(d[3], 0x04);
    EXPECT_EQ(readScrambledSessionId(d, 7), 0x04030201u);
}

class TestPlatform : public IPlatformAdapter {
public:
    uint32_t getCurrentTime() override { return 0; }
    void postWork(int, RTMFPUtil::Object*, uintptr_t) override {}
    void requestInterfaceService(int token) override { requests.push_back(token); }
    bool sendPacket(const uint8_t*, uint32_t, const void*, uint32_t, int) override { return true; }
    void onShutdownComplete() override {}
    std::vector<int> requests;
};

// Answers from a script; records each call.
class TestSession : public ISession {
public:
    TestSession(std::vector<int> answers, std::vector<std::string>* log, const char* name)
        : m_answers(std::move(answers))
        , m_log(log)
        , m_name(name)
    {
    }
    int sendPacket(int, int, int priority) override
    {
        m_log->push_back(m_name + std::to_string(priority));
        if (m_next >= m_answers.size())
            return 0;
        return m_answers[m_next++];
    }
    BasicCryptoKey* packetKey(uint32_t, bool) override { return nullptr; }
    void onPacket(const RTMFPUtil::Sockaddr*, uint32_t, int) override {}

private:
    std::vector<int> m_answers;
    size_t m_next = 0;
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST_F(PacketTest, InterfaceSendsHigherPrioritiesFirstInTurn)
{
    TestPlatform platform;
    std::vector<std::string> log;
    auto* interface = new Interface(&platform, 42);
    auto* a = new TestSession({1, 1}, &log, "a");
    auto* b = new TestSession({2, 1}, &log, "b");
    auto* c = new TestSession({0}, &log, "c");
    auto* d = new TestSession({1}, &log, "d");

    EXPECT_FALSE(interface->requestSend(nullptr, 1));
    EXPECT_FALSE(interface->requestSend(a, 8));
    ASSERT_TRUE(interface->requestSend(a, 1));
    ASSERT_TRUE(interface->requestSend(a, 1)); // once in the queue, but the platform is asked again
    EXPECT_EQ(interface->waiting(1), 1u);
    EXPECT_EQ(platform.requests, (std::vector<int>{42, 42}));
    ASSERT_TRUE(interface->requestSend(b, 5));
    ASSERT_TRUE(interface->requestSend(c, 5));
    ASSERT_TRUE(interface->requestSend(d, 5));

    // b sends and has more: it goes to the tail of priority 5.
    EXPECT_EQ(interface->sendOne(0), 2);
    // c sends nothing and leaves; d sends.
    EXPECT_EQ(interface->sendOne(0), 2);
    EXPECT_EQ(interface->waiting(5), 1u);
    // b sends its last packet; a at priority 1 still waits.
    EXPECT_EQ(interface->sendOne(0), 2);
    EXPECT_EQ(interface->sendOne(0), 1);
    EXPECT_EQ(interface->sendOne(0), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b5", "c5", "d5", "b5", "a1"}));

    // A session that answers 0 loses its place and the next one is asked.
    ASSERT_TRUE(interface->requestSend(c, 3));
    ASSERT_TRUE(interface->requestSend(a, 3));
    EXPECT_EQ(interface->sendOne(0), 1);
    EXPECT_EQ(interface->waiting(3), 0u);

    ASSERT_TRUE(interface->requestSend(d, 2)); // still queued when the interface goes
    interface->release();
    for (TestSession* session : {a, b, c, d})
        session->release();
}

} // namespace
} // namespace RTMFP
