#include "net/rtmp/RtmptTunnel.h"

#include "memory/RuntimeClocks.h"
#include "net/http/PlatformHttpRequest.h"
#include "net/rtmp/NetConnectionIO.h"
#include "platform/Thread.h"

#include <cctype>
#include <cstring>
#include <string>

namespace vello {

namespace rtmpt {

namespace {

// A host name (letters, digits, '-', '.', '_') or an IP literal (IPv6 in brackets or
// bare): nothing that could change what the request URL says.
bool isHostOrLiteral(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && byte != '-' && byte != '.' && byte != '_' && byte != ':' && byte != '[' && byte != ']')
            return false;
    }
    return true;
}

bool isIdByte(unsigned char byte)
{
    return std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

std::string identifiedHost(const uint8_t* bytes, size_t length)
{
    std::string line;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n')
            break;
        if (line.size() >= kIdentCapacity - 1)
            return {};
        line.push_back(char(bytes[i]));
    }
    // A zero byte ends the line as the terminator would.
    line.resize(std::strlen(line.c_str()));
    if (line.size() <= 7 || !isHostOrLiteral(line))
        return {};
    return line;
}

std::string tunnelId(const uint8_t* bytes, size_t length)
{
    std::string id;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            if (!id.empty() && id.back() == '\r')
                id.pop_back();
            if (id.empty())
                return {};
            for (const char c : id) {
                if (!isIdByte(static_cast<unsigned char>(c)))
                    return {};
            }
            return id;
        }
        if (id.size() >= kTunnelIdCapacity - 1)
            return {};
        id.push_back(char(bytes[i]));
    }
    return {};
}

int maxPipelined(const std::string& headers, int current)
{
    static const char kName[] = "x-rtmpt-max-pipelined-requests";
    std::string lower(headers);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(kName);
    if (at == std::string::npos)
        return current;
    size_t position = lower.find(':', at + sizeof kName - 1);
    if (position == std::string::npos)
        return current;
    ++position;
    while (position < lower.size() && lower[position] == ' ')
        ++position;
    const size_t end = lower.find_first_of("\r\n", position);
    if (end == std::string::npos)
        return current;
    // A decimal number: an optional sign and the digits up to the first other byte.
    size_t digit = position;
    bool negative = false;
    if (digit < end && (lower[digit] == '-' || lower[digit] == '+')) {
        negative = lower[digit] == '-';
        ++digit;
    }
    long long value = 0;
    for (; digit < end && std::isdigit(static_cast<unsigned char>(lower[digit])); ++digit) {
        value = value * 10 + (lower[digit] - '0');
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    if (negative || value <= 0)
        return current;
    return int(value);
}

int32_t pollInterval(uint8_t firstByte)
{
    if ((firstByte & 1) == 0)
        return -1;
    return int32_t(firstByte >> 1) * 32;
}

} // namespace rtmpt

namespace {

const uint8_t kZeroByte[1] = {0};

} // namespace

RtmptTunnel::RtmptTunnel() = default;

RtmptTunnel::~RtmptTunnel()
{
    close();
    dropQueue();
}

void RtmptTunnel::setContentType(const char* text)
{
    m_hasContentType = text != nullptr;
    m_contentType = text ? text : "";
}

bool RtmptTunnel::isOpen() const
{
    return m_tunnelId[0] != 0;
}

int32_t RtmptTunnel::pendingCount()
{
    Gelmo::CriticalSectionGuard guard(m_queueLock);
    return m_count;
}

bool RtmptTunnel::abortSet()
{
    Gelmo::CriticalSectionGuard guard(m_receiveLock);
    return m_abort;
}

bool RtmptTunnel::waitMustEnd()
{
    if (m_owner && !m_owner->isOpen())
        return true;
    Gelmo::CriticalSectionGuard guard(m_receiveLock);
    return m_abort || m_closed;
}

