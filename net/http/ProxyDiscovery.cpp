#include "net/http/ProxyDiscovery.h"

#include "memory/Random.h"
#include "memory/RuntimeClocks.h"
#include "net/http/DhcpMsg.h"

#include <charconv>

namespace vello {

namespace {

constexpr std::string_view kRequestTag = "tag=vpadreq";
constexpr std::string_view kReplyTag = "tag=vpadresp";

// "tag=vpadreq;timestamp=%d;zone=%d;uri=%s", cut to what one option can carry.
std::string requestText(uint32_t clock, uint16_t zone, std::string_view uri)
{
    std::string text(kRequestTag);
    text += ";timestamp=" + std::to_string(clock) + ";zone=" + std::to_string(zone) + ";uri=";
    text += uri;
    if (text.size() > VPADClient::kMaxRequestTextSize)
        text.resize(VPADClient::kMaxRequestTextSize);
    return text;
}

// The option's data is one of the accepted vendor classes or a leading part of one.
bool namesAcceptedVendorClass(const DhcpOption& option)
{
    for (std::string_view accepted : DhcpMsg::kVendorClassesAccepted) {
        if (accepted.starts_with(option.text()))
            return true;
    }
    return false;
}

// An optional '-' and decimal digits, read as far as they go; 0 when there are none or
// they do not fit.
int32_t decimalValue(std::string_view text)
{
    int32_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return 0;
    return value;
}

// The noise as an unsigned number, a negative one as 0, is odd.
bool isOddNoise(double noise)
{
    const uint32_t value = noise < 0 ? 0 : uint32_t(noise);
    return (value & 1) != 0;
}

} // namespace

std::unique_ptr<platform::UdpSocket> makeBroadcastSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLimitedBroadcast);
}

VPADClient::VPADClient(NetConnection* owner, UdpSocketFactory makeSocket)
    : m_socketA(makeSocket())
    , m_socketB(makeSocket())
    , m_owner(owner)
{
}

VPADClient::~VPADClient()
{
    closeSockets();
    m_wakeup.signal();
    while (m_readerA.isRunning())
        Gelmo::threadSleep(kReaderPollMilliseconds);
    while (m_readerB.isRunning())
        Gelmo::threadSleep(kReaderPollMilliseconds);
    clearProxies();
}

void VPADClient::discover(uint16_t port, std::string_view uri, uint16_t zone, int32_t waitMilliseconds)
{
    DhcpMsg request(DhcpMsg::kOpRequest);
    request.addOption(DhcpOption::withByte(DhcpOption::kMessageType, DhcpMsg::kTypeInform));
    request.addOption(DhcpOption::withByte(DhcpOption::kParameterRequestList, DhcpOption::kVendorSpecific));
    request.addOption(
        DhcpOption::withText(DhcpOption::kVendorSpecific, requestText(Gelmo::timerMilliseconds(), zone, uri)));
    const std::vector<uint8_t> datagram = request.serialize();

    const int whole = int(datagram.size());
    const bool sentA = m_socketA->broadcast(datagram.data(), datagram.size(), port) == whole;
    const bool sentB = m_socketB->broadcast(datagram.data(), datagram.size(), port) == whole;
    if (sentA)
        m_readerA.start(&VPADClient::readSocketA, this);
    if (sentB)
        m_readerB.start(&VPADClient::readSocketB, this);
    if ((sentA || sentB) && waitMilliseconds > 0 && (m_socketA->isOpen() || m_socketB->isOpen()))
        m_wakeup.wait(waitMilliseconds);
    closeSockets();
}

const ProxyInfo* VPADClient::selectProxy()
{
    // Once the sockets are closed, the readers add nothing more.
    closeSockets();
    Gelmo::CriticalSectionGuard hold(m_lock);
    const ProxyInfo* choice = nullptr;
    for (const std::unique_ptr<ProxyInfo>& proxy : m_proxies) {
        if (!choice || proxy->m_affinity < choice->m_affinity)
            choice = proxy.get();
        else if (proxy->m_affinity == choice->m_affinity && isOddNoise(Gelmo::clockNoise()))
            choice = proxy.get();
    }
    return choice;
}

