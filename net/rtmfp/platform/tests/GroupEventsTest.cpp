// The group and stream adapters' records: each event's kind, code and fields on the
// NetGroup's connection, the notices that go to the loop's connection only while it is
// open and established, and the events that queue nothing.

#include "net/rtmfp/platform/GroupEvents.h"

#include "net/rtmp/NetConnection.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "testsupport/ProcessHeapTest.h"

#include "media/audio/AudioMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello::rtmfp {
namespace {

using GroupEventsTest = vello::test::ProcessHeapTest;

struct TestGroup : NetGroupEventTarget {
    NetConnection* connection = nullptr;
    NetConnection* eventConnection() const override { return connection; }
    RTMFP::VelloGroup* joinedGroup() const override { return group; }
    void setJoinedGroup(RTMFP::VelloGroup* value) override { group = value; }
    uintptr_t statusValue() const override { return 0; }
    RTMFP::VelloGroup* group = nullptr;
};

std::vector<std::unique_ptr<ConnectionEvent>> drain(NetConnection& connection)
{
    std::vector<std::unique_ptr<ConnectionEvent>> records;
    while (auto record = connection.takeEvent())
        records.push_back(std::move(record));
    return records;
}

TEST_F(GroupEventsTest, EachGroupEventQueuesItsRecordOnTheGroupsConnection)
{
    rtmptest::TestHost host;
    NetConnection own(host);
    NetConnection loop(host);
    TestGroup group;
    group.connection = &own;
    void* context = static_cast<NetGroupEventTarget*>(&group);
    RTMFPNetGroupVelloGroupsAdapter adapter([&] { return &loop; });
    const uint8_t bytes[] = {2, 0, 1, 'x'};

    struct Case {
        const char* name;
        std::function<void()> event;
        int32_t kind;
        const char* code;
        std::function<void(const ConnectionEvent&)> check;
    };
    const Case cases[] = {
        {"neighbour connect", [&] { adapter.onNeighborConnect(nullptr, context, "ab12", "cd34"); }, kNeighborEvent,
         "NetGroup.Neighbor.Connect",
         [](const ConnectionEvent& r) {
             EXPECT_EQ(r.m_neighbor, "ab12");
             EXPECT_EQ(r.m_peer, "cd34");
         }},
        {"neighbour disconnect", [&] { adapter.onNeighborDisconnect(nullptr, context, "ab12", nullptr); },
         kNeighborEvent, "NetGroup.Neighbor.Disconnect", [](const ConnectionEvent& r) { EXPECT_EQ(r.m_peer, ""); }},
        {"local coverage", [&] { adapter.onLocalCoverageNotify(nullptr, context); }, kLocalCoverageEvent,
         "NetGroup.LocalCoverage.Notify", [](const ConnectionEvent& r) { EXPECT_TRUE(r.m_data.empty()); }},
        {"posting", [&] { adapter.onPostingNotify(nullptr, context, bytes, sizeof bytes); }, kPostingEvent,
         "NetGroup.Posting.Notify",
         [&](const ConnectionEvent& r) { EXPECT_EQ(r.m_data, std::vector<uint8_t>(bytes, bytes + 4)); }},
        {"routed message", [&] { adapter.onSendToNotify(nullptr, context, "peer", true, bytes, 2); }, kSendToEvent,
         "NetGroup.SendTo.Notify",
         [&](const ConnectionEvent& r) {
             EXPECT_EQ(r.m_peer, "peer");
             EXPECT_TRUE(r.m_fromLocal);
             EXPECT_EQ(r.m_data, std::vector<uint8_t>(bytes, bytes + 2));
         }},
        {"fetch sent", [&] { adapter.onFetchSendNotify(nullptr, context, 1ull << 53); }, kFetchNoticeEvent,
         "NetGroup.Replication.Fetch.SendNotify", [](const ConnectionEvent& r) { EXPECT_EQ(r.m_index, 1ull << 53); }},
        {"fetch failed", [&] { adapter.onFetchFailed(nullptr, context, 7); }, kFetchNoticeEvent,
         "NetGroup.Replication.Fetch.Failed", [](const ConnectionEvent& r) { EXPECT_EQ(r.m_index, 7u); }},
        {"replication request", [&] { adapter.onReplicationRequest(nullptr, context, 9, 41); },
         kReplicationRequestEvent, "NetGroup.Replication.Request",
         [](const ConnectionEvent& r) {
             EXPECT_EQ(r.m_index, 9u);
             EXPECT_EQ(r.m_requestId, 41);
         }},
        {"fetch result", [&] { adapter.onFetchResult(nullptr, context, 3, bytes, 3); }, kFetchResultEvent,
         "NetGroup.Replication.Fetch.Result",
         [&](const ConnectionEvent& r) {
             EXPECT_EQ(r.m_index, 3u);
             EXPECT_EQ(r.m_data, std::vector<uint8_t>(bytes, bytes + 3));
         }},
    };
    for (const Case& c : cases) {
        c.event();
        auto records = drain(own);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0]->m_kind, c.kind) << c.name;
        EXPECT_EQ(records[0]->m_code, c.code) << c.name;
        EXPECT_EQ(records[0]->m_group, context) << c.name;
        EXPECT_EQ(records[0]->m_stream, nullptr) << c.name;
        c.check(*records[0]);
        EXPECT_TRUE(drain(loop).empty()) << c.name << ": only the group's connection";
    }
}

