#include "net/rtmfp/groups/Multicast.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/Neighbor.h"
#include "net/rtmfp/util/VLU.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::Timer;
using RTMFPUtil::timeIsBefore;

namespace {

// A message sent once: never retransmitted once it went out.
constexpr uint32_t kSentOnce = 0xffffffffu;

void moveToBack(std::deque<MulticastNeighbor*>& list, MulticastNeighbor* neighbor)
{
    auto found = std::find(list.begin(), list.end(), neighbor);
    if (found == list.end())
        return;
    list.erase(found);
    list.push_back(neighbor);
}

void moveToFront(std::deque<MulticastNeighbor*>& list, MulticastNeighbor* neighbor)
{
    auto found = std::find(list.begin(), list.end(), neighbor);
    if (found == list.end())
        return;
    list.erase(found);
    list.push_front(neighbor);
}

void removeFrom(std::deque<MulticastNeighbor*>& list, MulticastNeighbor* neighbor)
{
    list.erase(std::remove(list.begin(), list.end(), neighbor), list.end());
}

void removeFrom(std::vector<MulticastNeighbor*>& list, MulticastNeighbor* neighbor)
{
    list.erase(std::remove(list.begin(), list.end(), neighbor), list.end());
}

bool contains(const std::vector<MulticastNeighbor*>& list, const MulticastNeighbor* neighbor)
{
    return std::find(list.begin(), list.end(), neighbor) != list.end();
}

} // namespace

// MulticastData.

MulticastData::MulticastData(MulticastStream* stream, uint64_t seq)
    : m_stream(stream)
    , m_seq(seq)
    , m_createdMs(stream->group()->instance()->currentTime())
{
}

MulticastData::~MulticastData()
{
    detach();
}

bool MulticastData::heldBy(const MulticastNeighbor* neighbor) const
{
    return contains(m_holders, neighbor);
}

bool MulticastData::askedOf(const MulticastNeighbor* neighbor) const
{
    return contains(m_askedFrom, neighbor);
}

void MulticastData::addHolder(MulticastNeighbor* neighbor)
{
    if (neighbor && !heldBy(neighbor))
        m_holders.push_back(neighbor);
}

bool MulticastData::store(MulticastNeighbor* source, uint8_t flags, uint32_t following, const uint8_t* payload,
                          uint32_t length)
{
    addHolder(source);
    if (source && m_fetchingFrom == source)
        cancelFetch();
    if (m_payload)
        return false;
    m_payload = std::make_unique<Data>(payload, length);
    m_flags = flags;
    m_following = following;
    return true;
}

bool MulticastData::startFetchTimer(uint32_t delay, MulticastNeighbor* source)
{
    if (m_fetchTimer || m_fetchingFrom || !source || !m_stream)
        return false;
    m_fetchTimer = m_stream->group()->instance()->scheduleTimer(delay, 0, onFetchTimer, this, true);
    if (!m_fetchTimer)
        return false;
    source->retain();
    m_fetchingFrom = source;
    if (!askedOf(source))
        m_askedFrom.push_back(source);
    return true;
}

void MulticastData::cancelFetch()
{
    if (m_fetchTimer) {
        m_fetchTimer->cancel();
        m_fetchTimer->release();
        m_fetchTimer = nullptr;
    }
    RTMFPUtil::releaseNullable(m_fetchingFrom);
    m_fetchingFrom = nullptr;
}

void MulticastData::forget(MulticastNeighbor* neighbor)
{
    removeFrom(m_holders, neighbor);
    removeFrom(m_askedFrom, neighbor);
}

void MulticastData::detach()
{
    cancelFetch();
    m_holders.clear();
    m_askedFrom.clear();
    m_stream = nullptr;
}

void MulticastData::onFetchTimer(Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastData*>(user);
    self->retain();
    MulticastNeighbor* source = self->m_fetchingFrom;
    self->m_fetchingFrom = nullptr;
    if (self->m_fetchTimer) {
        self->m_fetchTimer->cancel();
        self->m_fetchTimer->release();
        self->m_fetchTimer = nullptr;
    }
    if (self->m_stream && source)
        self->m_stream->onFetchExpired(self, source);
    RTMFPUtil::releaseNullable(source);
    self->release();
}

// MulticastStream.

MulticastStream::MulticastStream(Group* group)
    : m_group(group)
    , m_pushCounter(group->controller()->nextRandom() % 8)
{
    group->retain();
}

