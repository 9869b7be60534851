#include "net/rtmfp/flows/SendFlow.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/util/VLU.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::Data;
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

} // namespace

SendDataLifetime::SendDataLifetime(const uint32_t* limits)
{
    if (limits) {
        m_queuedLimit = limits[0];
        m_sentLimit = limits[1];
        m_limited = true;
    }
}

SendData::SendData(SendFlow* flow, const uint8_t* bytes, uint32_t length, uint64_t seq, uint8_t fragFlags,
                   SendDataLifetime* lifetime, uint32_t now)
    : m_payload(bytes, length)
    , m_seq(seq)
    , m_flow(flow)
    , m_lifetime(lifetime)
    , m_queuedAt(now)
    , m_firstSentAt(now - 1)
    , m_fragFlags(fragFlags)
{
    m_lifetime->retain();
}

SendData::~SendData()
{
    m_lifetime->release();
}

void SendData::noteSent(uint32_t now, uint64_t tsn)
{
    if (!wasSent())
        m_firstSentAt = now;
    m_tsn = tsn;
    ++m_transmissions;
    m_nakCount = 0;
}

bool SendData::isExpired(uint32_t now)
{
    if (m_lifetime->m_abandoned)
        return true;
    if (!m_lifetime->m_limited)
        return false;
    const uint32_t limit = wasSent() ? m_lifetime->m_sentLimit : m_lifetime->m_queuedLimit;
    if (limit == SendDataLifetime::kNoLimit)
        return false;
    const uint32_t deadline = (wasSent() ? m_firstSentAt : m_queuedAt) + limit;
    if (int32_t(now - deadline) <= 0)
        return false;
    m_lifetime->abandon();
    return true;
}

SendFlow::SendFlow(Instance* instance, void* owner, Data* epd, Data* options, uint32_t bufferCapacity,
                   int priority)
    : Flow(instance)
    , m_epd(epd)
    , m_bufferCapacity(bufferCapacity)
    , m_priority(priority < 0 ? 0 : priority > 7 ? 7 : priority)
    , m_queue(payloadWeight, retainElement, releaseElement)
{
    m_owner = owner;
    RTMFPUtil::retainNullable(m_epd);
    if (options && options->length())
        m_options = static_cast<Data*>(options->retain());
}

SendFlow::~SendFlow()
{
    stopProbe();
    if (m_lingerTimer) {
        m_lingerTimer->cancel();
        m_lingerTimer->release();
    }
    for (Session* session : m_candidateSessions) {
        session->removeUser();
        session->release();
    }
    RTMFPUtil::releaseNullable(m_epd);
    RTMFPUtil::releaseNullable(m_options);
    m_queue.removeAll();
}

int32_t SendFlow::payloadWeight(Object* element)
{
    return int32_t(static_cast<SendData*>(element)->m_payload.length());
}

SendFlow* SendFlow::markApiOwned()
{
    if (!isOpen())
        return nullptr;
    m_stateBits |= kApiOwned;
    return this;
}

double SendFlow::idleRatio() const
{
    if (m_queue.count() == 0)
        return 1.0;
    return m_deliveredCount ? 1.0 : 0.0;
}

void SendFlow::notifyAddressChanged()
{
    if (isOpen())
        m_apiAdapter->onSendFlowAddressChanged(this, m_owner);
}

bool SendFlow::addOption(uint64_t type, const void* bytes, uint32_t length)
{
    if (m_nextSeq > 1)
        return false;
    if (!m_options)
        m_options = new Data(nullptr, 0, Data::Growable);
    return RTMFPUtil::appendOption(type, bytes, length, m_options);
}

bool SendFlow::setReturnAssociation(RecvFlow* recvFlow)
{
    if (!recvFlow || !m_session || m_session->state() != kSessionOpen || recvFlow->session() != m_session
        || m_nextSeq != 1)
        return false;
    uint8_t value[RTMFPUtil::kMaxVLUSize];
    const size_t length = RTMFPUtil::writeVLU(recvFlow->flowId(), value);
    return addOption(0x0a, value, uint32_t(length));
}

bool SendFlow::openWithAddresses(const RTMFPUtil::Sockaddr* const* addresses, uint32_t count, uint32_t initialDelay,
                                 uint32_t delayStep)
{
    if (m_session)
        return false;
    std::vector<const RTMFPUtil::Sockaddr*> list;
    for (uint32_t i = 0; i < count; ++i)
        if (addresses && addresses[i])
            list.push_back(addresses[i]);
    if (m_epd) {
        if (Session* open = m_instance->anySessionForPeerId(m_epd->bytes(), m_epd->length());
            open && open->state() == kSessionOpen) {
            bindSession(open);
            return true;
        }
    }
    addCandidates(list, initialDelay, delayStep);
    return true;
}

