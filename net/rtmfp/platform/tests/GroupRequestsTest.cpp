// The request bridge over a real connection's loop: a group stream's settings with their
// conversions, its play and publish requests and their defaults without a group; the
// NetGroup requests with their results and defaults; two connections joining one group
// through the test server and becoming neighbours.
#include "net/rtmfp/platform/GroupRequests.h"

#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmfp/platform/RTMFPMessages.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "testsupport/NetworkNamespace.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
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

media::QKMessage* makeMessage(uint8_t type, uint32_t streamId, const std::vector<uint8_t>& payload)
{
    media::QKMessage* message = media::newQKMessage(uint32_t(payload.size()));
    message->setType(type);
    message->setStreamId(streamId);
    message->setTimestamp(0);
    message->setDataSize(0);
    message->append(payload.data(), uint32_t(payload.size()));
    return message;
}

// The AMF0 "connect" command with transaction 1.
media::QKMessage* connectCommand()
{
    return makeMessage(20, 0, {0x02, 0x00, 0x07, 'c', 'o', 'n', 'n', 'e', 'c', 't', 0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0,
                               0, 0x05});
}

// Routing, multicast, object replication and posting, all granted.
constexpr const char* kOpenGroup = "G:010001010102010300";

// A NetGroup of the test: its connection, the group its join gave it, its status value.
struct TestNetGroup : NetGroupEventTarget {
    explicit TestNetGroup(NetConnection* owner, uintptr_t value = 0x5eed)
        : connection(owner)
        , value(value)
    {
    }
    NetConnection* eventConnection() const override { return connection; }
    RTMFP::VelloGroup* joinedGroup() const override { return group; }
    void setJoinedGroup(RTMFP::VelloGroup* joined) override { group = joined; }
    uintptr_t statusValue() const override { return value; }
    void* context() { return static_cast<NetGroupEventTarget*>(this); }
    NetConnection* connection;
    uintptr_t value;
    RTMFP::VelloGroup* group = nullptr;
};

