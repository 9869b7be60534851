#include "net/rtmfp/groups/Neighbor.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/MemberList.h"
#include "net/rtmfp/groups/MembershipHello.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Sockaddr;

namespace {

void cancelTimer(RTMFPUtil::Timer** timer)
{
    if (*timer) {
        (*timer)->cancel();
        (*timer)->release();
        *timer = nullptr;
    }
}

} // namespace

Neighbor::Neighbor(Group* group, const uint8_t* peerId, uint32_t length)
    : m_group(group)
    , m_peerId(peerId, length)
{
    group->instance()->cryptoAdapter()->hashToAddress(peerId, length, &m_ringAddress);
    m_lastProbeSecs = m_establishedSecs = nowSecs();
}

Neighbor::~Neighbor()
{
    cancelTimer(&m_connectTimer);
    RTMFPUtil::releaseNullable(m_mainSendFlow);
    RTMFPUtil::releaseNullable(m_mainRecvFlow);
    RTMFPUtil::releaseNullable(m_routeSendFlow);
    for (RecvFlow* flow : m_routeRecvFlows)
        flow->release();
}

uint32_t Neighbor::nowSecs() const
{
    return m_group->instance()->seconds();
}

uint32_t Neighbor::smoothedRttMs() const
{
    return m_mainSendFlow ? m_mainSendFlow->sessionSmoothedRtt() : 0;
}

void Neighbor::drawSelectionRandom()
{
    m_selectionRandom = m_group->controller()->nextRandom();
}

bool Neighbor::connect(RecvFlow* receiveFlow)
{
    if (m_mainSendFlow) {
        m_mainSendFlow->wantWritableNotification();
        return true;
    }
    if (isClosed())
        return false;
    GroupsController* controller = m_group->controller();
    SendFlow* flow = controller->openGroupFlow(kGroupFlowNeighbor, receiveFlow, m_peerId.bytes(), m_peerId.length(),
                                               kGroupSendBufferBytes, groupFlowPriority(kGroupFlowNeighbor), this);
    if (!flow) {
        close();
        return false;
    }
    m_mainSendFlow = flow;
    if (receiveFlow) {
        flow->setReturnAssociation(receiveFlow);
    } else if (Group::Heard* heard = m_group->findHeard(m_peerId.bytes(), m_peerId.length(), false)) {
        for (const Sockaddr* address : heard->addresses().pointers())
            flow->addCandidates({address}, address->origin() == 3 ? kServerAddressDelayMs : 0, 0);
    }
    flow->setApiAdapter(controller);
    GroupsController::setTag(flow, kTagNeighbor);
    controller->rememberNeighborFlow(this, flow);
    m_connectTimer = m_group->instance()->scheduleTimer(kConnectTimeoutMs, 0, onConnectTimer, this, true);
    flow->wantWritableNotification();
    return true;
}

void Neighbor::onConnectTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Neighbor*>(user);
    self->retain();
    cancelTimer(&self->m_connectTimer);
    if (!self->isEstablished())
        self->close();
    self->release();
}

bool Neighbor::attachMainRecvFlow(RecvFlow* flow)
{
    if (m_mainRecvFlow || !flow || isClosed())
        return false;
    flow->retain();
    m_mainRecvFlow = flow;
    flow->setOwner(this);
    GroupsController::setTag(flow, kTagNeighbor);
    return connect(flow);
}

bool Neighbor::onMainFlowWritable()
{
    if (isClosed() || !m_mainSendFlow)
        return false;
    if (!(m_stateFlags & kHelloSent)) {
        if (!sendHello())
            return false;
        m_stateFlags |= kHelloSent;
    }
    if (!(m_stateFlags & kReadySent) && m_mainRecvFlow) {
        const uint8_t ready = kReady;
        m_mainSendFlow->write(&ready, 1, nullptr);
        m_stateFlags |= kReadySent;
        sendReceiveMode();
    }
    return false;
}

bool Neighbor::sendHello()
{
    const Data* authKey = m_group->authKey();
    Data authorization;
    Session* session = m_mainSendFlow->session();
    if (authKey
        && (!session
            || !membershipAuthorization(m_group->instance()->cryptoAdapter(), session->key(), authKey,
                                        &authorization))) {
        close();
        return false;
    }
    Data hello;
    const Data& groupId = m_group->groupKey();
    if (!appendMembershipHello(groupId.bytes(), groupId.length(), authKey ? authorization.bytes() : nullptr,
                               authKey ? authorization.length() : 0, m_peerId.bytes(), m_peerId.length(), &hello)
        || !m_mainSendFlow->write(hello.bytes(), hello.length(), nullptr)) {
        close();
        return false;
    }
    return true;
}

