// The handles over the group's live multicast streams: members joined through a test
// server, one handle publishing a named stream whose messages reach the playing handles of
// the other members in order with the statistics counting them, and a fragment the
// neighbours cannot give asked of the server that fills the stream in.
#include "net/rtmfp/groups/VelloStreams.h"

#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/Fillin.h"
#include "net/rtmfp/groups/MulticastWire.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/groups/tests/VelloHarness.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using VelloLiveStreamsTest = vello::test::ProcessHeapTest;

// Multicast with posting and routing, no passwords: every handle may publish.
std::string multicastGroup()
{
    std::string text = "G:";
    for (uint32_t type : {0u, 1u, 3u, 12u})
        text += specifierOption(type);
    return text;
}

struct Members {
    GroupNet net{0, 0};
    TestGroupServer server{net};
    std::vector<std::unique_ptr<VelloEvents>> events;
    std::vector<VelloGroup*> handles;

    explicit Members(size_t count)
    {
        const std::string text = multicastGroup();
        for (uint64_t k = 0; k < count; ++k) {
            TestGroupServer::Client& client = server.addClient(300 + k);
            events.push_back(std::make_unique<VelloEvents>());
            VelloGroup* handle = client.controller->joinGroup(text.c_str(), nullptr, events.back().get());
            EXPECT_NE(handle, nullptr) << k;
            if (handle)
                handles.push_back(handle);
            net.loop.runFor(500);
        }
        net.loop.runFor(20000);
    }
    ~Members()
    {
        for (VelloGroup* handle : handles)
            handle->release();
    }
    std::vector<std::string> messages(size_t k) const
    {
        std::vector<std::string> out;
        for (const std::string& line : events[k]->log)
            if (line.rfind("message ", 0) == 0)
                out.push_back(line.substr(8));
        return out;
    }
};

TEST_F(VelloLiveStreamsTest, APublishedStreamReachesThePlayingHandlesOfTheOtherMembersInOrder)
{
    Members members(5);
    ASSERT_EQ(members.handles.size(), 5u);
    for (VelloGroup* handle : members.handles)
        ASSERT_GT(handle->manager()->group()->neighborCount(), 0u);
    for (size_t k = 1; k < 5; ++k)
        ASSERT_TRUE(members.handles[k]->play("live")) << k;
    VelloGroup* const publisher = members.handles[0];
    ASSERT_TRUE(publisher->publish("live"));
    ASSERT_NE(publisher->publishStream(), nullptr);
    members.net.loop.runFor(2000);

    // Every other member hears of the stream by its name, once.
    for (size_t k = 1; k < 5; ++k) {
        EXPECT_EQ(members.events[k]->count("publish live"), 1u) << k;
        EXPECT_EQ(members.handles[k]->manager()->streamsByName().count("live"), 1u) << k;
    }

    // A member not next to the publisher joins the stream where it first hears of it: a
    // few messages first, until every player has joined.
    std::vector<std::string> sent;
    auto write = [&](const std::string& message) {
        publisher->writeStreamMessage(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(message.size()));
        sent.push_back(message);
        members.net.loop.runFor(300);
    };
    for (int n = 0; n < 10; ++n)
        write("warm " + std::to_string(n));
    members.net.loop.runFor(5000);
    for (size_t k = 1; k < 5; ++k)
        ASSERT_FALSE(members.messages(k).empty()) << k;

    // Messages of one fragment, of several and an empty one.
    const std::vector<std::string> tail = {"one", std::string(3000, 'x'), "", "four"};
    for (const std::string& message : tail)
        write(message);
    members.net.loop.runFor(1000);
    VelloMulticastInfo sender;
    ASSERT_TRUE(publisher->multicastInfo(&sender));
    EXPECT_GT(sender.fragmentsPushedToPeers + sender.fragmentsRequestedByPeers, 0u);
    EXPECT_GT(sender.bytesPushedToPeers + sender.bytesRequestedByPeers, 0u);
    EXPECT_GT(sender.sendDataBytesPerSecond, 0.0);
    for (size_t k = 1; k < 5; ++k) {
        VelloMulticastInfo info;
        ASSERT_TRUE(members.handles[k]->multicastInfo(&info)) << k;
        EXPECT_GT(info.receiveDataBytesPerSecond, 0.0) << k;
    }
    members.net.loop.runFor(8000);
    for (size_t k = 1; k < 5; ++k) {
        // In order, each once, from where the member joined to the end.
        const std::vector<std::string> got = members.messages(k);
        ASSERT_GE(got.size(), tail.size()) << k;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.end() - got.size())) << k;
        // The first message of the newly attached stream comes after a reset.
        const std::vector<std::string>& log = members.events[k]->log;
        const auto reset = std::find(log.begin(), log.end(), "reset");
        const auto first = std::find(log.begin(), log.end(), "message " + got.front());
        EXPECT_TRUE(reset != log.end() && reset < first) << k;
        ASSERT_NE(members.handles[k]->playStream(), nullptr) << k;
        EXPECT_EQ(*members.handles[k]->playStream()->name(), "live");

        // Each fragment of what was delivered came from the neighbours, pushed or fetched.
        VelloMulticastInfo info;
        ASSERT_TRUE(members.handles[k]->multicastInfo(&info)) << k;
        uint64_t fragments = 0;
        uint64_t bytes = 0;
        for (const std::string& message : got) {
            fragments += fragmentSizes(uint32_t(message.size())).size();
            bytes += message.size();
        }
        EXPECT_GE(info.fragmentsPushedFromPeers + info.fragmentsRequestedFromPeers, fragments) << k;
        EXPECT_GE(info.bytesPushedFromPeers + info.bytesRequestedFromPeers, bytes) << k;
    }
    EXPECT_TRUE(members.messages(0).empty()) << "the publisher hears nothing of its own stream";

    // Stopping the publication ends the stream: every other handle hears it unpublished.
    publisher->stopPublish();
    members.net.loop.runFor(10000);
    for (size_t k = 1; k < 5; ++k) {
        EXPECT_EQ(members.events[k]->count("unpublish live"), 1u) << k;
        EXPECT_EQ(members.handles[k]->playStream(), nullptr) << k;
        EXPECT_TRUE(members.handles[k]->manager()->isWaiting(members.handles[k])) << k;
    }
}