MulticastStream::~MulticastStream()
{
    cancelTimers();
    for (auto& [seq, slot] : m_window) {
        slot->detach();
        slot->release();
    }
    for (auto& [neighbor, streamNeighbor] : m_neighbors)
        streamNeighbor->release();
    m_group->release();
}

uint32_t MulticastStream::now() const
{
    return m_group->instance()->currentTime();
}

IGroupAPIAdapter* MulticastStream::adapter() const
{
    return m_group->adapter();
}

const Data* MulticastStream::metadata()
{
    return m_metadataComplete ? &m_metadata : nullptr;
}

Timer* MulticastStream::schedule(uint32_t delay, uint32_t period, RTMFPUtil::CallbackTimer::Callback callback)
{
    return m_group->instance()->scheduleTimer(delay, period, callback, this, true);
}

void MulticastStream::cancelTimer(Timer** timer)
{
    if (*timer) {
        (*timer)->cancel();
        (*timer)->release();
        *timer = nullptr;
    }
}

void MulticastStream::cancelTimers()
{
    for (Timer** timer : {&m_idleTimer, &m_closeTimer, &m_windowTimer, &m_relayTimer, &m_fetchTimer,
                          &m_availabilityTimer, &m_pushTimer})
        cancelTimer(timer);
    cancelOwnTimers();
}

void MulticastStream::fireNow(Timer* timer)
{
    if (timer)
        timer->setDueTime(now());
}

bool MulticastStream::setPushLimit(uint32_t limit)
{
    m_settings.pushLimit = limit;
    return m_closed;
}

bool MulticastStream::setAvailabilityToAll(bool toAll)
{
    m_settings.availabilityToAll = toAll;
    return m_closed;
}

bool MulticastStream::setFetchMargin(uint32_t ms)
{
    m_fetchMarginMs = ms;
    fireNow(m_fetchTimer);
    return m_closed;
}

bool MulticastStream::setFetchPeriod(uint32_t ms)
{
    m_settings.fetchPeriodMs = ms;
    fireNow(m_fetchTimer);
    return m_closed;
}

bool MulticastStream::setAvailabilityPeriod(uint32_t ms)
{
    m_settings.availabilityPeriodMs = ms;
    fireNow(m_availabilityTimer);
    return m_closed;
}

bool MulticastStream::setIdleLimit(uint32_t ms)
{
    m_settings.idleMs = ms > StreamSettings::kMaxIdleMs ? StreamSettings::kMaxIdleMs : ms;
    fireNow(m_idleTimer);
    return m_closed;
}

bool MulticastStream::setRelayMargin(uint32_t ms)
{
    m_relayMarginMs = ms;
    fireNow(m_relayTimer);
    return m_closed;
}

bool MulticastStream::setWindowDuration(uint32_t ms)
{
    m_settings.setWindow(ms);
    fireNow(m_windowTimer);
    return m_closed;
}

// Neighbours.

void MulticastStream::openNeighbors()
{
    if (m_neighborsOpened || m_closed)
        return;
    m_neighborsOpened = true;
    retain();
    for (Neighbor* neighbor : m_group->establishedNeighbors()) {
        offerNeighbor(neighbor);
        neighbor->release();
    }
    release();
}

void MulticastStream::offerNeighbor(Neighbor* neighbor)
{
    if (!m_closed && m_neighborsOpened)
        streamNeighbor(neighbor, true);
}

MulticastNeighbor* MulticastStream::streamNeighbor(Neighbor* neighbor, bool create)
{
    auto found = m_neighbors.find(neighbor);
    if (found != m_neighbors.end())
        return found->second;
    if (!create || m_closed || !neighbor || neighbor->isClosed())
        return nullptr;
    auto* made = new MulticastNeighbor(this, neighbor);
    m_neighbors[neighbor] = made;
    m_pushTargets.push_back(made);
    m_availabilityTargets.push_back(made);
    m_pushSources.push_front(made);
    m_fetchSources.push_front(made);
    made->openControlFlow();
    made->sendAvailability(m_held, m_heldVersion);
    return made;
}

