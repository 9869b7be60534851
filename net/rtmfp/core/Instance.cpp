#include "net/rtmfp/core/Instance.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/GroupsController.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

uint32_t InstanceTimerList::now()
{
    return m_instance->currentTime();
}

void InstanceTimerList::timersChanged()
{
    m_instance->onTimersChanged();
}

IIKeyingWorkItem::~IIKeyingWorkItem()
{
    if (m_ownsCertificate && m_certificate && m_crypto)
        m_crypto->releaseCertificate(m_certificate);
    if (m_ownsKey && m_key && m_crypto)
        m_crypto->releaseSessionKey(m_key);
    RTMFPUtil::releaseNullable(m_skic);
    RTMFPUtil::releaseNullable(m_body);
    RTMFPUtil::releaseNullable(m_signature);
    RTMFPUtil::releaseNullable(m_session);
    RTMFPUtil::releaseNullable(m_skrc);
    RTMFPUtil::releaseNullable(m_rikeyingBody);
}

Instance::Instance(IPlatformAdapter* platform, IAPIAdapter* api, ICryptoAdapter* crypto, IMetadataAdapter* metadata)
    : m_platform(platform)
    , m_api(api)
    , m_crypto(crypto)
    , m_metadata(metadata)
    , m_interfaces(RTMFPUtil::retainNullable, RTMFPUtil::releaseNullable)
    , m_sessions(RTMFPUtil::retainNullable, RTMFPUtil::releaseNullable)
    , m_timers(this)
    , m_pendingWork(RTMFPUtil::retainNullable, RTMFPUtil::releaseNullable)
    , m_noSession(this)
    , m_packet(crypto)
{
    if (!platform || !api || !crypto || !metadata)
        TARMO_FATAL("peer-to-peer endpoint created without an adapter");
    if (!m_crypto->randomBytes(m_cookieSecret, sizeof m_cookieSecret)
        || !m_crypto->randomBytes(m_cookieTag, sizeof m_cookieTag))
        TARMO_FATAL("peer-to-peer endpoint without a random source");
    m_lastSendTime = currentTime() - 1;
    m_secondTimer = scheduleTimer(1000, 1000, onSecond, this, false);
    m_quietTimer = scheduleTimer(m_quietLimit, 5000, onQuiet, this, false);
}

Instance::~Instance()
{
    shutdown(2);
    std::vector<SendFlow*> pending;
    pending.swap(m_pendingFlows);
    for (SendFlow* flow : pending)
        flow->release();
    for (RTMFPUtil::Timer* timer : {m_secondTimer, m_quietTimer}) {
        if (timer) {
            timer->cancel();
            timer->release();
        }
    }
    m_noSession.clear();
    m_pendingWork.removeAll();
    m_sessions.removeAll();
    m_interfaces.removeAll();
    RTMFPUtil::releaseNullable(m_groups);
}

int Instance::addInterface(int platformToken)
{
    auto* added = new Interface(m_platform, platformToken);
    const int32_t id = m_interfaces.append(added);
    added->release();
    return id;
}

bool Instance::hasInterface(int interfaceId) const
{
    return interfaceId > 1 && m_interfaces.objectAt(interfaceId) != nullptr;
}

int Instance::firstInterfaceId() const
{
    const int32_t id = m_interfaces.nextIndex(0);
    return id > 0 ? id : -1;
}

int Instance::nextInterfaceId(int interfaceId) const
{
    const int32_t id = m_interfaces.nextIndex(interfaceId);
    return id > 0 ? id : -1;
}

bool Instance::requestInterfaceSend(ISession* session, int priority, int interfaceId)
{
    auto* target = static_cast<Interface*>(m_interfaces.objectAt(interfaceId));
    return target && target->requestSend(session, priority);
}

bool Instance::serviceInterface(int interfaceId)
{
    auto* target = static_cast<Interface*>(m_interfaces.objectAt(interfaceId));
    if (!target)
        return false;
    const int answer = target->sendOne(interfaceId);
    if (answer > 0)
        m_lastSendTime = currentTime();
    return answer == 2;
}

