#include "net/rtmfp/core/Session.h"

#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

#include <cstring>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;
using RTMFPUtil::Timer;

namespace {

constexpr uint32_t kOpenLimit = 95000;
constexpr uint32_t kHandshakeStep = 1500;
constexpr size_t kMaxCandidates = 24;
constexpr size_t kMaxEarlyPackets = 12;
constexpr uint32_t kCloseRepeat = 5000;
constexpr uint32_t kClosedByPeerLinger = 19000;

// The IHello state of one candidate address.
class OpenAddressState : public Object {
public:
    OpenAddressState(Session* session, const Sockaddr* address)
        : m_session(session)
    {
        m_session->retain();
        m_address.setFrom(address);
    }
    ~OpenAddressState() override { m_session->release(); }
    Session* m_session;
    Sockaddr m_address;
    uint32_t m_count = 0;
};

bool appendVLU(Data& data, uint64_t value)
{
    return RTMFPUtil::appendVLU(value, &data);
}

bool appendPrefixed(Data& data, const void* bytes, uint32_t length)
{
    return appendVLU(data, length) && data.append(bytes, length);
}

bool readPrefixed(const uint8_t*& at, const uint8_t* end, const uint8_t** bytes, uint32_t* length)
{
    uint64_t value = 0;
    const size_t used = RTMFPUtil::readVLU(at, &value, end);
    if (!used || value > uint64_t(end - at - used))
        return false;
    *bytes = at + used;
    *length = uint32_t(value);
    at += used + value;
    return true;
}

void appendSessionId(Data& data, uint32_t id)
{
    const uint8_t bytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    data.append(bytes, 4);
}

} // namespace

RHelloWorkItem::~RHelloWorkItem()
{
    if (m_ownsCertificate && m_certificate && m_crypto)
        m_crypto->releaseCertificate(m_certificate);
    if (m_key && m_crypto)
        m_crypto->releaseSessionKey(m_key);
    RTMFPUtil::releaseNullable(m_session);
}

RIKeyingWorkItem::~RIKeyingWorkItem()
{
    RTMFPUtil::releaseNullable(m_session);
}

Session::Session(Instance* instance)
    : m_instance(instance)
    , m_retransmitLimit(instance->retransmitLimit())
    , m_idleLimit(instance->idleLimit())
    , m_closeLinger(instance->closeLinger())
    , m_keepalivePeriod(instance->keepalivePeriod())
    , m_sessionLastSendTime(instance->currentTime() - 1)
    , m_tcrMark(instance->currentTime() - 2 * kTimeCriticalWindow)
    , m_sendFlows(RTMFPUtil::retainNullable, RTMFPUtil::releaseNullable)
    , m_outstanding(flightWeightOf)
{
}

Session::~Session()
{
    cancelTimers();
    for (auto& queue : m_sendQueues)
        for (SendFlow* flow : queue)
            flow->release();
    for (RecvFlow* flow : m_ackFlows)
        flow->release();
    for (auto& [id, flow] : m_recvFlows)
        flow->release();
    m_outstanding.removeAll();
    m_sendFlows.removeAll();
    for (Sockaddr* address : m_candidates)
        address->release();
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    if (m_farCertificate)
        crypto->releaseCertificate(m_farCertificate);
    if (m_key)
        crypto->releaseSessionKey(m_key);
}

void Session::cancelTimers()
{
    // A session that goes away inside a time-critical window leaves the endpoint's count
    // too, or every later packet of every session would carry the reverse notice.
    stopTimeCriticalTimer(&m_tcReceiveTimer, false);
    stopTimeCriticalTimer(&m_tcSendTimer, true);
    for (Timer* timer : m_helloTimers) {
        timer->cancel();
        timer->release();
    }
    m_helloTimers.clear();
    for (Timer** timer : {&m_openTimer, &m_iikeyingTimer, &m_closeTimer, &m_retransmitTimer, &m_keepaliveTimer,
                           &m_idleTimer, &m_ackTimer}) {
        if (*timer) {
            (*timer)->cancel();
            (*timer)->release();
            *timer = nullptr;
        }
    }
}

void Session::setKeepalivePeriod(uint32_t ms)
{
    m_keepalivePeriod = ms;
    if (m_keepaliveTimer)
        m_keepaliveTimer->setDueTime(m_instance->currentTime());
}

BasicCryptoKey* Session::packetKey(uint32_t, bool)
{
    return (m_statusBits & kKeyed) ? m_key : m_instance->startupKey();
}

bool Session::prepareHeader(bool updateSendTime)
{
    PacketBuffer& packet = m_instance->packet();
    uint32_t flags = (packet.packetFlags() & ~uint32_t(kFlagModeMask)) | (isInitiator() ? kModeInitiator : kModeResponder);
    const uint32_t now = m_instance->currentTime();
    // The peer's clock runs on while its timestamp waits here, so the echo carries the
    // wait; an echo already sent would only give the peer the same sample again.
    if (m_lastTimestamp != 0xffffffffu && RTMFPUtil::timeIsBefore(now, m_lastTimestampArrival + 32000)) {
        const uint32_t echo = (m_lastTimestamp + (now - m_lastTimestampArrival) / 4) & 0xffff;
        if (echo != m_lastSentEcho) {
            packet.setEcho(echo);
            flags |= kFlagTimestampEcho;
            m_lastSentEcho = echo;
        }
    }
    if (wantsTimeCriticalReverse())
        flags |= kFlagTimeCriticalReverse;
    packet.setPacketFlags(flags);
    if (updateSendTime)
        m_sessionLastSendTime = now;
    return true;
}

