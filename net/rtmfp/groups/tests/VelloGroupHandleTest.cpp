// Group handles: each operation checked against the handle's own rights, the address
// texts, the group events handed to every open handle (postings told to all and refused
// above 16,384 bytes), synchronisation replaying the present neighbours once, and eight
// members that meet through a test server's introductions.
#include "net/rtmfp/groups/VelloGroup.h"

#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/groups/tests/VelloHarness.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using VelloGroupHandleTest = vello::test::ProcessHeapTest;

const uint8_t kHello[] = {'h', 'i'};

struct Bench {
    GroupNet net{0, 0};
    GroupMember* member = nullptr;
    VelloGroupsController* controller = nullptr;
    std::vector<std::unique_ptr<VelloEvents>> events;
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
        events.push_back(std::make_unique<VelloEvents>());
        VelloGroup* handle = controller->joinGroup(text.c_str(), nullptr, events.back().get());
        if (handle)
            handles.push_back(handle);
        return handle;
    }
};

std::string flags(std::initializer_list<uint32_t> types)
{
    std::string text = "G:";
    for (uint32_t type : types)
        text += specifierOption(type);
    return text;
}

TEST_F(VelloGroupHandleTest, OperationsNeedTheHandlesOwnRights)
{
    Bench bench;
    VelloGroup* const bare = bench.join(flags({}));
    VelloGroup* const full = bench.join(flags({0, 1, 2, 3}));
    ASSERT_TRUE(bare && full);
    struct Case {
        const char* what;
        int bare;
        int full;
    };
    uint8_t own[32];
    bench.member->address.toBytes(own);
    const std::string target = hexOf(own, 32);
    const Case cases[] = {
        {"post", bare->post(kHello, 2, false), full->post(kHello, 2, false)},
        {"sendToNeighbor", bare->sendToNeighbor(kHello, 2, 2), full->sendToNeighbor(kHello, 2, 2)},
        {"sendToNearest", bare->sendToNearest(kHello, 2, target.c_str(), nullptr, nullptr),
         full->sendToNearest(kHello, 2, target.c_str(), nullptr, nullptr)},
        {"lone range start", bare->sendToNearest(kHello, 2, "00", "00", nullptr),
         full->sendToNearest(kHello, 2, "00", "00", nullptr)},
        {"lone range end", bare->sendToNearest(kHello, 2, "00", nullptr, "ff"),
         full->sendToNearest(kHello, 2, "00", nullptr, "ff")},
        {"bad target", bare->sendToNearest(kHello, 2, "zz", nullptr, nullptr),
         full->sendToNearest(kHello, 2, "zz", nullptr, nullptr)},
        {"deny", bare->denyRequestedObject(1), full->denyRequestedObject(1)},
        {"write", bare->writeRequestedObject(1, kHello, 2), full->writeRequestedObject(1, kHello, 2)},
        {"have", bare->updateHaveObjects(0, 3, true), full->updateHaveObjects(0, 3, true)},
        {"want", bare->updateWantObjects(5, 9, true), full->updateWantObjects(5, 9, true)},
        {"play without a name", bare->play(nullptr), full->play(nullptr)},
        {"addPeer without a server", bare->addPeer(std::string(64, 'a').c_str(), 0),
         full->addPeer(std::string(64, 'a').c_str(), 0)},
        {"addPeer of a bad text", bare->addPeer("xyz", 0), full->addPeer("xyz", 0)},
    };
    // At its own address a lone member takes the message itself.
    const int expectedFull[] = {1, -1, 1, -2, -2, -2, 1, 1, 1, 1, 1, 0, 0};
    const int expectedBare[] = {0, -2, -2, -2, -2, -2, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].bare, expectedBare[k]) << cases[k].what;
        EXPECT_EQ(cases[k].full, expectedFull[k]) << cases[k].what;
    }
    EXPECT_TRUE(full->manager()->group()->replication().have().containsIndex(2));
    // Only the routing group's handles hear the message to this member.
    EXPECT_TRUE(bench.events[0]->sendTo.empty());
    ASSERT_EQ(bench.events[1]->sendTo.size(), 1u);
    EXPECT_TRUE(bench.events[1]->sendTo[0].fromSelf);
    EXPECT_EQ(bench.events[1]->sendTo[0].bytes, Bytes(kHello, kHello + 2));
    EXPECT_EQ(bench.events[1]->sendTo[0].from.size(), 64u);
}