void Instance::onDatagram(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                          int interfaceId)
{
    if (!bytes || length < 4)
        return;
    const uint32_t id = readScrambledSessionId(bytes, length);
    ISession* session = sessionById(id);
    if (!session)
        return;
    Sockaddr source;
    if (sockaddr && sockaddrLength)
        source.setFromSockaddr(sockaddr);
    if (m_plain.size() < length + 16)
        m_plain.resize(length + 16);
    uint32_t plainLength = 0;
    if (!m_crypto->decryptPacket(session->packetKey(id, true), bytes + 4, length - 4, m_plain.data(), &plainLength)) {
        session->queueEarlyPacket(&source, interfaceId, bytes, length);
        return;
    }
    if (plainLength == 0 || !m_packet.takeReceived(m_plain.data(), plainLength))
        return;
    session->retain();
    session->onPacket(&source, id, interfaceId);
    session->release();
}

uint32_t Instance::howLongToSleep(bool wantWake)
{
    m_wakeRequested = wantWake;
    uint32_t due = 0;
    const bool any = RTMFPUtil::firstDueTime(&m_timers, &due);
    if (wantWake)
        m_wakeTime = any ? due : currentTime() + kMaxSleep;
    return RTMFPUtil::sleepTime(&m_timers, kMaxSleep);
}

void Instance::doTimers()
{
    m_wakeRequested = false;
    RTMFPUtil::fireDueTimers(&m_timers);
}

void Instance::onTimersChanged()
{
    if (!m_wakeRequested)
        return;
    uint32_t due = 0;
    if (RTMFPUtil::firstDueTime(&m_timers, &due) && RTMFPUtil::timeIsBefore(due, m_wakeTime)) {
        m_wakeTime = due;
        m_platform->onTimersChanged();
    }
}

RTMFPUtil::Timer* Instance::scheduleTimer(uint32_t delay, uint32_t period, RTMFPUtil::CallbackTimer::Callback callback,
                                          Object* context, bool retainContext)
{
    if (!callback)
        return nullptr;
    auto* timer = new RTMFPUtil::CallbackTimer(callback, context, retainContext);
    if (!RTMFPUtil::schedule(&m_timers, timer, delay, int32_t(period))) {
        timer->release();
        return nullptr;
    }
    return timer;
}

void Instance::onSecond(RTMFPUtil::Timer*, uint32_t, Object* user)
{
    ++static_cast<Instance*>(user)->m_seconds;
}

void Instance::onQuiet(RTMFPUtil::Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<Instance*>(user);
    const uint32_t deadline = self->m_lastSendTime + self->m_quietLimit;
    if (RTMFPUtil::timeIsBefore(now, deadline)) {
        RTMFPUtil::rescheduleAfter(timer, deadline - now);
        return;
    }
    // One session is asked per quiet period: the one quiet longest, without a
    // retransmission clock running.
    Session* oldest = nullptr;
    for (const auto& entry : self->m_sessionsByAddress) {
        auto* session = dynamic_cast<Session*>(entry.second);
        if (!session || session->retransmitClockRunning())
            continue;
        if (!oldest || RTMFPUtil::timeIsBefore(session->lastSendTime(), oldest->lastSendTime()))
            oldest = session;
    }
    if (oldest && oldest->state() == kSessionOpen)
        oldest->sendKeepalive();
}

void Instance::postWork(int kind, Object* object, bool retain, uintptr_t extra)
{
    if (retain && object)
        m_pendingWork.append(object);
    m_platform->postWork(kind, object, extra);
}

