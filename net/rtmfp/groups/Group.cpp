#include "net/rtmfp/groups/Group.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/MembershipHello.h"
#include "net/rtmfp/groups/Neighbor.h"
#include "net/rtmfp/util/Memory.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Sockaddr;
using RTMFPUtil::UINT256;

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

void AddressSet::add(const Sockaddr& address)
{
    for (auto& entry : m_entries) {
        if (entry->isEqual(&address)) {
            entry->setOrigin(address.origin());
            return;
        }
    }
    auto entry = std::make_unique<Sockaddr>();
    entry->setFrom(&address);
    entry->setOrigin(address.origin());
    m_entries.push_back(std::move(entry));
}

std::vector<const Sockaddr*> AddressSet::pointers() const
{
    std::vector<const Sockaddr*> list;
    for (auto& entry : m_entries)
        list.push_back(entry.get());
    return list;
}

void Group::Heard::setAddresses(const Sockaddr* addresses, size_t count, bool replace)
{
    if (replace)
        m_addresses.clear();
    for (size_t k = 0; k < count; ++k)
        m_addresses.add(addresses[k]);
}

Neighbor* Group::Heard::neighborObject() const
{
    return static_cast<Neighbor*>(neighbor());
}

Group::Group(Instance* instance, GroupsController* controller, const Data* groupKey, const Data* authKey,
             IGroupAPIAdapter* adapter, void* adapterContext)
    : m_instance(instance)
    , m_controller(controller)
    , m_adapter(adapter)
    , m_adapterContext(adapterContext)
    , m_groupKey(groupKey ? groupKey->bytes() : nullptr, groupKey ? groupKey->length() : 0)
    , m_authKey(authKey ? std::make_unique<Data>(authKey->bytes(), authKey->length()) : nullptr)
    , m_ring(controller->localAddress())
    , m_lastPassMs(int32_t(instance->currentTime() - 1))
{
    computeCoverage(m_coverageFrom, m_coverageTo);
}

Group::~Group()
{
    cancelTimers();
    endDrains();
    // Postings and neighbours hold each other (holders, queued announcements).
    for (auto& [key, neighbor] : m_neighbors)
        neighbor->dropGroupData();
    m_postings.clear();
    for (auto& [key, neighbor] : m_neighbors)
        neighbor->release();
}

void Group::endDrains()
{
    std::vector<Neighbor*> draining;
    draining.swap(m_draining);
    for (Neighbor* neighbor : draining) {
        neighbor->dropGroupData();
        neighbor->release();
    }
}

void Group::noteDraining(Neighbor* neighbor, bool draining)
{
    auto found = std::find(m_draining.begin(), m_draining.end(), neighbor);
    if (draining && found == m_draining.end()) {
        neighbor->retain();
        m_draining.push_back(neighbor);
    } else if (!draining && found != m_draining.end()) {
        m_draining.erase(found);
        neighbor->release();
    }
}

bool Group::startTimers()
{
    m_maintenanceTimer = m_instance->scheduleTimer(kPassPeriodMs, kPassPeriodMs, onMaintenanceTimer, this, true);
    if (!m_maintenanceTimer)
        return false;
    m_ageingTimer = m_instance->scheduleTimer(kAgeingPeriodMs, kAgeingPeriodMs, onAgeingTimer, this, true);
    if (!m_ageingTimer) {
        cancelTimer(&m_maintenanceTimer);
        return false;
    }
    return true;
}

void Group::cancelTimers()
{
    cancelTimer(&m_maintenanceTimer);
    cancelTimer(&m_ageingTimer);
    cancelTimer(&m_fetchTimer);
    cancelTimer(&m_announceTimer);
    cancelTimer(&m_expiryTimer);
}

void Group::close()
{
    if (!m_closed) {
        m_closed = true;
        if (m_adapter)
            m_adapter->onGroupClosed(this, m_adapterContext);
    }
    teardown();
}

