#include "net/rtmfp/flows/RecvFlow.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/VLU.h"

#include <cstring>

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

Object* retainElement(Object* object)
{
    return RTMFPUtil::retainNullable(object);
}

Object* releaseElement(Object* object)
{
    return RTMFPUtil::releaseNullable(object);
}

// The fragment flags a user-data chunk's flags give.
uint8_t fragFlagsOf(uint8_t chunkFlags)
{
    using D = RecvFlow::RecvData;
    uint8_t flags = (chunkFlags & 0x01) ? D::kFinal : 0;
    if (chunkFlags & 0x02)
        return flags | D::kAbandoned | D::kFirst | D::kLast | D::kCompleteMessage;
    switch (chunkFlags & 0x30) {
    case 0x00:
        return flags | D::kFirst | D::kLast | D::kCompleteMessage;
    case 0x10:
        return flags | D::kFirst;
    case 0x20:
        return flags | D::kLast;
    default:
        return flags;
    }
}

} // namespace

RecvFlow::RecvFlow(Session* session, uint64_t flowId, SendFlow* returnFlow, Object* metadata, bool ownsMetadata)
    : Flow(session->instance())
    , m_metadata(metadata)
    , m_flowId(flowId)
    , m_queue(payloadWeight, retainElement, releaseElement)
    , m_returnFlow(returnFlow)
{
    setSession(session);
    RTMFPUtil::retainNullable(m_returnFlow);
    if (ownsMetadata)
        m_stateBits |= kOwnsMetadata;
}

RecvFlow::~RecvFlow()
{
    cancelTimer(&m_exceptionTimer);
    cancelTimer(&m_removalTimer);
    if ((m_stateBits & kOwnsMetadata) && m_metadata)
        m_instance->metadataAdapter()->release(m_metadata);
    RTMFPUtil::releaseNullable(m_returnFlow);
    m_queue.removeAll();
}

int32_t RecvFlow::payloadWeight(Object* element)
{
    return int32_t(static_cast<RecvData*>(element)->m_payload.length());
}

void RecvFlow::cancelTimer(Timer** timer)
{
    if (!*timer)
        return;
    (*timer)->cancel();
    (*timer)->release();
    *timer = nullptr;
}

void RecvFlow::notifyAddressChanged()
{
    if (isOpen())
        m_apiAdapter->onRecvFlowAddressChanged(this, m_owner);
}

SendFlow* RecvFlow::returnFlow() const
{
    return m_returnFlow && m_returnFlow->isOpen() ? m_returnFlow : nullptr;
}

void RecvFlow::announce()
{
    retain();
    m_apiAdapter->onRecvFlowOpened(this);
    if (!isOpen())
        close(0);
    release();
}

bool RecvFlow::accept(uint32_t bufferCapacity, void* owner, int deliveryMode)
{
    if (!(m_stateBits & kAwaitingAccept) || (m_stateBits & kClosing))
        return false;
    m_bufferCapacity = bufferCapacity;
    m_owner = owner;
    m_deliveryMode = deliveryMode < kOrdered || deliveryMode > kHeld ? kOrdered : deliveryMode;
    m_stateBits = uint8_t((m_stateBits & ~kAwaitingAccept) | kOpen);
    return true;
}

bool RecvFlow::setDeliveryMode(int mode)
{
    if (!isOpen() || mode < kOrdered || mode > kHeld)
        return false;
    if (mode != m_deliveryMode) {
        m_deliveryMode = mode;
        m_instance->postWork(kWorkRecvFlowDeliver, this, true);
    }
    return true;
}

void RecvFlow::deliverAfterModeChange()
{
    const uint32_t before = bufferedBytes();
    deliver(0);
    if (bufferedBytes() != before && m_session)
        m_session->scheduleAck(this, true);
    m_instance->postWork(kWorkRelease, this, false);
}

void RecvFlow::askForAck(bool now)
{
    if (m_session)
        m_session->scheduleAck(this, now);
}

bool RecvFlow::onUserData(const uint8_t* bytes, uint32_t length, uint8_t flags, uint64_t seq, uint64_t fsn,
                          uint32_t now)
{
    if (!m_received.isEmpty() || m_lastAdvertisedKiB <= 1)
        askForAck(true);
    if ((m_stateBits & kFinalKnown) && seq > m_finalSeq)
        return false;
    const bool abandon = flags & 0x02;
    const bool final = flags & 0x01;
    const bool duplicate = seq <= m_receivedThrough || (seq <= m_received.lastIndex() && m_received.containsIndex(seq));
    int32_t completed = 0;
    if (duplicate) {
        askForAck(true);
    } else {
        if (!abandon || final) {
            m_received.addIndex(seq);
            noteTransfer(length, 1, 0, now);
        }
        if (isOpen())
            completed = storeFragment(bytes, length, flags, seq);
    }
    advanceTo(fsn);
    if (final && !(m_stateBits & kFinalKnown)) {
        m_finalSeq = seq;
        m_stateBits |= kFinalKnown;
        askForAck(true);
    }
    const bool gaps = !m_received.isEmpty();
    if (!(m_stateBits & kComplete) && (m_stateBits & kFinalKnown) && !gaps && m_receivedThrough >= m_finalSeq) {
        m_stateBits |= kComplete;
        cancelTimer(&m_exceptionTimer);
        m_removalTimer = m_instance->scheduleTimer(kRemovalDelay, 0, onRemovalTimer, this, false);
        if (m_session)
            m_session->removeUser();
    }
    retain();
    if (isOpen())
        deliver(completed);
    if (m_stateBits & kClosing)
        m_stateBits |= kExceptionInAcks;
    if (!isOpen() || gaps)
        askForAck(true);
    release();
    return true;
}