TEST_F(VelloLiveStreamsTest, AFragmentTheNeighboursLackIsAskedOfTheServerThatFillsTheStreamIn)
{
    Members members(2);
    ASSERT_EQ(members.handles.size(), 2u);
    VelloGroup* const publisher = members.handles[0];
    VelloGroup* const player = members.handles[1];
    ASSERT_TRUE(player->play("live"));
    ASSERT_TRUE(publisher->publish("live"));
    members.net.loop.runFor(2000);
    publisher->writeStreamMessage(reinterpret_cast<const uint8_t*>("a"), 1);
    members.net.loop.runFor(3000);
    ASSERT_EQ(members.messages(1), std::vector<std::string>{"a"});

    VelloGroupManager* const manager = player->manager();
    auto* const live = static_cast<GroupVelloStream*>(manager->liveStreams().findReceiveStream("live"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live, player->playStream());

    // The server fills the stream in: it names the stream, then says it holds a fragment
    // two numbers past the last one published, which no neighbour announced.
    const std::string name = "live";
    ASSERT_NE(members.server.openBack(1, kVelloFlowFillin, Bytes(name.begin(), name.end())), nullptr);
    members.net.loop.runFor(1000);
    FillinState* const fillin = manager->fillinState(live);
    ASSERT_NE(fillin, nullptr);
    EXPECT_EQ(live->stream()->fetchMarginMs(), 2000u) << "the fill-in delay is the stream's fetch margin";
    const uint64_t missing = live->stream()->highestSeq() + 2;
    ASSERT_LT(missing, 128u);
    SendFlow* const fill = members.server.opened.back();
    const uint8_t held[] = {kFillinHeld, uint8_t(missing)};
    ASSERT_TRUE(fill->write(held, sizeof held, nullptr));
    members.net.loop.runFor(8000);

    // Lost to the neighbours, the fragment is asked of the server on the report flow.
    const std::vector<Bytes> back = members.server.messagesOfKind(kVelloFlowFillinReport);
    EXPECT_NE(std::find(back.begin(), back.end(), Bytes({kFillinRequest, uint8_t(missing)})), back.end());
}

} // namespace
} // namespace RTMFP::test