bool Session::wantsTimeCriticalReverse() const
{
    // Some session of this endpoint receives time-critical data: the peer is asked to
    // hold back its window growth. With one such session, one that sends time-critical
    // data of its own does not ask.
    const uint32_t receivers = m_instance->timeCriticalReceivers();
    return receivers >= 2 || (receivers == 1 && !m_tcSendTimer);
}

void Session::takeTimestamps(uint32_t flags, uint32_t now)
{
    PacketBuffer& packet = m_instance->packet();
    if ((flags & kFlagTimestamp) && packet.recvTimestamp() != m_lastTimestamp) {
        m_lastTimestamp = packet.recvTimestamp();
        m_lastTimestampArrival = now;
    }
    if (flags & kFlagTimestampEcho)
        onTimestampEcho(packet.echo(), now);
}

void Session::takeTimeCriticalNotices(uint32_t flags, uint32_t now)
{
    if (flags & kFlagTimeCritical) {
        m_lastTcReceived = now;
        if (!m_tcReceiveTimer) {
            m_tcReceiveTimer = m_instance->scheduleTimer(kTimeCriticalWindow, 0, onTcReceiveTimer, this, false);
            if (m_tcReceiveTimer)
                m_instance->enterTimeCritical(false);
        }
    }
    // The mark is kept from falling far behind, so that it never looks recent again
    // once the clock wraps.
    if (flags & kFlagTimeCriticalReverse)
        m_tcrMark = now;
    else if (RTMFPUtil::timeIsBefore(m_tcrMark, now - 2 * kTimeCriticalWindow))
        m_tcrMark = now - 2 * kTimeCriticalWindow;
}

void Session::markTimeCritical(uint32_t now)
{
    m_lastTcSent = now;
    if (!m_tcSendTimer) {
        m_tcSendTimer = m_instance->scheduleTimer(kTimeCriticalWindow, 0, onTcSendTimer, this, false);
        if (m_tcSendTimer)
            m_instance->enterTimeCritical(true);
    }
}

void Session::onTcReceiveTimer(Timer*, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    self->followTimeCriticalWindow(&self->m_tcReceiveTimer, self->m_lastTcReceived, false, now);
}

void Session::onTcSendTimer(Timer*, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    self->followTimeCriticalWindow(&self->m_tcSendTimer, self->m_lastTcSent, true, now);
}

void Session::followTimeCriticalWindow(Timer** timer, uint32_t last, bool sending, uint32_t now)
{
    const uint32_t end = last + kTimeCriticalWindow;
    if (RTMFPUtil::timeIsBefore(now, end) && RTMFPUtil::rescheduleAfter(*timer, end - now))
        return;
    stopTimeCriticalTimer(timer, sending);
}

void Session::stopTimeCriticalTimer(Timer** timer, bool sending)
{
    if (!*timer)
        return;
    (*timer)->cancel();
    (*timer)->release();
    *timer = nullptr;
    m_instance->leaveTimeCritical(sending);
}

bool Session::requestSend(int priority)
{
    return m_instance->requestInterfaceSend(this, priority, m_interfaceId);
}

void Session::requestSendAll()
{
    for (int priority = 7; priority >= 0; --priority)
        if (!m_sendQueues[priority].empty() && !requestSend(priority))
            return;
}

void Session::onTimestampEcho(uint32_t echo, uint32_t now)
{
    if (echo == m_lastEcho)
        return;
    m_lastEcho = echo;
    const uint32_t sample = (now / 4 - echo) & 0xffff;
    if (sample > 32766)
        return;
    const uint32_t rtt = sample * 4;
    if (!(m_statusBits & kRttMeasured)) {
        m_smoothedRtt = rtt ? rtt : 1;
        m_rttVariance = rtt / 2;
        m_statusBits |= kRttMeasured;
    } else {
        const uint32_t difference = m_smoothedRtt > rtt ? m_smoothedRtt - rtt : rtt - m_smoothedRtt;
        m_rttVariance = (difference + 3 * m_rttVariance) / 4;
        m_smoothedRtt = (7 * m_smoothedRtt + rtt) / 8;
        if (!m_smoothedRtt)
            m_smoothedRtt = 1;
    }
    m_rto = m_smoothedRtt + 1 + 4 * m_rttVariance;
    m_effectiveRto = m_rto > 250 ? m_rto : 250;
}

void Session::sendKeepalive()
{
    sendChunk(0x01, nullptr, 0);
    m_statusBits |= kKeepaliveOut;
    armRetransmitTimer();
}