bool Neighbor::sendReceiveMode()
{
    if (!m_mainSendFlow)
        return false;
    const uint8_t mode = m_group->receiveMode() == Group::kNearest ? kModeNearest : kModeExact;
    return m_mainSendFlow->write(&mode, 1, nullptr);
}

bool Neighbor::tryEstablish(bool attempt)
{
    if (attempt && !isEstablished() && m_mainSendFlow && m_mainRecvFlow && (m_stateFlags & kHelloSent)
        && !isClosed()) {
        m_stateFlags |= kEstablished;
        onEstablished();
    }
    return isEstablished();
}

void Neighbor::onEstablished()
{
    m_establishedSecs = nowSecs();
    cancelTimer(&m_connectTimer);
    m_group->onNeighborEstablished(this);
    if (!isClosed())
        sendMemberList(false);
    // stand-in: the replication flow opens here once the group's want or have set holds
    // an object, with object replication.
}

bool Neighbor::addRouteRecvFlow(RecvFlow* flow)
{
    if (!tryEstablish(true) || !flow)
        return false;
    if (!flow->accept(kGroupDataRecvBufferBytes, this, RecvFlow::kOrdered))
        return false;
    flow->retain();
    m_routeRecvFlows.push_back(flow);
    return true;
}

void Neighbor::removeRouteRecvFlow(RecvFlow* flow)
{
    auto found = std::find(m_routeRecvFlows.begin(), m_routeRecvFlows.end(), flow);
    if (found == m_routeRecvFlows.end())
        return;
    m_routeRecvFlows.erase(found);
    flow->release();
}

void Neighbor::onMainMessage(const uint8_t* bytes, uint32_t length)
{
    if (!(m_stateFlags & kHelloSent) || isClosed())
        return;
    tryEstablish(true);
    if (Group::Heard* heard = m_group->findHeard(m_peerId.bytes(), m_peerId.length(), false))
        heard->markHeard(int32_t(nowSecs()));
    if (length == 0 || !isEstablished() || isClosed())
        return;
    switch (bytes[0]) {
    case kMemberListType:
        onMemberList(bytes, length);
        break;
    case kProbe:
        onProbe();
        break;
    case kModeExact:
        m_stateFlags &= uint8_t(~kPeerNearest);
        m_group->updateCoverage();
        break;
    case kModeNearest:
        m_stateFlags |= kPeerNearest;
        m_group->updateCoverage();
        break;
    default:
        break;
    }
}

void Neighbor::onRoutedMessage(const uint8_t* bytes, uint32_t length)
{
    const RTMFPUtil::UINT256 from(m_ringAddress);
    m_group->deliverRoutedMessage(from, bytes, length);
}

bool Neighbor::sendMemberList(bool askReply)
{
    if (!isEstablished() || isClosed() || !m_mainSendFlow)
        return false;
    std::vector<HeardMember*> chosen;
    if (!m_group->selectNeighbors(m_ringAddress, false, &chosen))
        return false;
    Session* session = m_mainSendFlow->session();
    AddressSet own;
    if (!m_group->collectAddresses(&own))
        return false;
    const std::vector<const Sockaddr*> ownList = own.pointers();
    Data message;
    if (!appendMemberListHeader(askReply, m_group->isOverfull(), session ? &session->farAddress() : nullptr,
                                ownList.data(), ownList.size(), &message))
        return false;
    const int32_t now = int32_t(nowSecs());
    for (HeardMember* member : chosen) {
        auto* heard = static_cast<Group::Heard*>(member);
        const std::vector<const Sockaddr*> addresses = heard->addresses().pointers();
        const int32_t age = now - heard->lastHeardSecs();
        if (!appendMemberRecord(heard->peerId().bytes(), heard->peerId().length(), uint32_t(std::max(age, 0)),
                                addresses.data(), addresses.size(), &message))
            return false;
    }
    return m_mainSendFlow->write(message.bytes(), message.length(), nullptr);
}