void Group::teardown()
{
    retain();
    m_closed = true;
    std::vector<Neighbor*> snapshot;
    for (auto& [key, neighbor] : m_neighbors) {
        neighbor->retain();
        snapshot.push_back(neighbor);
    }
    for (Neighbor* neighbor : snapshot) {
        neighbor->close();
        neighbor->release();
    }
    m_ring.clear();
    cancelTimers();
    endDrains();
    m_postings.clear();
    closeStreams();
    m_controller->forgetGroup(this, m_groupKey);
    release();
}

void Group::localAddress(UINT256& out) const
{
    out.setFrom(m_controller->localAddress());
}

int32_t Group::nowSecs() const
{
    return int32_t(m_instance->seconds());
}

Neighbor* Group::ringAt(size_t index) const
{
    return index < m_ring.count() ? static_cast<Neighbor*>(m_ring.at(index)) : nullptr;
}

Neighbor* Group::findNeighbor(const uint8_t* peerId, uint32_t length) const
{
    auto found = m_neighbors.find(keyOf(peerId, length));
    return found == m_neighbors.end() ? nullptr : found->second;
}

void Group::setReceiveMode(int mode)
{
    const bool changed = mode != m_receiveMode;
    m_receiveMode = mode;
    if (changed && !m_closed) {
        for (size_t k = 0; k < m_ring.count(); ++k)
            ringAt(k)->sendReceiveMode();
    }
    updateCoverage();
}

Group::Heard* Group::findHeard(const uint8_t* peerId, uint32_t length, bool create)
{
    if (!peerId)
        return nullptr;
    const std::string key = keyOf(peerId, length);
    auto found = m_heard.find(key);
    if (found != m_heard.end())
        return found->second.get();
    if (!create)
        return nullptr;
    UINT256 address;
    if (!m_instance->cryptoAdapter()->hashToAddress(peerId, length, &address))
        return nullptr;
    const Data id(peerId, length);
    auto heard = std::make_unique<Heard>(&id, address, nowSecs());
    Heard* result = heard.get();
    m_heard[key] = std::move(heard);
    return result;
}

std::vector<HeardMember*> Group::heardMembers() const
{
    std::vector<HeardMember*> members;
    members.reserve(m_heard.size());
    for (auto& [key, heard] : m_heard)
        members.push_back(heard.get());
    return members;
}

bool Group::addPeer(const uint8_t* identity, uint32_t identityLength, const void* const* addresses, size_t count,
                    int kind)
{
    if (m_closed || !identity || (count && !addresses))
        return false;
    BasicCryptoIdentity parsed;
    uint8_t* peerId = nullptr;
    uint32_t peerIdLength = 0;
    if (!parsed.parseDiscriminator(identity, identityLength)
        || !m_instance->cryptoAdapter()->identityDiscriminator(&parsed, &peerId, &peerIdLength) || !peerId)
        return false;
    const Data id(peerId, peerIdLength);
    RTMFPUtil::rtmfpFree(peerId);
    Heard* heard = findHeard(id.bytes(), id.length(), true);
    if (heard && !heard->hasNeighbor() && heard->addresses().empty()) {
        for (size_t k = 0; k < count; ++k) {
            Sockaddr address;
            if (addresses[k] && address.setFromSockaddr(addresses[k]))
                heard->setAddresses(&address, 1, false);
        }
    }
    if (heard) {
        if (!heard->hasFlag(HeardMember::Heard))
            heard->setFlag(HeardMember::HintOnly, kind == kAddHint);
        if (kind == kAddExplicit)
            heard->setFlag(HeardMember::Explicit, true);
    }
    if (kind == kAddHint)
        return heard != nullptr;
    if (!heard || !openNeighbor(id.bytes(), id.length()))
        return false;
    Neighbor* neighbor = findNeighbor(id.bytes(), id.length());
    if (neighbor && neighbor->mainSendFlow() && !neighbor->mainSendFlow()->session()) {
        AddressSet list;
        for (size_t k = 0; k < count; ++k) {
            Sockaddr address;
            if (addresses[k] && address.setFromSockaddr(addresses[k]))
                list.add(address);
        }
        const std::vector<const Sockaddr*> pointers = list.pointers();
        neighbor->mainSendFlow()->openWithAddresses(pointers.data(), uint32_t(pointers.size()), 0, 0);
    }
    return true;
}