void Session::armRetransmitTimer()
{
    const uint32_t now = m_instance->currentTime();
    m_retransmitDeadline = now + m_effectiveRto;
    if (!m_retransmitTimer) {
        m_retransmitTimer = m_instance->scheduleTimer(m_effectiveRto, 0, onRetransmitTimer, this, false);
    } else if (!m_retransmitArmed || RTMFPUtil::timeIsBefore(m_retransmitDeadline, m_retransmitTimer->dueTime())) {
        RTMFPUtil::scheduleAfter(&m_instance->timerList(), m_retransmitTimer, m_effectiveRto);
    }
    m_retransmitArmed = m_retransmitTimer != nullptr;
    if (!(m_statusBits & kRetransmitClock)) {
        m_statusBits |= kRetransmitClock;
        m_retransmitClockStart = now;
    }
}

void Session::onRetransmitTimer(Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    self->m_retransmitArmed = false;
    if (self->m_state != kSessionOpen)
        return;
    if ((self->m_statusBits & kRetransmitClock) && now - self->m_retransmitClockStart >= self->m_retransmitLimit) {
        self->close(0);
        return;
    }
    if (RTMFPUtil::timeIsBefore(now, self->m_retransmitDeadline)) {
        self->m_retransmitArmed = RTMFPUtil::rescheduleAfter(timer, self->m_retransmitDeadline - now);
        return;
    }
    self->onTimeout(now);
    const uint32_t backedOff = uint32_t(self->m_effectiveRto * 1.414) + 1;
    const uint32_t ceiling = self->m_rto > 10000 ? self->m_rto : 10000;
    self->m_effectiveRto = backedOff < ceiling ? backedOff : ceiling;
    if (self->m_statusBits & kKeepaliveOut) {
        self->sendChunk(0x01, nullptr, 0);
        self->m_retransmitDeadline = now + self->m_effectiveRto;
        self->m_retransmitArmed = RTMFPUtil::rescheduleAfter(timer, self->m_effectiveRto);
    }
}

void Session::addUser()
{
    ++m_users;
    if (m_idleTimer) {
        m_idleTimer->cancel();
        m_idleTimer->release();
        m_idleTimer = nullptr;
    }
}

void Session::removeUser()
{
    if (m_users == 0 || --m_users)
        return;
    if (m_state == kSessionOpening)
        close(2);
    else if (m_state == kSessionOpen)
        armIdleTimer();
}

void Session::armIdleTimer()
{
    if (!m_idleTimer)
        m_idleTimer = m_instance->scheduleTimer(m_idleLimit, 5000, onIdleTimer, this, false);
}

void Session::onIdleTimer(Timer* timer, uint32_t, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (self->m_state == kSessionOpen && self->m_users == 0) {
        self->close(0);
        return;
    }
    timer->cancel();
}

void Session::startSessionTimers()
{
    armIdleTimer();
    if (!m_keepaliveTimer)
        m_keepaliveTimer = m_instance->scheduleTimer(m_keepalivePeriod, 5000, onKeepaliveTimer, this, false);
}

void Session::onKeepaliveTimer(Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (self->m_state != kSessionOpen) {
        timer->cancel();
        return;
    }
    const bool retransmitting = self->m_retransmitArmed;
    const uint32_t deadline = (retransmitting ? now : self->m_sessionLastSendTime) + self->m_keepalivePeriod;
    if (RTMFPUtil::timeIsBefore(now, deadline)) {
        RTMFPUtil::rescheduleAfter(timer, deadline - now);
        return;
    }
    self->sendKeepalive();
}


void Session::sendStartup(uint8_t type, const uint8_t* body, uint32_t length, uint32_t destinationSessionId,
                          const Sockaddr* to, int interfaceId)
{
    m_instance->noSession().enqueueChunk(type, body, length, nullptr, destinationSessionId,
                                         interfaceId, to, kItemStartup, 0);
}

void Session::sendChunk(uint8_t type, const uint8_t* payload, uint32_t length)
{
    m_instance->noSession().enqueueChunk(type, payload, length, this, m_farSessionId, m_interfaceId, &m_farAddress,
                                         0, 0);
}

bool Session::open(const uint8_t* discriminator, uint32_t length)
{
    if (m_state != kSessionNew)
        return false;
    m_state = kSessionOpening;
    m_statusBits |= kInitiator;
    const Data* tag = m_instance->newTag(this);
    if (!tag)
        return false;
    m_tag.assign(tag->bytes(), tag->bytes() + tag->length());
    if (discriminator && length) {
        m_discriminator.assign(discriminator, discriminator + length);
        m_instance->setOpeningByPeerId(this, discriminator, length);
    }
    m_openTimer = m_instance->scheduleTimer(kOpenLimit, 0, onOpenTimer, this, false);
    return true;
}

void Session::onOpenTimer(Timer*, uint32_t, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (self->m_state == kSessionNew || self->m_state == kSessionOpening || self->m_state == kSessionKeying)
        self->close(2);
}