void SendFlow::addCandidates(const std::vector<const RTMFPUtil::Sockaddr*>& addresses, uint32_t initialDelay,
                             uint32_t delayStep)
{
    if (m_session || !isOpen())
        return;
    auto adopt = [this](Session* session) {
        if (!isCandidate(session)) {
            session->retain();
            session->addUser();
            m_candidateSessions.push_back(session);
        }
    };
    if (m_epd) {
        Session* session = m_instance->openingSessionByPeerId(m_epd->bytes(), m_epd->length());
        if (!session) {
            session = m_instance->newSession();
            if (!session || !session->open(m_epd->bytes(), m_epd->length())) {
                RTMFPUtil::releaseNullable(session);
                if (m_candidateSessions.empty())
                    fail();
                return;
            }
            adopt(session);
            session->release();
        } else {
            adopt(session);
        }
        for (size_t k = 0; k < addresses.size(); ++k)
            session->addCandidateAddress(addresses[k], initialDelay + uint32_t(k) * delayStep);
        return;
    }
    uint32_t k = 0;
    for (const RTMFPUtil::Sockaddr* address : addresses) {
        const uint32_t delay = initialDelay + k++ * delayStep;
        if (!address || triedAddress(address))
            continue;
        uint8_t encoded[64];
        m_candidateAddresses.emplace_back(encoded, encoded + address->encode(encoded));
        // A session already open at the address carries the flow at once.
        if (auto* existing = dynamic_cast<Session*>(m_instance->sessionByAddress(address));
            existing && existing->state() == kSessionOpen) {
            bindSession(existing);
            return;
        }
        Session* session = m_instance->findOpeningSessionTo(address);
        const bool made = !session;
        if (made) {
            session = m_instance->newSession();
            if (!session || !session->open(nullptr, 0)) {
                RTMFPUtil::releaseNullable(session);
                continue;
            }
        }
        adopt(session);
        session->addCandidateAddress(address, delay);
        if (made)
            session->release();
    }
    if (m_candidateSessions.empty() && !m_session)
        fail();
}

bool SendFlow::triedAddress(const RTMFPUtil::Sockaddr* address) const
{
    uint8_t encoded[64];
    const std::vector<uint8_t> key(encoded, encoded + address->encode(encoded));
    return std::find(m_candidateAddresses.begin(), m_candidateAddresses.end(), key) != m_candidateAddresses.end();
}

bool SendFlow::isCandidate(const Session* session) const
{
    return std::find(m_candidateSessions.begin(), m_candidateSessions.end(), session) != m_candidateSessions.end();
}

void SendFlow::onSessionEvent(Session* session, Session* other, const Data* epd, const RTMFPUtil::Sockaddr* address)
{
    if (m_session || !isOpen() || !session)
        return;
    const bool otherKept = other && (isCandidate(other) || (m_epd && other->answersTo(m_epd->bytes(), m_epd->length())));
    bool concerns = isCandidate(session);
    if (!concerns && m_epd)
        concerns = (epd && epd->isEqual(m_epd)) || session->answersTo(m_epd->bytes(), m_epd->length());
    if (!concerns && address)
        concerns = triedAddress(address);
    if (!concerns)
        return;
    Session* chosen = session;
    if (session->state() != kSessionOpen && otherKept
        && (other->state() == kSessionKeying || other->state() == kSessionOpen))
        chosen = other;
    if (chosen->state() == kSessionOpen) {
        bindSession(chosen);
        return;
    }
    chosen->retain();
    // The set is settled before any session hears it lost this flow: a session that ends
    // on it reports its failure back here, which must find it gone already.
    std::vector<Session*> dropped;
    dropped.swap(m_candidateSessions);
    for (Session* candidate : dropped)
        if (candidate == chosen)
            m_candidateSessions.push_back(candidate);
    for (Session* candidate : dropped) {
        if (candidate == chosen)
            continue;
        candidate->removeUser();
        candidate->release();
    }
    if (!isCandidate(chosen)) {
        chosen->retain();
        chosen->addUser();
        m_candidateSessions.push_back(chosen);
    }
    chosen->release();
}