void Instance::runWork(int kind, Object* object)
{
    switch (kind) {
    case kWorkRelease:
        if (object) {
            const int32_t index = m_pendingWork.indexOf(object);
            if (index > 0)
                m_pendingWork.removeAt(index);
        }
        break;
    case kWorkVerifyIIKeying:
        verifyIIKeying(static_cast<IIKeyingWorkItem*>(object));
        break;
    case kWorkAcceptIIKeying:
        acceptIIKeying(static_cast<IIKeyingWorkItem*>(object));
        break;
    case kWorkSendFlowWritable:
        if (auto* flow = dynamic_cast<SendFlow*>(object))
            flow->deliverWritable();
        break;
    case kWorkRecvFlowDeliver:
        if (auto* flow = dynamic_cast<RecvFlow*>(object))
            flow->deliverAfterModeChange();
        break;
    case kWorkShutdownComplete:
        m_platform->onShutdownComplete();
        break;
    case kWorkAddressChanged:
        if (auto* session = dynamic_cast<Session*>(object))
            session->runWork(kind, object);
        break;
    case kWorkRHelloBuild:
    case kWorkRHelloEnterKeying:
        if (object)
            static_cast<RHelloWorkItem*>(object)->m_session->runWork(kind, object);
        break;
    case kWorkResponderBuild:
    case kWorkResponderSend:
        if (object && static_cast<IIKeyingWorkItem*>(object)->m_session)
            static_cast<Session*>(static_cast<IIKeyingWorkItem*>(object)->m_session)->runWork(kind, object);
        break;
    case kWorkRIKeyingVerify:
    case kWorkRIKeyingOpen:
        if (object)
            static_cast<RIKeyingWorkItem*>(object)->m_session->runWork(kind, object);
        break;
    default:
        break;
    }
}

void Instance::shutdown(int reason)
{
    m_shuttingDown = true;
    if (m_groups)
        m_groups->closeAllGroups();
    std::vector<Object*> copy;
    for (int32_t at = m_sessions.nextIndex(0); at > 0; at = m_sessions.nextIndex(at))
        copy.push_back(m_sessions.objectAt(at)->retain());
    for (Object* session : copy) {
        if (auto* real = dynamic_cast<Session*>(session))
            real->close(reason);
        else if (int32_t index = m_sessions.indexOf(session); index > 0)
            m_sessions.removeAt(index);
        session->release();
    }
    checkShutdownComplete();
}

void Instance::keepaliveOpenSessions()
{
    for (int32_t at = m_sessions.nextIndex(0); at > 0; at = m_sessions.nextIndex(at))
        if (auto* session = dynamic_cast<Session*>(m_sessions.objectAt(at)); session && session->state() == kSessionOpen)
            session->sendKeepalive();
}

void Instance::checkShutdownComplete()
{
    if (m_shuttingDown && !m_shutdownReported && m_sessions.count() == 0 && m_noSession.queuedItems() == 0) {
        m_shutdownReported = true;
        postWork(kWorkShutdownComplete, nullptr, false);
    }
}

Session* Instance::newSession()
{
    if (m_shuttingDown)
        return nullptr;
    auto* session = new Session(this);
    const int32_t id = m_sessions.append(session);
    if (id < 0) {
        session->release();
        return nullptr;
    }
    session->setNearSessionId(uint32_t(id));
    // The list holds the session; the caller gets a reference of its own.
    return session;
}

const RTMFPUtil::Data* Instance::newTag(Session* session)
{
    uint8_t tag[16];
    do {
        if (!m_crypto->randomBytes(tag, sizeof tag))
            return nullptr;
    } while (m_openingByTag.count(std::string(reinterpret_cast<char*>(tag), sizeof tag)));
    m_openingByTag[std::string(reinterpret_cast<char*>(tag), sizeof tag)] = session;
    m_lastTag.setLength(0);
    m_lastTag.append(tag, sizeof tag);
    return &m_lastTag;
}

Session* Instance::openingSessionByTag(const uint8_t* tag, uint32_t length) const
{
    const auto found = m_openingByTag.find(std::string(reinterpret_cast<const char*>(tag), length));
    return found == m_openingByTag.end() ? nullptr : found->second;
}

void Instance::forgetTag(Session* session)
{
    for (auto at = m_openingByTag.begin(); at != m_openingByTag.end(); ++at) {
        if (at->second == session) {
            m_openingByTag.erase(at);
            return;
        }
    }
}

Session* Instance::findOpeningSessionTo(const Sockaddr* address) const
{
    for (const auto& entry : m_openingByTag)
        if (entry.second->matchesAddress(address))
            return entry.second;
    return nullptr;
}

int32_t Instance::addSession(ISession* session)
{
    if (!session || m_shuttingDown)
        return -1;
    return m_sessions.append(session);
}

void Instance::removeSession(uint32_t id)
{
    if (id > 1 && m_sessions.objectAt(int32_t(id)))
        m_sessions.removeAt(int32_t(id));
    checkShutdownComplete();
}