void Neighbor::onMemberList(const uint8_t* bytes, uint32_t length)
{
    AddressSet senderAddresses;
    if (Session* session = m_mainSendFlow ? m_mainSendFlow->session() : nullptr) {
        Sockaddr far;
        far.setFrom(&session->farAddress());
        far.setOrigin(2);
        senderAddresses.add(far);
    }
    m_stateFlags &= uint8_t(~kPeerOverfull);
    MemberListReader reader;
    MemberListHeader header;
    const bool headerRead = reader.readHeader(bytes, length, kMemberListMaxAddresses - senderAddresses.size(), &header);
    // What the header said before a bad option stays said.
    if (header.overfull)
        m_stateFlags |= kPeerOverfull;
    if (header.hasObservedAddress) {
        m_observedAddress.setFrom(&header.observedAddress);
        m_observedAddress.setOrigin(2);
        m_hasObserved = true;
    }
    if (!headerRead)
        return;
    for (size_t k = 0; k < header.addressCount; ++k)
        senderAddresses.add(header.addresses[k]);
    if (Group::Heard* sender = m_group->findHeard(m_peerId.bytes(), m_peerId.length(), true)) {
        if (header.addressesSeen)
            sender->setAddresses(nullptr, 0, true);
        for (size_t k = 0; k < senderAddresses.size(); ++k)
            sender->setAddresses(&senderAddresses[k], 1, false);
    }
    const int64_t lifetimeSecs = (int64_t(m_group->heardAgeMs()) + 999) / 1000;
    const int64_t now = nowSecs();
    MemberRecord record;
    while (reader.nextRecord(&record)) {
        if (int64_t(record.ageSecs) > lifetimeSecs || record.peerIdentityLength == 0)
            continue;
        Group::Heard* heard = m_group->findHeard(record.peerIdentity, record.peerIdentityLength, true);
        if (heard && heard->markHeard(int32_t(now - int64_t(record.ageSecs) - 1)) && record.addressCount)
            heard->setAddresses(record.addresses, record.addressCount, true);
    }
    if (header.askReply)
        sendMemberList(false);
    m_group->onMemberReport();
}

void Neighbor::sendProbe()
{
    if (!isEstablished() || isClosed() || nowSecs() < m_lastProbeSecs + kProbeIntervalSecs)
        return;
    const uint8_t probe = kProbe;
    m_mainSendFlow->write(&probe, 1, nullptr);
    m_lastProbeSecs = nowSecs();
}

void Neighbor::onProbe()
{
    if (nowSecs() < m_establishedSecs + kPruneAgeSecs)
        return;
    std::vector<HeardMember*> wanted;
    if (!m_group->selectNeighbors(m_group->ringAddress(), true, &wanted))
        return;
    Group::Heard* heard = m_group->findHeard(m_peerId.bytes(), m_peerId.length(), false);
    if (!heard || !std::binary_search(wanted.begin(), wanted.end(), static_cast<HeardMember*>(heard)))
        close();
}

void Neighbor::closeIfStale()
{
    if (isEstablished() && nowSecs() >= m_establishedSecs + kPruneAgeSecs)
        close();
}

bool Neighbor::sendRouted(const uint8_t* bytes, uint32_t length, const uint32_t* lifetime)
{
    if (!isEstablished() || isClosed() || !m_mainRecvFlow)
        return false;
    if (!m_routeSendFlow) {
        GroupsController* controller = m_group->controller();
        SendFlow* flow = controller->openGroupFlow(kGroupFlowRouted, m_mainRecvFlow, nullptr, 0, kGroupSendBufferBytes,
                                                   groupFlowPriority(kGroupFlowRouted), this);
        if (!flow)
            return false;
        m_routeSendFlow = flow;
        flow->setReturnAssociation(m_mainRecvFlow);
        flow->setApiAdapter(controller);
        GroupsController::setTag(flow, kTagRouted);
    }
    return m_routeSendFlow->write(bytes, length, lifetime);
}

void Neighbor::detach(RTMFPUtil::Object* object)
{
    auto* flow = static_cast<Flow*>(object);
    if (!flow)
        return;
    flow->setOwner(nullptr);
    GroupsController::setTag(flow, 0);
    flow->close();
}

void Neighbor::close()
{
    if (isClosed())
        return;
    retain();
    const bool wasEstablished = isEstablished();
    m_stateFlags |= kClosed;
    cancelTimer(&m_connectTimer);
    if (m_mainSendFlow)
        m_group->controller()->forgetNeighborFlow(m_mainSendFlow);
    detach(m_mainSendFlow);
    detach(m_mainRecvFlow);
    detach(m_routeSendFlow);
    for (RecvFlow* flow : m_routeRecvFlows)
        detach(flow);
    // stand-in: queued replication requests, the replication receive flow's drain, the
    // posting flows and pending subscription flows close here with the data services.
    m_group->onNeighborClosed(this, wasEstablished);
    release();
}

void Neighbor::onRecvFlowEnded(RecvFlow* flow, uint32_t tag)
{
    if (tag == kTagNeighbor)
        close();
    else if (tag == kTagRouted)
        removeRouteRecvFlow(flow);
}

void Neighbor::onSendFlowEnded(SendFlow*, uint32_t tag)
{
    if (tag == kTagNeighbor || tag == kTagRouted)
        close();
}

void Neighbor::addRouteSendRate(double* total) const
{
    if (m_routeSendFlow)
        *total += m_routeSendFlow->byteRate();
}

void Neighbor::addRouteRecvRates(double* total) const
{
    for (RecvFlow* flow : m_routeRecvFlows)
        *total += flow->byteRate();
}

} // namespace RTMFP