TEST_F(VelloGroupHandleTest, PlayingWaitsForAStreamOfItsNameInAMulticastGroup)
{
    Bench bench;
    VelloGroup* const plain = bench.join(flags({0}));
    VelloGroup* const multicast = bench.join(flags({1}));
    ASSERT_TRUE(plain && multicast);
    EXPECT_FALSE(plain->play("s"));
    EXPECT_FALSE(plain->playName().has_value());
    EXPECT_TRUE(multicast->play("s"));
    EXPECT_EQ(multicast->playName(), std::string("s"));
    EXPECT_TRUE(multicast->manager()->isWaiting(multicast));
    EXPECT_TRUE(multicast->play(nullptr)) << "stopping";
    EXPECT_FALSE(multicast->manager()->isWaiting(multicast));
    EXPECT_FALSE(multicast->playName().has_value());
    EXPECT_FALSE(plain->publish("s")) << "no publish right without option 1";
    EXPECT_TRUE(multicast->publish("s")) << "option 1 without a publish password grants it";
    ASSERT_NE(multicast->publishStream(), nullptr);
    EXPECT_EQ(*multicast->publishStream()->name(), "s");
    EXPECT_TRUE(multicast->multicastInfo(nullptr));
    multicast->stopPublish();
    // Without a stream the handle has no statistics.
    VelloMulticastInfo info;
    EXPECT_FALSE(multicast->multicastInfo(&info));
    EXPECT_FALSE(multicast->multicastInfo(nullptr));
}

TEST_F(VelloGroupHandleTest, MulticastSettingsKeepTheirDefaultsAndTheValuesGiven)
{
    Bench bench;
    VelloGroup* const handle = bench.join(flags({1}));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pushNeighborLimit(), 4u);
    EXPECT_EQ(handle->windowDuration(), 8000u);
    EXPECT_EQ(handle->relayMarginDuration(), 2000u);
    EXPECT_EQ(handle->availabilityUpdatePeriod(), 100u);
    EXPECT_EQ(handle->fetchPeriod(), 2500u);
    EXPECT_FALSE(handle->availabilitySendToAll());
    handle->setWindowDuration(10);
    handle->setPushNeighborLimit(1);
    handle->setRelayMarginDuration(3);
    handle->setAvailabilityUpdatePeriod(7);
    handle->setFetchPeriod(9);
    handle->setAvailabilitySendToAll(true);
    EXPECT_EQ(handle->windowDuration(), 10u) << "the handle keeps the value as given";
    EXPECT_EQ(handle->pushNeighborLimit(), 1u);
    EXPECT_EQ(handle->relayMarginDuration(), 3u);
    EXPECT_EQ(handle->availabilityUpdatePeriod(), 7u);
    EXPECT_EQ(handle->fetchPeriod(), 9u);
    EXPECT_TRUE(handle->availabilitySendToAll());
}

