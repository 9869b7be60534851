#include "net/rtmfp/groups/Neighbor.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/MemberList.h"
#include "net/rtmfp/groups/MembershipHello.h"
#include "net/rtmfp/groups/Postings.h"
#include "net/rtmfp/groups/Replication.h"
#include "net/rtmfp/util/VLU.h"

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
    cancelTimer(&m_drainTimer);
    RTMFPUtil::releaseNullable(m_routeSendFlow);
    for (RecvFlow* flow : m_routeRecvFlows)
        flow->release();
    for (Flow* flow : {static_cast<Flow*>(m_replicationSendFlow), static_cast<Flow*>(m_replicationRecvFlow),
                       static_cast<Flow*>(m_postingSendFlow), static_cast<Flow*>(m_postingRecvFlow),
                       static_cast<Flow*>(m_postingDataSendFlow), static_cast<Flow*>(m_postingDataRecvFlow)})
        RTMFPUtil::releaseNullable(flow);
    for (SwarmRequest* request : m_serveQueue)
        request->release();
    for (GroupPosting* posting : m_postingsToAnnounce)
        posting->release();
    for (RecvFlow* flow : m_pendingStreamFlows)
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
    const ReplicationSets& sets = m_group->replication();
    if (!isClosed() && (!sets.want().isEmpty() || !sets.have().isEmpty()))
        openReplicationFlow();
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
    detach(m_replicationSendFlow);
    // Queued requests are dropped unanswered: nobody is left to answer.
    for (SwarmRequest* request : m_serveQueue)
        request->release();
    m_serveQueue.clear();
    drainReplicationRecvFlow();
    detach(m_postingSendFlow);
    detach(m_postingRecvFlow);
    detach(m_postingDataSendFlow);
    detach(m_postingDataRecvFlow);
    for (GroupPosting* posting : m_postingsToAnnounce)
        posting->release();
    m_postingsToAnnounce.clear();
    std::vector<RecvFlow*> pending;
    pending.swap(m_pendingStreamFlows);
    for (RecvFlow* flow : pending) {
        detach(flow);
        flow->release();
    }
    m_group->onNeighborClosed(this, wasEstablished);
    release();
}

void Neighbor::onRecvFlowEnded(RecvFlow* flow, uint32_t tag)
{
    switch (tag) {
    case kTagNeighbor:
    case kTagPostingControl:
    case kTagPostingData:
        close();
        break;
    case kTagRouted:
        removeRouteRecvFlow(flow);
        break;
    case kTagPendingStream:
        removePendingStreamFlow(flow);
        break;
    case kTagReplication:
        close();
        failRequested();
        break;
    default:
        break;
    }
}