void SendFlow::onCandidateFailed(Session* session)
{
    auto at = std::find(m_candidateSessions.begin(), m_candidateSessions.end(), session);
    if (at == m_candidateSessions.end())
        return;
    m_candidateSessions.erase(at);
    session->removeUser();
    session->release();
    if (m_candidateSessions.empty() && !m_session)
        fail();
}

void SendFlow::dropCandidates()
{
    std::vector<Session*> candidates;
    candidates.swap(m_candidateSessions);
    for (Session* session : candidates) {
        session->removeUser();
        session->release();
    }
    m_candidateAddresses.clear();
}

void SendFlow::bindSession(Session* session)
{
    retain();
    session->addUser();
    setSession(session);
    const int32_t id = session->addSendFlow(this);
    dropCandidates();
    if (id < 0) {
        fail();
    } else {
        requestWritableCallback();
    }
    m_instance->removePendingFlow(this);
    release();
}

bool SendFlow::isWritable() const
{
    return m_session && m_session->state() == kSessionOpen && isOpen() && m_bufferCapacity > bufferedBytes();
}

bool SendFlow::write(const uint8_t* bytes, uint32_t length, const uint32_t* limits)
{
    if (!m_session || m_session->state() != kSessionOpen || !isOpen() || (!bytes && length))
        return false;
    const uint32_t fragment = m_options && m_options->length() ? 1163 - m_options->length() : kMaxFragment;
    auto* lifetime = new SendDataLifetime(limits);
    const uint32_t now = m_instance->currentTime();
    uint32_t offset = 0;
    do {
        const uint32_t left = length - offset;
        const uint32_t fragmentLength = left < fragment ? left : fragment;
        uint8_t flags = SendData::kWhole;
        if (length > fragment)
            flags = offset == 0 ? SendData::kBegin : left > fragment ? SendData::kMiddle : SendData::kEnd;
        auto* data = new SendData(this, bytes ? bytes + offset : nullptr, fragmentLength, m_nextSeq++, flags, lifetime, now);
        m_queue.append(data);
        data->release();
        offset += fragmentLength;
    } while (offset < length);
    lifetime->release();
    requestSend();
    return true;
}

void SendFlow::requestSend()
{
    if (!m_session)
        return;
    if (m_outstanding < m_peerWindow || (m_stateBits & kRefused) || m_peerWindow == 0)
        m_session->queueFlow(this, m_priority);
}

bool SendFlow::probeWanted() const
{
    return m_peerWindow == 0 && m_session && m_session->state() == kSessionOpen
        && !(m_stateBits & (kRefused | kLingering));
}

void SendFlow::startProbe()
{
    m_probeInterval = 0;
    m_probeTimer = m_instance->scheduleTimer(0, 0, onProbeTimer, this, false);
}

void SendFlow::stopProbe()
{
    if (!m_probeTimer)
        return;
    m_probeTimer->cancel();
    m_probeTimer->release();
    m_probeTimer = nullptr;
}

void SendFlow::onProbeTimer(Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<SendFlow*>(user);
    if (!self->probeWanted()) {
        self->stopProbe();
        return;
    }
    uint8_t body[RTMFPUtil::kMaxVLUSize];
    self->m_session->sendChunk(0x18, body, uint32_t(RTMFPUtil::writeVLU(self->m_flowId, body)));
    uint32_t interval = self->m_probeInterval;
    interval = interval < 1000 ? 1000 : std::min<uint32_t>(uint32_t(interval * 1.414), kMaxProbeInterval);
    interval = std::max(interval, self->m_session->effectiveRto());
    self->m_probeInterval = interval;
    RTMFPUtil::rescheduleAfter(timer, interval);
    (void)now;
}

int SendFlow::transmit(uint32_t now)
{
    if (m_outstanding >= m_peerWindow && !(m_stateBits & kRefused)) {
        if (!m_probeTimer && probeWanted())
            startProbe();
        return kNothingToSend;
    }
    bool wrote = false;
    bool headRun = true;
    uint64_t previousSeq = 0;
    SendData* abandonedHead = nullptr;
    int32_t abandonedHeadIndex = 0;
    for (int32_t index = m_queue.nextIndex(0); index > 0;) {
        auto* data = static_cast<SendData*>(m_queue.objectAt(index));
        const int32_t next = m_queue.nextIndex(index);
        if (data->isInFlight()) {
            headRun = false;
        } else if (!data->isExpired(now)) {
            const bool continuation = wrote && data->m_seq == previousSeq + 1;
            if (!writeChunk(data, continuation, !wrote, now))
                return wrote ? kWrote : kNoRoom;
            wrote = true;
            headRun = false;
            previousSeq = data->m_seq;
        } else {
            if (!(data->m_fragFlags & SendData::kAbandon)) {
                noteTransfer(0, 0, 1, now);
                data->m_fragFlags |= SendData::kAbandon;
            }
            if (headRun) {
                m_forwardSeq = std::max(m_forwardSeq, data->m_seq);
                if (abandonedHead)
                    m_queue.removeAt(abandonedHeadIndex);
                abandonedHead = data;
                abandonedHeadIndex = index;
            }
        }
        index = next;
    }
    if (wrote)
        return kWrote;
    if (abandonedHead)
        return writeChunk(abandonedHead, false, true, now) ? kWrote : kNoRoom;
    return kNothingToSend;
}