TEST_F(VelloGroupHandleTest, AddressTextsReadTheMostSignificantDigitsFirst)
{
    struct Case {
        const char* text;
        bool ok;
        const char* expected; // 64 digits
    };
    const std::string seventy = std::string(64, 'f') + "123456";
    const std::string half = "8" + std::string(63, '0');
    const Case cases[] = {
        {"8", true, half.c_str()},
        {"80", true, half.c_str()},
        {seventy.c_str(), true, nullptr},
        {"", true, nullptr},
        {"0A", true, "0a00000000000000000000000000000000000000000000000000000000000000"},
        {"0g", false, nullptr},
        {nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        RTMFPUtil::UINT256 value;
        EXPECT_EQ(parseAddressText(c.text, &value), c.ok) << (c.text ? c.text : "null");
        if (!c.ok)
            continue;
        uint8_t bytes[32];
        value.toBytes(bytes);
        std::string expected = c.expected ? c.expected : std::string();
        if (c.text && std::string(c.text) == seventy)
            expected = std::string(64, 'f');
        if (c.text && !*c.text)
            expected = std::string(64, '0');
        EXPECT_EQ(hexOf(bytes, 32), expected) << c.text;
    }
    RTMFPUtil::UINT256 top;
    ASSERT_TRUE(parseAddressText("8", &top));
    EXPECT_TRUE(RTMFPUtil::UINT256::isEqual(top, RTMFPUtil::UINT256::half()));
}

TEST_F(VelloGroupHandleTest, TheGroupAddressOfAPeerIsWhereItSitsInTheRing)
{
    Bench bench;
    GroupMember& other = bench.net.add(33, nullptr, nullptr);
    VelloGroup* const handle = bench.join(flags({0}));
    ASSERT_NE(handle, nullptr);
    const Bytes raw(other.peerId.end() - 32, other.peerId.end());
    uint8_t address[32];
    ASSERT_TRUE(handle->groupAddressOfPeer(hexOf(raw.data(), raw.size()).c_str(), address));
    uint8_t expected[32];
    other.address.toBytes(expected);
    EXPECT_EQ(Bytes(address, address + 32), Bytes(expected, expected + 32));
    EXPECT_FALSE(handle->groupAddressOfPeer("abc", address)) << "an odd number of digits";
    EXPECT_FALSE(handle->groupAddressOfPeer(nullptr, address));
    // The coverage texts of a lone member span the whole ring.
    EXPECT_EQ(handle->coverageFromText().size(), 64u);
    EXPECT_EQ(handle->coverageToText().size(), 64u);
}

TEST_F(VelloGroupHandleTest, PostingsAreToldToEveryHandleAndRefusedAboveTheLimit)
{
    Bench bench;
    VelloGroup* const one = bench.join(flags({3}));
    VelloGroup* const two = bench.join(flags({3}) + "00" + specifierOption(23, {1}));
    VelloGroup* const quiet = bench.join(flags({0}));
    ASSERT_TRUE(one && two && quiet);
    ASSERT_EQ(one->manager(), two->manager());
    VelloGroupsGroupAPIAdapter events;
    const Bytes small(16384, 1);
    const Bytes large(16385, 2);
    Group* const group = one->manager()->group();
    EXPECT_TRUE(events.onPostingReceived(group, one->manager(), small.data(), uint32_t(small.size())));
    EXPECT_FALSE(events.onPostingReceived(group, one->manager(), large.data(), uint32_t(large.size())));
    for (size_t k : {0, 1}) {
        ASSERT_EQ(bench.events[k]->postings.size(), 2u);
        EXPECT_EQ(bench.events[k]->postings[1].size(), 16385u);
    }
    // Without posting nobody is told and the posting is refused.
    EXPECT_FALSE(events.onPostingReceived(quiet->manager()->group(), quiet->manager(), small.data(), 10));
    EXPECT_TRUE(bench.events[2]->postings.empty());
    // A closed handle hears nothing more.
    two->close();
    EXPECT_TRUE(events.onPostingReceived(group, one->manager(), small.data(), 10));
    EXPECT_EQ(bench.events[0]->postings.size(), 3u);
    EXPECT_EQ(bench.events[1]->postings.size(), 2u);
}

TEST_F(VelloGroupHandleTest, AHandleClosingInsideTheFanOutStopsOnlyItself)
{
    Bench bench;
    VelloGroup* const first = bench.join(flags({2}));
    VelloGroup* const second = bench.join(flags({2}));
    ASSERT_TRUE(first && second);
    // Each handle closes whichever handle hears first, which leaves the other one.
    struct Closer : VelloEvents {
        void onFetchFailed(VelloGroup* handle, void* c, uint64_t index) override
        {
            VelloEvents::onFetchFailed(handle, c, index);
            if (other && other->isOpen())
                other->close();
        }
        VelloGroup* other = nullptr;
    };
    VelloGroupsGroupAPIAdapter events;
    events.onFetchFailed(first->manager()->group(), first->manager(), 4);
    // Neither closes here (plain events): both heard it.
    EXPECT_EQ(bench.events[0]->count("failed 4"), 1u);
    EXPECT_EQ(bench.events[1]->count("failed 4"), 1u);
    EXPECT_TRUE(events.onFetchSent(first->manager()->group(), first->manager(), 9));
    EXPECT_TRUE(events.onObjectReceived(first->manager()->group(), first->manager(), 9, kHello, 2));
    EXPECT_EQ(bench.events[0]->count("fetch 9"), 1u);
    EXPECT_EQ(bench.events[1]->count("result 9 hi"), 1u);
    Closer closer;
    VelloGroup* const third = bench.controller->joinGroup(flags({2}).c_str(), nullptr, &closer);
    ASSERT_NE(third, nullptr);
    closer.other = first;
    events.onFetchFailed(first->manager()->group(), first->manager(), 5);
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(closer.count("failed 5"), 1u);
    EXPECT_EQ(bench.events[1]->count("failed 5"), 1u);
    third->release();
}

TEST_F(VelloGroupHandleTest, TheLastHandlesCloseClosesTheGroup)
{
    Bench bench;
    VelloGroup* const handle = bench.join(flags({1}));
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->play("wanted"));
    Group* const group = handle->manager()->group();
    group->retain();
    handle->close();
    EXPECT_TRUE(group->isClosed());
    EXPECT_FALSE(handle->play("again"));
    EXPECT_EQ(handle->post(kHello, 2, false), 0);
    EXPECT_EQ(handle->sendToNeighbor(kHello, 2, 0), -2);
    group->release();
}