// The records a connection's service would take, those that are not wanted kept aside.
class RecordTaker {
public:
    explicit RecordTaker(NetConnection& connection)
        : m_connection(connection)
    {
    }
    // The first record of the code, waiting for it.
    std::unique_ptr<ConnectionEvent> take(const std::string& code, int timeoutMs = 10000)
    {
        std::unique_ptr<ConnectionEvent> found;
        eventually(
            [&] {
                while (auto record = m_connection.takeEvent())
                    m_kept.push_back(std::move(record));
                for (auto at = m_kept.begin(); at != m_kept.end(); ++at) {
                    if ((*at)->m_code == code) {
                        found = std::move(*at);
                        m_kept.erase(at);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

private:
    NetConnection& m_connection;
    std::vector<std::unique_ptr<ConnectionEvent>> m_kept;
};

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
    // A connection to the server, accepted as the connection's reply handling does.
    static RTMFPConnection* connectToServer(NetConnection& connection, test::RtmfpTestServer& server)
    {
        NetConnectionIO& transport = *connection.transport();
        transport.setPreparedConnectCommands(nullptr, connectCommand());
        ConnectOptions options;
        options.m_uri = server.uri();
        if (!transport.connectWithOptions("127.0.0.1", server.port(), kProtocolRtmfp, options))
            return nullptr;
        if (!eventually([&] { return connection.messageQueue().incomingCount(20) >= 1; }))
            return nullptr;
        connection.setPendingConnect(nullptr);
        RTMFPConnection* peer = peerOf(connection);
        peer->onConnectAccepted();
        RTMFP::VelloGroupsController* groups = onLoop(*peer, [&] { return peer->bridge().groupsController(); });
        if (!groups || !eventually([&] { return onLoop(*peer, [&] { return groups->serverFlow() != nullptr; }); }))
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

// Without a join every request answers its default and changes nothing.
TEST_F(GroupRequestsTest, ANetGroupThatNeverJoinedGetsEveryDefault)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    GroupRequests& requests = peer->groupRequests();
    TestNetGroup netGroup(connection.get());
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(requests.sendToNeighbor(netGroup, bytes, 3, "allNeighbors"), "");
    EXPECT_EQ(requests.sendToNeighbor(netGroup, bytes, 3, "sideways"), "");
    EXPECT_EQ(requests.sendToNearest(netGroup, bytes, 3, "00", nullptr, nullptr), "");
    EXPECT_EQ(requests.estimatedMemberCount(netGroup), 0u);
    EXPECT_EQ(requests.neighborCount(netGroup), 0u);
    requests.setReceiveMode(netGroup, "nearest");
    EXPECT_EQ(requests.receiveMode(netGroup), "");
    requests.setReplicationStrategy(netGroup, "rarestFirst");
    requests.setReplicationStrategy(netGroup, "error");
    EXPECT_EQ(requests.replicationStrategy(netGroup), "error");
    const GroupInfoRates rates = requests.info(netGroup);
    EXPECT_EQ(rates.postingSendData + rates.routingReceive + rates.replicationReceive, 0);
    EXPECT_FALSE(requests.post(netGroup, bytes, 3));
    EXPECT_FALSE(requests.addNeighbor(netGroup, peer->nearId().c_str()));
    EXPECT_FALSE(requests.addMemberHint(netGroup, peer->nearId().c_str()));
    EXPECT_EQ(requests.localCoverageFrom(netGroup), "");
    EXPECT_EQ(requests.localCoverageTo(netGroup), "");
    EXPECT_EQ(requests.convertPeerIDToGroupAddress(nullptr, peer->nearId().c_str()), "");
    requests.leaveGroup(netGroup);
    EXPECT_EQ(connection->takeEvent()->m_kind, 11) << "only the connection's own records";
    EXPECT_EQ(connection->takeEvent()->m_code, "NetConnection.Connect.Success");
    EXPECT_EQ(connection->takeEvent(), nullptr);
    connection->close();
}

// A join's status, the settings read back, the send results without neighbours, the
// peer's group address, and the leave that closes the group and detaches its records.
TEST_F(GroupRequestsTest, AJoinedNetGroupsRequestsRunOnTheLoop)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    GroupRequests& requests = peer->groupRequests();
    RecordTaker records(*connection);

    TestNetGroup rejected(connection.get(), 0x77);
    EXPECT_EQ(requests.joinGroup("G:0", rejected), nullptr);
    std::unique_ptr<ConnectionEvent> failed = records.take("NetGroup.Connect.Failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->m_kind, 10);
    EXPECT_EQ(failed->m_level, "error");
    EXPECT_STREQ(failed->m_key, "group");
    EXPECT_EQ(failed->m_value, 0x77u);

    TestNetGroup netGroup(connection.get());
    RTMFP::VelloGroup* group = requests.joinGroup(kOpenGroup, netGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(netGroup.group, group);
    std::unique_ptr<ConnectionEvent> success = records.take("NetGroup.Connect.Success");
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->m_level, "status");
    EXPECT_STREQ(success->m_key, "group");
    EXPECT_EQ(success->m_value, 0x5eedu);
    EXPECT_EQ(onLoop(*peer, [&] { return group->context(); }), netGroup.context());
    EXPECT_EQ(onLoop(*peer, [&] { return group->adapter(); }), peer->netGroupAdapter());

    EXPECT_EQ(requests.receiveMode(netGroup), "exact") << "a join receives exactly";
    struct ModeCase {
        const char* set;
        const char* reads;
    };
    for (const ModeCase& row : {ModeCase{"nearest", "nearest"}, ModeCase{"sideways", "nearest"},
                                ModeCase{nullptr, "nearest"}, ModeCase{"exact", "exact"}}) {
        requests.setReceiveMode(netGroup, row.set);
        EXPECT_EQ(requests.receiveMode(netGroup), row.reads) << (row.set ? row.set : "null");
    }
    EXPECT_EQ(requests.replicationStrategy(netGroup), "lowestFirst");
    for (const ModeCase& row : {ModeCase{"rarestFirst", "rarestFirst"}, ModeCase{"error", "rarestFirst"},
                                ModeCase{nullptr, "rarestFirst"}, ModeCase{"lowestFirst", "lowestFirst"}}) {
        requests.setReplicationStrategy(netGroup, row.set);
        EXPECT_EQ(requests.replicationStrategy(netGroup), row.reads) << (row.set ? row.set : "null");
    }

    const uint8_t bytes[] = {0x02, 0x00, 0x02, 'h', 'i'};
    struct SendCase {
        const char* mode;
        const char* result;
    };
    for (const SendCase& row : {SendCase{"allNeighbors", "no route"}, SendCase{"nextIncreasing", "no route"},
                                SendCase{"nextDecreasing", "no route"}, SendCase{"sideways", "error"},
                                SendCase{nullptr, "error"}}) {
        EXPECT_EQ(requests.sendToNeighbor(netGroup, bytes, sizeof bytes, row.mode), row.result)
            << (row.mode ? row.mode : "null");
    }
    const std::string ownAddress = requests.convertPeerIDToGroupAddress(group, peer->nearId().c_str());
    ASSERT_EQ(ownAddress.size(), 64u);
    EXPECT_EQ(ownAddress.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ownAddress, onLoop(*peer, [&] {
                  RTMFPUtil::UINT256 address;
                  group->manager()->group()->localAddress(address);
                  uint8_t raw[32];
                  address.toBytes(raw);
                  return hexText(raw, sizeof raw);
              })) << "the own peer ID names the own place in the ring";
    EXPECT_EQ(requests.convertPeerIDToGroupAddress(group, "not hex"), "");
    EXPECT_EQ(requests.sendToNearest(netGroup, bytes, sizeof bytes, ownAddress.c_str(), nullptr, nullptr), "sent")
        << "this member is nearest to its own address";
    EXPECT_EQ(requests.sendToNearest(netGroup, bytes, sizeof bytes, ownAddress.c_str(), "00", nullptr), "error")
        << "one range bound without the other";
    EXPECT_TRUE(requests.post(netGroup, bytes, sizeof bytes));
    EXPECT_EQ(requests.neighborCount(netGroup), 0u);
    EXPECT_EQ(requests.localCoverageFrom(netGroup).size(), 64u);
    EXPECT_EQ(requests.localCoverageTo(netGroup).size(), 64u);
    requests.updateHaveObjects(netGroup, 0, 9, true);
    requests.updateWantObjects(netGroup, 20, 29, true);
    requests.denyRequestedObject(netGroup, 1);
    requests.writeRequestedObject(netGroup, 1, bytes, sizeof bytes);
    EXPECT_FALSE(requests.addNeighbor(netGroup, peer->nearId().c_str())) << "no server to introduce it";

    // A record still queued when the NetGroup leaves is no longer its.
    peer->bridge().runRequest([&] { peer->netGroupAdapter()->onLocalCoverageNotify(group, netGroup.context()); });
    requests.leaveGroup(netGroup);
    EXPECT_EQ(netGroup.group, nullptr);
    EXPECT_EQ(onLoop(*peer, [&] { return peer->bridge().groupsController()->managerCount(); }), 0u)
        << "its group closed";
    std::unique_ptr<ConnectionEvent> coverage = records.take("NetGroup.LocalCoverage.Notify");
    ASSERT_NE(coverage, nullptr);
    EXPECT_EQ(coverage->m_group, nullptr) << "the service pass discards it";
    EXPECT_EQ(requests.replicationStrategy(netGroup), "error") << "gone with the leave";
    connection->close();
}

// A joined group on a connection that no longer runs its loop: the requests answer what
// their reset results convert to, and the leave still lets the NetGroup go.
TEST_F(GroupRequestsTest, AClosedConnectionsGroupAnswersTheResetResults)
{
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    RTMFPConnection* peer = connectServerless(*connection);
    ASSERT_NE(peer, nullptr);
    GroupRequests& requests = peer->groupRequests();
    TestNetGroup netGroup(connection.get());
    ASSERT_NE(requests.joinGroup(kOpenGroup, netGroup), nullptr);
    requests.setReplicationStrategy(netGroup, "rarestFirst");
    ASSERT_EQ(requests.replicationStrategy(netGroup), "rarestFirst");
    peer->close();
    ASSERT_FALSE(peer->isConnected());
    EXPECT_EQ(requests.replicationStrategy(netGroup), "lowestFirst") << "the request did not run";
    EXPECT_EQ(requests.sendToNeighbor(netGroup, nullptr, 0, "allNeighbors"), "error") << "nothing was sent";
    EXPECT_FALSE(requests.post(netGroup, nullptr, 0));
    requests.leaveGroup(netGroup);
    EXPECT_EQ(netGroup.group, nullptr);
    connection->close();
}

// Two connections of one process on the test server join one group through the
// requests: each gets its join's status, one adds the other as a neighbour and both see
// it, a posting reaches the other; a member hint is only remembered.
TEST_F(GroupRequestsTest, TwoConnectionsJoinOneGroupThroughTheServer)
{
    test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    TestHost host;
    auto first = std::make_unique<NetConnection>(host);
    auto second = std::make_unique<NetConnection>(host);
    RTMFPConnection* firstPeer = connectToServer(*first, server);
    RTMFPConnection* secondPeer = connectToServer(*second, server);
    ASSERT_NE(firstPeer, nullptr);
    ASSERT_NE(secondPeer, nullptr);
    RecordTaker firstRecords(*first);
    RecordTaker secondRecords(*second);
    TestNetGroup firstGroup(first.get(), 1);
    TestNetGroup secondGroup(second.get(), 2);
    ASSERT_NE(firstPeer->groupRequests().joinGroup(kOpenGroup, firstGroup), nullptr);
    ASSERT_NE(secondPeer->groupRequests().joinGroup(kOpenGroup, secondGroup), nullptr);
    ASSERT_NE(firstRecords.take("NetGroup.Connect.Success"), nullptr);
    ASSERT_NE(secondRecords.take("NetGroup.Connect.Success"), nullptr);

    EXPECT_TRUE(firstPeer->groupRequests().addNeighbor(firstGroup, secondPeer->nearId().c_str()));
    std::unique_ptr<ConnectionEvent> onFirst = firstRecords.take("NetGroup.Neighbor.Connect");
    std::unique_ptr<ConnectionEvent> onSecond = secondRecords.take("NetGroup.Neighbor.Connect");
    ASSERT_NE(onFirst, nullptr);
    ASSERT_NE(onSecond, nullptr);
    EXPECT_EQ(onFirst->m_kind, kNeighborEvent);
    EXPECT_EQ(onFirst->m_group, firstGroup.context());
    EXPECT_EQ(onFirst->m_peer, secondPeer->nearId());
    EXPECT_EQ(onFirst->m_neighbor,
              firstPeer->groupRequests().convertPeerIDToGroupAddress(firstGroup.group, secondPeer->nearId().c_str()));
    EXPECT_EQ(onSecond->m_group, secondGroup.context());
    EXPECT_EQ(onSecond->m_peer, firstPeer->nearId());
    EXPECT_EQ(firstPeer->groupRequests().neighborCount(firstGroup), 1u);

    const std::vector<uint8_t> message{0x02, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(firstPeer->groupRequests().post(firstGroup, message.data(), uint32_t(message.size())));
    std::unique_ptr<ConnectionEvent> posting = secondRecords.take("NetGroup.Posting.Notify");
    ASSERT_NE(posting, nullptr);
    EXPECT_EQ(posting->m_kind, kPostingEvent);
    EXPECT_EQ(posting->m_data, message);
    EXPECT_EQ(secondPeer->groupRequests().sendToNeighbor(secondGroup, message.data(), uint32_t(message.size()),
                                                         "allNeighbors"),
              "sent");
    std::unique_ptr<ConnectionEvent> routed = firstRecords.take("NetGroup.SendTo.Notify");
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->m_data, message);

    // In a group of its own, a neighbour is connected to at once and a hint is only
    // remembered.
    struct Case {
        const char* specifier;
        bool hint;
    };
    for (const Case& row : {Case{"G:0100010300", false}, Case{"G:010001030101", true}}) {
        SCOPED_TRACE(row.specifier);
        TestNetGroup own(first.get(), 3);
        RTMFP::VelloGroup* group = firstPeer->groupRequests().joinGroup(row.specifier, own);
        ASSERT_NE(group, nullptr);
        const bool added = row.hint ? firstPeer->groupRequests().addMemberHint(own, secondPeer->nearId().c_str())
                                    : firstPeer->groupRequests().addNeighbor(own, secondPeer->nearId().c_str());
        EXPECT_TRUE(added);
        const std::vector<bool> hintOnly = onLoop(*firstPeer, [&] {
            std::vector<bool> flags;
            for (const RTMFP::HeardMember* member : group->manager()->group()->heardMembers())
                flags.push_back(member->hasFlag(RTMFP::HeardMember::HintOnly));
            return flags;
        });
        EXPECT_EQ(hintOnly, std::vector<bool>{row.hint});
        firstPeer->groupRequests().leaveGroup(own);
    }

    firstPeer->groupRequests().leaveGroup(firstGroup);
    secondPeer->groupRequests().leaveGroup(secondGroup);
    first->close();
    second->close();
}

// The group adapters as the connection embeds them: a group stream's message reaches the
// stream as a flow's would (nothing for fewer than 5 bytes); publish notices and a
// stream's reset reach the loop's connection only once it is established; an IPv6 source
// for an IPv4 group makes no multicast socket.
TEST_F(GroupRequestsTest, TheConnectionsGroupAdaptersDeliverAndQueueOnceEstablished)
{
    test::RtmfpTestServer server;
    ASSERT_NE(server.port(), 0);
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    NetConnectionIO& transport = *connection->transport();
    transport.setPreparedConnectCommands(nullptr, connectCommand());
    ConnectOptions options;
    options.m_uri = server.uri();
    ASSERT_TRUE(transport.connectWithOptions("127.0.0.1", server.port(), kProtocolRtmfp, options));
    ASSERT_TRUE(eventually([&] { return connection->messageQueue().incomingCount(20) >= 1; }));
    connection->setPendingConnect(nullptr);
    RTMFPConnection* peer = peerOf(*connection);
    ASSERT_NE(peer, nullptr);
    rtmptest::TestStream stream(*connection);
    stream.m_id = 8;
    connection->attachStream(&stream);
    TestNetGroup netGroup(connection.get());
    void* const streamContext = &stream;

    const auto notices = [&] {
        peer->bridge().runRequest([&] {
            peer->netGroupAdapter()->onStreamPublishNotify(nullptr, netGroup.context(), "live");
            peer->netGroupAdapter()->onStreamUnpublishNotify(nullptr, netGroup.context(), "live");
            peer->netStreamGroupAdapter()->onStreamReset(nullptr, streamContext);
        });
        std::vector<std::string> codes;
        while (auto record = connection->takeEvent())
            if (record->m_kind != 10 && record->m_kind != 11)
                codes.push_back(record->m_code);
        return codes;
    };
    EXPECT_EQ(notices(), std::vector<std::string>{}) << "dropped before the connection is established";
    peer->onConnectAccepted();
    ASSERT_TRUE(eventually([&] { return onLoop(*peer, [&] { return peer->bridge().isEstablished(); }); }));
    EXPECT_EQ(notices(), (std::vector<std::string>{"NetGroup.MulticastStream.PublishNotify",
                                                   "NetGroup.MulticastStream.UnpublishNotify",
                                                   "NetStream.MulticastStream.Reset"}));

    const auto delivered = [&] {
        std::vector<std::string> messages;
        for (const std::string& event : stream.events())
            if (event.rfind("data ", 0) == 0 || event.rfind("audio ", 0) == 0)
                messages.push_back(event);
        return messages;
    };
    struct Case {
        std::vector<uint8_t> message;
        size_t delivered;
    };
    const Case cases[] = {
        {{18, 0, 0, 0}, 0},
        {{18, 0, 0, 0, 7, 0x02}, 1},
        {{8, 0, 0, 1, 0, 0xb2, 0x01}, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.message.size());
        peer->bridge().runRequest([&] {
            peer->netStreamGroupAdapter()->onStreamMessage(nullptr, streamContext, row.message.data(),
                                                           uint32_t(row.message.size()), 0, 1);
        });
        EXPECT_TRUE(eventually([&] { return delivered().size() == row.delivered; }));
    }
    EXPECT_EQ(delivered(), (std::vector<std::string>{"data 18", "audio 8"}));

    // The bridge's multicast sockets refuse a source of another family than the group's
    // before any socket is made.
    const auto refused = onLoop(*peer, [&] {
        RTMFPUtil::Sockaddr group;
        RTMFPUtil::Sockaddr source;
        group.setFamily(platform::kFamilyIpv4, false);
        group.setPort(30'030);
        const uint8_t address[4] = {239, 1, 2, 3};
        std::memcpy(group.addressBytes(), address, 4);
        source.setFamily(platform::kFamilyIpv6, false);
        source.addressBytes()[15] = 1;
        const int handle = peer->bridge().multicastSockets().openMulticastSocket(nullptr, nullptr, &group, &source, 1);
        return std::make_pair(handle, peer->bridge().multicastSockets().socketCount());
    });
    EXPECT_EQ(refused, std::make_pair(-1, size_t(0)));
    peer->closeStream(stream);
    connection->detachStream(&stream);
    connection->close();
}

// Two serverless connections in a network namespace join one group whose specifier
// names an IP multicast address with member updates: their announcements make them
// neighbours without any server. With an IPv6 group they hear each other, but the
// connection's sessions run over its IPv4 socket only, so they cannot connect. An
// interface with a source only listens: nothing is sent to its group.
TEST_F(GroupRequestsTest, MembersOfAnIpMulticastGroupMeetWithoutAServer)
{
    // Member updates and posting; the IPv4 group 239.1.2.3, port 30010.
    static constexpr const char* kIpv4Group = "G:0100010301" "1b" "070aef010203753a" "00";
    // With `neighbours` the members connect; else they only hear each other's
    // announcements (an IPv6 group: the connection's sessions speak IPv4 only).
    const auto meet = [](const char* specifier, bool neighbours) -> std::string {
        TestHost host;
        auto first = std::make_unique<NetConnection>(host);
        auto second = std::make_unique<NetConnection>(host);
        RTMFPConnection* firstPeer = connectServerless(*first);
        RTMFPConnection* secondPeer = connectServerless(*second);
        if (!firstPeer || !secondPeer)
            return "the serverless connections";
        RecordTaker firstRecords(*first);
        RecordTaker secondRecords(*second);
        TestNetGroup firstGroup(first.get());
        TestNetGroup secondGroup(second.get());
        std::string failure;
        if (!firstPeer->groupRequests().joinGroup(specifier, firstGroup)
            || !secondPeer->groupRequests().joinGroup(specifier, secondGroup))
            failure = "the joins";
        const size_t sockets = onLoop(*firstPeer, [&] { return firstPeer->bridge().multicastSockets().socketCount(); });
        if (failure.empty() && sockets != 1)
            failure = "the group's socket: " + std::to_string(sockets);
        // The group's socket took the connection's first handle.
        const int next = onLoop(*firstPeer, [&] {
            RTMFPUtil::Sockaddr other;
            other.setFamily(platform::kFamilyIpv4, false);
            other.setPort(30'020);
            const uint8_t address[4] = {239, 9, 9, 9};
            std::memcpy(other.addressBytes(), address, 4);
            const int handle = firstPeer->bridge().multicastSockets().openMulticastSocket(nullptr, nullptr, &other,
                                                                                          nullptr, 9);
            firstPeer->bridge().multicastSockets().closeMulticastSocket(nullptr, nullptr, handle);
            return handle;
        });
        if (failure.empty() && next != 5)
            failure = "the next handle after the group's: " + std::to_string(next);
        const auto heard = [&](RTMFPConnection* peer, TestNetGroup& group) {
            return onLoop(*peer, [&] { return group.group->manager()->group()->heardCount(); });
        };
        if (failure.empty() && !neighbours) {
            if (!eventually([&] { return heard(firstPeer, firstGroup) == 1 && heard(secondPeer, secondGroup) == 1; },
                            15000))
                failure = "the members did not hear each other";
        } else if (failure.empty()) {
            std::unique_ptr<ConnectionEvent> onFirst = firstRecords.take("NetGroup.Neighbor.Connect", 15000);
            std::unique_ptr<ConnectionEvent> onSecond = secondRecords.take("NetGroup.Neighbor.Connect", 15000);
            if (!onFirst || !onSecond)
                failure = "no neighbours";
            else if (onFirst->m_peer != secondPeer->nearId() || onSecond->m_peer != firstPeer->nearId())
                failure = "the neighbours' peer IDs";
        }
        firstPeer->groupRequests().leaveGroup(firstGroup);
        secondPeer->groupRequests().leaveGroup(secondGroup);
        first->close();
        second->close();
        return failure;
    };
    // A source-specific interface (232.1.2.3, port 30012, source 127.0.0.9) only listens.
    static constexpr const char* kSourceGroup = "G:0100010301" "1b" "0b0ae8010203753c7f000009" "00";
    const auto silent = []() -> std::string {
        PlatformSelect select;
        PlatformPrimitiveSocketUDP listener;
        PlatformSelectSocket member;
        const uint32_t group = 0xe8010203;
        if (!listener.open(platform::kFamilyIpv4) || !listener.setReuse(true)
            || !listener.bind(PlatformSocketAddress::ipv4(0, 30'012))
            || !listener.changeMembership(true, PlatformSocketAddress::ipv4(group, 30'012)))
            return "the listener";
        member.setSocket(&listener);
        select.first = &member;
        TestHost host;
        auto connection = std::make_unique<NetConnection>(host);
        RTMFPConnection* peer = connectServerless(*connection);
        if (!peer)
            return "the serverless connection";
        TestNetGroup netGroup(connection.get());
        std::string failure;
        if (!peer->groupRequests().joinGroup(kSourceGroup, netGroup))
            failure = "the join";
        else if (onLoop(*peer, [&] { return peer->bridge().multicastSockets().socketCount(); }) != 1)
            failure = "the source-specific socket";
        bool error = false;
        if (failure.empty() && select.wait(2'000, error) != 0)
            failure = "a datagram was sent to the source-specific group";
        peer->groupRequests().leaveGroup(netGroup);
        connection->close();
        return failure;
    };
    // The IPv6 group ff15::1:2, port 30011.
    static constexpr const char* kIpv6Group = "G:0100010301" "1b" "130aff150000000000000000000000010002753b" "00";
    struct Case {
        const char* name;
        std::function<std::string()> body;
    };
    const Case cases[] = {
        {"IPv4 group", [&] { return meet(kIpv4Group, true); }},
        {"IPv6 group", [&] { return meet(kIpv6Group, false); }},
        {"source-specific group", silent},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const test::NamespaceOutcome outcome = test::runInMulticastNamespace(row.body);
        if (outcome.skipped)
            GTEST_SKIP() << "no network namespace here: " << outcome.message;
        EXPECT_TRUE(outcome.passed) << outcome.message;
    }
}

} // namespace
} // namespace vello::rtmfp