bool Group::openNeighbor(const uint8_t* peerId, uint32_t length)
{
    if (m_closed)
        return false;
    const std::string key = keyOf(peerId, length);
    if (m_neighbors.count(key))
        return true;
    auto* neighbor = new Neighbor(this, peerId, length);
    m_neighbors[key] = neighbor;
    neighbor->retain();
    const bool connected = neighbor->connect(nullptr);
    neighbor->release();
    return connected;
}

bool Group::checkAuthorization(RecvFlow* flow, const uint8_t* bytes, uint32_t length)
{
    if (!m_authKey)
        return true;
    Session* session = flow ? flow->session() : nullptr;
    return session
        && checkMembershipAuthorization(m_instance->cryptoAdapter(), session->key(), m_authKey.get(), bytes, length);
}

bool Group::acceptNeighbor(RecvFlow* flow, bool accept)
{
    if (m_closed || !flow || !flow->session() || !flow->session()->farCertificate())
        return false;
    uint8_t* peerId = nullptr;
    uint32_t length = 0;
    if (!m_instance->cryptoAdapter()->certificateDiscriminator(flow->session()->farCertificate(), &peerId, &length)
        || !peerId)
        return false;
    const Data id(peerId, length);
    RTMFPUtil::rtmfpFree(peerId);
    Neighbor* neighbor = findNeighbor(id.bytes(), id.length());
    if (!neighbor) {
        neighbor = new Neighbor(this, id.bytes(), id.length());
        m_neighbors[keyOf(id.bytes(), id.length())] = neighbor;
        neighbor->retain();
        // A flow refused here cannot carry a return flow (the peer refuses a flow in
        // return to one that closed), so a neighbour made for a refused flow opens its own
        // towards the peer.
        const bool connected = neighbor->connect(accept ? flow : nullptr);
        bool attached = false;
        if (connected && accept)
            attached = neighbor->attachMainRecvFlow(flow);
        neighbor->release();
        return attached;
    }
    return accept && neighbor->attachMainRecvFlow(flow);
}

void Group::notifyNeighbor(Neighbor* neighbor, bool connected)
{
    if (m_closed || !m_adapter)
        return;
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    RecvFlow* flow = neighbor->mainRecvFlow();
    const BasicCryptoCert* far = flow && flow->session() ? flow->session()->farCertificate() : nullptr;
    BasicCryptoCert* copy = far ? crypto->copyCertificate(far) : nullptr;
    if (connected)
        m_adapter->onNeighborConnected(this, m_adapterContext, neighbor->ringAddress(), copy);
    else
        m_adapter->onNeighborDisconnected(this, m_adapterContext, neighbor->ringAddress(), copy);
    if (copy)
        crypto->releaseCertificate(copy);
}

void Group::onNeighborEstablished(Neighbor* neighbor)
{
    if (Heard* heard = findHeard(neighbor->peerId().bytes(), neighbor->peerId().length(), true))
        heard->noteEstablished(nowSecs(), neighbor);
    m_ring.insert(neighbor);
    notifyNeighbor(neighbor, true);
    m_postings.addNeighbor(neighbor);
    streamsOfferNeighbor(neighbor, true);
}

void Group::onNeighborClosed(Neighbor* neighbor, bool wasEstablished)
{
    // The rotations borrow their neighbours: a closed one leaves them whatever else holds.
    m_postings.removeNeighbor(neighbor);
    streamsOfferNeighbor(neighbor, false);
    auto found = m_neighbors.find(keyOf(neighbor->peerId().bytes(), neighbor->peerId().length()));
    if (found == m_neighbors.end() || found->second != neighbor) {
        updateCoverage();
        return;
    }
    m_neighbors.erase(found);
    Heard* heard = findHeard(neighbor->peerId().bytes(), neighbor->peerId().length(), false);
    if (heard)
        heard->noteNeighborGone(neighbor);
    if (!wasEstablished && heard)
        heard->noteFailure(nowSecs());
    if (wasEstablished) {
        m_ring.remove(neighbor);
        notifyNeighbor(neighbor, false);
    }
    updateCoverage();
    neighbor->release();
}

