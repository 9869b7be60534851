// Connections over the peer-to-peer stack through the connection classes: the
// serverless URI, a server connection to the test server on 127.0.0.1 (its connect
// reply, the peer info in both encodings through its record's service, the keepalive
// periods, the lost server flow, a host with no IPv4 address, a group target joining
// its group), and peer streams between two connections of this
// process introduced by the server (every message class with its timestamp, the flow
// synchronisation rule, the limit on incoming peer streams).
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"

#include "net/rtmfp/platform/RTMFPMessages.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/RtmpMessageQueue.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "testsupport/LocalTurnServer.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace vello::rtmfp {
namespace {

using rtmptest::TestHost;
using Bytes = std::vector<uint8_t>;

template <class Condition> bool eventually(Condition condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A connection whose commands go in AMF3 when asked.
class EncodingConnection : public NetConnection {
public:
    EncodingConnection(ConnectionHost& host, uint32_t encoding)
        : NetConnection(host)
        , m_encoding(encoding)
    {
    }
    uint32_t peerObjectEncoding() const override { return m_encoding; }

private:
    uint32_t m_encoding;
};

// A stream that records what reaches it with the timestamps, and its peer-side calls.
class PeerTestStream : public rtmptest::TestStream {
public:
    explicit PeerTestStream(NetConnection& connection, uint32_t id = 0)
        : TestStream(connection)
    {
        m_id = id;
    }
    void deliverAudio(media::QKMessage* message) override { record(message); }
    void deliverVideo(media::QKMessage* message) override { record(message); }
    void deliverData(media::QKMessage* message) override { record(message); }
    void setPeerStreamId(uint32_t id) override { m_id = id; }
    bool peerAudioReliable() const override { return m_audioReliable; }
    bool peerVideoReliable() const override { return m_videoReliable; }
    bool peerDataReliable() const override { return m_dataReliable; }
    void onPeerStreamFinished() override { ++m_finished; }
    bool m_audioReliable = true;
    bool m_videoReliable = true;
    bool m_dataReliable = true;
    std::atomic<int> m_finished{0};
    void setPeerNonces(const std::string& nearNonce, const std::string&) override
    {
        std::lock_guard<std::mutex> guard(m_arrivalLock);
        m_nearNonce = nearNonce;
    }
    std::vector<std::pair<int, uint32_t>> arrivals()
    {
        std::lock_guard<std::mutex> guard(m_arrivalLock);
        return m_arrivals;
    }
    std::string nearNonceText()
    {
        std::lock_guard<std::mutex> guard(m_arrivalLock);
        return m_nearNonce;
    }

private:
    void record(media::QKMessage* message)
    {
        {
            std::lock_guard<std::mutex> guard(m_arrivalLock);
            m_arrivals.emplace_back(message->type(), message->timestamp());
        }
        media::releaseQKMessage(message);
    }
    std::mutex m_arrivalLock;
    std::vector<std::pair<int, uint32_t>> m_arrivals;
    std::string m_nearNonce;
};

media::QKMessage* makeMessage(uint8_t type, uint32_t streamId, uint32_t timestamp, const Bytes& payload)
{
    media::QKMessage* message = media::newQKMessage(uint32_t(payload.size()));
    message->setType(type);
    message->setStreamId(streamId);
    message->setTimestamp(timestamp);
    message->setDataSize(0);
    message->append(payload.data(), uint32_t(payload.size()));
    return message;
}

// The AMF0 "connect" command with transaction 1.
media::QKMessage* connectCommand()
{
    return makeMessage(20, 0, 0, {0x02, 0x00, 0x07, 'c', 'o', 'n', 'n', 'e', 'c', 't', 0x00, 0x3f, 0xf0, 0, 0, 0, 0,
                                  0, 0, 0x05});
}

bool startsWith(const Bytes& bytes, const Bytes& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

const Bytes kSetPeerInfo{0x02, 0x00, 0x0b, 's', 'e', 't', 'P', 'e', 'e', 'r', 'I', 'n', 'f', 'o'};

class RTMFPConnectionTest : public vello::test::ProcessHeapTest {
protected:
    RTMFPConnectionTest() { installRTMFPConnections(RTMFPSettings{}); }
    ~RTMFPConnectionTest() override { installPeerTransportFactory(nullptr); }

    // The I/O thread makes the peer transport under the delivery lock.
    static RTMFPConnection* peerOf(NetConnection& connection)
    {
        Gelmo::CriticalSectionGuard delivery(connection.transport()->deliveryLock());
        return static_cast<RTMFPConnection*>(connection.transport()->peerTransport());
    }

    // What the loop thread reads.
    template <class Read> static auto onLoop(RTMFPConnection& peer, Read read)
    {
        decltype(read()) value{};
        peer.bridge().runRequest([&] { value = read(); });
        return value;
    }

    // Connects to the server with a connect command and waits for its reply, which
    // clears the command as the connection's reply handling does.
    static bool connectToServer(NetConnection& connection, test::RtmfpTestServer& server)
    {
        NetConnectionIO& transport = *connection.transport();
        transport.setPreparedConnectCommands(nullptr, connectCommand());
        ConnectOptions options;
        options.m_uri = server.uri();
        if (!transport.connectWithOptions("127.0.0.1", server.port(), kProtocolRtmfp, options))
            return false;
        if (!eventually([&] { return connection.messageQueue().incomingCount(20) >= 1; }))
            return false;
        connection.setPendingConnect(nullptr);
        return true;
    }

};

TEST_F(RTMFPConnectionTest, TheBareSchemeInAnyCaseConnectsAtOnceWithoutAServer)
{
    for (const char* uri : {"rtmfp:", "RTMFP:", "RtMfP:"}) {
        SCOPED_TRACE(uri);
        TestHost host;
        auto connection = std::make_unique<NetConnection>(host);
        ConnectOptions options;
        options.m_uri = uri;
        ASSERT_TRUE(connection->transport()->connectWithOptions(uri, -1, kProtocolRtmfp, options));
        // The peer-info record comes first, then the status.
        std::unique_ptr<ConnectionEvent> event;
        ASSERT_TRUE(eventually([&] { return (event = connection->takeEvent()) != nullptr; }));
        EXPECT_EQ(event->m_kind, 11);
        ASSERT_TRUE(eventually([&] { return (event = connection->takeEvent()) != nullptr; }));
        EXPECT_EQ(event->m_kind, 10);
        EXPECT_EQ(event->m_code, "NetConnection.Connect.Success");
        EXPECT_EQ(event->m_level, "status");
        RTMFPConnection* peer = peerOf(*connection);
        ASSERT_NE(peer, nullptr);
        EXPECT_TRUE(eventually([&] { return peer->isConnected(); }));
        EXPECT_TRUE(peer->isServerless());
        EXPECT_EQ(onLoop(*peer, [&] { return peer->serverFlow(); }), nullptr) << "no server flow opens";
        EXPECT_EQ(peer->nearId().size(), 64u) << "the own peer ID in hexadecimal";
        EXPECT_EQ(peer->farId(), "");
        EXPECT_EQ(peer->nearNonce(), "");
        connection->close();
    }
}

TEST_F(RTMFPConnectionTest, AServerConnectionReachesTheServerAndGetsItsReply)
{
    test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(peer->isServerless());
    EXPECT_NE(onLoop(*peer, [&] { return peer->serverFlow(); }), nullptr);
    EXPECT_NE(onLoop(*peer, [&] { return peer->serverRecvFlow(); }), nullptr)
        << "the server's return flow on stream 0 is the server's receive flow";
    const auto received = server.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].type, 20);
    EXPECT_EQ(received[0].streamId, 0u);
    EXPECT_EQ(server.connectFlows(), 1);
    // The queries: the server's peer ID and the session's nonces.
    EXPECT_EQ(peer->farId().size(), 64u);
    EXPECT_EQ(peer->nearNonce().size(), 64u);
    EXPECT_EQ(peer->farNonce().size(), 64u);
    EXPECT_NE(peer->nearNonce(), peer->farNonce());
    connection->close();
}

TEST_F(RTMFPConnectionTest, TheEstablishedConnectionSendsItsPeerInfoInItsEncoding)
{
    struct Case {
        uint32_t encoding;
        uint8_t type;
        Bytes prefix;
    };
    Bytes amf3Prefix{0x00};
    amf3Prefix.insert(amf3Prefix.end(), kSetPeerInfo.begin(), kSetPeerInfo.end());
    for (const Case& each : {Case{0, 20, kSetPeerInfo}, Case{3, 17, amf3Prefix}}) {
        SCOPED_TRACE(each.encoding);
        test::RtmfpTestServer server;
        TestHost host;
        auto connection = std::make_unique<EncodingConnection>(host, each.encoding);
        ASSERT_TRUE(connectToServer(*connection, server));
        peerOf(*connection)->onConnectAccepted();
        auto peerInfo = [&]() -> std::optional<test::RtmfpTestServer::Received> {
            for (const auto& message : server.received())
                if (message.type == each.type && startsWith(message.payload, each.prefix))
                    return message;
            return std::nullopt;
        };
        // Established, the stack queues the peer-info record; nothing goes out until the
        // main thread's service takes it, as the connection's service pass does.
        std::unique_ptr<ConnectionEvent> record;
        ASSERT_TRUE(eventually([&] { return (record = connection->takeEvent()) != nullptr; }));
        EXPECT_EQ(record->m_kind, 11);
        EXPECT_EQ(record->m_connection, connection.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(peerInfo().has_value()) << "the record's service sends it";
        peerOf(*connection)->onPeerInfoRecord();
        ASSERT_TRUE(eventually([&] { return peerInfo().has_value(); }));
        EXPECT_EQ(peerInfo()->streamId, 0u);
        // "setPeerInfo", 0, null and no address: no relay, and no local address listed.
        Bytes expected = each.prefix;
        expected.insert(expected.end(), {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x05});
        EXPECT_EQ(peerInfo()->payload, expected);
        connection->close();
    }
}

TEST_F(RTMFPConnectionTest, KeepaliveEventsAreClampedAndShortMessagesDropped)
{
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    // Event 41 with 1,000 and 900,000 ms.
    server.sendToClients(4, {0x00, 41, 0x00, 0x00, 0x03, 0xe8, 0x00, 0x0d, 0xbb, 0xa0});
    ASSERT_TRUE(eventually([&] { return onLoop(*peer, [&] { return peer->serverKeepalive(); }) == 5000u; }));
    EXPECT_EQ(onLoop(*peer, [&] { return peer->bridge().instance()->keepalivePeriod(); }), 300000u);
    // A message of 4 bytes on the flow is dropped; the one behind it arrives.
    server.post([&] {});
    server.sendToClients(20, {0x02, 0x00, 0x01, 'x'});
    ASSERT_TRUE(eventually([&] { return connection->messageQueue().incomingCount(20) == 2; }));
    EXPECT_EQ(connection->messageQueue().incomingCount(4), 0) << "the consumed event reaches nobody";
    connection->close();
}

TEST_F(RTMFPConnectionTest, TheServerFlowsCloseEndsTheTransport)
{
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    NetConnectionIO& transport = *connection->transport();
    EXPECT_TRUE(transport.isOpen());
    server.closeServerFlows();
    EXPECT_TRUE(eventually([&] { return !transport.isOpen(); })) << "the lost server ends the connection";
    connection->close();
}

TEST_F(RTMFPConnectionTest, AnAddressChangeSendsThePeerInfoAgainFiveSecondsLater)
{
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    peer->onConnectAccepted();
    // The service of the peer-info record, as the connection's service pass does it.
    std::unique_ptr<ConnectionEvent> record;
    ASSERT_TRUE(eventually([&] { return (record = connection->takeEvent()) != nullptr; }));
    ASSERT_EQ(record->m_kind, 11);
    peer->onPeerInfoRecord();
    auto peerInfos = [&] {
        int count = 0;
        for (const auto& message : server.received())
            count += message.type == 20 && startsWith(message.payload, kSetPeerInfo) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(eventually([&] { return peerInfos() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    peer->onAddressChange();
    ASSERT_TRUE(eventually([&] { return peerInfos() == 2; }, 15000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 4900) << "the refresh waits its 5 s";
    connection->close();
}

TEST_F(RTMFPConnectionTest, WithARelayThePeerInfoNamesTheRelayedAddress)
{
    if (!test::LocalTurnServer::installed())
        GTEST_SKIP() << "coturn's turnserver is not installed (scripts/setup.sh installs it)";
    test::LocalTurnServer coturn;
    ASSERT_TRUE(coturn.ready()) << coturn.log();
    RTMFPSettings settings;
    settings.turnProxy = "127.0.0.1";
    settings.turnPort = uint16_t(coturn.port());
    installRTMFPConnections(settings);
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    peer->onConnectAccepted();
    ASSERT_TRUE(eventually([&] { return onLoop(*peer, [&] { return peer->bridge().turnAllocated(); }); }))
        << coturn.log();
    const std::vector<std::string> addresses = onLoop(*peer, [&] { return peer->bridge().peerInfoAddresses(); });
    ASSERT_EQ(addresses.size(), 1u);
    // "setPeerInfo", 0, null, then the relayed address as a string.
    Bytes expected = kSetPeerInfo;
    expected.insert(expected.end(), {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x02, 0x00, uint8_t(addresses[0].size())});
    expected.insert(expected.end(), addresses[0].begin(), addresses[0].end());
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& message : server.received())
                if (message.type == 20 && message.payload == expected)
                    return true;
            return false;
        },
        15000))
        << "the refresh after the allocation sends " << addresses[0];
    connection->close();
}

TEST_F(RTMFPConnectionTest, AStreamsDataFlowOpensAheadOfItsFirstMessageAndClosesAlone)
{
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    peer->requestStreamDataFlow(nullptr);
    PeerTestStream stream(*connection, 4);
    connection->attachStream(&stream);
    peer->requestStreamDataFlow(&stream);
    StreamRecord* record = peer->findRecord(&stream);
    ASSERT_NE(record, nullptr);
    RTMFP::SendFlow* flow = onLoop(*peer, [&] { return record->m_slots[kDataClass].m_flow; });
    ASSERT_NE(flow, nullptr) << "the data flow is open before any message";
    EXPECT_EQ(onLoop(*peer, [&] { return flow->priority(); }), 5);
    EXPECT_EQ(onLoop(*peer, [&] { return record->openSlotCount(); }), 1);
    peer->closeTargetFlow(&record->m_slots[kDataClass]);
    EXPECT_EQ(onLoop(*peer, [&] { return record->m_slots[kDataClass].m_flow; }), nullptr);
    EXPECT_NE(peer->findRecord(&stream), nullptr) << "the stream stays; only its flow went";
    peer->closeStream(stream);
    EXPECT_EQ(peer->findRecord(&stream), nullptr);
    connection->detachStream(&stream);
    connection->close();
}

TEST_F(RTMFPConnectionTest, AConnectionWhoseLoopNeverRanIsTakenApartWithItsFlows)
{
    test::RtmfpTestServer server;
    for (const std::string& uri : {std::string("rtmfp:"), server.uri()}) {
        SCOPED_TRACE(uri);
        TestHost host;
        NetConnection connection(host);
        PeerTestStream stream(connection, 6);
        {
            RTMFPConnection peer(connection, *connection.transport(), RTMFPSettings{});
            ASSERT_TRUE(peer.connect("127.0.0.1", server.port(), uri.c_str()));
            EXPECT_EQ(peer.state(), RTMFPInterface::kOpen);
            EXPECT_EQ(peer.serverFlow() != nullptr, uri != "rtmfp:") << "a server flow waits for its session";
            peer.setStreamTarget(stream, "");
        }
        connection.close();
    }
}

TEST_F(RTMFPConnectionTest, ClosingAfterTheServerVanishedDoesNotHoldTheCaller)
{
    auto server = std::make_unique<test::RtmfpTestServer>();
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, *server));
    server.reset();
    const auto start = std::chrono::steady_clock::now();
    connection->close();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 1000);
}