ISession* Instance::sessionById(uint32_t id)
{
    if (id == 0)
        return &m_noSession;
    if (id == 1 || id > 0x7fffffffu)
        return nullptr;
    return static_cast<ISession*>(m_sessions.objectAt(int32_t(id)));
}

std::string Instance::addressKey(const Sockaddr* address)
{
    uint8_t encoded[32] = {};
    const size_t length = address ? address->encode(encoded) : 0;
    return std::string(reinterpret_cast<const char*>(encoded), length);
}

void Instance::registerAddress(ISession* session, const Sockaddr* address)
{
    if (session && address)
        m_sessionsByAddress[addressKey(address)] = session;
}

namespace {
std::string peerKey(const uint8_t* peerId, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(peerId), length);
}
} // namespace

Session* Instance::openingSessionByPeerId(const uint8_t* peerId, uint32_t length) const
{
    const auto found = m_openingByPeerId.find(peerKey(peerId, length));
    return found == m_openingByPeerId.end() ? nullptr : found->second;
}

void Instance::setOpeningByPeerId(Session* session, const uint8_t* peerId, uint32_t length)
{
    m_openingByPeerId[peerKey(peerId, length)] = session;
}

void Instance::forgetOpeningByPeerId(Session* session, const uint8_t* peerId, uint32_t length)
{
    const auto found = m_openingByPeerId.find(peerKey(peerId, length));
    if (found != m_openingByPeerId.end() && found->second == session)
        m_openingByPeerId.erase(found);
}

void Instance::registerPeerId(Session* session, const uint8_t* peerId, uint32_t length)
{
    auto& sessions = m_sessionsByPeerId[peerKey(peerId, length)];
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end())
        sessions.push_back(session);
}

Session* Instance::anySessionForPeerId(const uint8_t* peerId, uint32_t length) const
{
    const auto found = m_sessionsByPeerId.find(peerKey(peerId, length));
    return found == m_sessionsByPeerId.end() || found->second.empty() ? nullptr : found->second.front();
}

void Instance::forgetPeerId(Session* session, const uint8_t* peerId, uint32_t length)
{
    const auto found = m_sessionsByPeerId.find(peerKey(peerId, length));
    if (found == m_sessionsByPeerId.end())
        return;
    auto& sessions = found->second;
    sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    if (sessions.empty())
        m_sessionsByPeerId.erase(found);
}

ISession* Instance::findSession(const uint8_t* peerId, uint32_t length,
                                const std::vector<const RTMFPUtil::Sockaddr*>& addresses) const
{
    if (peerId && length)
        return anySessionForPeerId(peerId, length);
    for (const RTMFPUtil::Sockaddr* address : addresses)
        if (ISession* session = sessionByAddress(address))
            return session;
    return nullptr;
}

ISession* Instance::sessionByAddress(const Sockaddr* address) const
{
    const auto found = m_sessionsByAddress.find(addressKey(address));
    return found == m_sessionsByAddress.end() ? nullptr : found->second;
}

void Instance::forgetAddress(ISession* session, const Sockaddr* address)
{
    const auto found = m_sessionsByAddress.find(addressKey(address));
    if (found != m_sessionsByAddress.end() && found->second == session)
        m_sessionsByAddress.erase(found);
}

// The handshake.

std::vector<uint8_t> Instance::makeCookie(const Sockaddr* source, uint32_t periodsBack)
{
    // The period, the source's address and port, then the secret, laid out in one buffer
    // sized first (growing it piecewise trips g++ 12's overflow warning at -O3).
    const uint32_t period = m_seconds / kCookiePeriodSeconds - periodsBack;
    const size_t addressLength = source && source->addressBytes() ? source->addressByteCount() : 0;
    const uint32_t port = source ? source->port() : 0;
    std::vector<uint8_t> input(4 + addressLength + 4 + sizeof m_cookieSecret);
    for (size_t i = 0; i < 4; ++i) {
        input[i] = uint8_t(period >> (8 * i));
        input[4 + addressLength + i] = uint8_t(port >> (8 * i));
    }
    if (addressLength)
        std::memcpy(input.data() + 4, source->addressBytes(), addressLength);
    std::memcpy(input.data() + 8 + addressLength, m_cookieSecret, sizeof m_cookieSecret);
    std::vector<uint8_t> cookie(m_crypto->hashLength() + sizeof m_cookieTag);
    if (!m_crypto->hash(input.data(), uint32_t(input.size()), cookie.data()))
        return {};
    std::memcpy(cookie.data() + m_crypto->hashLength(), m_cookieTag, sizeof m_cookieTag);
    return cookie;
}