void Group::onMemberReport()
{
    if (++m_memberReports <= 2 && !m_closed)
        connectPass();
}

NeighborSelection Group::selectionSettings() const
{
    NeighborSelection selection;
    selection.localAddress.setFrom(m_controller->localAddress());
    selection.nowSecs = nowSecs();
    selection.selectionCount = m_selectionCount;
    selection.random = m_controller;
    return selection;
}

bool Group::selectNeighbors(const UINT256& target, bool establishedOnly, std::vector<HeardMember*>* out)
{
    return RTMFP::selectNeighbors(heardMembers(), target, establishedOnly, selectionSettings(), out);
}

bool Group::collectAddresses(AddressSet* out) const
{
    if (!out)
        return false;
    for (size_t k = 0; k < m_ring.count(); ++k)
        if (const Sockaddr* observed = ringAt(k)->observedAddress())
            out->add(*observed);
    for (size_t k = 0; k < m_extraAddresses.size(); ++k)
        out->add(m_extraAddresses[k]);
    return true;
}

bool Group::addExtraAddress(const void* address, uint32_t origin)
{
    Sockaddr entry;
    if (!address || !entry.setFromSockaddr(address))
        return false;
    entry.setOrigin(origin & 3);
    m_extraAddresses.add(entry);
    return true;
}

void Group::computeCoverage(UINT256& from, UINT256& to) const
{
    m_ring.computeCoverage(m_receiveMode == kNearest, from, to);
}

void Group::updateCoverage()
{
    if (m_closed)
        return;
    UINT256 from;
    UINT256 to;
    computeCoverage(from, to);
    if (UINT256::isEqual(from, m_coverageFrom) && UINT256::isEqual(to, m_coverageTo))
        return;
    m_coverageFrom.setFrom(from);
    m_coverageTo.setFrom(to);
    if (m_adapter)
        m_adapter->onLocalCoverageChanged(this, m_adapterContext);
}

bool Group::findNearest(const UINT256& target, const UINT256& lo, const UINT256& hi, Neighbor** chosen) const
{
    IRingMember* member = nullptr;
    const bool found = m_ring.findNearest(target, lo, hi, m_receiveMode == kNearest, &member);
    if (chosen)
        *chosen = static_cast<Neighbor*>(member);
    return found;
}

int Group::sendToNearest(const UINT256& target, const UINT256& lo, const UINT256& hi, const uint8_t* bytes,
                         uint32_t length, const uint32_t* lifetime)
{
    if (m_closed)
        return -2;
    Neighbor* chosen = nullptr;
    if (!findNearest(target, lo, hi, &chosen))
        return -1;
    if (chosen)
        return chosen->sendRouted(bytes, length, lifetime) ? 0 : -2;
    if (m_adapter)
        m_adapter->onRoutedMessage(this, m_adapterContext, m_controller->localAddress(), true, bytes, length);
    return 1;
}

int Group::sendToNeighbor(int mode, const uint8_t* bytes, uint32_t length, const uint32_t* lifetime)
{
    if (m_closed)
        return -2;
    if (mode == 2) {
        bool any = false;
        for (size_t k = 0; k < m_ring.count(); ++k)
            any = ringAt(k)->sendRouted(bytes, length, lifetime) || any;
        return any ? 0 : -1;
    }
    if (m_ring.isEmpty())
        return -1;
    Neighbor* neighbor = ringAt(mode == 0 ? 0 : m_ring.count() - 1);
    return neighbor->sendRouted(bytes, length, lifetime) ? 0 : -2;
}

void Group::deliverRoutedMessage(const UINT256& from, const uint8_t* bytes, uint32_t length)
{
    if (!m_closed && m_adapter)
        m_adapter->onRoutedMessage(this, m_adapterContext, from, false, bytes, length);
}

void Group::onMaintenanceTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Group*>(user);
    if (self->m_closed) {
        timer->cancel();
        return;
    }
    self->retain();
    const int32_t delay = maintenanceDelayMs(self->m_lastPassMs, int32_t(now), self->m_controller->randomFraction());
    self->m_lastPassMs = int32_t(now);
    RTMFPUtil::rescheduleAfter(timer, uint32_t(delay));
    self->connectPass();
    self->pushMemberList();
    self->prunePass();
    self->release();
}