TEST_F(RTMFPConnectionTest, AHostWithOnlyAnIpv6AddressGivesTheServerFlowNoCandidate)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ConnectOptions options;
    options.m_uri = "rtmfp://[::1]:1935/app";
    ASSERT_TRUE(connection->transport()->connectWithOptions("[::1]", 1935, kProtocolRtmfp, options));
    RTMFPConnection* peer = nullptr;
    ASSERT_TRUE(eventually([&] { return (peer = peerOf(*connection)) && peer->isConnected(); }));
    EXPECT_NE(onLoop(*peer, [&] { return peer->serverFlow(); }), nullptr) << "the flow opens";
    EXPECT_EQ(onLoop(*peer,
                     [&] {
                         auto* session = dynamic_cast<RTMFP::Session*>(peer->bridge().instance()->sessionById(2));
                         return session ? int(session->candidateCount()) : -1;
                     }),
              0)
        << "the server's session has no address to try";
    connection->close();
}

// Which messages go partially reliable: the write limits each message's fragments get.
TEST_F(RTMFPConnectionTest, TheReliabilityTableDecidesEachMessagesWriteLimits)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t first;
        bool audioReliable, videoReliable, dataReliable;
        bool partial;
    };
    const Case cases[] = {
        {"Speex, unreliable audio", 8, 0xb2, false, true, true, true},
        {"Speex, reliable audio", 8, 0xb2, true, true, true, false},
        {"other audio, unreliable audio", 8, 0x22, false, true, true, false},
        {"codec 4 video, unreliable video", 9, 0x14, true, false, true, false},
        {"codec 2 video, unreliable video", 9, 0x12, true, false, true, true},
        {"codec 7 video, unreliable video", 9, 0x17, true, false, true, true},
        {"codec 7 video, reliable video", 9, 0x17, true, true, true, false},
        {"data, unreliable data", 18, 0x02, true, true, false, true},
        {"data, reliable data", 18, 0x02, true, true, true, false},
        {"type 23, unreliable data", 23, 0x02, true, true, false, true},
    };
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    uint32_t id = 20;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PeerTestStream stream(*connection, ++id);
        stream.m_audioReliable = each.audioReliable;
        stream.m_videoReliable = each.videoReliable;
        stream.m_dataReliable = each.dataReliable;
        connection->attachStream(&stream);
        media::QKMessage* message = makeMessage(each.type, id, 5, {each.first, 0x00});
        PeerSendResult result = PeerSendResult::Later;
        std::optional<std::pair<uint32_t, uint32_t>> limits;
        bool limited = true;
        peer->bridge().runRequest([&] {
            result = peer->sendMessage(&stream, *message);
            StreamRecord* record = peer->findRecord(&stream);
            RTMFP::SendFlow* flow = record ? record->m_slots[messageClassOf(each.type)].m_flow : nullptr;
            auto* data = flow ? dynamic_cast<RTMFP::SendData*>(flow->queue().lastObject()) : nullptr;
            if (data && data->m_lifetime) {
                limited = data->m_lifetime->m_limited;
                limits = std::make_pair(data->m_lifetime->m_queuedLimit, data->m_lifetime->m_sentLimit);
            }
        });
        media::releaseQKMessage(message);
        EXPECT_EQ(result, PeerSendResult::Sent);
        ASSERT_TRUE(limits.has_value());
        EXPECT_EQ(limited, each.partial);
        if (each.partial) {
            EXPECT_GE(limits->first, 1000u) << "waits at most the retransmission time-out, 1 s at least";
            EXPECT_EQ(limits->second, 0xffffffffu) << "never retransmitted";
        }
        peer->closeStream(stream);
        EXPECT_EQ(peer->findRecord(&stream), nullptr);
        connection->detachStream(&stream);
    }
    connection->close();
}