void Session::addCandidateAddress(const Sockaddr* address, uint32_t firstDelay)
{
    if (m_state != kSessionOpening || !address || m_candidates.size() >= kMaxCandidates)
        return;
    for (Sockaddr* known : m_candidates)
        if (known->isEqual(address))
            return;
    auto* copy = new Sockaddr();
    copy->setFrom(address);
    m_candidates.push_back(copy);
    auto* state = new OpenAddressState(this, address);
    Timer* timer = m_instance->scheduleTimer(firstDelay, kHandshakeStep, onHelloTimer, state, true);
    state->release();
    if (timer)
        m_helloTimers.push_back(timer);
}

void Session::onHelloTimer(Timer* timer, uint32_t, Object* user)
{
    auto* state = static_cast<OpenAddressState*>(user);
    Session* self = state->m_session;
    if (self->m_state != kSessionOpening) {
        timer->cancel();
        return;
    }
    Data body;
    appendPrefixed(body, self->m_discriminator.data(), uint32_t(self->m_discriminator.size()));
    body.append(self->m_tag.data(), uint32_t(self->m_tag.size()));
    self->sendStartup(0x30, body.bytes(), body.length(), 0, &state->m_address, -1);
    ++state->m_count;
    RTMFPUtil::rescheduleAfter(timer, kHandshakeStep * state->m_count);
}

bool Session::onRedirect(const Sockaddr* source, const std::vector<Sockaddr*>& addresses)
{
    if (m_state != kSessionOpening)
        return false;
    if (addresses.empty())
        addCandidateAddress(source, 0);
    for (Sockaddr* address : addresses)
        addCandidateAddress(address, 0);
    return true;
}

bool Session::matchesAddress(const Sockaddr* address) const
{
    if (m_state == kSessionKeying)
        return m_farAddress.isEqual(address);
    for (Sockaddr* known : m_candidates)
        if (known->isEqual(address))
            return true;
    return false;
}

bool Session::onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate,
                       uint32_t certificateLength, const Sockaddr* source, int interfaceId)
{
    if (m_state != kSessionOpening)
        return false;
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    BasicCryptoCert* parsed = crypto->newCertificate(certificate, certificateLength);
    if (!parsed)
        return false;
    if (uint32_t(m_discriminator.size())) {
        uint8_t* own = nullptr;
        uint32_t ownLength = 0;
        if (!crypto->certificateDiscriminator(parsed, &own, &ownLength)) {
            crypto->releaseCertificate(parsed);
            return false;
        }
        const bool same = std::vector<uint8_t>(own, own + ownLength) == m_discriminator;
        RTMFPUtil::rtmfpFree(own);
        if (!same) {
            if (!crypto->discriminatorSelectsCertificate(m_discriminator.data(), uint32_t(m_discriminator.size()), parsed)) {
                crypto->releaseCertificate(parsed);
                return false;
            }
            // Named by some other discriminator: known by the peer's own ID from keying on.
            m_replaceDiscriminator = true;
        }
    }
    auto* item = new RHelloWorkItem();
    item->m_session = this;
    retain();
    item->m_source.setFrom(source);
    item->m_interfaceId = interfaceId;
    item->m_cookie.assign(cookie, cookie + cookieLength);
    item->m_crypto = crypto;
    item->m_certificate = parsed;
    m_instance->postWork(kWorkRHelloBuild, item, true);
    item->release();
    return true;
}

bool Session::buildIIKeying(RHelloWorkItem* item)
{
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    if (!crypto->acceptCertificate(item->m_certificate, false))
        return false;
    uint8_t* component = nullptr;
    uint32_t componentLength = 0;
    if (!item->m_key
        && !crypto->createInitiatorKeyComponent(item->m_certificate, &item->m_key, &component, &componentLength))
        return false;
    if (component) {
        item->m_component.assign(component, component + componentLength);
        RTMFPUtil::rtmfpFree(component);
    }
    uint8_t* own = nullptr;
    uint32_t ownLength = 0;
    if (!crypto->copyOwnCertificate(&own, &ownLength))
        return false;
    Data body;
    appendSessionId(body, m_nearSessionId);
    appendPrefixed(body, item->m_cookie.data(), uint32_t(item->m_cookie.size()));
    appendPrefixed(body, own, ownLength);
    RTMFPUtil::rtmfpFree(own);
    appendPrefixed(body, item->m_component.data(), uint32_t(item->m_component.size()));
    uint8_t* signature = nullptr;
    uint32_t signatureLength = 0;
    if (!crypto->sign(body.bytes(), body.length(), &signature, &signatureLength))
        return false;
    body.append(signature, signatureLength);
    RTMFPUtil::rtmfpFree(signature);
    item->m_iikeying.assign(body.bytes(), body.bytes() + body.length());
    return true;
}