void Group::onAgeingTimer(RTMFPUtil::Timer* timer, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Group*>(user);
    if (self->m_closed) {
        timer->cancel();
        return;
    }
    self->ageHeard();
}

void Group::connectPass()
{
    std::vector<HeardMember*> chosen;
    if (m_closed || !selectNeighbors(m_controller->localAddress(), false, &chosen))
        return;
    std::vector<std::string> peers;
    for (HeardMember* member : chosen)
        if (!member->hasNeighbor() && UINT256::isNotEqual(member->address(), m_controller->localAddress()))
            peers.push_back(keyOf(member->peerId().bytes(), member->peerId().length()));
    for (const std::string& peer : peers)
        openNeighbor(reinterpret_cast<const uint8_t*>(peer.data()), uint32_t(peer.size()));
}

void Group::pushMemberList()
{
    if (m_closed)
        return;
    size_t established = 0;
    for (auto& [key, neighbor] : m_neighbors)
        established += neighbor->isEstablished() ? 1 : 0;
    const int32_t pick = memberListPushIndex(established, m_controller->randomFraction());
    if (pick < 0)
        return;
    int32_t count = 0;
    for (auto& [key, neighbor] : m_neighbors) {
        if (!neighbor->isEstablished())
            continue;
        if (count++ == pick) {
            neighbor->retain();
            neighbor->sendMemberList(true);
            neighbor->release();
            return;
        }
    }
}

void Group::prunePass()
{
    std::vector<HeardMember*> chosen;
    if (m_closed || !selectNeighbors(m_controller->localAddress(), true, &chosen))
        return;
    std::vector<Neighbor*> keep;
    for (HeardMember* member : chosen)
        if (auto* neighbor = static_cast<Heard*>(member)->neighborObject())
            keep.push_back(neighbor);
    const PrunePlan plan = prunePlan(m_neighbors.size(), keep.size());
    m_overfull = plan.overfull;
    std::vector<Neighbor*> snapshot;
    for (auto& [key, neighbor] : m_neighbors) {
        neighbor->retain();
        snapshot.push_back(neighbor);
    }
    for (Neighbor* neighbor : snapshot) {
        if (neighbor->isEstablished() && !neighbor->isClosed()
            && std::find(keep.begin(), keep.end(), neighbor) == keep.end()) {
            if (m_controller->randomFraction() < plan.closeChance)
                neighbor->closeIfStale();
            else
                neighbor->sendProbe();
        }
        neighbor->release();
    }
}

void Group::ageHeard()
{
    const std::vector<HeardMember*> old =
        membersToAge(heardMembers(), nowSecs(), m_heardAgeMs, m_neighbors.size(), m_controller);
    for (HeardMember* member : old)
        m_heard.erase(keyOf(member->peerId().bytes(), member->peerId().length()));
}

template <typename Rate>
double Group::sumRates(Rate rate) const
{
    double total = 0;
    for (auto& [key, neighbor] : m_neighbors)
        rate(neighbor, &total);
    return total;
}

double Group::postingSendDataRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addPostingDataSendRate(total); });
}

double Group::postingSendControlRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addPostingSendRate(total); });
}

double Group::postingReceiveDataRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addPostingDataRecvRate(total); });
}

double Group::postingReceiveControlRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addPostingRecvRate(total); });
}

double Group::replicationSendRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { *total += neighbor->replicationSendRate(); });
}

double Group::replicationReceiveRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { *total += neighbor->replicationRecvRate(); });
}

double Group::routingSendRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addRouteSendRate(total); });
}

double Group::routingReceiveRate() const
{
    return sumRates([](const Neighbor* neighbor, double* total) { neighbor->addRouteRecvRates(total); });
}

std::vector<Neighbor*> Group::ringSnapshot() const
{
    std::vector<Neighbor*> snapshot;
    for (size_t k = 0; k < m_ring.count(); ++k) {
        Neighbor* neighbor = ringAt(k);
        neighbor->retain();
        snapshot.push_back(neighbor);
    }
    return snapshot;
}

