#include "net/rtmfp/platform/RTMFPInterface.h"

#include "net/rtmfp/platform/TURNAdapter.h"

#include "memory/RuntimeClocks.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "platform/Socket.h"

#include <strings.h>
#include <utility>

namespace vello::rtmfp {

RTMFPInterface::RTMFPInterface(RTMFPConnectionSide& side)
    : m_side(side)
    , m_cryptoAdapter(new RTMFP::BasicCryptoAdapter(false, nullptr, nullptr))
    , m_metadataAdapter(std::make_unique<RTMFP::RTMPMetadataAdapter>(true))
{
    // The wait's members in the order the loop asks them.
    m_socketMember.setSocket(&m_socket);
    m_select.first = &m_closeEvent;
    m_closeEvent.next = &m_socketMember;
    m_socketMember.next = &m_turnSocketMember;
    m_turnSocketMember.next = &m_workEvent;
    m_workEvent.next = &m_writableEvent;
    m_writableEvent.next = &m_requestEvent;
    // The groups controller's IP-multicast sockets join the end as they open.
}

RTMFPInterface::~RTMFPInterface()
{
    teardown();
    RTMFPUtil::releaseNullable(m_cryptoAdapter);
    m_cryptoAdapter = nullptr;
}

bool RTMFPInterface::isServerlessUri(const char* uri)
{
    return uri && strcasecmp(uri, "rtmfp:") == 0;
}

void RTMFPInterface::refreshTime()
{
    // The stack compares times by the sign of their 32-bit difference, so its clock must
    // wrap at 2^32: the low half of the 64-bit reading does, while the 31-bit timer would
    // jump back at its restart.
    m_now = uint32_t(Gelmo::timerMilliseconds64());
}

bool RTMFPInterface::openEndpoint(const RTMFPSettings& settings)
{
    if (state() == kOpen)
        return true;
    if (state() != kNew)
        return false;
    refreshTime();
    PlatformSocketAddress any;
    setAnyAddress(any, platform::kFamilyIpv4);
    if (!m_socket.open(platform::kFamilyIpv4) || !m_socket.bind(any)) {
        m_socket.close();
        return false;
    }
    m_instance = new RTMFP::Instance(this, m_side.apiAdapter(), m_cryptoAdapter, m_metadataAdapter.get());
    m_groupsController = new RTMFP::VelloGroupsController(m_instance, &m_multicastSockets, this);
    m_mainInterface = m_instance->addInterface(kMainToken);
    if (!settings.turnProxy.empty())
        buildTurnPath(settings);
    m_instance->setRetransmitLimit(kRetransmitLimitMs);
    m_instance->setKeepalivePeriod(kKeepalivePeriodMs);
    m_state.store(kOpen, std::memory_order_release);
    return true;
}

void RTMFPInterface::buildTurnPath(const RTMFPSettings& settings)
{
    m_turnAdapter = std::make_unique<RTMFPTURNClientAdapter>(*this);
    if (!m_turnAdapter->resolve(settings.turnProxy, settings.turnPort))
        return;
    m_turnClient = new RTMFP::SimpleTURNClient(m_instance, m_turnAdapter.get(), this);
    m_turnClient->setSoftware(("Quenby Vello Player; " + settings.versionText).c_str());
    if (!m_turnAdapter->reopenSocket())
        return;
    m_turnAdapter->startClient(m_turnClient);
    m_turnSocketMember.setSocket(&m_turnAdapter->socket());
    m_turnInterface = m_instance->addInterface(kTurnToken);
}

std::vector<std::string> RTMFPInterface::peerInfoAddresses() const
{
    std::vector<std::string> addresses;
    uint8_t buffer[platform::kIpv6SocketAddressSize];
    size_t length = sizeof buffer;
    RTMFPUtil::Sockaddr relayed;
    if (m_turnClient && m_turnClient->relayedAddress(buffer, &length) && relayed.setFromSockaddr(buffer)) {
        char text[RTMFPUtil::Sockaddr::kTextCapacity];
        if (relayed.toText(text, false))
            addresses.emplace_back(text);
    }
    return addresses;
}

int RTMFPInterface::run()
{
    if (state() == kClosed)
        return 0;
    int result = 0;
    do {
        const uint32_t timeout = waitTimeout();
        m_lastWaitTimeout = timeout;
        bool error = false;
        const int ready = m_select.wait(timeout, error);
        refreshTime();
        if (error) {
            beginClose();
            result = -1;
        } else {
            dispatch(ready);
        }
        if (m_instance) {
            m_instance->doTimers();
            serviceInterfaces();
        }
        // A bridge that never opened has no endpoint to report a shutdown.
        if (!m_instance && state() == kClosing)
            m_state.store(kClosed, std::memory_order_release);
    } while (state() != kClosed);
    teardown();
    return result;
}

uint32_t RTMFPInterface::waitTimeout()
{
    if (m_mainWantsService || m_turnWantsService)
        return 0;
    return m_instance ? m_instance->howLongToSleep(false) : RTMFP::Instance::kMaxSleep;
}

void RTMFPInterface::dispatch(int ready)
{
    if (ready == 0)
        return;
    if (ready == m_closeEvent.number)
        beginClose();
    else if (ready == m_workEvent.number)
        runOneWork();
    else if (ready == m_socketMember.number)
        readDatagram(m_socket, m_mainInterface);
    else if (m_turnAdapter && ready == m_turnSocketMember.number)
        readDatagram(m_turnAdapter->socket(), m_turnInterface);
    else if (ready == m_writableEvent.number)
        m_side.writableFlowsPass();
    else if (ready == m_requestEvent.number)
        runPendingRequest();
    else
        m_multicastSockets.dispatchReady(ready);
}

void RTMFPInterface::runOneWork()
{
    std::unique_ptr<WorkNode> node;
    {
        platform::MutexLocker locker(m_workLock);
        if (m_work.empty())
            return;
        node = std::move(m_work.front());
        m_work.pop_front();
    }
    if (node->call)
        node->call();
    else if (m_instance)
        m_instance->runWork(node->kind, node->object);
}

void RTMFPInterface::runPendingRequest()
{
    std::function<void()> request;
    {
        platform::MutexLocker locker(m_requestLock);
        request = std::move(m_request);
        m_request = nullptr;
    }
    if (!request)
        return;
    request();
    m_replyWait.signal();
}

void RTMFPInterface::readDatagram(PlatformPrimitiveSocketUDP& socket, int id)
{
    uint8_t buffer[kMaxDatagram];
    PlatformSocketAddress sender;
    const int length = socket.receiveFrom(buffer, sizeof buffer, sender);
    if (length < 0 || !sender.isValid())
        return;
    if (m_turnClient && id == m_turnInterface) {
        m_turnClient->onServerDatagram(buffer, uint32_t(length), sender.storage(), uint32_t(sender.length()), id);
        return;
    }
    if (m_instance)
        m_instance->onDatagram(buffer, uint32_t(length), sender.storage(), uint32_t(sender.length()), id);
}

void RTMFPInterface::serviceInterfaces()
{
    if (m_mainWantsService)
        m_mainWantsService = m_instance->serviceInterface(m_mainInterface);
    if (m_turnWantsService)
        m_turnWantsService = m_instance->serviceInterface(m_turnInterface);
}

void RTMFPInterface::beginClose()
{
    int expected = kOpen;
    if (!m_state.compare_exchange_strong(expected, kClosing, std::memory_order_acq_rel)) {
        expected = kNew;
        if (!m_state.compare_exchange_strong(expected, kClosing, std::memory_order_acq_rel))
            return;
    }
    m_side.closing();
    if (m_instance)
        m_instance->shutdown();
}

void RTMFPInterface::teardown()
{
    {
        // A caller whose request the loop will never run is let go.
        platform::MutexLocker locker(m_requestLock);
        if (m_request) {
            m_request = nullptr;
            m_replyWait.signal();
        }
    }
    if (m_addressRefreshTimer) {
        m_addressRefreshTimer->cancel();
        m_addressRefreshTimer->release();
        m_addressRefreshTimer = nullptr;
    }
    if (m_turnClient) {
        m_turnClient->shutdown();
        m_turnClient->release();
        m_turnClient = nullptr;
    }
    // The groups close between the relay and the endpoint: their flows and timers still
    // find the endpoint standing.
    if (m_groupsController) {
        m_groupsController->close();
        m_groupsController->release();
        m_groupsController = nullptr;
    }
    // Whatever sockets the groups left open go with them.
    m_multicastSockets.closeAll();
    if (m_instance) {
        // The connection lets go of its flows while the endpoint still stands.
        m_side.endpointEnding();
        m_instance->release();
        m_instance = nullptr;
    }
    m_turnSocketMember.setSocket(static_cast<PlatformPrimitiveSocketUDP*>(nullptr));
    m_turnAdapter.reset();
    platform::MutexLocker locker(m_workLock);
    m_work.clear();
}

void RTMFPInterface::requestClose()
{
    if (state() != kOpen)
        return;
    m_closeEvent.signal();
    m_closeWait.wait(-1);
}

void RTMFPInterface::kickWritable()
{
    if (m_serverFlowWritable.load(std::memory_order_acquire))
        m_writableEvent.signal();
}

void RTMFPInterface::enqueue(std::unique_ptr<WorkNode> node)
{
    {
        platform::MutexLocker locker(m_workLock);
        m_work.push_back(std::move(node));
    }
    m_workEvent.signal();
}

void RTMFPInterface::postCall(std::function<void()> call)
{
    auto node = std::make_unique<WorkNode>();
    node->call = std::move(call);
    enqueue(std::move(node));
}

void RTMFPInterface::postWork(int kind, RTMFPUtil::Object* object, uintptr_t)
{
    auto node = std::make_unique<WorkNode>();
    node->kind = kind;
    node->object = object;
    enqueue(std::move(node));
}

void RTMFPInterface::runRequest(std::function<void()> request)
{
    {
        platform::MutexLocker locker(m_requestLock);
        if (state() != kOpen || m_request)
            return;
        m_request = std::move(request);
    }
    if (!m_requestEvent.signal()) {
        platform::MutexLocker locker(m_requestLock);
        m_request = nullptr;
        return;
    }
    m_replyWait.wait(-1);
}

void RTMFPInterface::keepaliveSessionsNow()
{
    runRequest([this] {
        if (m_instance)
            m_instance->keepaliveOpenSessions();
    });
}

void RTMFPInterface::scheduleAddressRefresh()
{
    if (m_addressRefreshPending.exchange(true, std::memory_order_acq_rel))
        return;
    postCall([this] {
        if (!m_instance)
            return;
        if (m_addressRefreshTimer)
            RTMFPUtil::rescheduleAfter(m_addressRefreshTimer, kAddressRefreshMs);
        else
            m_addressRefreshTimer = m_instance->scheduleTimer(kAddressRefreshMs, 0, onAddressRefreshTimer, this, false);
        m_instance->keepaliveOpenSessions();
    });
}

void RTMFPInterface::onAddressRefreshTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<RTMFPInterface*>(user);
    if (self->m_addressRefreshTimer) {
        self->m_addressRefreshTimer->cancel();
        self->m_addressRefreshTimer->release();
        self->m_addressRefreshTimer = nullptr;
    }
    self->m_addressRefreshPending.store(false, std::memory_order_release);
    self->m_side.peerInfoDue();
}

