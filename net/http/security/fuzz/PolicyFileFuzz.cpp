// Arbitrary bytes as a policy file through PolicyFile::parse, of an HTTP file and of a
// socket file of a port the first byte picks, then every entry asked with the requesters,
// header names and ports of the rest of the bytes; the same bytes as "to-ports" and
// "headers" lists, and as socket URLs. The text sits in a block of exactly its size.
#include "net/http/security/PolicyFile.h"
#include "net/http/security/PolicyFileManager.h"

#include "net/http/HttpHeaders.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace vello;

// The player, its manager and the one domain record every input's files belong to, made
// at the first input. The record is held by a root, so no collection between inputs
// takes it; what it owns lives in the collector's pages, which the leak checker does not
// read, so the machine is made with the checker off. An input's own allocations are
// checked.
struct Machine {
    Machine()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        player = std::make_unique<CorePlayer>(gc.get());
        manager = std::make_unique<PolicyFileManager>(*player);
        domain = player->securityContexts().getRemoteDomainForUrl("http://a.example/");
        domainRoot = std::make_unique<Gelmo::GCRoot>(gc.get(), &domain, sizeof domain);
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<CorePlayer> player;
    std::unique_ptr<PolicyFileManager> manager;
    SecurityDomain* domain = nullptr;
    std::unique_ptr<Gelmo::GCRoot> domainRoot;
};

Machine& machine()
{
    static Machine* const made = [] {
        __lsan_disable();
        auto* const machine = new Machine;
        __lsan_enable();
        return machine;
    }();
    return *made;
}

void ask(const PolicyFile& file, const char* text, int32_t port)
{
    HttpHeaderName header;
    header.name = text;
    for (const char* requester : {"*", "b.example", text}) {
        file.allows(kPolicyAccessEntry, requester, true, nullptr, port);
        file.allows(kPolicyHeaderEntry, requester, false, &header, 0);
    }
    file.appliesTo(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Machine& m = machine();
    const int32_t ports[] = {843, 80, 5000, 1023};
    const int32_t port = ports[data[0] % 4];
    auto text = std::make_unique<char[]>(size);
    std::memcpy(text.get(), data + 1, size - 1);
    text[size - 1] = '\0';
    SecurityDomain* const domain = m.domain;

    // Files are roots the collector finds by their heap block: made with new, never on
    // the stack.
    const auto http = std::make_unique<PolicyFile>(*m.manager, domain, "https://a.example/crossdomain.xml", false);
    http->parse(text.get());
    ask(*http, text.get(), 0);
    const std::string url = "xmlsocket://a.example:" + std::to_string(port);
    const auto socket = std::make_unique<PolicyFile>(*m.manager, domain, url.c_str(), "a.example", port,
                                                     platform::SocketAddress::ipv4(0x0A000001, uint16_t(port)), false);
    socket->parse(text.get());
    ask(*socket, text.get(), port);

    PolicyList<PolicyPortRange> ranges;
    socket->parsePorts(text.get(), ranges);
    PolicyList<PolicyHeaderName> names;
    socket->parseHeaderNames(text.get(), names);
    bool none = false;
    http->applyMetaPolicyHeader(text.get(), none);
    std::string host;
    int32_t socketPort = 0;
    parseSocketUrl(text.get(), host, socketPort);
    makePolicyUrl(text.get(), 0);
    isValidHostName(text.get());
    isDottedIPv4(text.get());
    domain->policyState() = HostPolicyState {};
    return 0;
}
