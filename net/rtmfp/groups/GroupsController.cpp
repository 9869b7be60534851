#include "net/rtmfp/groups/GroupsController.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/Multicast.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/MembershipHello.h"
#include "net/rtmfp/groups/Neighbor.h"
#include "net/rtmfp/groups/Replication.h"

#include <cstring>
#include <vector>

namespace RTMFP {

using RTMFPUtil::Data;

namespace {

std::string keyString(const uint8_t* bytes, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Keeps the neighbour alive through a call that may close it.
template <typename Call>
void withNeighbor(void* owner, Call call)
{
    auto* neighbor = static_cast<Neighbor*>(owner);
    if (!neighbor)
        return;
    neighbor->retain();
    call(neighbor);
    neighbor->release();
}

// The same for a multicast stream neighbour.
template <typename Call>
void withStreamNeighbor(void* owner, Call call)
{
    auto* neighbor = static_cast<MulticastNeighbor*>(owner);
    if (!neighbor)
        return;
    neighbor->retain();
    call(neighbor);
    neighbor->release();
}

} // namespace

GroupsController::GroupsController(Instance* instance)
    : m_instance(instance)
{
    ICryptoAdapter* crypto = instance->cryptoAdapter();
    crypto->ownGroupAddress(&m_localAddress);
    uint32_t seed = 0;
    crypto->randomBytes(&seed, sizeof seed);
    seed %= RTMFPUtil::JunkyRandomSource::maximum();
    // A Lehmer generator seeded with 0 would answer 0 for ever.
    m_random.setSeed(seed ? seed : 1);
}

GroupsController::~GroupsController()
{
    if (m_servingTimer) {
        m_servingTimer->cancel();
        m_servingTimer->release();
    }
    for (auto& [key, group] : m_groups)
        group->release();
}

bool GroupsController::start()
{
    // The timer does not hold the controller, which cancels it when it goes.
    m_servingTimer = m_instance->scheduleTimer(kFirstServingPassMs, kServingPassPeriodMs, onServingTimer, this, false);
    return m_servingTimer != nullptr;
}

void GroupsController::onServingTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    static_cast<GroupsController*>(user)->servingPass();
}

void GroupsController::servingPass()
{
    retain();
    bool hungry = false;
    for (auto& [key, group] : m_groups)
        hungry = hungry || !group->wantIsEmpty();
    std::vector<Neighbor*> neighbors;
    std::vector<ServeCandidate> candidates;
    for (auto& [flow, neighbor] : m_flowOwners) {
        neighbor->retain();
        neighbor->drawSelectionRandom();
        neighbors.push_back(neighbor);
        candidates.push_back({neighbor->peerInterested(), neighbor->replicationSendRate(),
                              neighbor->replicationRecvRate(), neighbor->selectionRandom()});
    }
    const std::vector<bool> chosen = chooseServed(candidates, hungry, m_rateSlots, m_optimisticSlots);
    int served = 0;
    for (size_t k = 0; k < neighbors.size(); ++k) {
        if (chosen[k]) {
            neighbors[k]->startServing();
            ++served;
        } else {
            neighbors[k]->stopServing();
        }
        neighbors[k]->release();
    }
    m_servedCount = served;
    release();
}

Group* GroupsController::createGroup(const Data* groupKey, const Data* authKey, IGroupAPIAdapter* adapter,
                                     void* context)
{
    if (!groupKey)
        return nullptr;
    const std::string key = keyString(groupKey->bytes(), groupKey->length());
    if (m_groups.count(key))
        return nullptr;
    auto* group = new Group(m_instance, this, groupKey, authKey, adapter, context);
    m_groups[key] = group;
    if (!group->startTimers()) {
        m_groups.erase(key);
        group->release();
        return nullptr;
    }
    return group;
}

Group* GroupsController::findGroup(const uint8_t* key, uint32_t length) const
{
    auto found = m_groups.find(keyString(key, length));
    return found == m_groups.end() ? nullptr : found->second;
}

void GroupsController::forgetGroup(Group* group, const Data& key)
{
    auto found = m_groups.find(keyString(key.bytes(), key.length()));
    if (found == m_groups.end() || found->second != group)
        return;
    m_groups.erase(found);
    group->release();
}

void GroupsController::closeAllGroups()
{
    std::vector<Group*> snapshot;
    for (auto& [key, group] : m_groups) {
        group->retain();
        snapshot.push_back(group);
    }
    for (Group* group : snapshot) {
        group->close();
        group->release();
    }
}

Neighbor* GroupsController::neighborOfFlow(SendFlow* flow) const
{
    auto found = m_flowOwners.find(flow);
    return found == m_flowOwners.end() ? nullptr : found->second;
}

SendFlow* GroupsController::openGroupFlow(uint32_t kind, RecvFlow* returnFlow, const uint8_t* peerId,
                                          uint32_t peerIdLength, uint32_t capacity, int priority, void* owner)
{
    IMetadataAdapter* adapter = m_instance->metadataAdapter();
    RTMFPUtil::Object* metadata = nullptr;
    if (!adapter->makeGroupValueMetadata(kind, &metadata) || !metadata)
        return nullptr;
    SendFlow* flow = returnFlow
        ? m_instance->openReturnFlow(returnFlow, metadata, capacity, priority, owner)
        : m_instance->openFlowToPeer(nullptr, 0, 0, peerId, peerIdLength, metadata, capacity, priority, owner);
    adapter->releaseMetadata(metadata);
    return flow;
}

void GroupsController::onRecvFlowOpened(RecvFlow* flow)
{
    uint32_t kind = 0;
    if (!m_instance->metadataAdapter()->groupValue(flow->metadata(), &kind))
        return;
    if (kind == kGroupFlowNeighbor) {
        setTag(flow, kTagUnboundNeighbor);
        flow->accept(kNeighborRecvBufferBytes, nullptr, RecvFlow::kOrdered);
        return;
    }
    const uint32_t tag = receivedGroupFlowTag(kind);
    if (!tag)
        return;
    setTag(flow, tag);
    SendFlow* returnFlow = flow->returnFlow();
    if (!returnFlow)
        return;
    if (kind == kGroupFlowStreamData) {
        // In return to a stream control flow sent from here: its stream neighbour binds it.
        if (returnFlow->apiAdapter() != this || tagOf(returnFlow) != kTagStreamControl || !returnFlow->owner())
            return;
        withStreamNeighbor(returnFlow->owner(), [&](MulticastNeighbor* n) { n->attachDataRecvFlow(flow); });
        return;
    }
    Neighbor* neighbor = neighborOfFlow(returnFlow);
    if (!neighbor)
        return;
    withNeighbor(neighbor, [&](Neighbor* n) {
        switch (tag) {
        case kTagRouted:
            n->addRouteRecvFlow(flow);
            break;
        case kTagReplication:
            n->attachReplicationRecvFlow(flow);
            break;
        case kTagPostingControl:
            n->attachPostingRecvFlow(flow);
            break;
        case kTagPostingData:
            n->attachPostingDataRecvFlow(flow);
            break;
        case kTagPendingStream:
            n->addPendingStreamFlow(flow);
            break;
        default:
            break;
        }
    });
}

void GroupsController::onRecvFlowMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length,
                                         uint64_t, uint32_t)
{
    switch (tagOf(flow)) {
    case kTagUnboundNeighbor:
        onMembershipHello(flow, bytes, length);
        break;
    case kTagNeighbor:
        withNeighbor(owner, [&](Neighbor* n) { n->onMainMessage(bytes, length); });
        break;
    case kTagRouted:
        withNeighbor(owner, [&](Neighbor* n) { n->onRoutedMessage(bytes, length); });
        break;
    case kTagReplication:
        withNeighbor(owner, [&](Neighbor* n) { n->onReplicationMessage(bytes, length); });
        break;
    case kTagPostingControl:
        withNeighbor(owner, [&](Neighbor* n) { n->onPostingMessage(bytes, length); });
        break;
    case kTagPostingData:
        withNeighbor(owner, [&](Neighbor* n) { n->onPostingData(bytes, length); });
        break;
    case kTagPendingStream:
        withNeighbor(owner, [&](Neighbor* n) { n->onStreamSubscription(flow, bytes, length); });
        break;
    case kTagStreamControl:
        withStreamNeighbor(owner, [&](MulticastNeighbor* n) { n->onControlMessage(bytes, length); });
        break;
    case kTagStreamData:
        withStreamNeighbor(owner, [&](MulticastNeighbor* n) { n->onDataMessage(bytes, length); });
        break;
    default:
        break;
    }
}

