// The discovery client's reply handling over arbitrary bytes, taken both as a datagram
// (handleReply) and as a record text (parseProxyInfo): every record kept has a port, and
// no input reaches a socket (the client's sockets are never opened).
#include "net/http/ProxyDiscovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VPADClient client(nullptr);
    client.handleReply(data, size);
    check(client.proxies().size() <= 1);
    for (const auto& proxy : client.proxies())
        check(proxy->m_port != 0);
    if (const ProxyInfo* chosen = client.selectProxy())
        check(chosen == client.proxies().front().get());

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::unique_ptr<ProxyInfo> proxy = VPADClient::parseProxyInfo(text)) {
        check(proxy->m_port != 0);
        check(proxy->m_host.size() < size);
    }
    return 0;
}