void Neighbor::onSendFlowEnded(SendFlow*, uint32_t tag)
{
    if (tag == kTagNeighbor || tag == kTagRouted || tag == kTagReplication || tag == kTagPostingControl
        || tag == kTagPostingData)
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

void Neighbor::addPostingSendRate(double* total) const
{
    if (m_postingSendFlow)
        *total += m_postingSendFlow->byteRate();
}

void Neighbor::addPostingRecvRate(double* total) const
{
    if (m_postingRecvFlow)
        *total += m_postingRecvFlow->byteRate();
}

void Neighbor::addPostingDataSendRate(double* total) const
{
    if (m_postingDataSendFlow)
        *total += m_postingDataSendFlow->byteRate();
}

void Neighbor::addPostingDataRecvRate(double* total) const
{
    if (m_postingDataRecvFlow)
        *total += m_postingDataRecvFlow->byteRate();
}

double Neighbor::replicationSendRate() const
{
    return m_replicationSendFlow ? m_replicationSendFlow->byteRate() : 0;
}

double Neighbor::replicationRecvRate() const
{
    return m_replicationRecvFlow ? m_replicationRecvFlow->byteRate() : 0;
}

// The data flows.

SendFlow* Neighbor::openDataFlow(uint32_t kind, uint32_t tag)
{
    if (isClosed() || !m_mainRecvFlow)
        return nullptr;
    GroupsController* controller = m_group->controller();
    SendFlow* flow = controller->openGroupFlow(kind, m_mainRecvFlow, nullptr, 0, kGroupSendBufferBytes,
                                               groupFlowPriority(kind), this);
    if (!flow)
        return nullptr;
    flow->setReturnAssociation(m_mainRecvFlow);
    flow->setApiAdapter(controller);
    GroupsController::setTag(flow, tag);
    return flow;
}

bool Neighbor::openPostingFlow()
{
    if (!m_postingSendFlow)
        m_postingSendFlow = openDataFlow(kGroupFlowPostingControl, kTagPostingControl);
    return m_postingSendFlow;
}

bool Neighbor::openPostingDataFlow()
{
    if (!m_postingDataSendFlow)
        m_postingDataSendFlow = openDataFlow(kGroupFlowPostingData, kTagPostingData);
    return m_postingDataSendFlow;
}

bool Neighbor::bindDataRecvFlow(RecvFlow** slot, RecvFlow* flow, int deliveryMode)
{
    if (!tryEstablish(true) || !flow || *slot)
        return false;
    if (!flow->accept(kGroupDataRecvBufferBytes, this, deliveryMode))
        return false;
    flow->retain();
    *slot = flow;
    return true;
}

bool Neighbor::attachPostingRecvFlow(RecvFlow* flow)
{
    return bindDataRecvFlow(&m_postingRecvFlow, flow, RecvFlow::kOrdered);
}

bool Neighbor::attachPostingDataRecvFlow(RecvFlow* flow)
{
    return bindDataRecvFlow(&m_postingDataRecvFlow, flow, RecvFlow::kAsComplete);
}

bool Neighbor::attachReplicationRecvFlow(RecvFlow* flow)
{
    if (!bindDataRecvFlow(&m_replicationRecvFlow, flow, RecvFlow::kOrdered))
        return false;
    flow->setRateWindow(kReplicationRateWindowMs);
    return true;
}

// Postings.

void Neighbor::queuePostingAnnouncement(GroupPosting* posting)
{
    if (!posting || isClosed()
        || std::find(m_postingsToAnnounce.begin(), m_postingsToAnnounce.end(), posting) != m_postingsToAnnounce.end())
        return;
    posting->retain();
    m_postingsToAnnounce.push_back(posting);
}

int Neighbor::flushPostings()
{
    std::vector<GroupPosting*> queued;
    queued.swap(m_postingsToAnnounce);
    Data announce;
    const uint8_t type = kAnnounce;
    announce.append(&type, 1);
    int announced = 0;
    int sent = 0;
    for (GroupPosting* posting : queued) {
        const Data* data = posting->data();
        if (posting->hasData() && data && !posting->isHeldBy(this)) {
            // Small postings go whole: announcing and fetching would cost more.
            if (data->length() > 2 * posting->id().length()) {
                announce.append(&posting->id());
                ++announced;
            } else if (openPostingDataFlow() && m_postingDataSendFlow->write(data->bytes(), data->length(), nullptr)) {
                ++sent;
            }
        }
        posting->release();
    }
    if (announced && openPostingFlow())
        m_postingSendFlow->write(announce.bytes(), announce.length(), nullptr);
    return announced + sent;
}

bool Neighbor::fetchPosting(GroupPosting* posting)
{
    if (!openPostingFlow())
        return false;
    Data message;
    const uint8_t type = kFetch;
    message.append(&type, 1);
    message.append(&posting->id());
    const uint32_t limits[2] = {kFetchLifetimeMs, SendDataLifetime::kNoLimit};
    if (!m_postingSendFlow->write(message.bytes(), message.length(), limits))
        return false;
    const uint32_t timeout = m_postingSendFlow->sessionRetransmitTimeout() + kFetchTimeoutExtraMs;
    RTMFPUtil::Timer* timer = m_group->instance()->scheduleTimer(timeout, 0, onPostingFetchTimer, posting, true);
    posting->setFetch(this, timer);
    RTMFPUtil::releaseNullable(timer);
    return true;
}

void Neighbor::onPostingFetchTimer(RTMFPUtil::Timer*, uint32_t now, RTMFPUtil::Object* user)
{
    retryFetch(static_cast<GroupPosting*>(user), now);
}

void Neighbor::retryFetch(GroupPosting* posting, uint32_t now)
{
    auto* from = static_cast<Neighbor*>(posting->fetchingFrom());
    if (!from)
        return;
    posting->retain();
    Group* group = from->m_group;
    group->retain();
    posting->clearFetch();
    group->dispatchFetch(posting, now);
    group->release();
    posting->release();
}

void Neighbor::onPostingMessage(const uint8_t* bytes, uint32_t length)
{
    if (length == 0 || isClosed())
        return;
    const uint8_t* id = bytes + 1;
    const uint32_t idLength = length - 1;
    const uint32_t now = m_group->instance()->currentTime();
    switch (bytes[0]) {
    case kAnnounce:
        for (uint32_t at = 0; at + kPostingIdLength <= idLength; at += kPostingIdLength) {
            GroupPosting* posting = m_group->findPostingById(id + at, kPostingIdLength, true);
            if (!posting)
                break;
            posting->addHolder(this);
            m_group->requestPosting(posting);
        }
        break;
    case kRetryElsewhere:
        if (GroupPosting* posting = m_group->findPostingById(id, idLength, false)) {
            if (posting->fetchingFrom() == this)
                retryFetch(posting, now);
        }
        break;
    case kNotHere:
        if (GroupPosting* posting = m_group->findPostingById(id, idLength, false)) {
            posting->retain();
            posting->removeHolder(this);
            if (posting->fetchingFrom() == this)
                retryFetch(posting, now);
            posting->release();
        }
        break;
    case kFetch: {
        GroupPosting* posting = m_group->findPostingById(id, idLength, false);
        const Data* data = posting ? posting->data() : nullptr;
        if (posting && posting->hasData() && data && openPostingDataFlow()) {
            const uint32_t limits[2] = {m_postingDataSendFlow->sessionSmoothedRtt() + kFetchLifetimeMs,
                                        SendDataLifetime::kNoLimit};
            m_postingDataSendFlow->write(data->bytes(), data->length(), limits);
        } else if (openPostingFlow()) {
            Data answer;
            const uint8_t type = kNotHere;
            answer.append(&type, 1);
            answer.append(id, idLength);
            m_postingSendFlow->write(answer.bytes(), answer.length(), nullptr);
        }
        break;
    }
    default:
        break;
    }
}

void Neighbor::onPostingData(const uint8_t* bytes, uint32_t length)
{
    if (!isClosed())
        m_group->storePosting(bytes, length, this, false);
}

// Object replication.

bool Neighbor::writeReplication(uint8_t type, const Data* body)
{
    if (!m_replicationSendFlow)
        return false;
    Data message;
    message.append(&type, 1);
    if (body)
        message.append(body);
    return m_replicationSendFlow->write(message.bytes(), message.length(), nullptr);
}

bool Neighbor::openReplicationFlow()
{
    if (m_replicationSendFlow)
        return false;
    m_replicationSendFlow = openDataFlow(kGroupFlowReplication, kTagReplication);
    if (!m_replicationSendFlow)
        return false;
    sendHaveAll();
    updateInterest();
    return true;
}

void Neighbor::sendHaveAll()
{
    Data ranges;
    appendIndexRanges(m_group->replication().have(), &ranges);
    writeReplication(kHaveAdd, &ranges);
}

void Neighbor::updateInterest()
{
    RTMFPUtil::IndexSet common;
    common.addIndexSet(&m_haveSet);
    common.intersectWith(&m_group->replication().want());
    setInterest(!common.isEmpty());
}

void Neighbor::setInterest(bool interesting)
{
    if (interesting == bool(m_stateFlags & kLocalInterest))
        return;
    // Opening the flow announces the interest itself.
    if (!m_replicationSendFlow && (!openReplicationFlow() || interesting == bool(m_stateFlags & kLocalInterest)))
        return;
    writeReplication(interesting ? kInterested : kNotInterested, nullptr);
    m_stateFlags = interesting ? (m_stateFlags | kLocalInterest) : (m_stateFlags & uint8_t(~kLocalInterest));
}

void Neighbor::onWantChanged(bool wanted)
{
    if (!m_replicationSendFlow)
        openReplicationFlow();
    else if (wanted != bool(m_stateFlags & kLocalInterest))
        updateInterest();
}

void Neighbor::announceHave(uint64_t first, uint64_t last, bool add)
{
    if (!m_replicationSendFlow) {
        openReplicationFlow();
        return;
    }
    Data range;
    appendIndexRange(first, last, &range);
    writeReplication(add ? kHaveAdd : kHaveRemove, &range);
}

void Neighbor::startServing()
{
    if (m_serveFlags & kServing)
        return;
    if (!m_replicationSendFlow)
        openReplicationFlow();
    if (!m_replicationSendFlow)
        return;
    writeReplication(kStartServing, nullptr);
    m_denialCount = 0;
    m_serveFlags |= kServing;
}

void Neighbor::stopServing()
{
    if (!(m_serveFlags & kServing))
        return;
    writeReplication(kStopServing, nullptr);
    m_serveFlags &= uint8_t(~kServing);
    while (!m_serveQueue.empty()) {
        SwarmRequest* request = m_serveQueue.front();
        m_serveQueue.pop_front();
        deny(request->index());
        request->release();
    }
}

void Neighbor::onRequest(const uint8_t* bytes, uint32_t length)
{
    uint64_t index = 0;
    if (!RTMFPUtil::readVLU(bytes, &index, bytes + length))
        return;
    if (!(m_serveFlags & kServing)) {
        deny(index);
        // A peer that asks believes this side serves it; left believing so it would ask
        // again at once after every denial. Saying again that this side does not serve
        // ends that.
        writeReplication(kStopServing, nullptr);
        return;
    }
    m_serveQueue.push_back(new SwarmRequest(this, index));
    if (!(m_serveFlags & kServeBusy) && m_replicationSendFlow)
        m_replicationSendFlow->wantWritableNotification();
}

uint8_t Neighbor::serveNext()
{
    if (m_serveQueue.empty()) {
        m_serveFlags &= uint8_t(~kServeBusy);
        return 0;
    }
    SwarmRequest* request = m_serveQueue.front();
    m_serveQueue.pop_front();
    retain();
    m_group->onObjectRequest(request);
    const uint8_t answered = request->answered();
    if (answered)
        m_serveFlags &= uint8_t(~kServeBusy);
    else
        m_serveFlags |= kServeBusy;
    request->release();
    release();
    return answered;
}

void Neighbor::sendObject(uint64_t index, const uint8_t* bytes, uint32_t length)
{
    if (!m_replicationSendFlow)
        return;
    Data body;
    RTMFPUtil::appendVLU(index, &body);
    if (length)
        body.append(bytes, length);
    writeReplication(kObject, &body);
    m_replicationSendFlow->wantWritableNotification();
    m_serveFlags &= uint8_t(~kServeBusy);
}

void Neighbor::deny(uint64_t index)
{
    if (!m_replicationSendFlow)
        return;
    Data body;
    RTMFPUtil::appendVLU(index, &body);
    writeReplication(kDenied, &body);
    // Refusing again and again means this side cannot serve the peer: say so once.
    if (++m_denialCount > 2)
        stopServing();
    m_serveFlags &= uint8_t(~kServeBusy);
    if (m_replicationSendFlow)
        m_replicationSendFlow->wantWritableNotification();
}

void Neighbor::fetch()
{
    if (!(m_serveFlags & kPeerServes) || !m_replicationSendFlow || isClosed() || !(m_stateFlags & kLocalInterest)
        || m_requestedSet.indexCount() >= kMaxRequested)
        return;
    retain();
    ReplicationSets& sets = m_group->replication();
    m_group->rebuildRarity();
    RTMFPUtil::IndexSet candidates;
    sets.candidates(m_haveSet, &candidates);
    uint64_t index = 0;
    while ((m_stateFlags & kLocalInterest) && m_requestedSet.indexCount() < kMaxRequested && !m_group->isClosed()
           && !isClosed() && sets.choose(candidates, &index)) {
        if (m_group->onFetchSent(index)) {
            Data body;
            RTMFPUtil::appendVLU(index, &body);
            if (!writeReplication(kRequest, &body))
                break;
            m_requestedSet.addIndex(index);
            sets.fetching().addIndex(index);
        } else {
            m_group->setWant(index, index, false);
        }
        candidates.removeIndex(index);
    }
    release();
}

void Neighbor::onObject(const uint8_t* bytes, uint32_t length)
{
    uint64_t index = 0;
    const size_t read = RTMFPUtil::readVLU(bytes, &index, bytes + length);
    if (!read || !m_requestedSet.containsIndex(index))
        return;
    m_requestedSet.removeIndex(index);
    m_group->onObjectReceived(index, bytes + read, uint32_t(length - read));
    fetch();
}

void Neighbor::onDenied(const uint8_t* bytes, uint32_t length)
{
    uint64_t index = 0;
    if (!RTMFPUtil::readVLU(bytes, &index, bytes + length) || !m_requestedSet.containsIndex(index))
        return;
    m_requestedSet.removeIndex(index);
    m_group->onFetchFailed(index, this);
}

void Neighbor::onReplicationMessage(const uint8_t* bytes, uint32_t length)
{
    if (length == 0)
        return;
    retain();
    const uint8_t* body = bytes + 1;
    const uint32_t bodyLength = length - 1;
    switch (bytes[0]) {
    case kHaveAdd:
    case kHaveRemove: {
        const bool add = bytes[0] == kHaveAdd;
        const size_t ranges = readIndexRanges(body, bodyLength, [&](uint64_t first, uint64_t last) {
            if (add)
                m_haveSet.addRange(first, last);
            else
                m_haveSet.removeRange(first, last);
        });
        if (!ranges)
            break;
        if (add != bool(m_stateFlags & kLocalInterest))
            updateInterest();
        fetch();
        break;
    }
    case kInterested:
        m_stateFlags |= kPeerInterest;
        break;
    case kNotInterested:
        m_stateFlags &= uint8_t(~kPeerInterest);
        break;
    case kStopServing:
        m_serveFlags &= uint8_t(~kPeerServes);
        break;
    case kStartServing:
        m_serveFlags |= kPeerServes;
        fetch();
        break;
    case kObject:
        onObject(body, bodyLength);
        break;
    case kDenied:
        onDenied(body, bodyLength);
        break;
    case kRequest:
        onRequest(body, bodyLength);
        break;
    default:
        break;
    }
    release();
}

void Neighbor::failRequested()
{
    m_serveFlags &= uint8_t(~kPeerServes);
    RTMFPUtil::IndexSet requested;
    requested.addIndexSet(&m_requestedSet);
    m_requestedSet.removeAll();
    retain();
    requested.forEachIndex(
        [](uint64_t index, void* user) {
            auto* self = static_cast<Neighbor*>(user);
            self->m_group->onFetchFailed(index, self);
            return true;
        },
        this);
    release();
}

void Neighbor::drainReplicationRecvFlow()
{
    if (!m_replicationRecvFlow || !m_replicationRecvFlow->isOpen())
        return;
    if (m_requestedSet.isEmpty() || m_group->isClosed()) {
        detach(m_replicationRecvFlow);
        return;
    }
    // Requested objects may still be on their way: the flow stays open while they come.
    m_drainTimer = m_group->instance()->scheduleTimer(kReplicationRateWindowMs, 0, onDrainTimer, this, true);
    if (m_drainTimer)
        m_group->noteDraining(this, true);
    else
        detach(m_replicationRecvFlow);
}

void Neighbor::dropGroupData()
{
    retain();
    if (m_drainTimer) {
        cancelTimer(&m_drainTimer);
        detach(m_replicationRecvFlow);
    }
    for (SwarmRequest* request : m_serveQueue)
        request->release();
    m_serveQueue.clear();
    for (GroupPosting* posting : m_postingsToAnnounce)
        posting->release();
    m_postingsToAnnounce.clear();
    release();
}

void Neighbor::onDrainTimer(RTMFPUtil::Timer* timer, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Neighbor*>(user);
    self->retain();
    RecvFlow* flow = self->m_replicationRecvFlow;
    if (!flow || !flow->isOpen()) {
        cancelTimer(&self->m_drainTimer);
        self->m_group->noteDraining(self, false);
    } else if (flow->byteRate() < kDrainRateBytes || self->m_requestedSet.isEmpty()) {
        cancelTimer(&self->m_drainTimer);
        detach(flow);
        self->failRequested();
        self->m_group->noteDraining(self, false);
    } else {
        timer->setDueTime(timer->dueTime() + kReplicationRateWindowMs);
    }
    self->release();
}

// Multicast subscriptions.

bool Neighbor::addPendingStreamFlow(RecvFlow* flow)
{
    if (!tryEstablish(true) || !flow || isClosed())
        return false;
    if (!flow->accept(kNeighborRecvBufferBytes, this, RecvFlow::kOrdered))
        return false;
    flow->retain();
    m_pendingStreamFlows.push_back(flow);
    return true;
}

void Neighbor::removePendingStreamFlow(RecvFlow* flow)
{
    auto found = std::find(m_pendingStreamFlows.begin(), m_pendingStreamFlows.end(), flow);
    if (found == m_pendingStreamFlows.end())
        return;
    m_pendingStreamFlows.erase(found);
    flow->release();
}

void Neighbor::onStreamSubscription(RecvFlow* flow, const uint8_t* bytes, uint32_t length)
{
    flow->retain();
    removePendingStreamFlow(flow);
    MulticastStream* stream = isClosed() ? nullptr : m_group->openRecvCast(bytes, length);
    MulticastNeighbor* streamNeighbor = stream && !stream->isClosed() ? stream->acceptSubscription(this) : nullptr;
    if (streamNeighbor) {
        stream->retain();
        streamNeighbor->retain();
        streamNeighbor->attachControlRecvFlow(flow);
        streamNeighbor->openControlFlow();
        streamNeighbor->release();
        stream->release();
    } else {
        detach(flow);
    }
    flow->release();
}

} // namespace RTMFP
