// The transport against nginx's RTMP module on 127.0.0.1: the connect command goes
// first, the reply lands on the connection's incoming list, and what was queued behind
// the command waits until the sent mark is cleared, then goes in order.
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "testsupport/Eventually.h"
#include "testsupport/LocalRtmpServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vello;
using namespace vello::rtmptest;
using testsupport::eventually;

void amfString(Bytes& to, const std::string& text, bool marker = true)
{
    if (marker)
        to.push_back(0x02);
    to.push_back(uint8_t(text.size() >> 8));
    to.push_back(uint8_t(text.size()));
    to.insert(to.end(), text.begin(), text.end());
}

void amfNumber(Bytes& to, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    to.push_back(0x00);
    for (int i = 7; i >= 0; --i)
        to.push_back(uint8_t(bits >> (8 * i)));
}

Bytes connectCommand(int port)
{
    Bytes bytes;
    amfString(bytes, "connect");
    amfNumber(bytes, 1);
    bytes.push_back(0x03);
    amfString(bytes, "app", false);
    amfString(bytes, "live");
    amfString(bytes, "tcUrl", false);
    amfString(bytes, "rtmp://127.0.0.1:" + std::to_string(port) + "/live");
    bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
    return bytes;
}

Bytes createStream(double transaction)
{
    Bytes bytes;
    amfString(bytes, "createStream");
    amfNumber(bytes, transaction);
    bytes.push_back(0x05);
    return bytes;
}

// The transaction of a "_result", or -1.
double resultTransaction(const QKMessage& message)
{
    Bytes prefix;
    amfString(prefix, "_result");
    if (message.dataSize() < prefix.size() + 9 || std::memcmp(message.payload(), prefix.data(), prefix.size()) != 0)
        return -1;
    const uint8_t* at = message.payload() + prefix.size() + 1;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | at[i];
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

TEST(NetConnectionServer, MessagesQueuedBeforeTheConnectWaitBehindItsReply)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TestHost host;
    NetConnection connection(host);
    RtmpMessageQueue& queue = connection.messageQueue();
    for (double transaction : {2.0, 3.0}) {
        const Bytes command = createStream(transaction);
        sendRtmpMessage(queue, 20, command.data(), uint32_t(command.size()), 0);
    }
    const Bytes connect = connectCommand(server.port());
    NetConnectionIO& transport = *connection.transport();
    transport.setPreparedConnectCommands(nullptr, makeRtmpMessage(queue, 20, connect.data(),
                                                                  uint32_t(connect.size()), 0));
    ASSERT_TRUE(transport.connectWithOptions(
        "127.0.0.1", server.port(), kProtocolRtmp,
        ConnectOptions::read([](void*, const char*) { return OptionValue{}; }, nullptr)));

    std::vector<double> results;
    const auto drain = [&] {
        while (QKMessage* message = queue.takeIncoming(20)) {
            if (const double transaction = resultTransaction(*message); transaction >= 0)
                results.push_back(transaction);
            media::releaseQKMessage(message);
        }
    };
    ASSERT_TRUE(eventually([&] {
        drain();
        return !results.empty();
    })) << server.errorLog();
    EXPECT_EQ(results, (std::vector<double>{1}));
    EXPECT_TRUE(connection.connectSent());
    EXPECT_EQ(queue.outgoingCount(), 2) << "held behind the connect command";

    connection.setPendingConnect(nullptr);
    EXPECT_TRUE(eventually([&] {
        drain();
        return results.size() >= 3;
    }));
    EXPECT_EQ(results, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(transport.isOpen());
}

} // namespace
