// The socket of an RTMP connection, direct or through a CONNECT tunnel, with or
// without TLS, over a platform byte stream. The I/O thread connects and writes, the
// receive thread reads, either may close; the stream lock serialises the three, and
// neither a read's wait for data nor a write's wait for room holds it.
#pragma once

#include "memory/CriticalSection.h"
#include "platform/SocketStream.h"

#include <cstdint>
#include <memory>

namespace vello {

class CTSSLSocket {
public:
    // The TLS connection results, the proxy tunnel's codes.
    enum TlsResult : int32_t {
        kTlsConnectFailed = 0,
        kTlsNoContext = 1,
        kTlsExpired = 2,
        kTlsCertificateError = 3,
        kTlsNameMismatch = 4,
        kTlsUntrustedIssuer = 6,
        kTlsHandshakeFailed = 7,
        kTlsConnected = 10,
    };
    // How long a read waits for data before it answers 0.
    static constexpr int kReadWaitMs = 20;

    CTSSLSocket() = default;
    virtual ~CTSSLSocket();
    CTSSLSocket(const CTSSLSocket&) = delete;
    CTSSLSocket& operator=(const CTSSLSocket&) = delete;

    // Connects on the calling thread; false when the host cannot be reached. The packet
    // option is not used.
    bool connect(const char* host, int port, int packetOption);
    // Connects and runs the TLS handshake with the chain and the name verified.
    int32_t connectSecure(const char* host, int port, int packetOption);
    // Always true; nothing without a stream.
    bool close();
    // The bytes read, 0 when none came within the read wait (or there is no stream), -1
    // once the peer closed or the stream failed.
    int32_t read(uint8_t* buffer, int32_t size);
    // Waits until the stream takes some bytes: their count, or -1 on failure or without
    // a stream.
    int32_t write(const uint8_t* bytes, int32_t size);

    static bool isTlsAvailable() { return true; }
    // The connected socket's local address; false without a stream.
    bool localAddress(platform::SocketStorage& address);
    // The descriptor, or -1.
    int nativeHandle();
    // TLS cannot be started on a socket already connected.
    int32_t startTls() { return 0; }

private:
    std::unique_ptr<platform::SocketStream> m_stream;
    Gelmo::CriticalSection m_lock;
};

} // namespace vello