// Eight members join one group through the test server, which introduces each to the
// earlier ones; every handle hears of its neighbours once, and a handle joining later
// first learns of the present ones through synchronisation.
TEST_F(VelloGroupHandleTest, EightMembersMeetThroughTheServersIntroductions)
{
    GroupNet net{0, 0};
    TestGroupServer server(net);
    const std::string text = flags({0, 1, 3, 12});
    std::vector<std::unique_ptr<VelloEvents>> events;
    std::vector<VelloGroup*> handles;
    for (uint64_t k = 0; k < 8; ++k) {
        TestGroupServer::Client& client = server.addClient(100 + k);
        ASSERT_NE(client.controller->serverFlow(), nullptr) << k;
        events.push_back(std::make_unique<VelloEvents>());
        VelloGroup* handle = client.controller->joinGroup(text.c_str(), nullptr, events.back().get());
        ASSERT_NE(handle, nullptr) << k;
        handles.push_back(handle);
        net.loop.runFor(500);
    }
    net.loop.runFor(20000);
    EXPECT_EQ(server.joins.size(), 8u);
    for (const std::string& name : server.joins)
        EXPECT_EQ(name, text);
    EXPECT_GT(server.redirects, 0);
    for (size_t k = 0; k < 8; ++k) {
        VelloGroupManager* const manager = handles[k]->manager();
        EXPECT_NE(manager->serverSendFlow(), nullptr) << k;
        // The server's side of the channel opens with its first introduction.
        EXPECT_EQ(manager->serverRecvFlow() != nullptr, k > 0) << k;
        EXPECT_GT(manager->group()->neighborCount(), 0u) << k;
        // Each neighbour told once while present.
        std::set<std::string> seen;
        for (const std::string& line : events[k]->log) {
            if (line.rfind("connect ", 0) == 0) {
                EXPECT_TRUE(seen.insert(line).second) << k << " " << line;
            }
        }
        EXPECT_EQ(events[k]->countPrefix("connect ") - events[k]->countPrefix("disconnect "),
                  manager->neighborIdentities().size())
            << k;
        EXPECT_EQ(manager->neighborIdentities().size(), manager->group()->neighborCount()) << k;
    }

    // A NetGroup joining the first member's group later learns the present neighbours
    // first, once each.
    VelloEvents late;
    VelloGroup* const again = server.clients[0].controller->joinGroup(text.c_str(), nullptr, &late);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->manager(), handles[0]->manager());
    EXPECT_TRUE(late.log.empty()) << "synchronised after the join returns";
    net.loop.runFor(1);
    const size_t present = again->manager()->neighborIdentities().size();
    ASSERT_GE(late.log.size(), present);
    for (size_t i = 0; i < present; ++i)
        EXPECT_EQ(late.log[i].rfind("connect ", 0), 0u) << late.log[i];
    EXPECT_EQ(late.countPrefix("connect "), present);
    EXPECT_FALSE(again->synchronise()) << "once";

    // A posting from the last member reaches every other member's handle.
    EXPECT_EQ(handles[7]->post(reinterpret_cast<const uint8_t*>("news"), 4, false), 1);
    net.loop.runFor(20000);
    for (size_t k = 0; k < 7; ++k) {
        ASSERT_EQ(events[k]->postings.size(), 1u) << k;
        EXPECT_EQ(events[k]->postings[0], Bytes({'n', 'e', 'w', 's'}));
    }
    EXPECT_EQ(late.postings.size(), 1u);

    // Routing to the address of member 5 is delivered there.
    const std::string target = hexOf([&] {
        static uint8_t bytes[32];
        net.members[server.clients[5].member].address.toBytes(bytes);
        return bytes;
    }(), 32);
    EXPECT_EQ(handles[2]->sendToNearest(kHello, 2, target.c_str(), nullptr, nullptr), 0);
    net.loop.runFor(5000);
    ASSERT_EQ(events[5]->sendTo.size(), 1u);
    EXPECT_FALSE(events[5]->sendTo[0].fromSelf);
    EXPECT_EQ(events[5]->sendTo[0].bytes, Bytes(kHello, kHello + 2));
    EXPECT_TRUE(events[2]->sendTo.empty());
    again->release();
    for (VelloGroup* handle : handles)
        handle->release();
}

} // namespace
} // namespace RTMFP::test