MulticastNeighbor* MulticastStream::acceptSubscription(Neighbor* neighbor)
{
    if (MulticastNeighbor* existing = streamNeighbor(neighbor, false))
        return existing;
    const uint32_t time = now();
    for (auto at = m_recentlyClosed.begin(); at != m_recentlyClosed.end();)
        at = timeIsBefore(at->second + kResubscribeHoldMs, time) ? m_recentlyClosed.erase(at) : std::next(at);
    if (m_recentlyClosed.count(neighbor))
        return nullptr;
    return streamNeighbor(neighbor, true);
}

void MulticastStream::dropNeighbor(Neighbor* neighbor)
{
    m_recentlyClosed.erase(neighbor);
    auto found = m_neighbors.find(neighbor);
    if (found == m_neighbors.end())
        return;
    MulticastNeighbor* streamNeighbor = found->second;
    streamNeighbor->retain();
    streamNeighbor->close();
    streamNeighbor->release();
}

void MulticastStream::forgetNeighbor(MulticastNeighbor* neighbor)
{
    retain();
    std::vector<MulticastData*> fetching;
    for (auto& [seq, slot] : m_window) {
        slot->forget(neighbor);
        if (slot->fetchingFrom() == neighbor) {
            slot->retain();
            fetching.push_back(slot);
        }
    }
    removeFrom(m_pushTargets, neighbor);
    removeFrom(m_pushSources, neighbor);
    removeFrom(m_fetchSources, neighbor);
    removeFrom(m_availabilityTargets, neighbor);
    auto found = m_neighbors.find(neighbor->neighbor());
    const bool owned = found != m_neighbors.end() && found->second == neighbor;
    if (owned) {
        m_neighbors.erase(found);
        if (!neighbor->neighbor()->isClosed())
            m_recentlyClosed[neighbor->neighbor()] = now();
    }
    // The fetches from it run out now and go elsewhere.
    for (MulticastData* slot : fetching) {
        if (slot->fetchingFrom() == neighbor) {
            slot->cancelFetch();
            onFetchExpired(slot, neighbor);
        }
        slot->release();
    }
    fireNow(m_pushTimer);
    if (owned)
        neighbor->release();
    release();
}

// Fragments.

MulticastData* MulticastStream::fragmentFor(uint64_t seq, bool create)
{
    auto found = m_window.find(seq);
    if (found != m_window.end())
        return found->second;
    if (!create || seq < m_nextDeliver || m_closed)
        return nullptr;
    auto* slot = new MulticastData(this, seq);
    m_window[seq] = slot;
    m_pushDirty = true;
    return slot;
}

int MulticastStream::onFragment(MulticastNeighbor* source, uint8_t flags, uint64_t seq, uint32_t following,
                                const uint8_t* payload, uint32_t length)
{
    if ((source && m_noFetch) || m_closed)
        return -1;
    if (!m_windowTimer)
        m_windowTimer = schedule(m_settings.windowMs, 0, onWindowTimer);
    if (!m_relayTimer)
        m_relayTimer = schedule(m_settings.windowMs + m_relayMarginMs, 0, onRelayTimer);
    MulticastData* slot = fragmentFor(seq, true);
    if (!slot)
        return -1;
    const bool wasAsked = source && slot->fetchingFrom() == source;
    const bool storedNow = slot->store(source, flags, following, payload, length);
    if (wasAsked)
        moveToFront(m_fetchSources, source);
    if (!storedNow) {
        if (source && !slot->askedOf(source)) {
            moveToBack(m_pushSources, source);
            source->clearPushBit(seq);
        }
        return 1;
    }
    if (source) {
        if (wasAsked || slot->askedOf(source)) {
            m_statistics.requestedBytes += length;
            ++m_statistics.requestedFragments;
        } else {
            m_statistics.unrequestedBytes += length;
            ++m_statistics.unrequestedFragments;
        }
    }
    retain();
    slot->retain();
    ++m_heldVersion;
    m_pushDirty = true;
    m_held.addIndex(seq);
    m_lastReceiveMs = now();
    if (seq > m_highestSeq)
        m_highestSeq = seq;
    if (!m_availabilityTimer)
        m_availabilityTimer = schedule(m_settings.availabilityPeriodMs, 0, onAvailabilityTimer);
    openNeighbors();
    pushFragment(slot);
    if (m_active)
        if (IGroupAPIAdapter* events = adapter())
            events->onFragmentStored(this, m_context, seq);
    if (!m_closed)
        deliver(slot);
    slot->release();
    release();
    return 0;
}

