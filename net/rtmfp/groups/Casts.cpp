#include "net/rtmfp/groups/Casts.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/groups/Group.h"

#include <vector>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::Timer;
using RTMFPUtil::timeIsBefore;

namespace {

constexpr uint32_t kKeepaliveRepeatMs = 1000;
constexpr uint32_t kIdleRepeatMs = 1000;

} // namespace

// SendCast.

SendCast::SendCast(Group* group)
    : MulticastStream(group)
    , m_lastPublishMs(group->instance()->currentTime())
{
    const uint8_t type = kStreamMetadata;
    m_metadata.append(&type, 1);
    m_settings.pushLimit = 4;
    m_settings.availabilityToAll = false;
    m_active = true;
    m_noFetch = true;
}

SendCast::~SendCast()
{
    cancelTimer(&m_keepaliveTimer);
}

void SendCast::cancelOwnTimers()
{
    cancelTimer(&m_keepaliveTimer);
}

bool SendCast::setKey(const uint8_t* bytes, uint32_t length)
{
    if (m_key || !bytes || length == 0)
        return false;
    m_key = std::make_unique<Data>(bytes, length);
    return true;
}

bool SendCast::addNativeOption(const uint8_t* bytes, uint32_t length)
{
    if (m_metadataComplete || (!bytes && length))
        return false;
    m_native = std::make_unique<Data>(bytes, length);
    return true;
}

bool SendCast::setDescription(const uint8_t* bytes, uint32_t length)
{
    if (m_metadataComplete || (!bytes && length))
        return false;
    m_description = std::make_unique<Data>(bytes, length);
    return true;
}

const Data* SendCast::metadata()
{
    if (!m_metadataComplete) {
        if (!m_key)
            return nullptr;
        Data built;
        if (!appendStreamMetadata(m_key->bytes(), m_key->length(), m_settings, m_native.get(), &built,
                                  m_description.get()))
            return nullptr;
        m_metadata.setLength(0);
        m_metadata.append(&built);
        m_metadataComplete = true;
    }
    return &m_metadata;
}

int SendCast::publishFragment(uint8_t flags, uint32_t following, const uint8_t* bytes, uint32_t length)
{
    const uint64_t seq = m_nextSeq++;
    return onFragment(nullptr, flags, seq, following, bytes, length);
}

bool SendCast::publish(const uint8_t* bytes, uint32_t length)
{
    if (!m_active || (length && !bytes))
        return false;
    retain();
    openNeighbors();
    const std::vector<uint32_t> sizes = fragmentSizes(length);
    uint32_t offset = 0;
    bool published = true;
    for (size_t k = 0; k < sizes.size() && published; ++k) {
        const uint32_t following = uint32_t(sizes.size() - 1 - k);
        const uint8_t flags = uint8_t((k == 0 ? kFragmentFirst : 0) | (following ? kFragmentFollowing : 0));
        published = publishFragment(flags, following, bytes ? bytes + offset : nullptr, sizes[k]) >= 0;
        offset += sizes[k];
    }
    if (published) {
        startKeepalive();
        m_lastPublishMs = now();
    }
    release();
    return published;
}

void SendCast::startKeepalive()
{
    if (m_keepaliveMs && !m_keepaliveTimer && !m_closed)
        m_keepaliveTimer = schedule(m_keepaliveMs, kKeepaliveRepeatMs, onKeepaliveTimer);
}

void SendCast::onKeepaliveTimer(Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<SendCast*>(user);
    if (self->m_keepaliveTimer != timer || !self->m_active)
        return;
    self->retain();
    const uint32_t due = self->m_lastPublishMs + self->m_keepaliveMs;
    if (timeIsBefore(now, due)) {
        timer->setDueTime(due);
    } else {
        const uint8_t flags = self->m_keepaliveSilent ? uint8_t(kFragmentFirst | kFragmentSilent) : uint8_t(kFragmentFirst);
        self->publishFragment(flags, 0, nullptr, 0);
        self->m_lastPublishMs = now;
        if (self->m_keepaliveTimer == timer)
            timer->setDueTime(now + self->m_keepaliveMs);
    }
    self->release();
}