bool Instance::addressCheckHash(const uint8_t* head, const Sockaddr* address, uint8_t* out)
{
    std::vector<uint8_t> input(head, head + 6);
    const auto* raw = static_cast<const uint8_t*>(address->sockaddr());
    input.insert(input.end(), raw, raw + address->addressLength());
    input.insert(input.end(), m_cookieSecret, m_cookieSecret + sizeof m_cookieSecret);
    return m_crypto->hash(input.data(), uint32_t(input.size()), out);
}

bool Instance::isOwnCookie(const uint8_t* cookie, uint32_t length) const
{
    return cookie && length == m_crypto->hashLength() + sizeof m_cookieTag
        && std::memcmp(cookie + m_crypto->hashLength(), m_cookieTag, sizeof m_cookieTag) == 0;
}

namespace {

void appendPrefixed(std::vector<uint8_t>& out, const uint8_t* bytes, uint32_t length)
{
    uint8_t vlu[10];
    const size_t count = RTMFPUtil::writeVLU(length, vlu);
    out.insert(out.end(), vlu, vlu + count);
    if (length)
        out.insert(out.end(), bytes, bytes + length);
}

} // namespace

bool Instance::onIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                        const Sockaddr* source, int interfaceId, bool forwarded)
{
    if (m_shuttingDown)
        return false;
    if (!m_crypto->discriminatorSelectsSelf(epd, epdLength)) {
        if (!forwarded)
            m_api->onUnmatchedIHello(epd, epdLength, tag, tagLength, source, interfaceId);
        return true;
    }
    const std::vector<uint8_t> cookie = makeCookie(source, 0);
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    if (cookie.empty() || !m_crypto->copyOwnCertificate(&certificate, &certificateLength))
        return false;
    std::vector<uint8_t> body;
    appendPrefixed(body, tag, tagLength);
    appendPrefixed(body, cookie.data(), uint32_t(cookie.size()));
    body.insert(body.end(), certificate, certificate + certificateLength);
    RTMFPUtil::rtmfpFree(certificate);
    m_noSession.enqueueChunk(0x70, body.data(), uint32_t(body.size()), nullptr, 0, interfaceId, source, kItemStartup,
                             0);
    return true;
}

bool Instance::onIIKeying(const uint8_t* body, uint32_t bodyLength, uint32_t initiatorSessionId, const uint8_t* cookie,
                          uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
                          const uint8_t* skic, uint32_t skicLength, const uint8_t* signature, uint32_t signatureLength,
                          const Sockaddr* source, int interfaceId)
{
    if (m_shuttingDown)
        return false;
    const std::vector<uint8_t> current = makeCookie(source, 0);
    const std::vector<uint8_t> previous = makeCookie(source, 1);
    auto matches = [&](const std::vector<uint8_t>& own) {
        return !own.empty() && own.size() == cookieLength && std::memcmp(own.data(), cookie, cookieLength) == 0;
    };
    if (!matches(current) && !matches(previous)) {
        if (isOwnCookie(cookie, cookieLength) && !current.empty()) {
            std::vector<uint8_t> change;
            appendPrefixed(change, cookie, cookieLength);
            change.insert(change.end(), current.begin(), current.end());
            m_noSession.enqueueChunk(0x79, change.data(), uint32_t(change.size()), nullptr, initiatorSessionId,
                                     interfaceId, source, kItemStartup, 0);
        }
        return false;
    }
    BasicCryptoCert* parsed = m_crypto->newCertificate(certificate, certificateLength);
    if (!parsed)
        return false;
    if (m_crypto->compareWithOwnCertificate(parsed) == 0) {
        m_crypto->releaseCertificate(parsed);
        return false;
    }
    if (auto* existing = dynamic_cast<Session*>(sessionByAddress(source))) {
        if (existing->isRetransmittedIIKeying(parsed, initiatorSessionId, skic, skicLength)) {
            m_crypto->releaseCertificate(parsed);
            return true;
        }
        if (!m_crypto->certificatesEqual(existing->farCertificate(), parsed)) {
            m_crypto->releaseCertificate(parsed);
            return false;
        }
    }
    auto* item = new IIKeyingWorkItem();
    item->m_initiatorSessionId = initiatorSessionId;
    item->m_certificate = parsed;
    item->m_crypto = m_crypto;
    item->m_skic = new RTMFPUtil::Data(skic, skicLength);
    item->m_body = new RTMFPUtil::Data(body, bodyLength);
    item->m_signature = new RTMFPUtil::Data(signature, signatureLength);
    item->m_source.setFrom(source);
    item->m_interfaceId = interfaceId;
    postWork(kWorkVerifyIIKeying, item, true);
    item->release();
    return true;
}