int MulticastStream::parseFragment(MulticastNeighbor* source, const uint8_t* bytes, uint32_t length)
{
    FragmentMessage fragment;
    if (!readFragmentMessage(bytes, length, &fragment))
        return -1;
    return onFragment(source, fragment.flags, fragment.seq, fragment.following, fragment.payload,
                      fragment.payloadLength);
}

void MulticastStream::pushFragment(MulticastData* slot)
{
    if (m_settings.pushLimit == 0)
        return;
    std::vector<MulticastNeighbor*> targets(m_pushTargets.begin(), m_pushTargets.end());
    for (MulticastNeighbor* target : targets)
        target->retain();
    uint32_t pushes = 0;
    for (MulticastNeighbor* target : targets) {
        if (pushes <= m_settings.pushLimit && !target->isClosed() && target->wantsPush(slot->seq())) {
            target->sendFragment(slot);
            m_statistics.pushedBytes += slot->payload()->length();
            ++m_statistics.pushedFragments;
            ++pushes;
        }
        target->release();
    }
}

// Availability.

void MulticastStream::onAvailabilityTimer(Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    self->retain();
    bool again = false;
    if (!self->m_closed && !self->m_held.isEmpty()) {
        std::vector<MulticastNeighbor*> targets(self->m_availabilityTargets.begin(),
                                                self->m_availabilityTargets.end());
        for (MulticastNeighbor* target : targets)
            target->retain();
        for (MulticastNeighbor* target : targets) {
            if (!again && !target->isClosed() && target->sendAvailability(self->m_held, self->m_heldVersion)
                && !self->m_settings.availabilityToAll) {
                moveToBack(self->m_availabilityTargets, target);
                again = true;
            }
        }
        for (MulticastNeighbor* target : targets)
            target->release();
    }
    if (again && self->m_availabilityTimer)
        self->m_availabilityTimer->setDueTime(self->now() + self->m_settings.availabilityPeriodMs);
    else
        cancelTimer(&self->m_availabilityTimer);
    self->release();
}

void MulticastStream::onAvailability(MulticastNeighbor* neighbor, const IndexSet& set)
{
    IndexSet left;
    left.addIndexSet(&set);
    if (m_nextDeliver > 0)
        left.removeRange(0, m_nextDeliver - 1);
    if (left.isEmpty())
        return;
    retain();
    openNeighbors();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    left.forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(user)->emplace_back(start, end);
            return true;
        },
        &ranges);
    bool stop = false;
    for (auto range = ranges.rbegin(); range != ranges.rend() && !stop; ++range) {
        for (uint64_t seq = range->second;; --seq) {
            MulticastData* slot = fragmentFor(seq, true);
            if (!slot) {
                stop = true;
                break;
            }
            if (seq > m_highestSeq)
                m_highestSeq = seq;
            if (!m_noFetch && !m_fetchTimer && seq >= m_nextDeliver && !slot->hasPayload()
                && !slot->hasHolders())
                m_fetchTimer = schedule(m_settings.fetchPeriodMs, 0, onFetchTimer);
            slot->addHolder(neighbor);
            if (seq == range->first)
                break;
        }
    }
    if (m_highestSeq > kMaxSlotsBehind && m_window.size() > kMaxSlotsBehind)
        trimUpTo(m_highestSeq - kMaxSlotsBehind);
    release();
}

// Pull.

void MulticastStream::onFetchTimer(Timer*, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    self->retain();
    Timer* timer = self->m_fetchTimer;
    self->m_fetchTimer = nullptr;
    if (!self->m_closed) {
        uint32_t next = now + self->m_settings.fetchPeriodMs;
        bool candidates = false;
        std::vector<MulticastData*> slots;
        for (auto at = self->m_window.lower_bound(self->m_nextDeliver); at != self->m_window.end(); ++at) {
            MulticastData* slot = at->second;
            if (slot->hasPayload() || slot->gaveUp() || slot->fetchingFrom())
                continue;
            slot->retain();
            slots.push_back(slot);
        }
        for (MulticastData* slot : slots) {
            candidates = true;
            const uint32_t due = slot->createdMs() + self->m_settings.fetchPeriodMs;
            if (!timeIsBefore(now, due - 20))
                self->tryFetch(slot, now);
            else if (timeIsBefore(due, next))
                next = due;
            slot->release();
        }
        if (candidates && !self->m_closed && !self->m_fetchTimer)
            self->m_fetchTimer = self->schedule(timeIsBefore(now, next) ? next - now : 0, 0, onFetchTimer);
    }
    if (timer) {
        timer->cancel();
        timer->release();
    }
    self->release();
}