bool RtmptTunnel::open(const char* host, int port, bool secure)
{
    close();
    {
        Gelmo::CriticalSectionGuard guard(m_receiveLock);
        m_closed = false;
        m_abort = false;
    }
    auto setup = std::make_unique<PlatformHttpRequest>();
    {
        Gelmo::CriticalSectionGuard guard(m_setupLock);
        m_setupRequest = setup.get();
    }
    const char* const contentType = m_hasContentType ? m_contentType.c_str() : nullptr;
    std::string identified;
    if (!secure && setup->postSync(host, "/vcs/ident2", port, kZeroByte, 1, false, contentType)) {
        std::string line;
        uint8_t byte = 0;
        while (line.size() < rtmpt::kIdentCapacity && setup->read(&byte, 1) == 1) {
            line.push_back(char(byte));
            if (byte == '\n')
                break;
        }
        identified = rtmpt::identifiedHost(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    }
    setup->close();
    bool opened = false;
    std::string answered;
    if (!identified.empty() && !waitMustEnd()) {
        opened = openWith(identified.c_str(), port, secure);
        answered = identified;
    }
    if (!opened && !waitMustEnd()) {
        opened = openWith(host, port, secure);
        answered = host ? host : "";
    }
    {
        Gelmo::CriticalSectionGuard guard(m_setupLock);
        m_setupRequest = nullptr;
    }
    setup.reset();
    if (!opened) {
        std::memset(m_tunnelId, 0, sizeof m_tunnelId);
        return false;
    }
    m_host = answered;
    m_port = port;
    m_secure = secure;
    m_openForReceive.store(true, std::memory_order_release);
    return true;
}

bool RtmptTunnel::openWith(const char* host, int port, bool secure)
{
    PlatformHttpRequest* setup = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_setupLock);
        setup = m_setupRequest;
    }
    const char* const contentType = m_hasContentType ? m_contentType.c_str() : nullptr;
    bool opened = false;
    if (setup->postSync(host, "/open/1", port, kZeroByte, 1, secure, contentType)) {
        std::string line;
        uint8_t byte = 0;
        while (line.size() <= rtmpt::kTunnelIdCapacity && setup->read(&byte, 1) == 1) {
            line.push_back(char(byte));
            if (byte == '\n')
                break;
            platform::sleepMilliseconds(kStepMilliseconds);
        }
        const std::string id = rtmpt::tunnelId(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        if (!id.empty()) {
            std::memset(m_tunnelId, 0, sizeof m_tunnelId);
            std::memcpy(m_tunnelId, id.data(), id.size());
            m_maxPipelined = rtmpt::maxPipelined(setup->responseHeaders(), m_maxPipelined);
            opened = true;
        }
    }
    setup->close();
    return opened;
}

int32_t RtmptTunnel::post(const char* path, const uint8_t* bytes, int32_t length)
{
    for (;;) {
        {
            Gelmo::CriticalSectionGuard guard(m_queueLock);
            if (m_count <= m_maxPipelined)
                break;
        }
        if (waitMustEnd())
            return -1;
        platform::sleepMilliseconds(kStepMilliseconds);
    }
    for (;;) {
        {
            Gelmo::CriticalSectionGuard guard(m_requestLock);
            if (!m_busy) {
                m_busy = true;
                break;
            }
        }
        if (waitMustEnd())
            return -1;
        platform::sleepMilliseconds(kStepMilliseconds);
    }
    int32_t result = -1;
    if (isOpen()) {
        const int sequence = m_sequence++;
        const std::string fullPath = std::string(path) + "/" + m_tunnelId + "/" + std::to_string(sequence);
        auto request = std::make_unique<PlatformHttpRequest>();
        {
            Gelmo::CriticalSectionGuard guard(m_requestLock);
            m_sendRequest = request.get();
        }
        const bool sent = !waitMustEnd() || std::strcmp(path, "/close") == 0;
        if (sent
            && request->postSync(m_host.c_str(), fullPath.c_str(), m_port, bytes, length, m_secure,
                                 m_hasContentType ? m_contentType.c_str() : nullptr)) {
            auto* response = new Response;
            response->m_request = std::move(request);
            Gelmo::CriticalSectionGuard guard(m_queueLock);
            if (m_tail)
                m_tail->m_next = response;
            else
                m_head = response;
            m_tail = response;
            ++m_count;
            result = length;
        }
        {
            Gelmo::CriticalSectionGuard guard(m_requestLock);
            m_sendRequest = nullptr;
        }
        if (request)
            request->close();
        if (std::strcmp(path, "/close") == 0)
            std::memset(m_tunnelId, 0, sizeof m_tunnelId);
    }
    Gelmo::CriticalSectionGuard guard(m_requestLock);
    m_busy = false;
    return result;
}

