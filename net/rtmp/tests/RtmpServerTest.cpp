// The connection socket, the writer's handshake and a hand-built connect command
// against nginx's RTMP module started on 127.0.0.1: plain, through its TLS ports with
// certificates of our own, and against a peer that cuts the handshake short.
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/RtmpChunkWriter.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "net/sockets/CTSSLSocket.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/RtmpTestPeer.h"
#include "testsupport/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace vello;
using namespace vello::rtmptest;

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

// connect(1, {app: "live", tcUrl, flashVer, objectEncoding: 0}) in AMF0.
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
    amfString(bytes, "flashVer", false);
    amfString(bytes, "LNX 32,0,0,0");
    amfString(bytes, "objectEncoding", false);
    amfNumber(bytes, 0);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
    return bytes;
}

// One connection: the socket, the writer feeding it, the reader draining it, and the
// events the reader raised.
struct Session {
    CTSSLSocket socket;
    RtmpChunkWriter writer;
    RtmpChunkReader reader;
    Bytes input;
    size_t inputPosition = 0;
    EventLog log;
    bool windowQueuedAtBandwidth = false;
    Bytes command;
    bool commandPulled = false;
    int32_t lastRead = 0;

    Session()
    {
        writer.setSender(
            [](void* argument, const uint8_t* bytes, int32_t length) {
                const int32_t sent = static_cast<Session*>(argument)->socket.write(bytes, length);
                return sent < 0 ? 0 : sent;
            },
            this);
        reader.setReceiver(
            [](void* argument, uint8_t* destination, int32_t length, bool* more) {
                auto& session = *static_cast<Session*>(argument);
                const size_t count = std::min(size_t(length), session.input.size() - session.inputPosition);
                std::memcpy(destination, session.input.data() + session.inputPosition, count);
                session.inputPosition += count;
                *more = session.inputPosition < session.input.size();
                return int32_t(count);
            },
            this);
        reader.setEventSink(
            [](void* argument, int32_t event, uintptr_t value, uintptr_t extra) {
                auto& session = *static_cast<Session*>(argument);
                if (event == 1)
                    session.log.events.push_back({event, 0, 0, 0, {}}); // the writer takes the message
                else
                    EventLog::sink(&session.log, event, value, extra);
                if (event == 5)
                    return;
                EXPECT_TRUE(session.writer.onReaderEvent(event, value, extra)) << event;
                if (event == 9) {
                    for (QKMessage* queued : session.writer.queuedControlMessages()) {
                        const uint8_t* v = queued->payload();
                        if (queued->type() == 5 && v[0] == 0x00 && v[1] == 0x4C && v[2] == 0x4B && v[3] == 0x40)
                            session.windowQueuedAtBandwidth = true;
                    }
                }
            },
            this);
    }

    void addCommand(int port)
    {
        command = connectCommand(port);
        auto record = std::make_unique<RtmpChunkStream>();
        record->setPull(
            [](void* argument, void*, int32_t* streamId, int32_t* timestamp) -> QKMessage* {
                auto& session = *static_cast<Session*>(argument);
                if (session.commandPulled)
                    return nullptr;
                session.commandPulled = true;
                QKMessage* message = media::newQKMessage(uint32_t(session.command.size()));
                message->setType(20);
                message->append(session.command.data(), uint32_t(session.command.size()));
                *streamId = 0;
                *timestamp = 0;
                return message;
            },
            this);
        writer.addChannel(std::move(record), 10, nullptr);
    }

    // Runs until a message of type 20 comes in or the time runs out.
    std::unique_ptr<QKMessage> runUntilCommand(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            bool progress = true;
            while (progress)
                media::releaseQKMessage(writer.write(&progress));
            uint8_t buffer[8192];
            lastRead = socket.read(buffer, sizeof buffer);
            if (lastRead < 0)
                return nullptr;
            input.insert(input.end(), buffer, buffer + lastRead);
            bool more = false;
            while (QKMessage* message = reader.read(&more)) {
                if (message->type() == 20)
                    return std::unique_ptr<QKMessage>(message);
                media::releaseQKMessage(message);
            }
            reader.acknowledgeIfDue(1);
            if (reader.isBroken())
                return nullptr;
        }
        return nullptr;
    }
};

// "_result" for transaction 1.
bool isResultOfConnect(const QKMessage& message)
{
    Bytes expected;
    amfString(expected, "_result");
    amfNumber(expected, 1);
    return message.dataSize() >= expected.size()
        && std::memcmp(message.payload(), expected.data(), expected.size()) == 0;
}

void expectConnected(Session& session)
{
    std::unique_ptr<QKMessage> result = session.runUntilCommand(5000);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(isResultOfConnect(*result));
    EXPECT_EQ(session.reader.chunkSize(), 4096) << "nginx's chunk size";
    const std::vector<int32_t> kinds = session.log.kinds();
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.begin() + 3), (std::vector<int32_t>{6, 7, 8}));
    bool window = false, bandwidth = false;
    for (const Event& event : session.log.events) {
        if (event.event == 10) {
            window = true;
            EXPECT_EQ(event.value, 5'000'000u);
        }
        if (event.event == 9) {
            bandwidth = true;
            EXPECT_EQ(event.value, 5'000'000u);
            ASSERT_EQ(event.payload.size(), 5u);
            EXPECT_EQ(event.payload[4], 2) << "dynamic limit";
        }
    }
    EXPECT_TRUE(window);
    EXPECT_TRUE(bandwidth);
    EXPECT_TRUE(session.windowQueuedAtBandwidth) << "a Window Acknowledgement Size of 5,000,000 is queued";
    EXPECT_EQ(session.writer.window(), 5'000'000);
}