bool SendFlow::writeChunk(SendData* data, bool continuation, bool firstInPacket, uint32_t now)
{
    PacketBuffer& packet = m_instance->packet();
    const bool withOptions = firstInPacket && m_options;
    const bool abandoned = data->m_fragFlags & SendData::kAbandon;
    const uint8_t flags = uint8_t(data->m_fragFlags | (withOptions ? 0x80 : 0));
    bool fits = packet.beginChunk(continuation ? 0x11 : 0x10) && packet.appendToChunk(&flags, 1);
    if (fits && !continuation)
        fits = packet.appendVLU(m_flowId) && packet.appendVLU(data->m_seq)
            && packet.appendVLU(data->m_seq - m_forwardSeq);
    if (fits && withOptions) {
        const uint8_t end = 0;
        fits = packet.appendToChunk(m_options->bytes(), m_options->length()) && packet.appendToChunk(&end, 1);
    }
    if (fits && !abandoned)
        fits = packet.appendToChunk(data->m_payload.bytes(), data->m_payload.length());
    if (!fits) {
        packet.cancelChunk();
        return false;
    }
    data->m_chunkSize = packet.chunkPayloadLength();
    data->m_sentLength = abandoned ? 0 : data->m_payload.length();
    if (!m_session->addOutstanding(data)) {
        packet.cancelChunk();
        return false;
    }
    data->noteSent(now, m_session->dataPacketCount());
    m_outstanding += data->m_sentLength;
    if (m_priority > 3) {
        packet.setPacketFlags(packet.packetFlags() | kFlagTimeCritical);
        m_session->markTimeCritical(now);
    }
    return true;
}

bool SendFlow::onAck(uint8_t chunkType, uint32_t windowBytes, uint64_t cumulative, const uint8_t* cursor,
                     const uint8_t* end, uint64_t* highestTsn)
{
    if (cumulative >= m_nextSeq)
        return false;
    const uint32_t outstandingBefore = m_outstanding;
    const int32_t countBefore = m_queue.count();
    RTMFPUtil::releaseNullable(m_options);
    m_options = nullptr;
    m_peerWindow = windowBytes;
    if (m_probeTimer && windowBytes)
        stopProbe();
    m_forwardSeq = std::max(m_forwardSeq, cumulative);
    int32_t walk = m_queue.nextIndex(0);
    acknowledgeRange(0, cumulative, &walk, highestTsn);
    if (chunkType == 0x51) {
        uint64_t previousEnd = cumulative;
        while (cursor < end && walk > 0) {
            uint64_t holes = 0;
            uint64_t received = 0;
            const size_t first = RTMFPUtil::readVLU(cursor, &holes, end);
            if (!first)
                break;
            const size_t second = RTMFPUtil::readVLU(cursor + first, &received, end);
            if (!second)
                break;
            cursor += first + second;
            // Values past the sequence space acknowledge nothing that could be queued.
            if (holes > UINT64_MAX - previousEnd - 2 || received > UINT64_MAX - (previousEnd + holes + 2))
                break;
            const uint64_t low = previousEnd + holes + 2;
            const uint64_t high = low + received;
            acknowledgeRange(low, high, &walk, highestTsn);
            previousEnd = high;
        }
    } else {
        for (uint64_t k = 0; cursor < end && walk > 0; ++cursor, ++k) {
            const uint64_t base = cumulative + 2 + 8 * k;
            if (base < cumulative)
                break;
            if (*cursor == 0xff) {
                acknowledgeRange(base, base + 7, &walk, highestTsn);
                continue;
            }
            for (int bit = 0; bit < 8; ++bit)
                if (*cursor >> bit & 1)
                    acknowledgeRange(base + bit, base + bit, &walk, highestTsn);
        }
    }
    const uint32_t now = m_instance->currentTime();
    noteTransfer(outstandingBefore - m_outstanding, uint64_t(countBefore - m_queue.count()), 0, now);
    requestWritableCallback();
    checkLinger();
    requestSend();
    return true;
}

