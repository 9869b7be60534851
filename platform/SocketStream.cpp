#include "platform/SocketStream.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex& anchorsLock()
{
    static std::mutex lock;
    return lock;
}

std::string& anchorsFile()
{
    static std::string file;
    return file;
}

bool isIpLiteral(const char* host)
{
    in6_addr address;
    return inet_pton(AF_INET, host, &address) == 1 || inet_pton(AF_INET6, host, &address) == 1;
}

bool waitFor(int descriptor, short events, int timeoutMs)
{
    if (descriptor < 0)
        return false;
    pollfd entry{descriptor, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// One client context a connection at a time: the extra anchors may change between
// connections (tests set them).
SSL_CTX* newClientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    bool loaded = SSL_CTX_set_default_verify_paths(context) == 1;
    const std::string extra = extraTrustAnchors();
    if (!extra.empty())
        loaded = SSL_CTX_load_verify_locations(context, extra.c_str(), nullptr) == 1 && loaded;
    if (!loaded) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

TlsOutcome outcomeOfVerification(long result)
{
    switch (result) {
    case X509_V_OK:
        return TlsOutcome::HandshakeFailed;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsOutcome::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsOutcome::NameMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return TlsOutcome::UntrustedIssuer;
    default:
        return TlsOutcome::CertificateError;
    }
}

} // namespace

void setExtraTrustAnchors(const std::string& pemFile)
{
    std::lock_guard<std::mutex> guard(anchorsLock());
    anchorsFile() = pemFile;
}

std::string extraTrustAnchors()
{
    std::lock_guard<std::mutex> guard(anchorsLock());
    return anchorsFile();
}

bool addExtraTrustAnchors(void* opensslContext)
{
    const std::string extra = extraTrustAnchors();
    if (extra.empty())
        return true;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(opensslContext));
    const bool added = store && X509_STORE_load_file(store, extra.c_str()) == 1;
    ERR_clear_error();
    return added;
}

struct SocketStream::Tls {
    SSL_CTX* context = nullptr;
    SSL* connection = nullptr;

    ~Tls()
    {
        if (connection)
            SSL_free(connection);
        if (context)
            SSL_CTX_free(context);
    }
};

SocketStream::SocketStream() = default;

SocketStream::~SocketStream()
{
    close();
}

bool SocketStream::open(const char* host, int port, int timeoutMs)
{
    close();
    std::vector<SocketStorage> addresses;
    const std::string service = std::to_string(port);
    if (resolveName(host, service.c_str(), kFamilyUnspecified, 0, true, addresses) != 0)
        return false;
    for (const SocketStorage& address : addresses) {
        const int descriptor = socketCreate(addressFamily(address.bytes, address.length), kStreamSocket, kProtocolTcp);
        if (descriptor < 0)
            continue;
        int state = socketConnectBegin(descriptor, address.bytes, address.length);
        if (state == 1)
            state = socketConnectEnd(descriptor, timeoutMs);
        if (state != 0 || !descriptorSetNonBlocking(descriptor)) {
            descriptorClose(descriptor);
            continue;
        }
        socketSetOption(descriptor, SocketOption::NoDelay, 1);
        m_descriptor.store(descriptor, std::memory_order_relaxed);
        m_status = StreamStatus::Open;
        return true;
    }
    return false;
}

TlsOutcome SocketStream::startTls(const char* host, int timeoutMs)
{
    if (m_status != StreamStatus::Open)
        return TlsOutcome::HandshakeFailed;
    auto tls = std::make_unique<Tls>();
    tls->context = newClientContext();
    if (!tls->context || !(tls->connection = SSL_new(tls->context)))
        return TlsOutcome::NoContext;
    SSL* connection = tls->connection;
    SSL_set_fd(connection, descriptor());
    if (isIpLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), host);
    } else {
        SSL_set_tlsext_host_name(connection, host);
        SSL_set1_host(connection, host);
    }
    for (;;) {
        const int result = SSL_connect(connection);
        if (result == 1)
            break;
        const int error = SSL_get_error(connection, result);
        const bool waited = error == SSL_ERROR_WANT_READ ? waitFor(descriptor(), POLLIN, timeoutMs)
            : error == SSL_ERROR_WANT_WRITE             ? waitFor(descriptor(), POLLOUT, timeoutMs)
                                                        : false;
        if (!waited) {
            const TlsOutcome outcome = outcomeOfVerification(SSL_get_verify_result(connection));
            ERR_clear_error();
            m_status = StreamStatus::Error;
            return outcome;
        }
    }
    m_tls = std::move(tls);
    return TlsOutcome::Ok;
}

bool SocketStream::hasBufferedBytes() const
{
    return m_tls && SSL_pending(m_tls->connection) > 0;
}

bool SocketStream::waitDescriptorReadable(int descriptor, int timeoutMs)
{
    return waitFor(descriptor, POLLIN, timeoutMs);
}

bool SocketStream::waitDescriptorWritable(int descriptor, int timeoutMs)
{
    return waitFor(descriptor, POLLOUT, timeoutMs);
}

int SocketStream::read(uint8_t* buffer, size_t size)
{
    if (m_status == StreamStatus::AtEnd || m_status == StreamStatus::Error)
        return -1;
    if (m_status != StreamStatus::Open || size == 0)
        return 0;
    if (m_tls) {
        const int got = SSL_read(m_tls->connection, buffer, int(std::min<size_t>(size, INT32_MAX)));
        if (got > 0)
            return got;
        const int error = SSL_get_error(m_tls->connection, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return 0;
        ERR_clear_error();
        m_status = error == SSL_ERROR_ZERO_RETURN ? StreamStatus::AtEnd : StreamStatus::Error;
        return -1;
    }
    ssize_t got;
    do {
        got = ::recv(descriptor(), buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0)
        return int(got);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    m_status = got == 0 ? StreamStatus::AtEnd : StreamStatus::Error;
    return -1;
}

int SocketStream::write(const uint8_t* bytes, size_t length)
{
    if (m_status != StreamStatus::Open)
        return -1;
    if (length == 0)
        return 0;
    if (m_tls) {
        const int sent = SSL_write(m_tls->connection, bytes, int(std::min<size_t>(length, INT32_MAX)));
        if (sent > 0)
            return sent;
        const int error = SSL_get_error(m_tls->connection, sent);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return 0;
        ERR_clear_error();
        m_status = StreamStatus::Error;
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::send(descriptor(), bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0)
        return int(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    m_status = StreamStatus::Error;
    return -1;
}

void SocketStream::close()
{
    const int descriptor = m_descriptor.exchange(-1, std::memory_order_relaxed);
    if (m_tls && m_status == StreamStatus::Open)
        SSL_shutdown(m_tls->connection);
    m_tls.reset();
    if (descriptor >= 0) {
        socketShutdown(descriptor);
        descriptorClose(descriptor);
    }
    m_status = StreamStatus::NotOpen;
}

bool SocketStream::localAddress(SocketStorage& address) const
{
    return descriptor() >= 0 && socketLocalName(descriptor(), address);
}

} // namespace platform