namespace RTMFP::test {
namespace {

// The server channel: the server's one kind-2 flow back introduces hints (27) and members
// (11); a second kind-2 flow is refused and other messages are ignored.
TEST_F(VelloGroupHandleTest, TheServerChannelTakesOneFlowBackAndReadsItsIntroductions)
{
    GroupNet net{0, 0};
    TestGroupServer server(net);
    TestGroupServer::Client& client = server.addClient(200);
    VelloEvents events;
    const std::string text = flags({0, 12});
    VelloGroup* const handle = client.controller->joinGroup(text.c_str(), nullptr, &events);
    ASSERT_NE(handle, nullptr);
    net.loop.runFor(1000);
    VelloGroupManager* const manager = handle->manager();
    ASSERT_NE(manager->serverSendFlow(), nullptr);
    ASSERT_EQ(server.joins.size(), 1u);
    EXPECT_EQ(server.joins[0], text) << "option 16 carries the naming characters";
    EXPECT_EQ(manager->serverRecvFlow(), nullptr) << "nothing to introduce to the first member";

    Bytes hint{27};
    hint.insert(hint.end(), 32, 0x61);
    SendFlow* const back = server.openBack(0, kVelloFlowServer, hint);
    ASSERT_NE(back, nullptr);
    net.loop.runFor(1000);
    ASSERT_NE(manager->serverRecvFlow(), nullptr);
    EXPECT_EQ(manager->group()->heardCount(), 1u);
    EXPECT_EQ(manager->group()->neighborEntries(), 0u) << "a hint is only remembered";

    Bytes member{11};
    member.insert(member.end(), 32, 0x62);
    SendFlow* const second = server.openBack(0, kVelloFlowServer, member);
    ASSERT_NE(second, nullptr);
    net.loop.runFor(2000);
    EXPECT_FALSE(second->isOpen()) << "a second kind-2 flow is refused";
    EXPECT_EQ(manager->group()->heardCount(), 1u);

    // Unknown and unreadable messages change nothing; a member is connected to.
    for (const Bytes& ignored : {Bytes{99, 1, 2}, Bytes{0x80}, Bytes{}})
        manager->onServerMessage(ignored.data(), uint32_t(ignored.size()));
    EXPECT_EQ(manager->group()->heardCount(), 1u);
    back->write(member.data(), uint32_t(member.size()), nullptr);
    net.loop.runFor(500);
    EXPECT_EQ(manager->group()->heardCount(), 2u);
    EXPECT_EQ(manager->group()->neighborEntries(), 1u);
    handle->release();
}

} // namespace
} // namespace RTMFP::test