void SendFlow::acknowledgeRange(uint64_t low, uint64_t high, int32_t* cursor, uint64_t* highestTsn)
{
    while (*cursor > 0) {
        auto* data = static_cast<SendData*>(m_queue.objectAt(*cursor));
        if (data->m_seq > high)
            return;
        const int32_t next = m_queue.nextIndex(*cursor);
        if (data->m_seq >= low) {
            if (data->m_tsn > *highestTsn)
                *highestTsn = data->m_tsn;
            if (data->isInFlight()) {
                m_outstanding -= data->m_sentLength;
                m_session->removeOutstanding(data);
            }
            m_queue.removeAt(*cursor);
        }
        *cursor = next;
    }
}

bool SendFlow::onException(uint32_t code)
{
    if (m_stateBits & kRefused)
        return true;
    m_stateBits |= kRefused;
    retain();
    if (isOpen()) {
        close();
        m_apiAdapter->onSendFlowClosed(this, m_owner, code);
    }
    for (int32_t index = m_queue.nextIndex(0); index > 0; index = m_queue.nextIndex(index))
        static_cast<SendData*>(m_queue.objectAt(index))->m_lifetime->abandon();
    stopProbe();
    requestSend();
    release();
    return true;
}

void SendFlow::onLost(SendData* data)
{
    m_outstanding -= data->m_sentLength;
    requestSend();
}

void SendFlow::fail()
{
    retain();
    if (isOpen())
        close();
    if (m_stateBits & kApiOwned)
        m_apiAdapter->onSendFlowClosed(this, m_owner, 0);
    release();
}

void SendFlow::close()
{
    if (!isOpen())
        return;
    retain();
    m_stateBits &= uint8_t(~kOpen);
    if (!m_session) {
        dropCandidates();
        m_instance->removePendingFlow(this);
    } else if (m_session->state() == kSessionOpen && m_nextSeq > 1) {
        auto* last = static_cast<SendData*>(m_queue.lastObject());
        if (last && !last->wasSent() && last->m_seq + 1 == m_nextSeq) {
            last->m_fragFlags |= SendData::kFinal;
        } else {
            auto* lifetime = new SendDataLifetime(nullptr);
            auto* data = new SendData(this, nullptr, 0, m_nextSeq++, SendData::kFinal | SendData::kAbandon, lifetime,
                                      m_instance->currentTime());
            m_queue.append(data);
            data->release();
            lifetime->release();
        }
        requestSend();
    } else {
        leaveSession();
    }
    release();
}

void SendFlow::leaveSession()
{
    Session* session = m_session;
    if (!session)
        return;
    session->retain();
    session->removeSendFlow(this, m_flowId);
    session->removeUser();
    session->release();
}

void SendFlow::checkLinger()
{
    if (isOpen() || (m_stateBits & kLingering) || !m_session || m_session->state() != kSessionOpen
        || m_queue.count())
        return;
    m_lingerTimer = m_instance->scheduleTimer(kLinger, 0, onLingerTimer, this, false);
    m_stateBits |= kLingering;
    m_session->removeUser();
}

void SendFlow::onLingerTimer(Timer* timer, uint32_t, Object* user)
{
    auto* self = static_cast<SendFlow*>(user);
    timer->cancel();
    if (self->m_session)
        self->m_session->removeSendFlow(self, self->m_flowId);
}

void SendFlow::wantWritableNotification()
{
    m_stateBits |= kWantWritable;
    requestWritableCallback();
}

void SendFlow::requestWritableCallback()
{
    if ((m_stateBits & kWantWritable) && !(m_stateBits & kWritablePending) && isWritable()) {
        m_instance->postWork(kWorkSendFlowWritable, this, true);
        m_stateBits |= kWritablePending;
    }
}

void SendFlow::deliverWritable()
{
    retain();
    while ((m_stateBits & kWantWritable) && isWritable()) {
        const uint32_t before = bufferedBytes();
        if (!m_apiAdapter->onSendFlowWritable(this, m_owner))
            m_stateBits &= uint8_t(~kWantWritable);
        // An owner that asks for more but wrote nothing would be called forever; it hears
        // again after the next acknowledgement.
        if (bufferedBytes() == before)
            break;
    }
    m_stateBits &= uint8_t(~kWritablePending);
    m_instance->postWork(kWorkRelease, this, false);
    release();
}

} // namespace RTMFP