void RecvFlow::advanceTo(uint64_t fsn)
{
    if (fsn > m_receivedThrough) {
        // What the sender skipped and never arrived counts as lost.
        uint64_t lost = fsn - m_receivedThrough;
        struct Count {
            uint64_t low, high, held;
        } count{m_receivedThrough + 1, fsn, 0};
        m_received.forEachRange(
            [](uint64_t start, uint64_t end, void* user) {
                auto* c = static_cast<Count*>(user);
                if (start > c->high)
                    return false;
                const uint64_t low = start > c->low ? start : c->low;
                const uint64_t high = end < c->high ? end : c->high;
                if (low <= high)
                    c->held += high - low + 1;
                return true;
            },
            &count);
        lost -= count.held;
        m_lostCount += lost;
        m_receivedThrough = fsn;
    }
    m_received.removeRange(0, m_receivedThrough);
    const RTMFPUtil::Range* lowest = m_received.firstRange();
    if (lowest && lowest->start() <= m_receivedThrough + 1) {
        m_receivedThrough = lowest->end();
        m_received.removeRange(0, m_receivedThrough);
    }
}

int32_t RecvFlow::storeFragment(const uint8_t* bytes, uint32_t length, uint8_t flags, uint64_t seq)
{
    if ((flags & 0x02) && !(flags & 0x01))
        return 0;
    auto* data = new RecvData(bytes, length, seq, fragFlagsOf(flags));
    int32_t after = m_queue.prevIndex(0);
    while (after > 0 && entry(after)->m_seq > seq)
        after = m_queue.prevIndex(after);
    const int32_t index = m_queue.insertAfter(data, after > 0 ? after : 0);
    data->release();
    if (index <= 0)
        return 0;
    data->m_runHead = index;
    data->m_runTail = index;
    if (data->m_fragFlags & RecvData::kCompleteMessage)
        return index;
    if (!(data->m_fragFlags & RecvData::kFirst)) {
        const int32_t before = m_queue.prevIndex(index);
        if (before > 0)
            join(before, index);
    }
    if (!(data->m_fragFlags & RecvData::kLast)) {
        const int32_t next = m_queue.nextIndex(index);
        if (next > 0)
            join(index, next);
    }
    RecvData* head = entry(data->m_runHead);
    return head && (head->m_fragFlags & RecvData::kCompleteMessage) ? data->m_runHead : 0;
}

bool RecvFlow::join(int32_t first, int32_t second)
{
    RecvData* a = entry(first);
    RecvData* b = entry(second);
    if (!a || !b || b->m_seq != a->m_seq + 1)
        return false;
    // A message ends at its last fragment and starts at its first: never across them.
    if ((a->m_fragFlags & RecvData::kLast) || (b->m_fragFlags & RecvData::kFirst))
        return false;
    const int32_t headIndex = a->m_runHead;
    const int32_t tailIndex = b->m_runTail;
    RecvData* head = entry(headIndex);
    RecvData* tail = entry(tailIndex);
    const uint32_t added = b->m_length;
    for (RecvData* member : {a, b, head, tail}) {
        member->m_runHead = headIndex;
        member->m_runTail = tailIndex;
    }
    head->m_length += added;
    if ((head->m_fragFlags & RecvData::kFirst) && (tail->m_fragFlags & RecvData::kLast))
        head->m_fragFlags |= RecvData::kCompleteMessage;
    return true;
}

void RecvFlow::deliver(int32_t extra)
{
    retain();
    while (isOpen()) {
        const int32_t front = m_queue.nextIndex(0);
        if (front <= 0 || !tryDeliver(front))
            break;
    }
    if (extra > 0 && isOpen() && entry(extra))
        tryDeliver(extra);
    if ((m_stateBits & kComplete) && isOpen() && m_queue.count() == 0) {
        close(0);
        m_apiAdapter->onRecvFlowClosed(this, m_owner, 0);
    }
    release();
}

void RecvFlow::removeRun(int32_t head)
{
    const int32_t tail = entry(head)->m_runTail;
    for (int32_t index = head; index > 0;) {
        const int32_t next = m_queue.nextIndex(index);
        m_queue.removeAt(index);
        if (index == tail)
            break;
        index = next;
    }
}

