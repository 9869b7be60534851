#include "net/sockets/PolicySocket.h"

#include "net/sockets/PlatformSocket.h"

#include "net/http/security/PolicyFileSocket.h"

namespace vello {

namespace {

class PolicyTransport;

// The exchange's platform socket: its notifications go to the exchange while the
// transport is there. Quiet ones are the exchange's own closes and stay unreported.
class PolicyPlatformSocket final : public PlatformSocket {
public:
    PolicyPlatformSocket(CorePlayer* player, PolicyFileSocket& exchange, PolicyTransport& transport)
        : PlatformSocket(player)
        , m_exchange(&exchange)
        , m_transport(&transport)
    {
    }
    ~PolicyPlatformSocket() override;

    void onConnect(int failed, bool quiet) override
    {
        if (m_exchange && !quiet)
            m_exchange->sendRequest(failed);
    }
    void onClose(int, bool quiet) override
    {
        if (m_exchange && !quiet)
            m_exchange->finish();
    }
    void onData(int error, const uint8_t* data, size_t length) override
    {
        if (m_exchange)
            m_exchange->onData(error != 0, data, length);
    }

    // The transport goes: nothing more is reported.
    void forget()
    {
        m_exchange = nullptr;
        m_transport = nullptr;
    }

private:
    PolicyFileSocket* m_exchange;
    PolicyTransport* m_transport;
};

class PolicyTransport final : public PolicySocketTransport {
public:
    // The socket registers itself with the message queue, which owns it from then on.
    PolicyTransport(CorePlayer& player, PolicyFileSocket& exchange)
        : m_socket(new PolicyPlatformSocket(&player, exchange, *this))
    {
    }
    // The socket is closed quietly and left to the message queue.
    ~PolicyTransport() override
    {
        if (m_socket) {
            m_socket->forget();
            m_socket->abandon();
        }
    }

    void connect(const char* host, int32_t port) override
    {
        if (m_socket)
            m_socket->connect(host, port);
    }
    void connectTo(const platform::SocketAddress& address, const char* host, int32_t port) override
    {
        if (m_socket)
            m_socket->connectAddress(address, host, port);
    }
    platform::SocketAddress peerAddress() const override
    {
        return m_socket ? m_socket->getAddress() : platform::SocketAddress();
    }
    void send(const uint8_t* bytes, size_t count) override
    {
        if (!m_socket)
            return;
        m_socket->writeBytes(bytes, count);
        m_socket->flush();
    }
    void close() override
    {
        if (m_socket)
            m_socket->setState(NetSocket::kClosed, true);
    }

    // The queue reclaimed the socket first.
    void socketGone() { m_socket = nullptr; }

private:
    PolicyPlatformSocket* m_socket;
};

PolicyPlatformSocket::~PolicyPlatformSocket()
{
    if (m_transport)
        m_transport->socketGone();
}

} // namespace

std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(CorePlayer& player, PolicyFileSocket& exchange)
{
    return std::make_unique<PolicyTransport>(player, exchange);
}

} // namespace vello