namespace {

void releaseAll(const std::vector<Neighbor*>& neighbors)
{
    for (Neighbor* neighbor : neighbors)
        neighbor->release();
}

} // namespace

// Postings.

bool Group::post(const uint8_t* bytes, uint32_t length, bool noForward)
{
    if (m_closed || (!bytes && length))
        return false;
    return storePosting(bytes, length, nullptr, noForward);
}

bool Group::storePosting(const uint8_t* bytes, uint32_t length, Neighbor* origin, bool noForward)
{
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    const uint32_t digestLength = crypto->hashLength();
    std::vector<uint8_t> digest(std::max<uint32_t>(digestLength, kPostingIdLength));
    uint8_t id[kPostingIdLength];
    if (!crypto->hash(bytes, length, digest.data()) || !postingIdFromDigest(digest.data(), digestLength, id))
        return false;
    retain();
    const uint32_t now = m_instance->currentTime();
    bool created = false;
    const PostingStore::Stored outcome = m_postings.store(
        id, bytes, length, origin, noForward, now,
        [this](const uint8_t* data, uint32_t size) {
            const bool forward = m_adapter ? m_adapter->onPostingReceived(this, m_adapterContext, data, size)
                                           : size <= 16384;
            return m_closed ? -1 : forward ? 1 : 0;
        },
        &created);
    if (created && !m_expiryTimer && !m_closed)
        m_expiryTimer = m_instance->scheduleTimer(PostingStore::kExpiryMs, 0, onExpiryTimer, this, true);
    if (outcome == PostingStore::Stored::kForward && !m_closed) {
        GroupPosting* posting = m_postings.find(id, kPostingIdLength, false, now);
        for (RTMFPUtil::Object* neighbor : m_postings.announceRotation())
            static_cast<Neighbor*>(neighbor)->queuePostingAnnouncement(posting);
        if (!m_announceTimer)
            m_announceTimer = m_instance->scheduleTimer(uint32_t(announceDelay()), 0, onAnnounceTimer, this, true);
    }
    release();
    return outcome != PostingStore::Stored::kRefused;
}

GroupPosting* Group::findPostingById(const uint8_t* id, uint32_t length, bool create)
{
    if (m_closed && create)
        return nullptr;
    bool created = false;
    GroupPosting* posting = m_postings.find(id, length, create, m_instance->currentTime(), &created);
    if (created && !m_expiryTimer)
        m_expiryTimer = m_instance->scheduleTimer(PostingStore::kExpiryMs, 0, onExpiryTimer, this, true);
    return posting;
}

void Group::requestPosting(GroupPosting* posting)
{
    if (m_closed || !m_postings.request(posting, m_instance->currentTime()))
        return;
    if (!m_fetchTimer)
        m_fetchTimer = m_instance->scheduleTimer(PostingStore::kFetchHoldMs, 0, onFetchTimer, this, true);
}

void Group::dispatchFetch(GroupPosting* posting, uint32_t now)
{
    if (m_closed)
        return;
    m_postings.dispatchFetch(posting, now, [posting](RTMFPUtil::Object* neighbor) {
        return static_cast<Neighbor*>(neighbor)->fetchPosting(posting);
    });
}

int32_t Group::announceDelay()
{
    return announceDelayFor(PostingStore::kAnnounceDelayMs, m_controller->nextRandom());
}

void Group::onFetchTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Group*>(user);
    self->retain();
    std::vector<GroupPosting*> due;
    uint32_t next = 0;
    const bool waiting = !self->m_closed && self->m_postings.takeDueFetches(now, &due, &next);
    for (GroupPosting* posting : due) {
        self->dispatchFetch(posting, now);
        posting->release();
    }
    if (waiting && !self->m_closed && self->m_fetchTimer == timer)
        timer->setDueTime(next);
    else if (self->m_fetchTimer == timer)
        cancelTimer(&self->m_fetchTimer);
    self->release();
}