bool RecvFlow::tryDeliver(int32_t index)
{
    RecvData* first = entry(index);
    if (!first || m_deliveryMode == kHeld)
        return false;
    if (!(first->m_fragFlags & RecvData::kCompleteMessage)) {
        RecvData* tail = entry(first->m_runTail);
        if (tail && tail->m_seq < m_receivedThrough) {
            removeRun(index);
            return true;
        }
        return false;
    }
    if (first->m_seq > m_receivedThrough && m_deliveryMode != kAsComplete)
        return false;
    const uint64_t seq = first->m_seq;
    if (first->m_runTail == index) {
        first->retain();
        m_queue.removeAt(index);
        if (!(first->m_fragFlags & RecvData::kAbandoned))
            m_apiAdapter->onRecvFlowMessage(this, m_owner, first->m_payload.bytes(), first->m_payload.length(), seq, 1);
        first->release();
        return true;
    }
    const uint32_t total = first->m_length;
    const int32_t tail = first->m_runTail;
    m_scratch.resize(total);
    uint32_t offset = 0;
    uint32_t count = 0;
    bool abandoned = false;
    for (int32_t at = index; at > 0;) {
        RecvData* data = entry(at);
        const int32_t next = m_queue.nextIndex(at);
        const uint32_t length = data->m_payload.length();
        if (length && offset + length <= total)
            std::memcpy(m_scratch.data() + offset, data->m_payload.bytes(), length);
        offset += length;
        abandoned = abandoned || (data->m_fragFlags & RecvData::kAbandoned);
        ++count;
        m_queue.removeAt(at);
        if (at == tail)
            break;
        at = next;
    }
    if (!abandoned && offset == total)
        m_apiAdapter->onRecvFlowMessage(this, m_owner, m_scratch.data(), total, seq, count);
    return true;
}

uint32_t RecvFlow::availableBlocks() const
{
    const uint32_t capacity = m_bufferCapacity > 0xffffffffu - 1023 ? 0x3fffff : (m_bufferCapacity + 1023) / 1024;
    const uint32_t used = bufferedBytes() / 1024;
    if (used < capacity)
        return capacity - used;
    if (capacity == 0)
        return 0;
    return m_deliveryMode == kHeld ? 0 : 1;
}

bool RecvFlow::writeAckAndException()
{
    PacketBuffer& packet = m_instance->packet();
    if (!isOpen() && !(m_stateBits & kComplete)) {
        if (!packet.beginChunk(0x5e) || !packet.appendVLU(m_flowId) || !packet.appendVLU(m_exceptionCode)) {
            packet.cancelChunk();
            return false;
        }
    }
    const uint32_t available = availableBlocks();
    if (!packet.beginChunk(0x51) || !packet.appendVLU(m_flowId) || !packet.appendVLU(available)
        || !packet.appendVLU(m_receivedThrough)) {
        packet.cancelChunk();
        return false;
    }
    struct Writer {
        PacketBuffer* packet;
        uint64_t previousEnd;
    } writer{&packet, m_receivedThrough};
    m_received.forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            auto* w = static_cast<Writer*>(user);
            if (!w->packet->appendVLU(start - w->previousEnd - 2) || !w->packet->appendVLU(end - start))
                return false;
            w->previousEnd = end;
            return true;
        },
        &writer);
    m_lastAdvertisedKiB = available;
    return true;
}

void RecvFlow::close(uint32_t code)
{
    if (m_stateBits & kClosing)
        return;
    m_stateBits = uint8_t((m_stateBits | kClosing) & ~kOpen);
    m_exceptionCode = code;
    if (!(m_stateBits & kComplete) && !(m_stateBits & kAwaitingAccept) && m_session
        && m_session->state() == kSessionOpen) {
        m_stateBits &= uint8_t(~kExceptionInAcks);
        cancelTimer(&m_exceptionTimer);
        m_exceptionTimer = m_instance->scheduleTimer(0, m_session->effectiveRto(), onExceptionTimer, this, false);
    }
}

void RecvFlow::onExceptionTimer(Timer* timer, uint32_t, Object* user)
{
    auto* self = static_cast<RecvFlow*>(user);
    Session* session = self->m_session;
    if (!session || session->state() != kSessionOpen || (self->m_stateBits & (kComplete | kExceptionInAcks))) {
        self->cancelTimer(&self->m_exceptionTimer);
        return;
    }
    uint8_t body[2 * RTMFPUtil::kMaxVLUSize];
    size_t length = RTMFPUtil::writeVLU(self->m_flowId, body);
    length += RTMFPUtil::writeVLU(self->m_exceptionCode, body + length);
    session->sendChunk(0x5e, body, uint32_t(length));
    RTMFPUtil::rescheduleAfter(timer, 2 * session->effectiveRto());
}

void RecvFlow::onRemovalTimer(Timer* timer, uint32_t, Object* user)
{
    auto* self = static_cast<RecvFlow*>(user);
    timer->cancel();
    if (self->m_session)
        self->m_session->removeRecvFlow(self->m_flowId, self);
}

void RecvFlow::onSessionClosed()
{
    if (!isOpen())
        return;
    retain();
    close(0);
    m_apiAdapter->onRecvFlowClosed(this, m_owner, 1);
    release();
}

} // namespace RTMFP