TEST_F(GroupEventsTest, PublishNoticesAndStreamResetsWaitForAnEstablishedConnection)
{
    rtmptest::TestHost host;
    NetConnection own(host);
    NetConnection loop(host);
    TestGroup group;
    group.connection = &own;
    void* context = static_cast<NetGroupEventTarget*>(&group);
    bool established = false;
    auto notices = [&]() -> NetConnection* { return established ? &loop : nullptr; };
    RTMFPNetGroupVelloGroupsAdapter groups(notices);
    RTMFPNetStreamVelloGroupsAdapter streams(notices, nullptr);
    rtmptest::TestStream stream(loop);

    groups.onStreamPublishNotify(nullptr, context, "early");
    streams.onStreamReset(nullptr, &stream);
    EXPECT_TRUE(drain(loop).empty()) << "dropped before establishment";
    EXPECT_TRUE(drain(own).empty());

    established = true;
    groups.onStreamPublishNotify(nullptr, context, "live");
    groups.onStreamUnpublishNotify(nullptr, context, "live");
    streams.onStreamReset(nullptr, &stream);
    auto records = drain(loop);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->m_kind, kPublishNoticeEvent);
    EXPECT_EQ(records[0]->m_code, "NetGroup.MulticastStream.PublishNotify");
    EXPECT_EQ(records[0]->m_name, "live");
    EXPECT_EQ(records[0]->m_group, context);
    EXPECT_EQ(records[1]->m_code, "NetGroup.MulticastStream.UnpublishNotify");
    EXPECT_EQ(records[2]->m_kind, kStreamResetEvent);
    EXPECT_EQ(records[2]->m_stream, static_cast<ConnectionStream*>(&stream));
    EXPECT_TRUE(drain(own).empty());
}

TEST_F(GroupEventsTest, NoContextOrNoConnectionQueuesNothing)
{
    rtmptest::TestHost host;
    NetConnection loop(host);
    TestGroup orphan;
    void* context = static_cast<NetGroupEventTarget*>(&orphan);
    RTMFPNetGroupVelloGroupsAdapter groups([&] { return &loop; });
    RTMFPNetStreamVelloGroupsAdapter streams([&] { return &loop; }, nullptr);
    const uint8_t byte = 1;
    for (void* c : {static_cast<void*>(nullptr), context}) {
        groups.onNeighborConnect(nullptr, c, "a", "b");
        groups.onLocalCoverageNotify(nullptr, c);
        groups.onPostingNotify(nullptr, c, &byte, 1);
        groups.onFetchResult(nullptr, c, 1, &byte, 1);
    }
    groups.onStreamPublishNotify(nullptr, nullptr, "name");
    streams.onStreamReset(nullptr, nullptr);
    EXPECT_TRUE(drain(loop).empty());
}

TEST_F(GroupEventsTest, AGroupStreamsMessageReachesTheStreamInTheFlowFormat)
{
    rtmptest::TestHost host;
    NetConnection loop(host);
    rtmptest::TestStream stream(loop);
    struct Delivered {
        ConnectionStream* stream;
        uint8_t type;
        uint32_t timestamp;
        uint32_t streamId;
        std::vector<uint8_t> payload;
    };
    std::vector<Delivered> delivered;
    RTMFPNetStreamVelloGroupsAdapter streams([] { return nullptr; }, [&](ConnectionStream& target, media::QKMessage* m) {
        delivered.push_back({&target, m->type(), m->timestamp(), m->streamId(),
                             std::vector<uint8_t>(m->payload(), m->payload() + m->dataBytes())});
        media::releaseQKMessage(m);
    });
    const uint8_t video[] = {9, 0x01, 0x02, 0x03, 0x04, 0x17, 0x00};
    const uint8_t short4[] = {9, 0, 0, 0};

    stream.m_id = 0;
    streams.onStreamMessage(nullptr, &stream, video, sizeof video, 1, 1);
    EXPECT_TRUE(delivered.empty()) << "a stream without its id";
    stream.m_id = 5;
    streams.onStreamMessage(nullptr, &stream, short4, sizeof short4, 1, 1);
    streams.onStreamMessage(nullptr, nullptr, video, sizeof video, 1, 1);
    EXPECT_TRUE(delivered.empty()) << "a 4-byte message, or no stream";
    streams.onStreamMessage(nullptr, &stream, video, sizeof video, 1, 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].stream, static_cast<ConnectionStream*>(&stream));
    EXPECT_EQ(delivered[0].type, 9);
    EXPECT_EQ(delivered[0].timestamp, 0x01020304u);
    EXPECT_EQ(delivered[0].streamId, 5u);
    EXPECT_EQ(delivered[0].payload, (std::vector<uint8_t> {0x17, 0x00}));
    EXPECT_EQ(loop.takeEvent(), nullptr) << "no record for a message";
}

} // namespace
} // namespace vello::rtmfp