void GroupsController::onRecvFlowClosed(RecvFlow* flow, void* owner, int)
{
    const uint32_t tag = tagOf(flow);
    if (tag == kTagStreamControl || tag == kTagStreamData) {
        withStreamNeighbor(owner, [](MulticastNeighbor* n) { n->close(); });
        return;
    }
    withNeighbor(owner, [&](Neighbor* n) { n->onRecvFlowEnded(flow, tag); });
}

bool GroupsController::onSendFlowWritable(SendFlow* flow, void* owner)
{
    bool result = false;
    const uint32_t tag = tagOf(flow);
    if (tag == kTagNeighbor)
        withNeighbor(owner, [&](Neighbor* n) { result = n->onMainFlowWritable(); });
    else if (tag == kTagReplication)
        withNeighbor(owner, [&](Neighbor* n) { result = n->serveNext() != 0; });
    return result;
}

void GroupsController::onSendFlowClosed(SendFlow* flow, void* owner, uint32_t)
{
    const uint32_t tag = tagOf(flow);
    if (tag == kTagStreamControl || tag == kTagStreamData) {
        withStreamNeighbor(owner, [](MulticastNeighbor* n) { n->close(); });
        return;
    }
    withNeighbor(owner, [&](Neighbor* n) { n->onSendFlowEnded(flow, tag); });
}

void GroupsController::onMembershipHello(RecvFlow* flow, const uint8_t* bytes, uint32_t length)
{
    MembershipHello hello;
    bool accepted = parseMembershipHello(bytes, length, &hello);
    bool targetIsSelf = true;
    if (accepted && hello.peerIdentity) {
        RTMFPUtil::UINT256 target;
        accepted = m_instance->cryptoAdapter()->hashToAddress(hello.peerIdentity, hello.peerIdentityLength, &target);
        targetIsSelf = RTMFPUtil::UINT256::isEqual(target, m_localAddress);
    }
    Group* group = accepted ? findGroup(hello.groupId, hello.groupIdLength) : nullptr;
    if (group) {
        group->retain();
        accepted = group->checkAuthorization(flow, hello.authorization, hello.authorizationLength)
            && group->acceptNeighbor(flow, targetIsSelf);
        group->release();
    } else {
        accepted = false;
    }
    if (!accepted)
        flow->close(0);
}

} // namespace RTMFP
