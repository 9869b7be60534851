// A byte stream to a host and port over TCP, plain or with TLS: the carrier of the
// RTMP connection socket. Connecting and the TLS handshake run on the calling thread;
// afterwards the descriptor does not block, so reads answer at once and writes wait
// only as long as asked. TLS is OpenSSL's: the host name goes out as SNI, the chain is
// verified against the system's store (and the process's extra trust anchors, when
// set), then the name or the IP address is checked. Verification is never off.
//
// Not locked: the owner serialises read, write and close.
#pragma once

#include "platform/Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The states a reader of the stream tells apart.
enum class StreamStatus { NotOpen, Open, AtEnd, Error };

enum class TlsOutcome { Ok, NoContext, Expired, CertificateError, NameMismatch, UntrustedIssuer, HandshakeFailed };

// A PEM file of authorities trusted besides the system's store, for every TLS client
// of the process (empty, the default: none). Tests trust their own authority with it.
void setExtraTrustAnchors(const std::string& pemFile);
std::string extraTrustAnchors();
// Adds the extra trust anchors to an OpenSSL context (`SSL_CTX*`) another TLS client of
// the process made, such as the HTTP transport's; false when they cannot be read.
bool addExtraTrustAnchors(void* opensslContext);

class SocketStream {
public:
    SocketStream();
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Resolves and connects; false for a host that cannot be resolved or reached.
    bool open(const char* host, int port, int timeoutMs = 10'000);
    // The TLS handshake over the open stream, with the checks above.
    TlsOutcome startTls(const char* host, int timeoutMs = 10'000);

    StreamStatus status() const { return m_status; }
    // Bytes that a read can have without waiting: decrypted bytes already buffered.
    bool hasBufferedBytes() const;
    // Waits until a descriptor of a stream is readable (or hung up), or writable, at
    // most `timeoutMs`. Given the descriptor rather than the stream, so that a thread may
    // wait while another closes the stream.
    static bool waitDescriptorReadable(int descriptor, int timeoutMs);
    static bool waitDescriptorWritable(int descriptor, int timeoutMs);
    // The bytes read, 0 when none are there now, -1 once the peer has closed or the
    // stream failed.
    int read(uint8_t* buffer, size_t size);
    // The bytes written, 0 when the system takes none now, -1 on failure.
    int write(const uint8_t* bytes, size_t length);
    void close();

    int descriptor() const { return m_descriptor.load(std::memory_order_relaxed); }
    bool localAddress(SocketStorage& address) const;

private:
    struct Tls;

    std::atomic<int> m_descriptor{-1};
    StreamStatus m_status = StreamStatus::NotOpen;
    std::unique_ptr<Tls> m_tls;
};

} // namespace platform