void SendCast::setKeepalive(uint32_t ms, bool silent)
{
    m_keepaliveMs = ms;
    m_keepaliveSilent = silent;
    if (m_keepaliveTimer) {
        if (ms)
            fireNow(m_keepaliveTimer);
        else
            cancelTimer(&m_keepaliveTimer);
    } else if (m_nextSeq > 1) {
        startKeepalive();
    }
}

void SendCast::unpublish()
{
    cancelTimer(&m_keepaliveTimer);
    if (!m_active)
        return;
    retain();
    publishFragment(uint8_t(kFragmentFirst | kFragmentEnd), 0, nullptr, 0);
    m_active = false;
    startCloseTimer();
    release();
}

void SendCast::deliver(MulticastData* slot)
{
    if (slot)
        m_nextDeliver = slot->seq();
}

void SendCast::onAvailability(MulticastNeighbor* neighbor, const IndexSet& set)
{
    if (!set.isEmpty() && set.lastIndex() >= m_nextSeq) {
        // It claims fragments never published here: nothing more is pushed to it.
        if (neighbor)
            neighbor->clearPushMaskIn();
        return;
    }
    MulticastStream::onAvailability(neighbor, set);
}

// RecvCast.

RecvCast::RecvCast(Group* group)
    : MulticastStream(group)
{
}

RecvCast::~RecvCast() = default;

bool RecvCast::setMetadata(const uint8_t* bytes, uint32_t length)
{
    StreamMetadata read;
    read.settings = m_settings;
    if (!readStreamMetadata(bytes, length, &read))
        return false;
    if (read.key && m_key)
        return false;
    // Native multicast parameters need an interface to register them with, which this
    // endpoint does not have: such metadata fails as a failed registration does.
    if (read.hasNative)
        return false;
    if (read.key && read.keyLength)
        m_key = std::make_unique<Data>(read.key, read.keyLength);
    if (read.description)
        m_description = std::make_unique<Data>(read.description, read.descriptionLength);
    m_settings = read.settings;
    m_metadata.setLength(0);
    m_metadata.append(bytes, length);
    m_metadataComplete = true;
    return m_key != nullptr;
}

bool RecvCast::startPlaying(void* context, int mode)
{
    if (!(m_recvFlags & kMayPlay))
        return false;
    m_context = context;
    m_active = true;
    m_mode = mode;
    m_recvFlags &= uint8_t(~kMayPlay);
    return true;
}

void RecvCast::stopPlaying()
{
    m_active = false;
    m_recvFlags &= uint8_t(~kMayPlay);
}

void RecvCast::join(uint64_t newest)
{
    m_recvFlags |= kJoined;
    if (newest > 1)
        trimUpTo(newest - 1);
}

void RecvCast::onAvailability(MulticastNeighbor* neighbor, const IndexSet& set)
{
    if (!(m_recvFlags & kJoined) && !set.isEmpty())
        join(set.lastIndex());
    MulticastStream::onAvailability(neighbor, set);
}

void RecvCast::deliver(MulticastData* slot)
{
    if (!(m_recvFlags & kJoined) && !m_window.empty()) {
        retain();
        if (slot)
            slot->retain();
        join(m_window.begin()->first);
        // The slot may have been trimmed away by joining below it.
        const bool kept = slot && fragmentFor(slot->seq(), false) == slot;
        if (slot)
            slot->release();
        release();
        if (slot && !kept)
            slot = nullptr;
    }
    if (m_endSeen || !m_active)
        return;
    retain();
    if (m_mode == 1 && slot)
        assemble(slot->seq(), true);
    while (!m_endSeen && m_active) {
        MulticastData* at = fragmentFor(m_nextDeliver, false);
        if (!at || !at->hasPayload())
            break;
        uint64_t consumed = 0;
        if (at->flags() & kFragmentFirst) {
            consumed = assemble(m_nextDeliver, m_mode == 0);
            if (!consumed)
                break;
        } else {
            // The start of this message is gone: skip the rest of it.
            consumed = uint64_t(at->following()) + 1;
        }
        if (consumed > UINT64_MAX - m_nextDeliver) {
            // The last number is used up: nothing can follow, and what was delivered
            // is never delivered again.
            m_nextDeliver = UINT64_MAX;
            m_endSeen = true;
            break;
        }
        m_nextDeliver += consumed;
    }
    release();
}