void MulticastStream::tryFetch(MulticastData* slot, uint32_t now)
{
    if (slot->hasPayload() || slot->fetchingFrom() || slot->gaveUp() || m_closed)
        return;
    const uint32_t deadline = slot->createdMs() + m_settings.windowMs;
    if (timeIsBefore(now, deadline - m_fetchMarginMs)) {
        for (MulticastNeighbor* source : m_fetchSources) {
            if (source->isClosed() || !timeIsBefore(now + source->controlRttMs(), deadline)
                || !source->peerHeld().containsIndex(slot->seq()))
                continue;
            source->retain();
            source->requestFragment(slot, kFetchQueueLimitMs);
            moveToBack(m_fetchSources, source);
            source->release();
            return;
        }
    }
    slot->setGaveUp();
    if (m_active && m_fetchMarginMs != 0 && asRecvCast())
        if (IGroupAPIAdapter* events = adapter())
            events->onFragmentLost(this, m_context, slot->seq());
}

void MulticastStream::onFetchExpired(MulticastData* slot, MulticastNeighbor* neighbor)
{
    if (!neighbor->isClosed())
        moveToBack(m_fetchSources, neighbor);
    if (slot->seq() >= m_nextDeliver && !m_closed)
        tryFetch(slot, now());
}

void MulticastStream::answerFetch(MulticastNeighbor* neighbor, uint64_t seq)
{
    MulticastData* slot = fragmentFor(seq, false);
    if (!slot || !slot->hasPayload())
        return;
    neighbor->sendFragment(slot);
    m_statistics.requestedSentBytes += slot->payload()->length();
    ++m_statistics.requestedSentFragments;
}

// Push requests.

void MulticastStream::startPushTimer()
{
    m_pushDirty = true;
    if (!m_pushTimer && !m_closed)
        m_pushTimer = schedule(kPushPeriodMs, kPushPeriodMs, onPushTimer);
}

void MulticastStream::onPushTimer(Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    if (self->m_closed) {
        if (self->m_pushTimer == timer)
            cancelTimer(&self->m_pushTimer);
        return;
    }
    if (!self->m_pushDirty)
        return;
    self->retain();
    std::vector<MulticastNeighbor*> sources(self->m_pushSources.begin(), self->m_pushSources.end());
    for (MulticastNeighbor* source : sources)
        source->retain();
    for (MulticastNeighbor* source : sources) {
        if (self->m_pushDirty && !source->isClosed() && source->setPushBit(self->m_pushCounter)) {
            self->m_pushDirty = false;
            moveToBack(self->m_pushSources, source);
            ++self->m_pushCounter;
        }
    }
    for (MulticastNeighbor* source : sources)
        source->release();
    if (self->m_pushTimer == timer)
        timer->setDueTime(now + kPushPeriodMs + self->m_group->controller()->nextRandom() % 100);
    self->release();
}

// Window and delivery.

void MulticastStream::onWindowTimer(Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    if (self->m_closed) {
        if (self->m_windowTimer == timer)
            cancelTimer(&self->m_windowTimer);
        return;
    }
    self->retain();
    const uint32_t cutoff = now - self->m_settings.windowMs;
    bool remembered = false;
    uint32_t last = 0;
    uint64_t upTo = 0;
    bool found = false;
    for (auto at = self->m_window.rbegin(); at != self->m_window.rend(); ++at) {
        const MulticastData* slot = at->second;
        if (!slot->hasPayload())
            continue;
        if (timeIsBefore(cutoff, slot->createdMs())) {
            remembered = true;
            last = slot->createdMs();
            continue;
        }
        upTo = slot->seq();
        found = true;
        break;
    }
    if (found)
        self->deliverUpTo(upTo);
    // Nothing newer waits: the next stored payload starts the timer again.
    if (self->m_windowTimer == timer && remembered && !self->m_closed)
        timer->setDueTime(last + self->m_settings.windowMs);
    else if (self->m_windowTimer == timer)
        cancelTimer(&self->m_windowTimer);
    self->release();
}

void MulticastStream::deliverUpTo(uint64_t x)
{
    deliver(nullptr);
    while (m_nextDeliver < x && !m_closed) {
        ++m_nextDeliver;
        auto next = m_window.lower_bound(m_nextDeliver);
        while (next != m_window.end() && !next->second->hasPayload())
            ++next;
        m_nextDeliver = next == m_window.end() || next->first > x ? x : next->first;
        deliver(nullptr);
    }
}

