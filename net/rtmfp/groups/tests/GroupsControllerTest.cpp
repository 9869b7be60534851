#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/MembershipHello.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace RTMFP::test {
namespace {

using GroupsControllerTest = vello::test::ProcessHeapTest;

// A plain endpoint (no group of its own) facing a member of two groups: "open" without a
// key and "keyed" with one.
struct HelloBench {
    // Before the endpoints, which report to it until they go.
    GroupEvents keyedEvents;
    GroupNet net{0, 0};
    FlowRecorder* recorder = new FlowRecorder();
    GroupMember* outsider = nullptr;
    GroupMember* member = nullptr;
    Group* keyed = nullptr;

    HelloBench()
    {
        outsider = &net.add(1, nullptr, nullptr, recorder, new HandMetadata());
        member = &net.add(2, "open", nullptr);
        keyed = member->node->instance->joinGroup("keyed", "secret", &keyedEvents, nullptr);
    }

    // A flow of the given group kind from the outsider to the member, its session open.
    SendFlow* openFlow(uint32_t kind)
    {
        IMetadataAdapter* metadata = outsider->node->ownMetadata.get();
        RTMFPUtil::Object* record = nullptr;
        EXPECT_TRUE(metadata->makeGroupValueMetadata(kind, &record));
        RTMFPUtil::Sockaddr address;
        member->node->address(address);
        const RTMFPUtil::Sockaddr* list[1] = {&address};
        SendFlow* flow = outsider->node->instance->openFlowToPeer(list, 1, 0, member->peerId.data(),
                                                                  uint32_t(member->peerId.size()), record, 65536, 3,
                                                                  nullptr);
        metadata->releaseMetadata(record);
        net.loop.runFor(2000);
        return flow;
    }
};

Bytes hello(const std::string& group, const Bytes* authorization, const Bytes* identity)
{
    RTMFPUtil::Data out;
    EXPECT_TRUE(appendMembershipHello(reinterpret_cast<const uint8_t*>(group.data()), uint32_t(group.size()),
                                      authorization ? authorization->data() : nullptr,
                                      authorization ? uint32_t(authorization->size()) : 0,
                                      identity ? identity->data() : nullptr, identity ? uint32_t(identity->size()) : 0,
                                      &out));
    return Bytes(out.bytes(), out.bytes() + out.length());
}

TEST_F(GroupsControllerTest, MembershipHellos)
{
    struct Case {
        const char* name;
        // The hello, given the bench and the flow it goes on.
        std::function<Bytes(HelloBench&, SendFlow*)> message;
        bool accepted;
        // The group that files a neighbour for the outsider (null: none).
        bool openGroupNeighbor;
        bool keyedGroupNeighbor;
    };
    const Bytes shortValue(31, 0x5a);
    const std::vector<Case> cases = {
        {"no option 3", [](HelloBench&, SendFlow*) { return hello("open", nullptr, nullptr); }, true, true, false},
        {"option 3 naming this endpoint",
         [](HelloBench& b, SendFlow*) { return hello("open", nullptr, &b.member->peerId); }, true, true, false},
        {"option 3 naming another address",
         [](HelloBench& b, SendFlow*) { return hello("open", nullptr, &b.outsider->peerId); }, false, true, false},
        {"a 31-byte value for a keyed group",
         [&](HelloBench&, SendFlow*) { return hello("keyed", &shortValue, nullptr); }, false, false, false},
        {"the digest of the crossing nonce for a keyed group",
         [](HelloBench& b, SendFlow* flow) {
             RTMFPUtil::Data key("secret", 6);
             RTMFPUtil::Data value;
             EXPECT_TRUE(membershipAuthorization(b.outsider->node->crypto, flow->session()->key(), &key, &value));
             const Bytes bytes(value.bytes(), value.bytes() + value.length());
             return hello("keyed", &bytes, nullptr);
         },
         true, false, true},
        {"no value for a keyed group", [](HelloBench&, SendFlow*) { return hello("keyed", nullptr, nullptr); }, false,
         false, false},
        {"any value without a key", [&](HelloBench&, SendFlow*) { return hello("open", &shortValue, nullptr); }, true,
         true, false},
        {"an unknown group", [](HelloBench&, SendFlow*) { return hello("closed", nullptr, nullptr); }, false, false,
         false},
        {"the type byte alone", [](HelloBench&, SendFlow*) { return Bytes{0x01}; }, false, false, false},
        {"another type byte",
         [](HelloBench&, SendFlow*) {
             Bytes bytes = hello("open", nullptr, nullptr);
             bytes[0] = 0x02;
             return bytes;
         },
         false, false, false},
        {"no group identifier", [](HelloBench&, SendFlow*) { return Bytes{0x01, 0x02, 0x01, 0x00}; }, false, false,
         false},
    };
    for (const Case& c : cases) {
        HelloBench bench;
        SendFlow* flow = bench.openFlow(kGroupFlowNeighbor);
        ASSERT_NE(flow, nullptr) << c.name;
        ASSERT_NE(flow->session(), nullptr) << c.name;
        const Bytes message = c.message(bench, flow);
        ASSERT_TRUE(flow->write(message.data(), uint32_t(message.size()), nullptr)) << c.name;
        bench.net.loop.runFor(3000);
        EXPECT_EQ(flow->isOpen(), c.accepted) << c.name;
        EXPECT_EQ(bench.recorder->sawClose(flow), !c.accepted) << c.name;
        EXPECT_EQ(bench.member->group->neighborEntries(), c.openGroupNeighbor ? 1u : 0u) << c.name;
        EXPECT_EQ(bench.keyed->neighborEntries(), c.keyedGroupNeighbor ? 1u : 0u) << c.name;
        // A neighbour made connects back: its main flow, in return to the outsider's, opens
        // with the member's own hello.
        const bool connectsBack = c.openGroupNeighbor || c.keyedGroupNeighbor;
        EXPECT_EQ(bench.recorder->received.size(), connectsBack ? 1u : 0u) << c.name;
        if (connectsBack && !bench.recorder->messages.empty()) {
            MembershipHello parsed;
            const Bytes& back = bench.recorder->messages.front();
            ASSERT_TRUE(parseMembershipHello(back.data(), back.size(), &parsed)) << c.name;
            EXPECT_EQ(Bytes(parsed.peerIdentity, parsed.peerIdentity + parsed.peerIdentityLength),
                      bench.outsider->peerId)
                << c.name;
        }
        EXPECT_EQ(bench.member->events->connected + bench.keyedEvents.connected, 0) << c.name;
        flow->close();
        flow->release();
    }
}

TEST_F(GroupsControllerTest, AStreamDataFlowReturnedOnAMainFlowIsNotAccepted)
{
    HelloBench bench;
    SendFlow* main = bench.openFlow(kGroupFlowNeighbor);
    ASSERT_NE(main, nullptr);
    const Bytes message = hello("open", nullptr, nullptr);
    ASSERT_TRUE(main->write(message.data(), uint32_t(message.size()), nullptr));
    bench.net.loop.runFor(3000);
    ASSERT_EQ(bench.recorder->received.size(), 1u);
    RecvFlow* back = bench.recorder->received.front();

    IMetadataAdapter* metadata = bench.outsider->node->ownMetadata.get();
    for (uint32_t kind : {uint32_t(kGroupFlowStreamData), 19u, 27u}) {
        RTMFPUtil::Object* record = nullptr;
        ASSERT_TRUE(metadata->makeGroupValueMetadata(kind, &record));
        SendFlow* data = bench.outsider->node->instance->openReturnFlow(back, record, 65536, 1, nullptr);
        metadata->releaseMetadata(record);
        ASSERT_NE(data, nullptr) << kind;
        ASSERT_TRUE(data->setReturnAssociation(back)) << kind;
        const uint8_t byte = 7;
        ASSERT_TRUE(data->write(&byte, 1, nullptr)) << kind;
        bench.net.loop.runFor(3000);
        EXPECT_FALSE(data->isOpen()) << kind;
        EXPECT_TRUE(bench.recorder->sawClose(data)) << kind;
        data->release();
    }
    // The main flow itself was accepted and stays.
    EXPECT_TRUE(main->isOpen());
    main->close();
    main->release();
}

TEST_F(GroupsControllerTest, GroupsAreFiledOnceAndClosedAtShutdown)
{
    HelloBench bench;
    Instance* instance = bench.member->node->instance;
    GroupEvents events;
    EXPECT_EQ(instance->joinGroup("open", nullptr, &events, nullptr), nullptr);
    EXPECT_EQ(instance->joinGroup(nullptr, nullptr, &events, nullptr), nullptr);
    EXPECT_EQ(instance->joinGroup("third", nullptr, nullptr, nullptr), nullptr);
    GroupsController* controller = instance->groupsController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->groupCount(), 2u);
    EXPECT_EQ(controller->findGroup(reinterpret_cast<const uint8_t*>("keyed"), 5), bench.keyed);
    ASSERT_NE(bench.keyed->authKey(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bench.keyed->authKey()->bytes()),
                          bench.keyed->authKey()->length()),
              "secret");
    EXPECT_EQ(bench.member->group->authKey(), nullptr);
    instance->shutdown();
    EXPECT_EQ(controller->groupCount(), 0u);
    EXPECT_EQ(bench.member->events->closed, 1);
    EXPECT_EQ(bench.keyedEvents.closed, 1);
    EXPECT_TRUE(bench.member->group->isClosed());
    EXPECT_EQ(instance->joinGroup("late", nullptr, &events, nullptr), nullptr);
}

} // namespace
} // namespace RTMFP::test
