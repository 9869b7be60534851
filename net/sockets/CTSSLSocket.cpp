#include "net/sockets/CTSSLSocket.h"

namespace vello {

namespace {

int32_t resultOf(platform::TlsOutcome outcome)
{
    switch (outcome) {
    case platform::TlsOutcome::Ok:
        return CTSSLSocket::kTlsConnected;
    case platform::TlsOutcome::NoContext:
        return CTSSLSocket::kTlsNoContext;
    case platform::TlsOutcome::Expired:
        return CTSSLSocket::kTlsExpired;
    case platform::TlsOutcome::CertificateError:
        return CTSSLSocket::kTlsCertificateError;
    case platform::TlsOutcome::NameMismatch:
        return CTSSLSocket::kTlsNameMismatch;
    case platform::TlsOutcome::UntrustedIssuer:
        return CTSSLSocket::kTlsUntrustedIssuer;
    case platform::TlsOutcome::HandshakeFailed:
        break;
    }
    return CTSSLSocket::kTlsHandshakeFailed;
}

// How long one wait of a write lasts before it looks at the stream again.
constexpr int kWriteWaitMs = 20;

} // namespace

CTSSLSocket::~CTSSLSocket()
{
    close();
}

bool CTSSLSocket::connect(const char* host, int port, int)
{
    auto stream = std::make_unique<platform::SocketStream>();
    if (!stream->open(host, port))
        return false;
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_stream = std::move(stream);
    return true;
}

int32_t CTSSLSocket::connectSecure(const char* host, int port, int)
{
    auto stream = std::make_unique<platform::SocketStream>();
    if (!stream->open(host, port))
        return kTlsConnectFailed;
    const int32_t result = resultOf(stream->startTls(host));
    if (result != kTlsConnected)
        return result;
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_stream = std::move(stream);
    return result;
}

bool CTSSLSocket::close()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_stream.reset();
    return true;
}

int32_t CTSSLSocket::read(uint8_t* buffer, int32_t size)
{
    int descriptor = -1;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (!m_stream)
            return 0;
        if (m_stream->status() != platform::StreamStatus::Open)
            return -1;
        if (m_stream->hasBufferedBytes())
            return m_stream->read(buffer, size_t(size));
        descriptor = m_stream->descriptor();
    }
    // The wait holds no lock, so writes and closes go on meanwhile.
    platform::SocketStream::waitDescriptorReadable(descriptor, kReadWaitMs);
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_stream ? m_stream->read(buffer, size_t(size)) : 0;
}

int32_t CTSSLSocket::write(const uint8_t* bytes, int32_t size)
{
    for (;;) {
        int descriptor = -1;
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            if (!m_stream)
                return -1;
            const int sent = m_stream->write(bytes, size_t(size));
            if (sent != 0 || size == 0)
                return sent;
            descriptor = m_stream->descriptor();
        }
        platform::SocketStream::waitDescriptorWritable(descriptor, kWriteWaitMs);
    }
}

bool CTSSLSocket::localAddress(platform::SocketStorage& address)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_stream && m_stream->localAddress(address);
}

int CTSSLSocket::nativeHandle()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_stream ? m_stream->descriptor() : -1;
}

} // namespace vello