void MulticastStream::onRelayTimer(Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    if (self->m_closed) {
        if (self->m_relayTimer == timer)
            cancelTimer(&self->m_relayTimer);
        return;
    }
    self->retain();
    const uint32_t hold = self->m_settings.windowMs + self->m_relayMarginMs;
    const uint32_t cutoff = now - hold;
    bool remembered = false;
    uint32_t last = 0;
    uint64_t upTo = 0;
    bool found = false;
    for (auto at = self->m_window.rbegin(); at != self->m_window.rend(); ++at) {
        const MulticastData* slot = at->second;
        if (!slot->hasPayload() || slot->seq() > self->m_nextDeliver || (slot->flags() & kFragmentEnd))
            continue;
        if (timeIsBefore(cutoff, slot->createdMs())) {
            remembered = true;
            last = slot->createdMs();
            continue;
        }
        upTo = slot->seq();
        found = true;
        break;
    }
    if (found)
        self->trimUpTo(upTo);
    if (self->m_relayTimer == timer && !self->m_closed && !self->m_window.empty())
        timer->setDueTime((remembered ? last : now) + hold);
    else if (self->m_relayTimer == timer)
        cancelTimer(&self->m_relayTimer);
    self->release();
}

void MulticastStream::trimUpTo(uint64_t x)
{
    uint64_t lastDropped = 0;
    bool dropped = false;
    while (!m_window.empty() && m_window.begin()->first <= x) {
        MulticastData* slot = m_window.begin()->second;
        lastDropped = slot->seq();
        dropped = true;
        m_held.removeIndex(lastDropped);
        m_window.erase(m_window.begin());
        slot->detach();
        slot->release();
    }
    if (!m_window.empty())
        m_windowStart = m_window.begin()->first;
    else if (dropped)
        m_windowStart = lastDropped + 1;
    if (x > m_windowStart)
        m_windowStart = x;
    if (m_nextDeliver < m_windowStart)
        m_nextDeliver = m_windowStart;
}

// Closing.

void MulticastStream::close()
{
    retain();
    m_closed = true;
    m_active = false;
    std::vector<MulticastNeighbor*> neighbors;
    for (auto& [neighbor, streamNeighbor] : m_neighbors) {
        streamNeighbor->retain();
        neighbors.push_back(streamNeighbor);
    }
    for (MulticastNeighbor* streamNeighbor : neighbors) {
        streamNeighbor->close();
        streamNeighbor->release();
    }
    cancelTimers();
    std::map<uint64_t, MulticastData*> window;
    window.swap(m_window);
    for (auto& [seq, slot] : window) {
        slot->detach();
        slot->release();
    }
    m_held.removeAll();
    if (m_key)
        m_group->removeStream(this, m_key->bytes(), m_key->length());
    release();
}

void MulticastStream::startCloseTimer()
{
    if (!m_closeTimer)
        m_closeTimer = schedule(kCloseDelayMs, 0, onCloseTimer);
}

void MulticastStream::onCloseTimer(Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<MulticastStream*>(user);
    self->retain();
    cancelTimer(&self->m_closeTimer);
    self->close();
    self->release();
}

double MulticastStream::controlRecvRate() const
{
    double total = 0;
    for (auto& [neighbor, streamNeighbor] : m_neighbors)
        streamNeighbor->addControlRecvRate(&total);
    return total;
}

double MulticastStream::dataRecvRate() const
{
    double total = 0;
    for (auto& [neighbor, streamNeighbor] : m_neighbors)
        streamNeighbor->addDataRecvRate(&total);
    return total;
}

double MulticastStream::controlSendRate() const
{
    double total = 0;
    for (auto& [neighbor, streamNeighbor] : m_neighbors)
        streamNeighbor->addControlSendRate(&total);
    return total;
}

double MulticastStream::dataSendRate() const
{
    double total = 0;
    for (auto& [neighbor, streamNeighbor] : m_neighbors)
        streamNeighbor->addDataSendRate(&total);
    return total;
}

// MulticastNeighbor.

MulticastNeighbor::MulticastNeighbor(MulticastStream* stream, Neighbor* neighbor)
    : m_stream(stream)
    , m_neighbor(neighbor)
    , m_pushMaskIn(0u)
    , m_pushMaskOut(8u)
{
    stream->retain();
    neighbor->retain();
}

