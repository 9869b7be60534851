// The groups layer's readers over arbitrary bytes: the replication index ranges (ordered,
// apart, and read back the same once written), the membership hello (what is
// accepted points inside the message, and written back as a hello of its three options
// reads as the same values) and the member list (its header kept within the room given,
// records inside the message with at most eight usable addresses each). Then the same
// bytes go live into an established pair of group members, through the receiving
// controller's dispatch: as the first message of a new neighbour flow (a membership
// hello on a tag-256 flow), as a main-flow message, or as a routed message; the
// receiver's ring is checked after each.
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/MemberList.h"
#include "net/rtmfp/groups/MembershipHello.h"
#include "net/rtmfp/groups/Replication.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace RTMFP;
using RTMFP::test::GroupMember;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool inside(const uint8_t* value, uint32_t length, const uint8_t* begin, size_t size)
{
    return !value || (value >= begin && value + length <= begin + size);
}

bool same(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength)
{
    if (!a || !b)
        return !a && !b;
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

void checkHello(const uint8_t* data, size_t size)
{
    MembershipHello hello;
    if (!parseMembershipHello(data, size, &hello))
        return;
    check(hello.groupId != nullptr);
    check(inside(hello.groupId, hello.groupIdLength, data, size));
    check(inside(hello.authorization, hello.authorizationLength, data, size));
    check(inside(hello.peerIdentity, hello.peerIdentityLength, data, size));

    RTMFPUtil::Data written;
    const uint8_t type = kMembershipHelloType;
    check(written.append(&type, 1));
    check(RTMFPUtil::appendOption(kHelloOptionGroupId, hello.groupId, hello.groupIdLength, &written));
    if (hello.authorization)
        check(RTMFPUtil::appendOption(kHelloOptionAuthorization, hello.authorization, hello.authorizationLength,
                                      &written));
    if (hello.peerIdentity)
        check(RTMFPUtil::appendOption(kHelloOptionPeerIdentity, hello.peerIdentity, hello.peerIdentityLength,
                                      &written));
    MembershipHello again;
    check(parseMembershipHello(written.bytes(), written.length(), &again));
    check(same(again.groupId, again.groupIdLength, hello.groupId, hello.groupIdLength));
    check(same(again.authorization, again.authorizationLength, hello.authorization, hello.authorizationLength));
    check(same(again.peerIdentity, again.peerIdentityLength, hello.peerIdentity, hello.peerIdentityLength));
}

void checkMemberList(const uint8_t* data, size_t size)
{
    // The member list's type byte in front, so most inputs reach the header.
    RTMFPUtil::Data message;
    const uint8_t type = kMemberListType;
    check(message.append(&type, 1));
    if (size)
        check(message.append(data, uint32_t(size)));
    const size_t room = size ? data[0] % 9 : 7;
    RTMFP::MemberListReader reader;
    RTMFP::MemberListHeader header;
    if (!reader.readHeader(message.bytes(), message.length(), room, &header))
        return;
    check(header.addressCount <= room);
    const uint8_t* const end = message.bytes() + message.length();
    RTMFP::MemberRecord member;
    size_t records = 0;
    while (reader.nextRecord(&member)) {
        check(++records <= message.length());
        check(member.peerIdentity >= message.bytes() && member.peerIdentity + member.peerIdentityLength <= end);
        check(member.addressCount <= kMemberListMaxAddresses);
        for (size_t i = 0; i < member.addressCount; ++i)
            check(isUsableMemberAddress(member.addresses[i]));
    }
}

// The index ranges of a have message: each range ordered, every next one past the
// previous and the index after it, and the set written back reads as the same ranges.
void checkIndexRanges(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return;
    RTMFPUtil::IndexSet set;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t count = RTMFP::readIndexRanges(data, uint32_t(size), [&](uint64_t first, uint64_t last) {
        check(first <= last);
        if (!ranges.empty())
            check(ranges.back().second < UINT64_MAX - 1 && first > ranges.back().second + 1);
        ranges.emplace_back(first, last);
        set.addRange(first, last);
    });
    check(count == ranges.size() && count <= size);
    check(size_t(set.rangeCount()) == count);
    RTMFPUtil::Data written;
    check(RTMFP::appendIndexRanges(set, &written));
    std::vector<std::pair<uint64_t, uint64_t>> again;
    RTMFP::readIndexRanges(written.bytes(), written.length(),
                           [&](uint64_t first, uint64_t last) { again.emplace_back(first, last); });
    check(again == ranges);
}

// Two members of one group, each the other's established neighbour.
struct World {
    World()
    {
        net.introduce(0, 1);
        net.loop.runFor(10000);
        toSecond = net.members[0].group->findNeighbor(net.members[1].peerId.data(),
                                                      uint32_t(net.members[1].peerId.size()));
        if (toSecond)
            toSecond->retain();
    }
    ~World() { RTMFPUtil::releaseNullable(toSecond); }
    bool ready() const { return toSecond && toSecond->isEstablished() && !toSecond->isClosed(); }
    RTMFP::test::GroupNet net{2, 7, "fuzz"};
    Neighbor* toSecond = nullptr;
    int inputs = 0;
};

void checkRing(const Group* group)
{
    check(group->neighborCount() <= group->neighborEntries());
    for (size_t k = 1; k < group->neighborCount(); ++k) {
        RTMFPUtil::UINT256 before;
        RTMFPUtil::UINT256 after;
        RTMFPUtil::UINT256::subtract(group->ringAt(k - 1)->ringAddress(), group->ringAddress(), before);
        RTMFPUtil::UINT256::subtract(group->ringAt(k)->ringAddress(), group->ringAddress(), after);
        check(!RTMFPUtil::UINT256::isLess(after, before));
    }
}

void sendLive(World& world, const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4000)
        return;
    const uint8_t* message = data + 1;
    const uint32_t length = uint32_t(size - 1);
    GroupMember& first = world.net.members[0];
    GroupMember& second = world.net.members[1];
    switch (data[0] % 3) {
    case 0: {
        SendFlow* flow = first.node->instance->groupsController()->openGroupFlow(
            kGroupFlowNeighbor, nullptr, second.peerId.data(), uint32_t(second.peerId.size()), kGroupSendBufferBytes,
            3, nullptr);
        if (!flow)
            return;
        flow->write(message, length, nullptr);
        world.net.loop.runFor(20);
        flow->close();
        flow->release();
        break;
    }
    case 1:
        world.toSecond->mainSendFlow()->write(message, length, nullptr);
        break;
    default:
        world.toSecond->sendRouted(message, length, nullptr);
        break;
    }
    world.net.loop.runFor(50);
    checkRing(first.group);
    checkRing(second.group);
}

} // namespace

extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool heap = (Gelmo::GCHeap::create({}), true);
    (void)heap;
    checkHello(data, size);
    checkMemberList(data, size);
    checkIndexRanges(data, size);
    // A pair whose neighbours parted, or that heard many members, is followed by a fresh
    // one.
    static World* world = new World();
    if (!world->ready() || ++world->inputs > 2000) {
        delete world;
        world = new World();
        if (!world->ready())
            std::abort();
    }
    sendLive(*world, data, size);
    return 0;
}
