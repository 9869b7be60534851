// Joining groups through the application-level controller on a loopback endpoint: the
// rejections, groups shared by id (extras after the marker, peer-to-peer-disabled
// joins), letter case naming another group, the rights of each handle, bootstrap peers
// dropped without a server and introduced at its address with one, and the last
// handle's leaving closing the group.
#include "net/rtmfp/groups/VelloGroups.h"

#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using VelloGroupsTest = vello::test::ProcessHeapTest;

std::string option(uint32_t type, const Bytes& value = {})
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    std::string text;
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < data.length(); ++i) {
        text.push_back(kDigits[data.bytes()[i] >> 4]);
        text.push_back(kDigits[data.bytes()[i] & 0x0F]);
    }
    return text;
}

Bytes digestOf(const std::string& password)
{
    uint8_t digest[32];
    EXPECT_TRUE(RTMFPUtil::sha256(password.data(), uint32_t(password.size()), digest));
    return Bytes(digest, digest + 32);
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct Bench {
    GroupNet net{0, 0};
    GroupMember* member = nullptr;
    VelloGroupsController* controller = nullptr;
    IVelloGroupAdapter adapter;
    std::vector<VelloGroup*> handles;

    Bench()
    {
        member = &net.add(7, nullptr, nullptr);
        controller = new VelloGroupsController(member->node->instance);
    }
    ~Bench()
    {
        for (VelloGroup* handle : handles)
            handle->release();
        controller->close();
        controller->release();
    }
    VelloGroup* join(const std::string& text)
    {
        VelloGroup* handle = controller->joinGroup(text.c_str(), nullptr, &adapter);
        if (handle)
            handles.push_back(handle);
        return handle;
    }
    size_t groupCount() const
    {
        GroupsController* groups = member->node->instance->groupsController();
        return groups ? groups->groupCount() : 0;
    }
};

TEST_F(VelloGroupsTest, RejectedJoinsLeaveNothingBehind)
{
    Bench bench;
    const std::string rejected[] = {"", "G:0", "X:0100", "G:" + option(5, Bytes(31, 1)), "G:" + option(127, {2}),
                                    "G:0501"};
    for (const std::string& text : rejected) {
        EXPECT_EQ(bench.join(text), nullptr) << text;
        EXPECT_EQ(bench.controller->managerCount(), 0u) << text;
    }
    EXPECT_EQ(bench.controller->joinGroup(nullptr, nullptr, &bench.adapter), nullptr);
    EXPECT_EQ(bench.controller->joinGroup("G:", nullptr, nullptr), nullptr);
    EXPECT_EQ(bench.groupCount(), 0u);
    ASSERT_NE(bench.join("G:" + option(127, {1})), nullptr);
    EXPECT_EQ(bench.controller->managerCount(), 1u);
}

TEST_F(VelloGroupsTest, JoinsOfOneGroupIdShareTheManagerAndGroup)
{
    Bench bench;
    VelloGroup* const bare = bench.join("G:");
    ASSERT_NE(bare, nullptr);
    uint8_t digest[32];
    ASSERT_TRUE(RTMFPUtil::sha256("G:", 2, digest));
    std::string expected;
    for (const uint8_t byte : digest) {
        static const char kDigits[] = "0123456789abcdef";
        expected += kDigits[byte >> 4];
        expected += kDigits[byte & 0x0F];
    }
    EXPECT_EQ(bare->manager()->groupId(), expected);
    EXPECT_EQ(bare->adapter(), &bench.adapter);

    const std::string lower = "G:" + option(33, {0xab});
    VelloGroup* const first = bench.join(lower);
    VelloGroup* const extras = bench.join(lower + "00" + option(21, bytesOf("pw")));
    std::string upperText = lower;
    for (char& c : upperText)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    upperText[1] = ':';
    VelloGroup* const upper = bench.join(upperText);
    ASSERT_TRUE(first && extras && upper);
    EXPECT_EQ(first->manager(), extras->manager());
    EXPECT_EQ(first->manager()->group(), extras->manager()->group());
    EXPECT_NE(upper->manager(), first->manager());

    const std::string apart = "G:" + option(13) + "00";
    VelloGroup* const one = bench.join(apart);
    VelloGroup* const two = bench.join(apart);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->manager(), two->manager());
    EXPECT_EQ(bench.controller->managerCount(), 4u);
    EXPECT_EQ(bench.groupCount(), 4u);
    // The group's key is its id; the random suffix keeps its members apart.
    const Group* group = one->manager()->group();
    ASSERT_NE(group->authKey(), nullptr);
    EXPECT_EQ(group->authKey()->length(), apart.size() - 2 + 64);
    EXPECT_EQ(group->heardAgeMs(), 360000);
    EXPECT_EQ(group->receiveMode(), Group::kExact);
}