MulticastNeighbor::~MulticastNeighbor()
{
    for (Flow* flow : {static_cast<Flow*>(m_controlSendFlow), static_cast<Flow*>(m_controlRecvFlow),
                       static_cast<Flow*>(m_dataSendFlow), static_cast<Flow*>(m_dataRecvFlow)})
        RTMFPUtil::releaseNullable(flow);
    m_neighbor->release();
    m_stream->release();
}

uint32_t MulticastNeighbor::controlRttMs() const
{
    return m_controlSendFlow ? m_controlSendFlow->sessionSmoothedRtt() : 0;
}

bool MulticastNeighbor::openControlFlow()
{
    if (m_controlSendFlow)
        return true;
    if (m_closed)
        return false;
    GroupsController* controller = m_stream->group()->controller();
    RecvFlow* main = m_neighbor->mainRecvFlow();
    if (!main)
        return false;
    SendFlow* flow = controller->openGroupFlow(kGroupFlowStreamControl, main, nullptr, 0, kGroupSendBufferBytes,
                                               groupFlowPriority(kGroupFlowStreamControl), this);
    if (!flow)
        return false;
    m_controlSendFlow = flow;
    const Data* metadata = m_stream->metadata();
    if (!metadata)
        return false;
    flow->setApiAdapter(controller);
    GroupsController::setTag(flow, kTagStreamControl);
    flow->setReturnAssociation(main);
    flow->setRateWindow(MulticastStream::kRateIntervalMs);
    return flow->write(metadata->bytes(), metadata->length(), nullptr);
}

void MulticastNeighbor::attachControlRecvFlow(RecvFlow* flow)
{
    if (!flow)
        return;
    if (m_controlRecvFlow || m_closed) {
        detach(flow);
        return;
    }
    flow->retain();
    m_controlRecvFlow = flow;
    GroupsController::setTag(flow, kTagStreamControl);
    flow->setOwner(this);
    flow->setRateWindow(MulticastStream::kRateIntervalMs);
}

bool MulticastNeighbor::attachDataRecvFlow(RecvFlow* flow)
{
    if (!flow || m_dataRecvFlow || m_closed || m_stream->isClosed())
        return false;
    if (!flow->accept(kGroupDataRecvBufferBytes, this, RecvFlow::kAsComplete))
        return false;
    flow->retain();
    m_dataRecvFlow = flow;
    flow->setRateWindow(MulticastStream::kRateIntervalMs);
    return true;
}

void MulticastNeighbor::onControlMessage(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || length == 0 || m_closed)
        return;
    retain();
    const uint8_t* body = bytes + 1;
    const uint32_t bodyLength = length - 1;
    switch (bytes[0]) {
    case kStreamAvailability:
        if (readAvailability(body, bodyLength, &m_peerHeld))
            m_stream->onAvailability(this, m_peerHeld);
        break;
    case kStreamPushRequest:
        m_pushMaskIn.setBitCount(0);
        if (bodyLength)
            m_pushMaskIn.setBytes(body, bodyLength);
        break;
    case kStreamWindowStart: {
        uint64_t start = 0;
        if (RTMFPUtil::readVLU(body, &start, body + bodyLength))
            m_peerWindowStart = start;
        sendAvailability(m_stream->held(), m_stream->heldVersion());
        break;
    }
    case kStreamFetch: {
        uint64_t seq = 0;
        if (RTMFPUtil::readVLU(body, &seq, body + bodyLength))
            m_stream->answerFetch(this, seq);
        break;
    }
    default:
        break;
    }
    release();
}

void MulticastNeighbor::onDataMessage(const uint8_t* bytes, uint32_t length)
{
    if (m_closed)
        return;
    retain();
    m_stream->parseFragment(this, bytes, length);
    release();
}

bool MulticastNeighbor::sendAvailability(const IndexSet& held, uint64_t version)
{
    if (!m_controlSendFlow || m_closed || m_sentVersion >= version)
        return false;
    Data message;
    if (!appendAvailability(held, m_peerWindowStart, &message)
        || !m_controlSendFlow->write(message.bytes(), message.length(), nullptr))
        return false;
    m_sentVersion = version;
    return true;
}