void Session::enterKeying(RHelloWorkItem* item)
{
    m_farAddress.setFrom(&item->m_source);
    m_interfaceId = item->m_interfaceId;
    m_nearComponent.assign(item->m_component.data(), item->m_component.data() + uint32_t(item->m_component.size()));
    m_handshakeChunk.assign(item->m_iikeying.data(), item->m_iikeying.data() + uint32_t(item->m_iikeying.size()));
    if (!m_farCertificate) {
        m_farCertificate = item->m_certificate;
        item->m_ownsCertificate = false;
    }
    if (!m_key) {
        m_key = item->m_key;
        item->m_key = nullptr;
    }
    Session* sameFarEnd = nullptr;
    if (m_replaceDiscriminator || m_discriminator.empty()) {
        uint8_t* peerId = nullptr;
        uint32_t peerIdLength = 0;
        if (m_instance->cryptoAdapter()->certificateDiscriminator(m_farCertificate, &peerId, &peerIdLength)) {
            m_instance->forgetOpeningByPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
            m_discriminator.assign(peerId, peerId + peerIdLength);
            RTMFPUtil::rtmfpFree(peerId);
            const uint8_t* id = m_discriminator.data();
            const uint32_t idLength = uint32_t(m_discriminator.size());
            Session* holder = m_instance->openingSessionByPeerId(id, idLength);
            if (!holder)
                m_instance->setOpeningByPeerId(this, id, idLength);
            Session* other = holder && holder != this ? holder : m_instance->anySessionForPeerId(id, idLength);
            sameFarEnd = other != this ? other : nullptr;
        }
        m_replaceDiscriminator = false;
    }
    // This session leads where another already does: a flow still opening may move to the
    // other one, and this one ends at once if that leaves it without a flow.
    if (sameFarEnd) {
        const auto before = m_state;
        retain();
        sameFarEnd->retain();
        const Data learned(m_discriminator.data(), uint32_t(m_discriminator.size()));
        m_instance->offerSessionToPendingFlows(this, sameFarEnd, &learned, &m_farAddress);
        sameFarEnd->release();
        const bool ended = m_state != before;
        release();
        if (ended)
            return;
    }
    // An opening session that no flow holds any more ends here (a cookie change comes
    // back through here while keying).
    if (m_state == kSessionOpening) {
        addUser();
        removeUser();
        if (m_state != kSessionOpening)
            return;
    }
    // Filed by address only once open: an IIKeying from the same address while this end
    // is still keying is a simultaneous open, weighed by the certificates.
    m_state = kSessionKeying;
    m_iikeyingSends = 0;
    if (m_iikeyingTimer) {
        m_iikeyingTimer->cancel();
        m_iikeyingTimer->release();
    }
    m_iikeyingTimer = m_instance->scheduleTimer(0, kHandshakeStep, onIIKeyingTimer, this, false);
}

void Session::onIIKeyingTimer(Timer* timer, uint32_t, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (self->m_state != kSessionKeying || !uint32_t(self->m_handshakeChunk.size())) {
        timer->cancel();
        return;
    }
    self->sendStartup(0x38, self->m_handshakeChunk.data(), uint32_t(self->m_handshakeChunk.size()), 0, &self->m_farAddress, self->m_interfaceId);
    ++self->m_iikeyingSends;
    RTMFPUtil::rescheduleAfter(timer, kHandshakeStep * self->m_iikeyingSends);
}

bool Session::acceptInitiator(IIKeyingWorkItem* item)
{
    if (m_state != kSessionNew)
        return false;
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    uint8_t* discriminator = nullptr;
    uint32_t length = 0;
    if (!crypto->certificateDiscriminator(item->m_certificate, &discriminator, &length))
        return false;
    m_discriminator.assign(discriminator, discriminator + length);
    RTMFPUtil::rtmfpFree(discriminator);
    m_instance->registerPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
    m_state = kSessionOpen;
    m_statusBits &= uint8_t(~kInitiator);
    m_farSessionId = item->m_initiatorSessionId;
    m_farAddress.setFrom(&item->m_source);
    m_interfaceId = item->m_interfaceId;
    m_nearComponent.assign(item->m_skrc->bytes(), item->m_skrc->bytes() + item->m_skrc->length());
    m_farComponent.assign(item->m_skic->bytes(), item->m_skic->bytes() + item->m_skic->length());
    m_farCertificate = item->m_certificate;
    item->m_ownsCertificate = false;
    m_key = item->m_key;
    item->m_ownsKey = false;
    m_statusBits |= kKeyed;
    m_instance->registerAddress(this, &m_farAddress);
    m_statusBits |= kByAddress;
    item->m_session = this;
    retain();
    m_instance->postWork(kWorkResponderBuild, item, false);
    m_instance->offerSessionToPendingFlows(this, nullptr, nullptr, &m_farAddress);
    startSessionTimers();
    return true;
}

bool Session::isRetransmittedIIKeying(const BasicCryptoCert* certificate, uint32_t initiatorSessionId,
                                      const uint8_t* component, uint32_t componentLength)
{
    if (m_state != kSessionOpen || isInitiator() || m_farSessionId != initiatorSessionId
        || m_farComponent != std::vector<uint8_t>(component, component + componentLength)
        || !m_instance->cryptoAdapter()->certificatesEqual(m_farCertificate, certificate))
        return false;
    if (uint32_t(m_handshakeChunk.size()))
        sendStartup(0x78, m_handshakeChunk.data(), uint32_t(m_handshakeChunk.size()), m_farSessionId, &m_farAddress, m_interfaceId);
    return true;
}

