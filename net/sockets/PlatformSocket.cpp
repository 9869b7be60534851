#include "net/sockets/PlatformSocket.h"

#include "player/host/CorePlayer.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"

namespace vello {

PlatformSocket::PlatformSocket(CorePlayer* player, std::unique_ptr<PlatformPrimitiveSocketTCP> carrier)
    : NetSocket(player)
    , m_carrier(carrier ? std::move(carrier) : std::make_unique<PlatformPrimitiveSocketTCP>())
{
}

PlatformSocket::~PlatformSocket()
{
    m_carrier->close();
    m_worker.stop(kWorkerStopMs);
}

bool PlatformSocket::connect(const char* host, int port)
{
    if (state() != kClosed)
        return false;
    m_host = host ? host : "";
    m_port = port;
    m_byAddress = false;
    setState(kConnectingByName, false);
    return startWorker();
}

bool PlatformSocket::connectAddress(const PlatformSocketAddress& address, const char* host, int port)
{
    m_host = host ? host : "";
    m_port = port;
    m_address = address;
    m_byAddress = true;
    setState(kConnectingToAddress, false);
    return startWorker();
}

bool PlatformSocket::startWorker()
{
    idle.store(false, std::memory_order_release);
    if (!m_worker.start(&PlatformSocket::runConnect, this)) {
        // No worker: the next poll reports the failed connect.
        m_connectResult.store(kFailed, std::memory_order_release);
        idle.store(true, std::memory_order_release);
    }
    return true;
}

void PlatformSocket::runConnect(void* self)
{
    auto* const socket = static_cast<PlatformSocket*>(self);
    socket->m_connectResult.store(socket->connectOnWorker(), std::memory_order_release);
    // The worker's last access to the socket: from here on it may be reclaimed.
    socket->idle.store(true, std::memory_order_release);
}

int32_t PlatformSocket::connectOnWorker()
{
    m_connectStart.store(Gelmo::timerMilliseconds(), std::memory_order_release);
    if (m_byAddress) {
        if (!m_carrier->connectToAddress(m_address))
            return kFailed;
    } else {
        if (!m_carrier->connect(m_host.c_str(), m_port, false))
            return kFailed;
        m_address = m_carrier->remoteAddress();
    }
    // A close during the connect has left no descriptor, which fails the switch.
    return m_carrier->setNonBlocking() ? kConnected : kFailed;
}

void PlatformSocket::poll()
{
    const int32_t result = m_connectResult.exchange(kNoResult, std::memory_order_acq_rel);
    if (result != kNoResult) {
        if (state() == kConnectingByName && result == kConnected)
            setState(kConnectingToAddress, false);
        setState(result, false);
    }

    if (state() == kConnectingByName || state() == kConnectingToAddress) {
        const uint32_t start = m_connectStart.load(std::memory_order_acquire);
        if (m_worker.isRunning() && start != 0 && Gelmo::timerMilliseconds() - start > kConnectTimeoutMs)
            setState(kClosed, false);
        return;
    }
    if (state() != kConnected)
        return;

    if (m_carrier->pendingError() == -1) {
        m_carrier->close();
        setState(kClosed, false);
        return;
    }
    flush();
    switch (m_carrier->isReadable()) {
    case -1:
        onData(1, nullptr, 0);
        return;
    case 1:
        receiveOnce();
        return;
    default:
        return;
    }
}

void PlatformSocket::receiveOnce()
{
    const bool oldContent = player && player->version().currentSwfVersion() < kFirstSizedVersion;
    const size_t size = oldContent ? kOldContentReceiveBytes : kReceiveBytes;
    const Gelmo::SystemBlock<uint8_t> buffer(static_cast<uint8_t*>(Gelmo::systemAlloc(size)));
    const int received = m_carrier->receive(buffer.get(), size);
    if (received < 1) {
        m_carrier->close();
        setState(kClosed, false);
        return;
    }
    onData(0, buffer.get(), size_t(received));
}

} // namespace vello