bool MulticastNeighbor::sendFragment(const MulticastData* slot)
{
    if (!m_controlRecvFlow || m_closed || !slot->hasPayload())
        return false;
    if (!m_dataSendFlow) {
        GroupsController* controller = m_stream->group()->controller();
        SendFlow* flow = controller->openGroupFlow(kGroupFlowStreamData, m_controlRecvFlow, nullptr, 0,
                                                   kGroupSendBufferBytes, groupFlowPriority(kGroupFlowStreamData),
                                                   this);
        if (!flow)
            return false;
        m_dataSendFlow = flow;
        flow->setApiAdapter(controller);
        GroupsController::setTag(flow, kTagStreamData);
        flow->setReturnAssociation(m_controlRecvFlow);
        flow->setRateWindow(MulticastStream::kRateIntervalMs);
    }
    Data message;
    const Data* payload = slot->payload();
    if (!appendFragmentMessage(slot->flags(), slot->seq(), slot->following(), payload->bytes(), payload->length(),
                               &message))
        return false;
    if (slot->flags() & kFragmentEnd)
        return m_dataSendFlow->write(message.bytes(), message.length(), nullptr);
    const uint32_t limits[2] = {m_dataSendFlow->sessionSmoothedRtt() + 1000, kSentOnce};
    return m_dataSendFlow->write(message.bytes(), message.length(), limits);
}

void MulticastNeighbor::requestFragment(MulticastData* slot, uint32_t queueLimitMs)
{
    if (!m_controlSendFlow || m_closed)
        return;
    Data message;
    const uint8_t type = kStreamFetch;
    message.append(&type, 1);
    RTMFPUtil::appendVLU(slot->seq(), &message);
    const uint32_t limits[2] = {queueLimitMs, kSentOnce};
    if (!m_controlSendFlow->write(message.bytes(), message.length(), limits))
        return;
    slot->startFetchTimer(queueLimitMs + 2 * m_controlSendFlow->sessionRetransmitTimeout(), this);
}

bool MulticastNeighbor::sendPushMask()
{
    Data message;
    const uint8_t type = kStreamPushRequest;
    message.append(&type, 1);
    message.append(m_pushMaskOut.bytes(), m_pushMaskOut.byteCount());
    return m_controlSendFlow && m_controlSendFlow->write(message.bytes(), message.length(), nullptr);
}

bool MulticastNeighbor::setPushBit(uint32_t n)
{
    const uint32_t r = n % m_pushMaskOut.bitCount();
    if (m_pushMaskOut.bit(r) || !m_controlSendFlow || m_closed)
        return false;
    m_pushMaskOut.setBit(r, true);
    sendPushMask();
    return true;
}

void MulticastNeighbor::clearPushBit(uint64_t seq)
{
    const uint32_t r = uint32_t(seq % m_pushMaskOut.bitCount());
    if (!m_pushMaskOut.bit(r))
        return;
    m_pushMaskOut.setBit(r, false);
    sendPushMask();
}

bool MulticastNeighbor::wantsPush(uint64_t seq) const
{
    return RTMFP::wantsPush(seq, m_peerWindowStart, m_peerHeld, m_pushMaskIn);
}

void MulticastNeighbor::detach(RTMFPUtil::Object* object)
{
    auto* flow = static_cast<Flow*>(object);
    if (!flow)
        return;
    flow->setOwner(nullptr);
    GroupsController::setTag(flow, 0);
    flow->close();
}

void MulticastNeighbor::close()
{
    if (m_closed)
        return;
    retain();
    m_closed = true;
    detach(m_controlSendFlow);
    detach(m_controlRecvFlow);
    detach(m_dataSendFlow);
    detach(m_dataRecvFlow);
    m_stream->forgetNeighbor(this);
    release();
}

void MulticastNeighbor::addControlRecvRate(double* total) const
{
    if (m_controlRecvFlow)
        *total += m_controlRecvFlow->byteRate();
}

void MulticastNeighbor::addDataRecvRate(double* total) const
{
    if (m_dataRecvFlow)
        *total += m_dataRecvFlow->byteRate();
}

void MulticastNeighbor::addControlSendRate(double* total) const
{
    if (m_controlSendFlow)
        *total += m_controlSendFlow->byteRate();
}

void MulticastNeighbor::addDataSendRate(double* total) const
{
    if (m_dataSendFlow)
        *total += m_dataSendFlow->byteRate();
}

} // namespace RTMFP