int32_t RtmptTunnel::idle()
{
    {
        Gelmo::CriticalSectionGuard guard(m_queueLock);
        if (m_count != 0)
            return 0;
    }
    return post("/idle", kZeroByte, 1);
}

RtmptTunnel::Response* RtmptTunnel::takeFirst()
{
    Gelmo::CriticalSectionGuard guard(m_queueLock);
    Response* first = m_head;
    if (first) {
        m_head = first->m_next;
        if (!m_head)
            m_tail = nullptr;
        first->m_next = nullptr;
        m_current = first;
    }
    return first;
}

void RtmptTunnel::dropResponse(Response* response)
{
    if (!response)
        return;
    response->m_request->close();
    delete response;
}

int32_t RtmptTunnel::receive(uint8_t* buffer, int32_t size)
{
    int32_t result = 0;
    while (result == 0 && m_openForReceive.load(std::memory_order_acquire)) {
        {
            Gelmo::CriticalSectionGuard guard(m_receiveLock);
            if (m_abort) {
                m_abort = false;
                return -1;
            }
        }
        Response* current = nullptr;
        {
            Gelmo::CriticalSectionGuard guard(m_queueLock);
            current = m_current;
        }
        if (!current)
            current = takeFirst();
        if (!current) {
            if (uint32_t(Gelmo::timerMilliseconds() - m_lastResponseStart) >= m_pollInterval && m_owner)
                m_owner->requestPoll();
            platform::sleepMilliseconds(kStepMilliseconds);
            continue;
        }
        if (current->m_firstBytePending) {
            current->m_firstBytePending = false;
            uint8_t first = 0;
            const int32_t count = current->m_request->read(&first, 1);
            const int32_t interval = count == 1 ? rtmpt::pollInterval(first) : -1;
            if (interval < 0)
                return -1;
            m_pollInterval = uint32_t(interval);
            m_lastResponseStart = Gelmo::timerMilliseconds();
        } else {
            const int32_t count = current->m_request->read(buffer, size);
            if (count < 0) {
                {
                    Gelmo::CriticalSectionGuard guard(m_queueLock);
                    if (m_current == current) {
                        m_current = nullptr;
                        --m_count;
                    }
                }
                dropResponse(current);
            } else {
                result = count;
            }
        }
        if (result != 0)
            platform::yieldThread();
        else
            platform::sleepMilliseconds(kStepMilliseconds);
    }
    return result;
}

void RtmptTunnel::abortReceive()
{
    {
        Gelmo::CriticalSectionGuard guard(m_receiveLock);
        m_abort = true;
    }
    // Blocked reads and a post waiting for its answer give up.
    {
        Gelmo::CriticalSectionGuard guard(m_queueLock);
        if (m_current)
            m_current->m_request->interrupt();
        for (Response* response = m_head; response; response = response->m_next)
            response->m_request->interrupt();
    }
    {
        Gelmo::CriticalSectionGuard guard(m_requestLock);
        if (m_sendRequest)
            m_sendRequest->interrupt();
    }
    Gelmo::CriticalSectionGuard guard(m_setupLock);
    if (m_setupRequest)
        m_setupRequest->interrupt();
}

void RtmptTunnel::dropQueue()
{
    Response* dropped = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_queueLock);
        dropped = m_head;
        m_head = nullptr;
        m_tail = nullptr;
        if (m_current) {
            m_current->m_next = dropped;
            dropped = m_current;
            m_current = nullptr;
        }
        m_count = 0;
    }
    while (dropped) {
        Response* next = dropped->m_next;
        dropResponse(dropped);
        dropped = next;
    }
}

void RtmptTunnel::close()
{
    if (isOpen()) {
        dropQueue();
        if (m_owner)
            m_owner->wake();
        post("/close", kZeroByte, 1);
    } else {
        Gelmo::CriticalSectionGuard guard(m_setupLock);
        if (m_setupRequest)
            m_setupRequest->interrupt();
    }
    m_openForReceive.store(false, std::memory_order_release);
    {
        Gelmo::CriticalSectionGuard guard(m_receiveLock);
        m_closed = true;
    }
    m_host.clear();
    m_port = 0;
    m_secure = false;
    m_sequence = 0;
    dropQueue();
    std::memset(m_tunnelId, 0, sizeof m_tunnelId);
    m_maxPipelined = 1;
}

} // namespace vello