TEST(RtmpServer, ConnectToLiveOverPlainTcp)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    Session session;
    ASSERT_TRUE(session.socket.connect("127.0.0.1", server.port(), 0));
    platform::SocketStorage local;
    EXPECT_TRUE(session.socket.localAddress(local));
    EXPECT_GE(session.socket.nativeHandle(), 0);
    session.addCommand(server.port());
    expectConnected(session);

    // The server gone, the read answers -1.
    server.stop();
    int32_t read = 0;
    uint8_t buffer[256];
    for (int i = 0; i < 200 && read >= 0; ++i)
        read = session.socket.read(buffer, sizeof buffer);
    EXPECT_EQ(read, -1);
}

TEST(RtmpServer, SocketWithoutAStreamAndToAClosedPort)
{
    CTSSLSocket socket;
    uint8_t buffer[16];
    EXPECT_EQ(socket.read(buffer, sizeof buffer), 0) << "before connect";
    EXPECT_EQ(socket.write(buffer, sizeof buffer), -1) << "no stream to write to";
    EXPECT_EQ(socket.nativeHandle(), -1);
    EXPECT_FALSE(socket.connect("127.0.0.1", test::freeLoopbackPort(), 0));
    EXPECT_EQ(socket.connectSecure("127.0.0.1", test::freeLoopbackPort(), 0), CTSSLSocket::kTlsConnectFailed);
    EXPECT_TRUE(socket.close());
    EXPECT_EQ(socket.read(buffer, sizeof buffer), 0) << "after close";
}

TEST(RtmpServer, TlsPortsVerifyChainAndName)
{
    test::TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << "the openssl tool makes the certificates";
    test::LocalRtmpServer server({{certificates.file("trusted.pem"), certificates.file("trusted.key")},
                                  {certificates.file("self.pem"), certificates.file("self.key")},
                                  {certificates.file("mismatch.pem"), certificates.file("mismatch.key")}});
    ASSERT_TRUE(server.ready()) << server.errorLog();
    platform::setExtraTrustAnchors(certificates.file("ca.pem"));
    {
        Session session;
        ASSERT_EQ(session.socket.connectSecure("127.0.0.1", server.tlsPort(0), 0), CTSSLSocket::kTlsConnected);
        session.addCommand(server.port());
        expectConnected(session);
    }
    {
        CTSSLSocket socket;
        EXPECT_EQ(socket.connectSecure("127.0.0.1", server.tlsPort(1), 0), CTSSLSocket::kTlsUntrustedIssuer);
        EXPECT_EQ(socket.connectSecure("127.0.0.1", server.tlsPort(2), 0), CTSSLSocket::kTlsNameMismatch);
        uint8_t buffer[4];
        EXPECT_EQ(socket.write(buffer, 4), -1) << "a refused certificate leaves no stream";
    }
    platform::setExtraTrustAnchors("");
    {
        CTSSLSocket socket;
        EXPECT_EQ(socket.connectSecure("127.0.0.1", server.tlsPort(0), 0), CTSSLSocket::kTlsUntrustedIssuer)
            << "our authority is trusted only while set";
    }
}

TEST(RtmpServer, ReadsWritesAndACloseOnThreeThreads)
{
    // As the transport uses the socket: a receive thread reads while the I/O thread
    // writes, and a third thread closes under both.
    test::RtmpTestPeer peer({3}, 1537, false);
    CTSSLSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port(), 0));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> got{0};
    std::thread receiver([&] {
        uint8_t buffer[64];
        while (!stop.load()) {
            const int32_t read = socket.read(buffer, sizeof buffer);
            if (read > 0)
                got += read;
        }
    });
    const Bytes block = pattern(1537, 4);
    size_t at = 0;
    while (at < block.size()) {
        const int32_t sent = socket.write(block.data() + at, int32_t(block.size() - at));
        ASSERT_GT(sent, 0);
        at += size_t(sent);
    }
    for (int i = 0; i < 500 && got.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::thread closer([&] { socket.close(); });
    closer.join();
    stop = true;
    receiver.join();
    EXPECT_EQ(got.load(), 1) << "the peer's one byte";
    EXPECT_EQ(socket.write(block.data(), 1), -1) << "closed";
    for (int i = 0; i < 500 && peer.received().size() < block.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(peer.received(), block);
}

TEST(RtmpServer, HandshakeCutAfterS1GivesNoS2)
{
    Bytes script = {3};
    append(script, pattern(1536, 2));
    test::RtmpTestPeer peer(script, 1537, true);
    Session session;
    ASSERT_TRUE(session.socket.connect("127.0.0.1", peer.port(), 0));
    EXPECT_EQ(session.runUntilCommand(3000), nullptr);
    EXPECT_EQ(session.lastRead, -1) << "the peer's close ends the reads";
    EXPECT_EQ(session.log.kinds(), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(session.writer.handshakePhase(), 3) << "C2 went out";
}

} // namespace