// Two connections of this process on the test server: the subscriber's stream targets
// the publisher's peer ID, the publisher accepts it and answers on return flows.
class PeerStreamsTest : public RTMFPConnectionTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.port(), 0);
        ASSERT_TRUE(connectToServer(*publisher, server));
        ASSERT_TRUE(connectToServer(*subscriber, server));
    }
    void TearDown() override
    {
        for (auto& [connection, queue] : m_channels)
            connection->transport()->writer().closeChannel(queue->channel());
        subscriber->close();
        publisher->close();
    }

    // The stream's outgoing queue on its connection's writer.
    RtmpMessageQueue& outgoing(NetConnection& connection, ConnectionStream& stream)
    {
        auto queue = std::make_unique<RtmpMessageQueue>(&connection, &stream);
        connection.transport()->writer().addChannel(queue->takeChannel(), 10, nullptr);
        m_queues.push_back(std::move(queue));
        m_channels.emplace_back(&connection, m_queues.back().get());
        return *m_queues.back();
    }
    void post(NetConnection& connection, RtmpMessageQueue& queue, media::QKMessage* message)
    {
        queue.postOutgoing(message);
        connection.transport()->wake();
    }

    // The subscriber's stream `id` asks the publisher for its stream.
    PeerTestStream& subscribe(uint32_t id)
    {
        auto stream = std::make_unique<PeerTestStream>(*subscriber, id);
        subscriber->attachStream(stream.get());
        peerOf(*subscriber)->setStreamTarget(*stream, peerOf(*publisher)->nearId());
        post(*subscriber, outgoing(*subscriber, *stream),
             makeMessage(20, id, 0, {0x02, 0x00, 0x04, 'p', 'l', 'a', 'y'}));
        m_streams.push_back(std::move(stream));
        return *m_streams.back();
    }
    // The publisher's pending peers served with the limit; the streams it made.
    std::vector<PeerTestStream*> accept(int limit)
    {
        std::vector<PeerTestStream*> made;
        peerOf(*publisher)->servicePendingPeers(limit, [&](uint32_t) -> ConnectionStream* {
            auto stream = std::make_unique<PeerTestStream>(*publisher);
            publisher->attachStream(stream.get());
            made.push_back(stream.get());
            m_streams.push_back(std::move(stream));
            return made.back();
        });
        return made;
    }

    test::RtmfpTestServer server;
    TestHost host;
    std::vector<std::unique_ptr<PeerTestStream>> m_streams;
    std::vector<std::unique_ptr<RtmpMessageQueue>> m_queues;
    std::vector<std::pair<NetConnection*, RtmpMessageQueue*>> m_channels;
    std::unique_ptr<NetConnection> publisher = std::make_unique<NetConnection>(host);
    std::unique_ptr<NetConnection> subscriber = std::make_unique<NetConnection>(host);
};