void VPADClient::readSocketA(void* client)
{
    auto* self = static_cast<VPADClient*>(client);
    self->receiveLoop(*self->m_socketA);
}

void VPADClient::readSocketB(void* client)
{
    auto* self = static_cast<VPADClient*>(client);
    self->receiveLoop(*self->m_socketB);
}

void VPADClient::receiveLoop(platform::UdpSocket& socket)
{
    uint8_t datagram[kMaxReplySize];
    for (;;) {
        platform::SocketAddress sender;
        const int received = socket.receiveFrom(datagram, sizeof datagram, sender);
        if (received <= 0)
            break;
        Gelmo::CriticalSectionGuard hold(m_lock);
        // A reply read just before the socket closed comes too late: the choice may be
        // under way.
        if (!socket.isOpen())
            break;
        const uint8_t acknowledgement = 0;
        socket.sendTo(&acknowledgement, 1, sender);
        handleReply(datagram, size_t(received));
    }
    socket.close();
}

void VPADClient::handleReply(const uint8_t* bytes, size_t length)
{
    DhcpMsg reply;
    if (!reply.parse(bytes, length) || reply.header().m_op != DhcpMsg::kOpReply)
        return;
    const DhcpOption* vendorClass = reply.findOption(DhcpOption::kVendorClass);
    const DhcpOption* type = reply.findOption(DhcpOption::kMessageType);
    const DhcpOption* vendorSpecific = reply.findOption(DhcpOption::kVendorSpecific);
    if (!vendorClass || !namesAcceptedVendorClass(*vendorClass) || !type || type->length() != 1
        || type->data()[0] != DhcpMsg::kTypeAck || !vendorSpecific || vendorSpecific->length() == 0)
        return;

    const std::string_view text = vendorSpecific->text();
    const size_t tagEnd = text.find(';');
    if (tagEnd == std::string_view::npos || text.substr(0, tagEnd) != kReplyTag)
        return;
    if (std::unique_ptr<ProxyInfo> proxy = parseProxyInfo(text.substr(tagEnd + 1)))
        addProxy(std::move(proxy));
}

std::unique_ptr<ProxyInfo> VPADClient::parseProxyInfo(std::string_view text)
{
    auto proxy = std::make_unique<ProxyInfo>();
    bool hostSet = false;
    while (!text.empty()) {
        const size_t fieldEnd = text.find(';');
        const std::string_view field = text.substr(0, fieldEnd);
        text = fieldEnd == std::string_view::npos ? std::string_view() : text.substr(fieldEnd + 1);

        const size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        if (key == "proxyinfo") {
            const size_t colon = value.find(':');
            if (colon != std::string_view::npos) {
                proxy->m_host = value.substr(0, colon);
                proxy->m_port = decimalValue(value.substr(colon + 1));
                hostSet = true;
            }
        } else if (key == "timestamp") {
            proxy->m_timestamp = decimalValue(value);
        } else if (key == "wait") {
            proxy->m_wait = decimalValue(value);
        } else if (key == "affinity") {
            proxy->m_affinity = decimalValue(value);
        } else {
            proxy->m_userData.push_back({std::string(key), std::string(value)});
        }
    }
    if (!hostSet || proxy->m_port == 0)
        return nullptr;
    return proxy;
}

void VPADClient::closeSockets()
{
    Gelmo::CriticalSectionGuard hold(m_lock);
    m_socketA->close();
    m_socketB->close();
}

void VPADClient::addProxy(std::unique_ptr<ProxyInfo> proxy)
{
    Gelmo::CriticalSectionGuard hold(m_lock);
    m_proxies.push_back(std::move(proxy));
}

void VPADClient::clearProxies()
{
    Gelmo::CriticalSectionGuard hold(m_lock);
    m_proxies.clear();
}

} // namespace vello