void Instance::verifyIIKeying(IIKeyingWorkItem* item)
{
    if (!item)
        return;
    bool verified = m_crypto->acceptCertificate(item->m_certificate, true)
        && m_crypto->verifySignature(item->m_body->bytes(), item->m_body->length() - item->m_signature->length(),
                                     item->m_signature->bytes(), item->m_signature->length(), item->m_certificate);
    if (verified) {
        uint8_t* component = nullptr;
        uint32_t componentLength = 0;
        verified = m_crypto->createResponderKey(item->m_certificate, item->m_skic->bytes(), item->m_skic->length(),
                                                &item->m_key, &component, &componentLength);
        if (verified) {
            item->m_skrc = new RTMFPUtil::Data(component, componentLength);
            RTMFPUtil::rtmfpFree(component);
        }
    }
    postWork(verified ? kWorkAcceptIIKeying : kWorkRelease, item, false);
}

void Instance::acceptIIKeying(IIKeyingWorkItem* item)
{
    if (!item)
        return;
    auto refuse = [&] { postWork(kWorkRelease, item, false); };
    if (m_shuttingDown)
        return refuse();
    if (auto* existing = dynamic_cast<Session*>(sessionByAddress(&item->m_source))) {
        if (existing->isRetransmittedIIKeying(item->m_certificate, item->m_initiatorSessionId, item->m_skic->bytes(),
                                              item->m_skic->length())
            || !m_crypto->certificatesEqual(existing->farCertificate(), item->m_certificate))
            return refuse();
        existing->close(2);
    }
    Session* own = findOpeningSessionTo(&item->m_source);
    Session* marked = nullptr;
    if (own) {
        // Both ends opened at once: the greater certificate's side accepts the peer.
        if (m_crypto->compareWithOwnCertificate(item->m_certificate) <= 0)
            return refuse();
        if (own->state() == kSessionKeying && own->farCertificate()
            && m_crypto->certificatesEqual(own->farCertificate(), item->m_certificate))
            marked = own;
    }
    Session* session = newSession();
    if (!session)
        return refuse();
    if (!session->acceptInitiator(item)) {
        removeSession(session->nearSessionId());
        session->release();
        return refuse();
    }
    session->release();
    if (marked) {
        marked->retain();
        marked->close(2);
        marked->release();
    }
}

bool Instance::onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
                        const uint8_t* certificate, uint32_t certificateLength, const Sockaddr* source,
                        int interfaceId)
{
    Session* session = openingSessionByTag(tag, tagLength);
    return session && session->onRHello(cookie, cookieLength, certificate, certificateLength, source, interfaceId);
}

bool Instance::onRedirect(const uint8_t* tag, uint32_t tagLength, const Sockaddr* source,
                          const std::vector<Sockaddr*>& addresses)
{
    Session* session = openingSessionByTag(tag, tagLength);
    return session && session->onRedirect(source, addresses);
}

} // namespace RTMFP

namespace RTMFP {

using RTMFPUtil::Data;

bool Instance::writeFlowMetadata(Object* metadataSource, SendFlow* flow)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool written = m_metadata->encode(metadataSource, &bytes, &length);
    if (written && bytes && length)
        written = length <= kMaxFlowMetadata && flow->addOption(0, bytes, length);
    RTMFPUtil::rtmfpFree(bytes);
    return written;
}