TEST_F(PeerStreamsTest, MessagesOfEveryClassArriveWithTheirTimestamps)
{
    PeerTestStream& wanted = subscribe(7);
    RTMFPConnection* publisherPeer = peerOf(*publisher);
    ASSERT_TRUE(eventually([&] { return publisherPeer->pendingPeerCount() == 1; }));
    EXPECT_GE(server.forwardedHellos(), 1) << "the server introduced the subscriber";
    const std::vector<PeerTestStream*> accepted = accept(8);
    ASSERT_EQ(accepted.size(), 1u);
    PeerTestStream& published = *accepted[0];
    EXPECT_EQ(published.streamId(), 7u) << "the accepted stream takes the flow's stream id";
    EXPECT_EQ(publisherPeer->acceptedPeerStreams(), 1);
    EXPECT_TRUE(eventually([&] { return published.nearNonceText().size() == 64; }));
    EXPECT_TRUE(eventually([&] { return published.incomingQueue(2)->incomingCount(20) == 1; }))
        << "the held play command is delivered once accepted";

    RtmpMessageQueue& out = outgoing(*publisher, published);
    post(*publisher, out, makeMessage(8, 7, 100, {0xb2, 0x01}));
    post(*publisher, out, makeMessage(9, 7, 200, {0x17, 0x01}));
    post(*publisher, out, makeMessage(18, 7, 300, {0x02, 0x00, 0x01, 'd'}));
    post(*publisher, out, makeMessage(23, 7, 400, {0x01}));
    ASSERT_TRUE(eventually([&] { return wanted.arrivals().size() == 3; }));
    auto arrivals = wanted.arrivals();
    std::sort(arrivals.begin(), arrivals.end());
    EXPECT_EQ(arrivals, (std::vector<std::pair<int, uint32_t>>{{8, 100}, {9, 200}, {18, 300}}));
    ASSERT_TRUE(eventually([&] { return wanted.incomingQueue(3)->incomingCount(23) == 1; }))
        << "type 23 reaches its own queue";
    EXPECT_EQ(wanted.m_received.load(), 2u + 2u + 4u + 1u);

    // The subscriber closes its stream: the publisher's flows of it close, its stream
    // finishes and no longer counts against the limit.
    peerOf(*subscriber)->closeStream(wanted);
    EXPECT_TRUE(eventually([&] { return published.m_finished.load() == 1; }));
    EXPECT_EQ(publisherPeer->acceptedPeerStreams(), 0);
}