void Session::runWork(int kind, Object* object)
{
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    switch (kind) {
    case kWorkRHelloBuild: {
        auto* item = static_cast<RHelloWorkItem*>(object);
        if (m_state == kSessionOpening && !m_key && buildIIKeying(item))
            m_instance->postWork(kWorkRHelloEnterKeying, item, false);
        else
            m_instance->postWork(kWorkRelease, item, false);
        break;
    }
    case kWorkRHelloEnterKeying: {
        auto* item = static_cast<RHelloWorkItem*>(object);
        if (m_state == kSessionOpening)
            enterKeying(item);
        m_instance->postWork(kWorkRelease, item, false);
        break;
    }
    case kWorkResponderBuild: {
        auto* item = static_cast<IIKeyingWorkItem*>(object);
        Data body;
        appendSessionId(body, m_nearSessionId);
        appendPrefixed(body, m_nearComponent.data(), uint32_t(m_nearComponent.size()));
        Data signedPart;
        signedPart.append(body.bytes(), body.length());
        signedPart.append(m_farComponent.data(), uint32_t(m_farComponent.size()));
        uint8_t* signature = nullptr;
        uint32_t signatureLength = 0;
        if (crypto->sign(signedPart.bytes(), signedPart.length(), &signature, &signatureLength)) {
            body.append(signature, signatureLength);
            RTMFPUtil::rtmfpFree(signature);
            item->m_rikeyingBody = new Data(body.bytes(), body.length());
            m_instance->postWork(kWorkResponderSend, item, false);
        } else {
            m_instance->postWork(kWorkRelease, item, false);
        }
        break;
    }
    case kWorkResponderSend: {
        auto* item = static_cast<IIKeyingWorkItem*>(object);
        if (m_state == kSessionOpen && item->m_rikeyingBody) {
            m_handshakeChunk.assign(item->m_rikeyingBody->bytes(), item->m_rikeyingBody->bytes() + item->m_rikeyingBody->length());
            sendStartup(0x78, m_handshakeChunk.data(), uint32_t(m_handshakeChunk.size()), m_farSessionId, &m_farAddress, m_interfaceId);
        }
        m_instance->postWork(kWorkRelease, item, false);
        break;
    }
    case kWorkRIKeyingVerify: {
        auto* item = static_cast<RIKeyingWorkItem*>(object);
        bool done = false;
        if (!m_keyingComplete) {
            Data signedPart;
            signedPart.append(item->m_signed.data(), uint32_t(item->m_signed.size()));
            signedPart.append(m_nearComponent.data(), uint32_t(m_nearComponent.size()));
            done = crypto->verifySignature(signedPart.bytes(), signedPart.length(), item->m_signature.data(),
                                           uint32_t(item->m_signature.size()), m_farCertificate)
                && crypto->completeInitiatorKey(m_farCertificate, item->m_component.data(),
                                                uint32_t(item->m_component.size()), m_key);
        }
        if (done) {
            m_keyingComplete = true;
            m_instance->postWork(kWorkRIKeyingOpen, item, false);
        } else {
            m_instance->postWork(kWorkRelease, item, false);
        }
        break;
    }
    case kWorkRIKeyingOpen: {
        auto* item = static_cast<RIKeyingWorkItem*>(object);
        if (m_state == kSessionKeying) {
            m_farComponent.assign(item->m_component.data(), item->m_component.data() + uint32_t(item->m_component.size()));
            m_statusBits |= kKeyed;
            m_state = kSessionOpen;
            m_instance->registerAddress(this, &m_farAddress);
            m_statusBits |= kByAddress;
            m_instance->forgetOpeningByPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
            m_instance->registerPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
            m_instance->forgetTag(this);
            startSessionTimers();
            m_tag.clear();
            m_instance->offerSessionToPendingFlows(this, nullptr, nullptr, &m_farAddress);
            // Datagrams that came before the key are read now, in arrival order.
            std::vector<std::vector<uint8_t>> early;
            early.swap(m_earlyPackets);
            for (const auto& datagram : early) {
                uint8_t address[32] = {};
                size_t addressLength = sizeof address;
                if (m_farAddress.copySockaddr(address, &addressLength))
                    m_instance->onDatagram(datagram.data(), uint32_t(datagram.size()), address,
                                           uint32_t(addressLength), m_interfaceId);
            }
        }
        m_instance->postWork(kWorkRelease, item, false);
        break;
    }
    case kWorkAddressChanged:
        // The flows hear of the new address through their own notices once they exist;
        // the session counts the change.
        ++m_addressChanges;
        notifyFlowsOfAddressChange();
        m_instance->postWork(kWorkRelease, this, false);
        break;
    default:
        break;
    }
}

void Session::queueEarlyPacket(const Sockaddr*, int, const uint8_t* bytes, uint32_t length)
{
    if (m_state != kSessionKeying)
        return;
    m_earlyPackets.emplace_back(bytes, bytes + length);
    while (m_earlyPackets.size() > kMaxEarlyPackets)
        m_earlyPackets.erase(m_earlyPackets.begin());
}