void RTMFPInterface::onNetworkChange()
{
    postCall([this] {
        if (m_turnClient && m_turnAdapter)
            m_turnAdapter->startClient(m_turnClient);
    });
    scheduleAddressRefresh();
}

void RTMFPInterface::requestInterfaceService(int platformToken)
{
    if (platformToken == kMainToken)
        m_mainWantsService = true;
    else if (platformToken == kTurnToken)
        m_turnWantsService = true;
}

bool RTMFPInterface::sendPacket(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                                int platformToken)
{
    const int now = state();
    if ((now != kOpen && now != kClosing) || !sockaddr)
        return true;
    if (platformToken == kMainToken) {
        // The main socket is IPv4: other destinations are dropped.
        if (!m_socket.isOpen() || platform::addressFamily(sockaddr, sockaddrLength) != platform::kFamilyIpv4)
            return true;
        PlatformSocketAddress to;
        to.set(sockaddr, sockaddrLength);
        if (to.isValid())
            m_socket.sendTo(bytes, length, to);
    } else if (platformToken == kTurnToken && m_turnAdapter && m_turnClient && m_turnAdapter->socket().isOpen()) {
        RTMFPUtil::Sockaddr peer;
        if (peer.setFromSockaddr(sockaddr))
            m_turnClient->sendIndication(bytes, length, &peer);
    }
    // The stack takes every datagram as sent; a lost one is its retransmissions' business.
    return true;
}

void RTMFPInterface::onShutdownComplete()
{
    int expected = kClosing;
    if (m_state.compare_exchange_strong(expected, kClosed, std::memory_order_acq_rel))
        m_closeWait.signal();
}

} // namespace vello::rtmfp