TEST_F(PeerStreamsTest, TheNinthIncomingStreamIsRefusedWithTheDefaultLimit)
{
    for (uint32_t id = 11; id <= 19; ++id)
        subscribe(id);
    RTMFPConnection* publisherPeer = peerOf(*publisher);
    ASSERT_TRUE(eventually([&] { return publisherPeer->pendingPeerCount() == 9; }));
    EXPECT_EQ(accept(RTMFPConnection::kDefaultMaxPeerConnections).size(), 8u);
    EXPECT_EQ(publisherPeer->acceptedPeerStreams(), 8);
    EXPECT_EQ(publisherPeer->pendingPeerCount(), 0u) << "the ninth was refused, not kept";
}

TEST_F(PeerStreamsTest, PeersWaitingForTheDecisionAreBounded)
{
    const uint32_t extra = 3;
    for (uint32_t id = 100; id < 100 + RTMFPConnection::kMaxPendingPeers + extra; ++id)
        subscribe(id);
    RTMFPConnection* publisherPeer = peerOf(*publisher);
    ASSERT_TRUE(eventually([&] { return publisherPeer->pendingPeerCount() == RTMFPConnection::kMaxPendingPeers; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(publisherPeer->pendingPeerCount(), RTMFPConnection::kMaxPendingPeers)
        << "the flows beyond the bound are refused";
}

// A "G:" target joins its group through the endpoint's groups controller, which has
// the server's receive flow as its server channel; every message of the stream goes to
// the group and none to a flow, and closing the stream closes the group. A specifier
// the controller rejects finds neither group nor flow.
TEST_F(RTMFPConnectionTest, AGroupTargetJoinsItsGroupAndItsStreamClosesIt)
{
    struct Case {
        const char* target;
        bool joins;
    };
    const Case cases[] = {{"G:027f01", true}, {"G:", true}, {"G:0", false}};
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    RTMFPConnection* peer = peerOf(*connection);
    // The connection's reply handling accepts the connect.
    peer->onConnectAccepted();
    RTMFP::VelloGroupsController* groups = onLoop(*peer, [&] { return peer->bridge().groupsController(); });
    ASSERT_NE(groups, nullptr) << "the controller is made with the endpoint";
    ASSERT_TRUE(eventually([&] {
        return onLoop(*peer, [&] { return groups->serverFlow() != nullptr; });
    }));
    EXPECT_EQ(onLoop(*peer, [&] { return groups->serverFlow(); }),
              onLoop(*peer, [&] { return peer->serverRecvFlow(); }));
    uint32_t id = 20;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.target);
        PeerTestStream stream(*connection, ++id);
        connection->attachStream(&stream);
        peer->setStreamTarget(stream, row.target);
        peer->requestStreamDataFlow(&stream);
        StreamRecord* record = peer->findRecord(&stream);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(onLoop(*peer, [&] { return record->m_group != nullptr; }), row.joins);
        EXPECT_EQ(onLoop(*peer, [&] { return record->openSlotCount(); }), 0) << "no flow opens for a group";
        EXPECT_EQ(onLoop(*peer, [&] { return groups->managerCount(); }), row.joins ? 1u : 0u);
        media::QKMessage* message = makeMessage(18, id, 5, {0x02, 0x00, 0x01, 'd'});
        const PeerSendResult sent = onLoop(*peer, [&] { return peer->sendMessage(&stream, *message); });
        media::releaseQKMessage(message);
        EXPECT_EQ(sent, row.joins ? PeerSendResult::Sent : PeerSendResult::Refused);
        EXPECT_EQ(onLoop(*peer, [&] { return record->openSlotCount(); }), 0);
        peer->closeStream(stream);
        EXPECT_EQ(peer->findRecord(&stream), nullptr);
        EXPECT_EQ(onLoop(*peer, [&] { return groups->managerCount(); }), 0u) << "the stream's group closed";
        connection->detachStream(&stream);
    }
    for (const auto& message : server.received())
        EXPECT_LE(message.streamId, 20u) << "no stream message reached the server";
    connection->close();
}

// A server stream's flows: synchronisation before each change between data and the
// other classes once the stream has two flows.
TEST_F(RTMFPConnectionTest, FlowSynchronisationMarksEachClassChangeOnceTwoFlowsExist)
{
    test::RtmfpTestServer server;
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    ASSERT_TRUE(connectToServer(*connection, server));
    PeerTestStream stream(*connection, 3);
    connection->attachStream(&stream);
    auto queue = std::make_unique<RtmpMessageQueue>(connection.get(), &stream);
    RtmpChunkStream* channel = queue->channel();
    connection->transport()->writer().addChannel(queue->takeChannel(), 10, nullptr);
    // Data, data (one flow: no mark), audio (the second flow opens: marked), data,
    // audio: each change marked on both flows.
    const std::vector<uint8_t> types{18, 18, 8, 18, 8};
    uint32_t time = 10;
    auto mediaCount = [&] {
        int count = 0;
        for (const auto& message : server.received())
            count += message.streamId == 3 && message.type != 4 ? 1 : 0;
        return count;
    };
    for (uint8_t type : types) {
        // One at a time, so the order of the classes is the order posted.
        const int before = mediaCount();
        queue->postOutgoing(makeMessage(type, 3, time += 10, {type == 8 ? uint8_t(0x22) : uint8_t(0x02), 0x00}));
        connection->transport()->wake();
        ASSERT_TRUE(eventually([&] { return mediaCount() > before; }));
    }
    ASSERT_EQ(mediaCount(), 5);
    std::vector<uint32_t> syncIds;
    int dataBeforeMark = 0;
    bool marked = false;
    for (const auto& message : server.received()) {
        if (message.streamId != 3)
            continue;
        if (message.type == 4) {
            ASSERT_EQ(message.payload.size(), 10u);
            EXPECT_EQ(message.payload[1], 34);
            EXPECT_EQ(message.payload[9], 2) << "the mark names the two flows";
            syncIds.push_back(uint32_t(message.payload[2]) << 24 | uint32_t(message.payload[3]) << 16
                              | uint32_t(message.payload[4]) << 8 | message.payload[5]);
            marked = true;
        } else if (!marked) {
            ++dataBeforeMark;
        }
    }
    EXPECT_EQ(dataBeforeMark, 2) << "no mark while the stream had one flow";
    // The opening of the audio flow, then the changes to data and back to audio, each
    // written to both flows.
    ASSERT_TRUE(eventually([&] {
        int marks = 0;
        for (const auto& message : server.received())
            marks += message.streamId == 3 && message.type == 4 ? 1 : 0;
        return marks == 6;
    }));
    syncIds.clear();
    for (const auto& message : server.received())
        if (message.streamId == 3 && message.type == 4)
            syncIds.push_back(uint32_t(message.payload[2]) << 24 | uint32_t(message.payload[3]) << 16
                              | uint32_t(message.payload[4]) << 8 | message.payload[5]);
    std::sort(syncIds.begin(), syncIds.end());
    ASSERT_EQ(syncIds.size(), 6u);
    for (size_t at = 0; at < syncIds.size(); at += 2) {
        EXPECT_EQ(syncIds[at], syncIds[at + 1]) << "each mark on both flows";
        if (at + 2 < syncIds.size()) {
            EXPECT_LT(syncIds[at], syncIds[at + 2]) << "a new id for each mark";
        }
    }
    connection->transport()->writer().closeChannel(channel);
    connection->detachStream(&stream);
    connection->close();
    connection.reset();
}

} // namespace
} // namespace vello::rtmfp