void Session::handleStartupChunk(uint8_t type, const uint8_t* body, uint32_t length)
{
    if (type == 0x78) {
        if (m_state != kSessionKeying || length < 4)
            return;
        const uint8_t* at = body + 4;
        const uint8_t* end = body + length;
        const uint8_t* component = nullptr;
        uint32_t componentLength = 0;
        if (!readPrefixed(at, end, &component, &componentLength))
            return;
        m_farSessionId = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16
            | uint32_t(body[3]) << 24;
        m_cookieChangeAllowed = false;
        auto* item = new RIKeyingWorkItem();
        item->m_session = this;
        retain();
        item->m_signed.assign(body, body + uint32_t(at - body));
        item->m_component.assign(component, component + componentLength);
        item->m_signature.assign(at, at + uint32_t(end - at));
        m_instance->postWork(kWorkRIKeyingVerify, item, true);
        item->release();
    } else if (type == 0x79) {
        if (m_state != kSessionKeying || !m_cookieChangeAllowed || !uint32_t(m_handshakeChunk.size()))
            return;
        const uint8_t* at = body;
        const uint8_t* end = body + length;
        const uint8_t* old = nullptr;
        uint32_t oldLength = 0;
        if (!readPrefixed(at, end, &old, &oldLength))
            return;
        m_cookieChangeAllowed = false;
        // The IIKeying is rebuilt with the new cookie and the kept component.
        auto* item = new RHelloWorkItem();
        item->m_session = this;
        retain();
        item->m_cookie.assign(at, at + uint32_t(end - at));
        item->m_component.assign(m_nearComponent.data(), m_nearComponent.data() + uint32_t(m_nearComponent.size()));
        item->m_crypto = m_instance->cryptoAdapter();
        item->m_certificate = m_farCertificate;
        item->m_ownsCertificate = false;
        item->m_source.setFrom(&m_farAddress);
        item->m_interfaceId = m_interfaceId;
        // A keying session holds its key already; the item carries the component only.
        if (buildIIKeying(item))
            enterKeying(item);
        item->release();
    }
}

void Session::onPacket(const Sockaddr* source, uint32_t, int interfaceId)
{
    PacketBuffer& packet = m_instance->packet();
    const uint32_t mode = packet.packetFlags() & kFlagModeMask;
    const uint32_t farMode = isInitiator() ? kModeResponder : kModeInitiator;
    if (mode != kModeStartup && mode != farMode)
        return;
    const uint32_t now = m_instance->currentTime();
    takeTimestamps(packet.packetFlags(), now);
    takeTimeCriticalNotices(packet.packetFlags(), now);
    const uint32_t flightBefore = bytesInFlight();
    uint64_t highestTsn = 0;
    bool acknowledged = false;
    m_userDataAccepted = false;
    m_previousUserData = nullptr;
    // The packet's flows stay alive while its chunks are read.
    retain();
    struct Hold {
        Session* session;
        ~Hold() { session->release(); }
    } hold{this};
    uint8_t type = 0;
    uint32_t length = 0;
    // A refused data chunk ends the reading; what the packet's earlier chunks did is
    // still acknowledged and counted.
    bool refused = false;
    while (!refused) {
        const uint8_t* body = packet.nextChunk(&type, &length);
        if (!body)
            break;
        if (mode == kModeStartup) {
            handleStartupChunk(type, body, length);
            continue;
        }
        switch (type) {
        case 0x01: // Ping
            if (m_state != kSessionOpen)
                return;
            sendChunk(0x41, body, length);
            break;
        case 0x41: // Ping Reply
            if (m_state != kSessionOpen)
                return;
            m_statusBits &= uint8_t(~(kKeepaliveOut | kRetransmitClock));
            if (length && body[0] == 0)
                acceptAddressCheckReply(body, length, source, interfaceId);
            else
                ++m_pingReplies;
            break;
        case 0x0f: { // an IHello the peer passes on, with the address to answer at
            if (m_state != kSessionOpen)
                return;
            const uint8_t* at = body;
            const uint8_t* end = body + length;
            const uint8_t* epd = nullptr;
            uint32_t epdLength = 0;
            if (!readPrefixed(at, end, &epd, &epdLength))
                return;
            Sockaddr reply;
            const size_t used = reply.decode(at, end);
            if (!used)
                return;
            at += used;
            if (!m_instance->onIHello(epd, epdLength, at, uint32_t(end - at), &reply, -1, true))
                return;
            break;
        }
        case 0x10: // user data
        case 0x11: // next user data
            // A continuation with nothing to continue ends the packet at once, before
            // its acknowledgement step.
            if (type == 0x11 && m_state == kSessionOpen && length && !m_previousUserData)
                return;
            refused = !onUserData(type, body, length);
            break;
        case 0x18: // buffer probe
            refused = !onBufferProbe(body, length);
            break;
        case 0x50: // acknowledgement, bitmap form
        case 0x51: // acknowledgement, ranges form
            refused = !onAckChunk(type, body, length, &highestTsn);
            acknowledged = acknowledged || !refused;
            break;
        case 0x5e: // flow exception
            refused = !onFlowException(body, length);
            break;
        case 0x0c: // close request
        case 0x4c: // close acknowledgement
            if (!(m_statusBits & kKeyed) || interfaceId != m_interfaceId || !m_farAddress.isEqual(source))
                return;
            if (type == 0x0c) {
                close(1);
                sendChunk(0x4c, nullptr, 0);
            } else {
                close(3);
                if (m_state != kSessionClosed || !(m_statusBits & kRemoved)) {
                    m_state = kSessionClosed;
                    unregister(true);
                }
                return;
            }
            break;
        default:
            break;
        }
    }
    if (mode == kModeStartup)
        return;
    if (!refused)
        checkAddress(source, interfaceId);
    afterChunks(acknowledged, highestTsn, flightBefore);
}

