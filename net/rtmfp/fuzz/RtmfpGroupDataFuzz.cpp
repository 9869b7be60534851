// Arbitrary bytes into the group data conversations of a live established pair of group
// members (on UDP sockets on 127.0.0.1), through the receiving controller's dispatch: as
// a posting control message, a posting's bytes on the posting data flow, or a replication
// message, the first byte choosing. The receiver holds and wants objects and serves the
// sender, so requests, objects, denials and have sets all reach their handlers. After
// each input the receiver's neighbour keeps at most four requests outstanding and its
// posting store keeps what it heard of. Before that the same bytes go through the readers
// of multicast stream messages: a fragment (what is read lies inside the message and
// reads back the same once written), an availability (numbers from 1 to the highest,
// no more than the bitmap holds) and stream metadata (key inside, settings within their
// limits, read back the same once written). The pair also carries a multicast stream,
// published by the first member and played by the second: the same bytes go in as a
// stream control message or a fragment on the publisher's stream flows, as the first
// message of a new subscription flow, or as stream metadata handed to the second
// member's group; the playing stream keeps its cursor inside its window and the
// publisher never holds more than it published.
#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/MulticastWire.h"
#include "net/rtmfp/groups/Replication.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace RTMFP;
using RTMFP::test::GroupMember;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkMulticastReaders(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return;
    const uint32_t length = uint32_t(size);
    FragmentMessage fragment;
    if (readFragmentMessage(data, length, &fragment)) {
        check(fragment.payload >= data && fragment.payload + fragment.payloadLength == data + size);
        RTMFPUtil::Data written;
        check(appendFragmentMessage(fragment.flags, fragment.seq, fragment.following, fragment.payload,
                                    fragment.payloadLength, &written));
        FragmentMessage again;
        check(readFragmentMessage(written.bytes(), written.length(), &again));
        check(again.seq == fragment.seq && again.following == fragment.following
              && again.payloadLength == fragment.payloadLength);
    }
    RTMFPUtil::IndexSet held;
    if (readAvailability(data, length, &held)) {
        check(!held.isEmpty() && held.firstIndex() >= 1);
        check(held.indexCount() <= uint64_t(size) * 8 + 1);
    } else {
        check(held.isEmpty());
    }
    StreamMetadata metadata;
    if (readStreamMetadata(data, length, &metadata)) {
        check(!metadata.key || (metadata.key >= data && metadata.key + metadata.keyLength <= data + size));
        check(!metadata.description
              || (metadata.description >= data && metadata.description + metadata.descriptionLength <= data + size));
        check(metadata.settings.windowMs >= StreamSettings::kMinWindowMs);
        check(metadata.settings.idleMs <= StreamSettings::kMaxIdleMs);
        if (metadata.key) {
            RTMFPUtil::Data written;
            std::unique_ptr<RTMFPUtil::Data> description;
            if (metadata.description)
                description = std::make_unique<RTMFPUtil::Data>(metadata.description, metadata.descriptionLength);
            check(appendStreamMetadata(metadata.key, metadata.keyLength, metadata.settings, nullptr, &written,
                                       description.get()));
            StreamMetadata again;
            check(readStreamMetadata(written.bytes(), written.length(), &again));
            check(again.keyLength == metadata.keyLength && again.settings.windowMs == metadata.settings.windowMs
                  && again.settings.idleMs == metadata.settings.idleMs
                  && again.settings.pushLimit == metadata.settings.pushLimit
                  && again.settings.fetchPeriodMs == metadata.settings.fetchPeriodMs
                  && again.descriptionLength == metadata.descriptionLength
                  && (again.description != nullptr) == (metadata.description != nullptr));
        }
    }
}