SendFlow* Instance::openFlowWith(const Sockaddr* const* addresses, uint32_t count, uint32_t step, Data* epd,
                                 Object* metadataSource, uint32_t capacity, int priority, void* owner)
{
    if (m_shuttingDown || (count && !addresses))
        return nullptr;
    auto* flow = new SendFlow(this, owner, epd, nullptr, capacity, priority);
    if (!writeFlowMetadata(metadataSource, flow)) {
        flow->release();
        return nullptr;
    }
    flow->retain();
    m_pendingFlows.push_back(flow);
    flow->openWithAddresses(addresses, count, 0, step);
    SendFlow* owned = flow->markApiOwned();
    if (!owned)
        flow->release();
    return owned;
}

Group* Instance::joinGroup(const char* groupText, const char* secondText, IGroupAPIAdapter* groupAdapter,
                          void* context)
{
    if (m_shuttingDown || !groupText || !groupAdapter)
        return nullptr;
    if (!m_groups) {
        m_groups = new GroupsController(this);
        if (!m_groups->start()) {
            m_groups->closeAllGroups();
            RTMFPUtil::releaseNullable(m_groups);
            m_groups = nullptr;
            return nullptr;
        }
    }
    const Data groupKey(groupText, uint32_t(std::strlen(groupText)));
    const Data authKey(secondText ? secondText : "", secondText ? uint32_t(std::strlen(secondText)) : 0);
    return m_groups->createGroup(&groupKey, secondText ? &authKey : nullptr, groupAdapter, context);
}

SendFlow* Instance::openFlow(const Sockaddr* const* addresses, uint32_t count, uint32_t step,
                             const BasicCryptoIdentity* identity, Object* metadataSource, uint32_t capacity,
                             int priority, void* owner)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (identity && !m_crypto->identityDiscriminator(identity, &bytes, &length))
        return nullptr;
    Data* epd = bytes && length ? new Data(bytes, length) : nullptr;
    RTMFPUtil::rtmfpFree(bytes);
    SendFlow* flow = openFlowWith(addresses, count, step, epd, metadataSource, capacity, priority, owner);
    RTMFPUtil::releaseNullable(epd);
    return flow;
}

SendFlow* Instance::openFlowToPeer(const Sockaddr* const* addresses, uint32_t count, uint32_t step,
                                   const uint8_t* peerId, uint32_t peerIdLength, Object* metadataSource,
                                   uint32_t capacity, int priority, void* owner)
{
    if (!peerId || !peerIdLength)
        return nullptr;
    auto* epd = new Data(peerId, peerIdLength);
    SendFlow* flow = openFlowWith(addresses, count, step, epd, metadataSource, capacity, priority, owner);
    epd->release();
    return flow;
}

SendFlow* Instance::openReturnFlow(RecvFlow* recvFlow, Object* metadataSource, uint32_t capacity, int priority,
                                   void* owner)
{
    if (m_shuttingDown || !recvFlow || recvFlow->instance() != this || !recvFlow->session()
        || recvFlow->session()->state() != kSessionOpen)
        return nullptr;
    auto* flow = new SendFlow(this, owner, nullptr, nullptr, capacity, priority);
    if (!writeFlowMetadata(metadataSource, flow)) {
        flow->release();
        return nullptr;
    }
    flow->bindSession(recvFlow->session());
    SendFlow* owned = flow->markApiOwned();
    if (!owned)
        flow->release();
    return owned;
}

void Instance::offerSessionToPendingFlows(Session* session, Session* other, const Data* epd, const Sockaddr* address)
{
    std::vector<SendFlow*> snapshot = m_pendingFlows;
    for (SendFlow* flow : snapshot)
        flow->retain();
    for (SendFlow* flow : snapshot) {
        flow->onSessionEvent(session, other, epd, address);
        flow->release();
    }
}

void Instance::notifyPendingFlowsOfFailure(Session* session)
{
    std::vector<SendFlow*> snapshot = m_pendingFlows;
    for (SendFlow* flow : snapshot)
        flow->retain();
    for (SendFlow* flow : snapshot) {
        flow->onCandidateFailed(session);
        flow->release();
    }
}

void Instance::removePendingFlow(SendFlow* flow)
{
    auto at = std::find(m_pendingFlows.begin(), m_pendingFlows.end(), flow);
    if (at == m_pendingFlows.end())
        return;
    m_pendingFlows.erase(at);
    flow->release();
}

} // namespace RTMFP