void Group::onAnnounceTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Group*>(user);
    self->retain();
    const bool sent = !self->m_closed && self->m_postings.announcePass([](RTMFPUtil::Object* neighbor) {
        return static_cast<Neighbor*>(neighbor)->flushPostings();
    });
    if (sent && !self->m_closed && self->m_announceTimer == timer)
        timer->setDueTime(now + uint32_t(self->announceDelay()));
    else if (self->m_announceTimer == timer)
        cancelTimer(&self->m_announceTimer);
    self->release();
}

void Group::onExpiryTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<Group*>(user);
    self->retain();
    uint32_t next = 0;
    if (!self->m_closed && self->m_postings.expire(now, &next) && self->m_expiryTimer == timer)
        timer->setDueTime(next);
    else if (self->m_expiryTimer == timer)
        cancelTimer(&self->m_expiryTimer);
    self->release();
}

// Object replication.

void Group::setHave(uint64_t first, uint64_t last, bool add)
{
    if (first > last)
        return;
    if (add)
        setWant(first, last, false);
    m_replication.setHave(first, last, add);
    const std::vector<Neighbor*> neighbors = ringSnapshot();
    for (Neighbor* neighbor : neighbors)
        neighbor->announceHave(first, last, add);
    releaseAll(neighbors);
}

void Group::setWant(uint64_t first, uint64_t last, bool add)
{
    if (first > last)
        return;
    if (add)
        setHave(first, last, false);
    m_replication.setWant(first, last, add);
    const std::vector<Neighbor*> neighbors = ringSnapshot();
    for (Neighbor* neighbor : neighbors) {
        neighbor->onWantChanged(add);
        neighbor->fetch();
    }
    releaseAll(neighbors);
}

void Group::setReplicationStrategy(int strategy)
{
    m_replication.setStrategy(strategy);
    rebuildRarity();
}

void Group::rebuildRarity()
{
    const uint32_t now = m_instance->currentTime();
    if (!m_replication.rarityDue(now))
        return;
    m_replication.resetRarity(now);
    for (size_t k = 0; k < m_ring.count(); ++k)
        m_replication.countHolder(ringAt(k)->haveSet());
}

bool Group::onFetchSent(uint64_t index)
{
    return !m_adapter || m_adapter->onFetchSent(this, m_adapterContext, index);
}

void Group::onObjectRequest(SwarmRequest* request)
{
    if (m_closed)
        return;
    uint32_t id = 0;
    if (m_replication.have().containsIndex(request->index()) && m_replication.addRequest(request, &id)) {
        if (m_adapter)
            m_adapter->onObjectRequested(this, m_adapterContext, request->index(), id);
        return;
    }
    request->markAnswered();
    static_cast<Neighbor*>(request->requester())->deny(request->index());
}

void Group::denyRequestedObject(uint32_t id)
{
    SwarmRequest* request = m_replication.takeRequest(id);
    if (!request)
        return;
    request->markAnswered();
    static_cast<Neighbor*>(request->requester())->deny(request->index());
    request->release();
}

void Group::writeRequestedObject(uint32_t id, const uint8_t* bytes, uint32_t length)
{
    SwarmRequest* request = m_replication.takeRequest(id);
    if (!request)
        return;
    request->markAnswered();
    static_cast<Neighbor*>(request->requester())->sendObject(request->index(), bytes, length);
    request->release();
}

void Group::onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length)
{
    if (m_closed || !m_replication.fetching().containsIndex(index))
        return;
    retain();
    m_replication.fetching().removeIndex(index);
    setWant(index, index, false);
    const bool accepted =
        m_adapter && m_adapter->onObjectReceived(this, m_adapterContext, index, bytes, length);
    if (!accepted && !m_closed)
        setWant(index, index, true);
    release();
}

void Group::onFetchFailed(uint64_t index, Neighbor* failing)
{
    if (m_closed || !m_replication.fetching().containsIndex(index))
        return;
    retain();
    m_replication.fetching().removeIndex(index);
    if (m_adapter)
        m_adapter->onFetchFailed(this, m_adapterContext, index);
    const std::vector<Neighbor*> neighbors = ringSnapshot();
    for (Neighbor* neighbor : neighbors)
        if (neighbor != failing)
            neighbor->fetch();
    if (failing && !m_closed)
        failing->fetch();
    releaseAll(neighbors);
    release();
}

} // namespace RTMFP