struct World {
    World()
    {
        net.introduce(0, 1);
        net.loop.runFor(10000);
        GroupMember& first = net.members[0];
        GroupMember& second = net.members[1];
        toSecond = first.group->findNeighbor(second.peerId.data(), uint32_t(second.peerId.size()));
        toFirst = second.group->findNeighbor(first.peerId.data(), uint32_t(first.peerId.size()));
        if (!toSecond || !toFirst)
            return;
        toSecond->retain();
        toFirst->retain();
        second.events->objects[3] = test::Bytes(20, 3);
        second.group->setHave(0, 9, true);
        second.group->setWant(10, 40, true);
        toFirst->startServing();
        toSecond->openReplicationFlow();
        // A posting for fetches to find.
        const uint8_t posting[40] = {1, 2, 3};
        second.group->post(posting, sizeof posting, false);
        net.loop.runFor(1000);
        // A stream the second member plays, with the publisher's flows to it open.
        cast = first.group->publishStream(nullptr);
        if (!cast)
            return;
        cast->retain();
        for (uint8_t k = 0; k < 4; ++k) {
            const uint8_t message[3] = {k, k, k};
            cast->publish(message, sizeof message);
            net.loop.runFor(3000);
        }
        recv = second.group->findRecvCast(cast->key()->bytes(), cast->key()->length());
        if (!recv)
            return;
        recv->retain();
        recv->startPlaying(nullptr, 0);
        toPlayer = cast->streamNeighbor(toSecond, false);
        RTMFPUtil::retainNullable(toPlayer);
    }
    ~World()
    {
        RTMFPUtil::releaseNullable(toPlayer);
        RTMFPUtil::releaseNullable(recv);
        RTMFPUtil::releaseNullable(cast);
        RTMFPUtil::releaseNullable(toSecond);
        RTMFPUtil::releaseNullable(toFirst);
    }
    bool ready() const
    {
        return toSecond && toFirst && toSecond->isEstablished() && !toSecond->isClosed() && !toFirst->isClosed()
            && toSecond->replicationSendFlow() && toPlayer && !toPlayer->isClosed() && toPlayer->controlSendFlow()
            && toPlayer->dataSendFlow() && !recv->isClosed();
    }
    RTMFP::test::GroupNet net{2, 11, "data fuzz"};
    Neighbor* toSecond = nullptr;
    Neighbor* toFirst = nullptr;
    SendCast* cast = nullptr;
    RecvCast* recv = nullptr;
    MulticastNeighbor* toPlayer = nullptr;
    int inputs = 0;
};

// A new multicast subscription flow from the first member with the bytes as its first
// message, closed again after.
void subscribeLive(World& world, const uint8_t* message, uint32_t length)
{
    GroupsController* controller = world.net.members[0].group->controller();
    SendFlow* flow = controller->openGroupFlow(kGroupFlowStreamControl, world.toSecond->mainRecvFlow(), nullptr, 0,
                                               kGroupSendBufferBytes, 1, nullptr);
    if (!flow)
        return;
    flow->setReturnAssociation(world.toSecond->mainRecvFlow());
    flow->write(message, length, nullptr);
    world.net.loop.runFor(100);
    flow->close();
    flow->release();
}

// The posting control and data send flows of the first member, opened by posting once.
bool openPostingFlows(World& world)
{
    if (world.toSecond->postingSendFlow() && world.toSecond->postingDataSendFlow())
        return true;
    const uint8_t small[4] = {9, 9, 9, 9};
    const uint8_t large[64] = {7};
    world.net.members[0].group->post(small, sizeof small, false);
    world.net.members[0].group->post(large, sizeof large, false);
    world.net.loop.runFor(1000);
    return world.toSecond->postingSendFlow() && world.toSecond->postingDataSendFlow();
}

constexpr uint32_t kStreamControlLimit = 129;

void sendLive(World& world, const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4000 || !openPostingFlows(world))
        return;
    const uint8_t* message = data + 1;
    const uint32_t length = uint32_t(size - 1);
    switch (data[0] % 7) {
    case 0:
        world.toSecond->postingSendFlow()->write(message, length, nullptr);
        break;
    case 1:
        world.toSecond->postingDataSendFlow()->write(message, length, nullptr);
        break;
    case 2:
        world.toSecond->replicationSendFlow()->write(message, length, nullptr);
        break;
    case 3:
        // An availability of at most 1,024 numbers: a neighbour announcing numbers it
        // never serves is asked for each a few times a window, which is work enough.
        world.toPlayer->controlSendFlow()->write(message, length < kStreamControlLimit ? length : kStreamControlLimit,
                                                 nullptr);
        break;
    case 4:
        world.toPlayer->dataSendFlow()->write(message, length, nullptr);
        break;
    case 5:
        subscribeLive(world, message, length);
        break;
    default:
        world.net.members[1].group->openRecvCast(message, length);
        break;
    }
    world.net.loop.runFor(100);
    check(world.recv->nextDeliver() >= world.recv->windowStart());
    check(world.cast->held().isEmpty() || world.cast->held().lastIndex() < world.cast->nextSeq());
    check(world.toFirst->requestedSet().indexCount() <= Neighbor::kMaxRequested);
    check(world.toSecond->requestedSet().indexCount() <= Neighbor::kMaxRequested);
    check(world.net.members[1].group->postings().size() >= 1);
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
    checkMulticastReaders(data, size);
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