void Session::checkAddress(const Sockaddr* source, int interfaceId)
{
    if (m_state != kSessionOpen || !(m_statusBits & kByAddress) || !source)
        return;
    if (m_farAddress.isEqual(source) && interfaceId == m_interfaceId)
        return;
    const uint32_t seconds = m_instance->seconds();
    if (int32_t(seconds - m_lastMobilityCheck) <= 0)
        return;
    ++m_mobilityCounter;
    m_lastMobilityCheck = seconds;
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    std::vector<uint8_t> check = {0, m_mobilityCounter, uint8_t(seconds), uint8_t(seconds >> 8),
                                  uint8_t(seconds >> 16), uint8_t(seconds >> 24)};
    check.resize(6 + crypto->hashLength());
    if (!m_instance->addressCheckHash(check.data(), source, check.data() + 6))
        return;
    m_instance->noSession().enqueueChunk(0x01, check.data(), uint32_t(check.size()), this, m_farSessionId,
                                         interfaceId, source, 0, 0);
}

bool Session::acceptAddressCheckReply(const uint8_t* body, uint32_t length, const Sockaddr* source, int interfaceId)
{
    ICryptoAdapter* crypto = m_instance->cryptoAdapter();
    if (length != 6 + crypto->hashLength() || body[1] == m_lastMobilityReply || !source)
        return false;
    const uint32_t sent = uint32_t(body[2]) | uint32_t(body[3]) << 8 | uint32_t(body[4]) << 16
        | uint32_t(body[5]) << 24;
    if (m_instance->seconds() - sent > 132)
        return false;
    std::vector<uint8_t> expected(crypto->hashLength());
    if (!m_instance->addressCheckHash(body, source, expected.data())
        || std::memcmp(expected.data(), body + 6, expected.size()) != 0)
        return false;
    m_lastMobilityReply = body[1];
    m_instance->forgetAddress(this, &m_farAddress);
    m_farAddress.setFrom(source);
    m_instance->registerAddress(this, &m_farAddress);
    m_statusBits &= uint8_t(~kRttMeasured);
    m_interfaceId = interfaceId;
    for (int priority = 0; priority < 8; ++priority)
        requestSend(priority);
    m_instance->postWork(kWorkAddressChanged, this, true);
    return true;
}

void Session::close(int reason)
{
    if (m_statusBits & kClosing) {
        if (reason != 2)
            return;
    } else {
        m_statusBits |= kClosing;
        unregister(false);
    }
    switch (reason) {
    case 1:
        m_state = kSessionClosedByPeer;
        break;
    case 3:
        m_state = kSessionClosed;
        break;
    case 0:
        m_state = kSessionClosing;
        break;
    default:
        if (m_state == kSessionNew || m_state == kSessionOpening || m_state == kSessionKeying) {
            m_state = kSessionFailed;
        } else {
            if (m_state == kSessionOpen || m_state == kSessionClosing)
                sendChunk(0x4c, nullptr, 0);
            m_state = kSessionClosed;
        }
        break;
    }
    closeFlows();
    if (m_state == kSessionClosing) {
        m_closeStarted = m_instance->currentTime();
        sendChunk(0x0c, nullptr, 0);
        m_closeTimer = m_instance->scheduleTimer(kCloseRepeat, kCloseRepeat, onCloseTimer, this, false);
    } else if (m_state == kSessionClosedByPeer) {
        m_closeTimer = m_instance->scheduleTimer(kClosedByPeerLinger, 0, onCloseTimer, this, false);
    } else {
        unregister(true);
    }
}

void Session::onCloseTimer(Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (self->m_state == kSessionClosing && now - self->m_closeStarted < self->m_closeLinger) {
        self->sendChunk(0x0c, nullptr, 0);
        return;
    }
    if (self->m_state == kSessionClosedByPeer || self->m_state == kSessionClosing) {
        timer->cancel();
        self->m_state = kSessionClosed;
        self->unregister(true);
    }
}

void Session::unregister(bool final)
{
    if (m_statusBits & kRemoved)
        return;
    m_instance->forgetTag(this);
    m_instance->forgetOpeningByPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
    m_instance->forgetPeerId(this, m_discriminator.data(), uint32_t(m_discriminator.size()));
    if (m_statusBits & kByAddress)
        m_instance->forgetAddress(this, &m_farAddress);
    if (final) {
        m_statusBits |= kRemoved;
        cancelTimers();
        dropFlows();
        const uint32_t id = m_nearSessionId;
        m_instance->removeSession(id);
    }
}

} // namespace RTMFP