uint32_t RecvCast::assemble(uint64_t seq, bool handOn)
{
    uint64_t first = seq;
    for (;;) {
        MulticastData* slot = fragmentFor(first, false);
        if (!slot || !slot->hasPayload())
            return 0;
        if (slot->flags() & kFragmentFirst)
            break;
        if (first == 0)
            return 0;
        --first;
    }
    uint64_t last = first;
    for (;;) {
        MulticastData* slot = fragmentFor(last, false);
        if (!slot || !slot->hasPayload())
            return 0;
        if (slot->following() == 0)
            break;
        if (last == UINT64_MAX || (last != first && (slot->flags() & kFragmentFirst)))
            return 0;
        ++last;
    }
    const uint64_t span = last - first + 1;
    if (span > UINT32_MAX)
        return 0;
    const uint32_t count = uint32_t(span);
    if (!handOn)
        return count;
    Data message;
    const bool silent = fragmentFor(first, false)->flags() & kFragmentSilent;
    for (uint32_t k = 0; k < count; ++k) {
        MulticastData* slot = fragmentFor(first + k, false);
        message.append(slot->payload());
        if (slot->flags() & kFragmentEnd)
            m_endSeen = true;
    }
    IGroupAPIAdapter* events = adapter();
    if (events && !silent && !(m_endSeen && message.length() == 0))
        events->onStreamMessage(this, m_context, message.bytes(), message.length(), first, count);
    if (m_endSeen)
        reportEnded(false);
    return count;
}

void RecvCast::reportEnded(bool idle)
{
    retain();
    if (m_active) {
        stopPlaying();
        if (IGroupAPIAdapter* events = adapter())
            events->onStreamEnded(this, m_context, idle);
    }
    if (idle)
        close();
    else
        startIdleTimer();
    release();
}

void RecvCast::startIdleTimer()
{
    if (m_idleTimer) {
        m_idleTimer->setDueTime(now() + m_settings.idleMs);
    } else if (m_settings.idleMs && !m_closed) {
        m_lastReceiveMs = now();
        m_idleTimer = schedule(m_settings.idleMs, kIdleRepeatMs, onIdleTimer);
    }
}

void RecvCast::onIdleTimer(Timer* timer, uint32_t now, RTMFPUtil::Object* user)
{
    auto* self = static_cast<RecvCast*>(user);
    if (self->m_idleTimer != timer)
        return;
    self->retain();
    if (!self->m_closed && self->m_settings.idleMs) {
        const uint32_t due = self->m_lastReceiveMs + self->m_settings.idleMs;
        if (timeIsBefore(now, due))
            timer->setDueTime(due);
        else
            self->reportEnded(true);
    } else {
        cancelTimer(&self->m_idleTimer);
    }
    self->release();
}

int RecvCast::injectFragment(const uint8_t* bytes, uint32_t length, uint64_t* seq)
{
    if (!m_active)
        return -1;
    FragmentMessage fragment;
    if (!readFragmentMessage(bytes, length, &fragment))
        return -1;
    if (seq)
        *seq = fragment.seq;
    return onFragment(nullptr, fragment.flags, fragment.seq, fragment.following, fragment.payload,
                      fragment.payloadLength);
}

void RecvCast::onExternalAvailability(uint64_t seq)
{
    if (!m_active)
        return;
    IndexSet set;
    set.addIndex(seq);
    onAvailability(nullptr, set);
}

void RecvCast::close()
{
    retain();
    m_closed = true;
    stopPlaying();
    cancelTimer(&m_idleTimer);
    std::vector<MulticastNeighbor*> neighbors;
    for (auto& [neighbor, streamNeighbor] : m_neighbors) {
        streamNeighbor->retain();
        neighbors.push_back(streamNeighbor);
    }
    for (MulticastNeighbor* streamNeighbor : neighbors) {
        streamNeighbor->close();
        streamNeighbor->release();
    }
    startCloseTimer();
    release();
}

} // namespace RTMFP
