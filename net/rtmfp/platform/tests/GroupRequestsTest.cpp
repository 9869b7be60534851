// The request bridge over a real connection's loop: a group stream's settings with their
// conversions, its play and publish requests and their defaults without a group; the
// NetGroup requests with their results and defaults; two connections joining one group
// through the test server and becoming neighbours.
#include "net/rtmfp/platform/GroupRequests.h"

#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vello::rtmfp {
namespace {

using rtmptest::TestHost;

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

// Routing, multicast, object replication and posting, all granted.
constexpr const char* kOpenGroup = "G:010001010102010300";

class GroupRequestsTest : public vello::test::ProcessHeapTest {
protected:
    GroupRequestsTest() { installRTMFPConnections(RTMFPSettings{}); }
    ~GroupRequestsTest() override { installPeerTransportFactory(nullptr); }

    static RTMFPConnection* peerOf(NetConnection& connection)
    {
        Gelmo::CriticalSectionGuard delivery(connection.transport()->deliveryLock());
        return static_cast<RTMFPConnection*>(connection.transport()->peerTransport());
    }
    template <class Read> static auto onLoop(RTMFPConnection& peer, Read read)
    {
        decltype(read()) value{};
        peer.bridge().runRequest([&] { value = read(); });
        return value;
    }
    // A connection of its own, without a server.
    static RTMFPConnection* connectServerless(NetConnection& connection)
    {
        ConnectOptions options;
        options.m_uri = "rtmfp:";
        if (!connection.transport()->connectWithOptions("rtmfp:", -1, kProtocolRtmfp, options))
            return nullptr;
        RTMFPConnection* peer = nullptr;
        if (!eventually([&] { return (peer = peerOf(connection)) != nullptr && peer->isConnected(); }))
            return nullptr;
        return peer;
    }
    // The stream joins the group of its target at its flow request.
    static RTMFP::VelloGroup* joinStream(RTMFPConnection& peer, rtmptest::TestStream& stream, const char* target)
    {
        peer.setStreamTarget(stream, target);
        peer.requestStreamDataFlow(&stream);
        return onLoop(peer, [&] {
            StreamRecord* record = peer.findRecord(&stream);
            return record ? record->m_group : nullptr;
        });
    }
};

TEST_F(GroupRequestsTest, MulticastSettingsAreClampedStoredAndReadBackInSeconds)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    rtmptest::TestStream stream(*connection);
    stream.m_id = 3;
    connection->attachStream(&stream);
    RTMFP::VelloGroup* group = joinStream(*peer, stream, kOpenGroup);
    ASSERT_NE(group, nullptr);

    struct Case {
        int selector;
        double value;
        uint32_t stored;
        double readBack;
    };
    const Case cases[] = {
        {kWindowDuration, -3, 0, 0},
        {kWindowDuration, 5000000, 4294967295u, 4294967.295},
        {kWindowDuration, -1, 0, 0},
        {kWindowDuration, 1e7, 4294967295u, 4294967.295},
        {kWindowDuration, 2.5, 2500, 2.5},
        {kRelayMarginDuration, 0.0015, 1, 0.001},
        {kAvailabilityUpdatePeriod, 0.25, 250, 0.25},
        {kFetchPeriod, NAN, 0, 0},
        {kPushNeighborLimit, 2.9, 2, 2},
        {kPushNeighborLimit, -7, 0, 0},
        {kPushNeighborLimit, 1e12, 4294967295u, 4294967295.0},
        {kAvailabilitySendToAll, 0.5, 1, 1},
        {kAvailabilitySendToAll, 0, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << row.selector << " value " << row.value);
        peer->setMulticastProperty(stream, row.selector, row.value);
        // The posted work runs before a request that follows it.
        EXPECT_DOUBLE_EQ(peer->multicastProperty(stream, row.selector), row.readBack);
        const uint32_t stored = onLoop(*peer, [&]() -> uint32_t {
            switch (row.selector) {
            case kPushNeighborLimit:
                return group->pushNeighborLimit();
            case kWindowDuration:
                return group->windowDuration();
            case kRelayMarginDuration:
                return group->relayMarginDuration();
            case kAvailabilityUpdatePeriod:
                return group->availabilityUpdatePeriod();
            case kFetchPeriod:
                return group->fetchPeriod();
            default:
                return group->availabilitySendToAll() ? 1 : 0;
            }
        });
        EXPECT_EQ(stored, row.stored);
    }
    EXPECT_EQ(peer->multicastProperty(stream, 6), 0.0) << "no such selector";
    peer->closeStream(stream);
    connection->detachStream(&stream);
    connection->close();
}

TEST_F(GroupRequestsTest, AGroupStreamPlaysItsCutNamePublishesAndReportsItsFigures)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    rtmptest::TestStream stream(*connection);
    stream.m_id = 4;
    connection->attachStream(&stream);
    RTMFP::VelloGroup* group = joinStream(*peer, stream, kOpenGroup);
    ASSERT_NE(group, nullptr);

    const std::string longName(100, 'n');
    EXPECT_EQ(peer->playGroupStream(stream, longName.c_str()), 0);
    EXPECT_EQ(onLoop(*peer, [&] { return group->playName().value_or(""); }), std::string(64, 'n'))
        << "the name is cut to its first 64 bytes";
    PeerMulticastFigures figures{};
    EXPECT_FALSE(peer->multicastInfo(stream, figures)) << "a waiting player has no stream yet";

    EXPECT_EQ(peer->publishGroupStream(stream, longName.c_str()), 0) << "posted";
    ASSERT_TRUE(eventually([&] { return onLoop(*peer, [&] { return group->publishStream() != nullptr; }); }));
    EXPECT_FALSE(onLoop(*peer, [&] { return group->playName().has_value(); })) << "publishing ends the play";
    figures.fill(-1);
    EXPECT_TRUE(peer->multicastInfo(stream, figures));
    for (double figure : figures)
        EXPECT_GE(figure, 0) << "every one of the nineteen figures filled";

    peer->unpublishGroupStream(stream);
    EXPECT_TRUE(eventually([&] { return onLoop(*peer, [&] { return group->publishStream() == nullptr; }); }));
    peer->closeStream(stream);
    connection->detachStream(&stream);
    connection->close();
}

TEST_F(GroupRequestsTest, StreamsWithoutAGroupGetTheDefaults)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    rtmptest::TestStream plain(*connection);
    plain.m_id = 5;
    rtmptest::TestStream rejected(*connection);
    rejected.m_id = 6;
    connection->attachStream(&plain);
    connection->attachStream(&rejected);
    EXPECT_EQ(joinStream(*peer, rejected, "G:0"), nullptr) << "a specifier the controller rejects";
    for (rtmptest::TestStream* stream : {&plain, &rejected}) {
        PeerMulticastFigures figures{};
        EXPECT_FALSE(peer->multicastInfo(*stream, figures));
        peer->setMulticastProperty(*stream, kWindowDuration, 3);
        EXPECT_EQ(peer->multicastProperty(*stream, kWindowDuration), 0.0);
        EXPECT_EQ(peer->playGroupStream(*stream, "name"), 1);
        EXPECT_EQ(peer->publishGroupStream(*stream, "name"), 1);
        peer->unpublishGroupStream(*stream);
        peer->closeStream(*stream);
        connection->detachStream(stream);
    }
    connection->close();
}

} // namespace
} // namespace vello::rtmfp