TEST_F(VelloGroupsTest, EachHandleHoldsTheRightsOfItsOwnJoin)
{
    Bench bench;
    const std::string naming = "G:" + option(0) + option(1) + option(3) + option(5, digestOf("pw"));
    VelloGroup* const right = bench.join(naming + "00" + option(21, bytesOf("pw")));
    VelloGroup* const wrong = bench.join(naming + "00" + option(21, bytesOf("px")));
    VelloGroup* const none = bench.join(naming);
    ASSERT_TRUE(right && wrong && none);
    EXPECT_EQ(right->manager(), none->manager());
    EXPECT_TRUE(right->canPublish());
    EXPECT_FALSE(wrong->canPublish());
    EXPECT_FALSE(none->canPublish());
    for (VelloGroup* handle : {right, wrong, none}) {
        EXPECT_TRUE(handle->canPost()) << "posting has no digest";
        EXPECT_TRUE(handle->routing());
        EXPECT_FALSE(handle->objectReplication());
    }
    EXPECT_TRUE(right->manager()->routing() && right->manager()->multicast() && right->manager()->posting());
    EXPECT_FALSE(right->manager()->objectReplication());
}

TEST_F(VelloGroupsTest, BootstrapPeersAreDroppedWithoutAServer)
{
    Bench bench;
    VelloGroup* const handle = bench.join("G:" + option(11, Bytes(32, 5)));
    ASSERT_NE(handle, nullptr);
    bench.net.loop.runFor(1000);
    EXPECT_EQ(handle->manager()->group()->heardCount(), 0u);
}

TEST_F(VelloGroupsTest, BootstrapPeersAreIntroducedThroughTheServerFlow)
{
    // A member whose connection's server stream arrives from another endpoint.
    GroupNet net{0, 0};
    auto* recorder = new FlowRecorder();
    GroupMember& client = net.add(11, nullptr, nullptr, recorder);
    GroupMember& server = net.add(12, nullptr, nullptr);
    // The connection's stream flow, as the server opens it.
    auto* record = new RTMPMetadata(0, 3);
    RTMFPUtil::Sockaddr address;
    client.node->address(address);
    const RTMFPUtil::Sockaddr* list[1] = {&address};
    SendFlow* flow = server.node->instance->openFlowToPeer(list, 1, 0, client.peerId.data(),
                                                           uint32_t(client.peerId.size()), record, 65536, 3, nullptr);
    record->release();
    ASSERT_NE(flow, nullptr);
    net.loop.runFor(2000);
    ASSERT_TRUE(flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr));
    net.loop.runFor(2000);
    ASSERT_EQ(recorder->received.size(), 1u);

    auto* controller = new VelloGroupsController(client.node->instance);
    IVelloGroupAdapter adapter;
    const Bytes peerA(32, 0x21), peerB(32, 0x42);
    const std::string text = "G:" + option(1) + "00" + option(11, peerA) + option(11, peerB);
    VelloGroup* const before = controller->joinGroup(text.c_str(), nullptr, &adapter);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->manager()->group()->heardCount(), 0u) << "no server yet";
    EXPECT_FALSE(before->manager()->introducePeer(peerA.data(), uint32_t(peerA.size()), Group::kAddHint));

    controller->setServerFlow(recorder->received[0]);
    const std::string other = "G:" + option(3) + "00" + option(11, peerA) + option(11, peerB);
    VelloGroup* const after = controller->joinGroup(other.c_str(), nullptr, &adapter);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->manager()->group()->heardCount(), 2u);
    before->release();
    after->release();
    controller->close();
    EXPECT_EQ(controller->serverFlow(), nullptr);
    controller->release();
    flow->release();
}

TEST_F(VelloGroupsTest, TheLastHandleLeavingClosesTheGroupAndForgetsTheId)
{
    Bench bench;
    VelloGroup* const first = bench.join("G:" + option(1));
    VelloGroup* const second = bench.join("G:" + option(1) + "00" + option(23, {1}));
    ASSERT_TRUE(first && second);
    VelloGroupManager* const manager = first->manager();
    const std::string id = manager->groupId();
    Group* const group = manager->group();
    group->retain();
    first->close();
    EXPECT_FALSE(group->isClosed());
    EXPECT_EQ(bench.controller->findManager(id), manager);
    second->close();
    EXPECT_TRUE(group->isClosed());
    EXPECT_TRUE(manager->isClosed());
    EXPECT_EQ(bench.controller->findManager(id), nullptr);
    EXPECT_EQ(bench.groupCount(), 0u);
    group->release();

    // A later join makes a new manager and group.
    VelloGroup* const again = bench.join("G:" + option(1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->manager(), manager);
    EXPECT_FALSE(again->manager()->group()->isClosed());

    // The controller's close ends every group and handle.
    bench.controller->close();
    EXPECT_TRUE(again->isClosed());
    EXPECT_EQ(bench.controller->managerCount(), 0u);
}

} // namespace
} // namespace RTMFP::test
