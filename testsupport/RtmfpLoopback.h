// Peer-to-peer endpoints in one thread, each on its own UDP socket on 127.0.0.1, over a
// shared virtual millisecond clock: posted work runs in posting order, the loop delivers
// every waiting datagram and otherwise moves the clock to the earliest timer. A relay
// socket on 127.0.0.1 can stand between two endpoints, dropping, delaying and
// duplicating the datagrams it forwards by a rule (a delay reorders); an endpoint's
// socket can be rebound to a new port while its sessions run.
#pragma once

#include "net/rtmfp/core/Instance.h"
#include "platform/Socket.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace vello::test {

class RtmfpLoopback {
public:
    struct Node;

    class Platform : public RTMFP::IPlatformAdapter {
    public:
        Platform(RtmfpLoopback& loop, Node& node)
            : m_loop(loop)
            , m_node(node)
        {
        }
        uint32_t getCurrentTime() override { return m_loop.now; }
        void postWork(int kind, RTMFPUtil::Object* object, uintptr_t) override
        {
            m_loop.m_work.emplace_back(&m_node, kind, object);
        }
        void requestInterfaceService(int) override {}
        bool sendPacket(const uint8_t* bytes, uint32_t length, const void* address, uint32_t addressLength,
                        int) override
        {
            ++m_loop.m_inFlight;
            return platform::socketSendTo(m_node.socket, bytes, length, address, addressLength) == int(length);
        }
        void onShutdownComplete() override { ++m_node.shutdownReports; }

    private:
        RtmfpLoopback& m_loop;
        Node& m_node;
    };

    struct Node {
        Platform* platform = nullptr;
        RTMFP::BasicCryptoAdapter* crypto = nullptr;
        RTMFP::IAPIAdapter* api = nullptr;
        RTMFP::DataMetadataAdapter metadata;
        // When set, used instead of `metadata`.
        std::unique_ptr<RTMFP::IMetadataAdapter> ownMetadata;
        RTMFP::Instance* instance = nullptr;
        int socket = -1;
        uint16_t port = 0;
        int interfaceId = -1;
        int shutdownReports = 0;
        // 127.0.0.1 at the node's port.
        void address(RTMFPUtil::Sockaddr& out) const { loopbackAddress(out, port); }
    };

    // What the relay does with one datagram: dropped, or sent `copies` times after
    // `delayMs`.
    struct Action {
        bool drop = false;
        uint32_t delayMs = 0;
        int copies = 1;
    };
    using Rule = std::function<Action(size_t index, bool fromFirst, const uint8_t* bytes, size_t length)>;

    struct Relay {
        int socket = -1;
        uint16_t port = 0;
        Node* first = nullptr;
        Node* second = nullptr;
        Rule rule;
        size_t count = 0;
        std::deque<std::tuple<uint32_t, Node*, std::vector<uint8_t>>> held;
        void address(RTMFPUtil::Sockaddr& out) const { loopbackAddress(out, port); }
    };

    RtmfpLoopback() = default;
    ~RtmfpLoopback()
    {
        m_work.clear();
        for (auto& node : m_nodes) {
            node->instance->release();
            platform::descriptorClose(node->socket);
            delete node->crypto;
            delete node->api;
            node->platform->release();
        }
        for (auto& relay : m_relays)
            platform::descriptorClose(relay->socket);
    }

    // The crypto, API and metadata adapters are taken over (null: the defaults).
    Node& addEndpoint(RTMFP::BasicCryptoAdapter* crypto = nullptr, RTMFP::IAPIAdapter* api = nullptr,
                      RTMFP::IMetadataAdapter* metadata = nullptr)
    {
        m_nodes.push_back(std::make_unique<Node>());
        Node& node = *m_nodes.back();
        node.crypto = crypto ? crypto : new RTMFP::BasicCryptoAdapter(false, nullptr, nullptr);
        node.api = api ? api : new RTMFP::IAPIAdapter();
        node.platform = new Platform(*this, node);
        node.socket = openSocket(&node.port);
        node.ownMetadata.reset(metadata);
        node.instance = new RTMFP::Instance(node.platform, node.api, node.crypto,
                                            metadata ? metadata : static_cast<RTMFP::IMetadataAdapter*>(&node.metadata));
        node.interfaceId = node.instance->addInterface(1);
        return node;
    }

    // A new socket on a new port; the old one is closed.
    bool rebind(Node& node)
    {
        uint16_t port = 0;
        const int socket = openSocket(&port);
        if (socket < 0)
            return false;
        platform::descriptorClose(node.socket);
        node.socket = socket;
        node.port = port;
        return true;
    }

    Relay& addRelay(Node& first, Node& second, Rule rule)
    {
        m_relays.push_back(std::make_unique<Relay>());
        Relay& relay = *m_relays.back();
        relay.socket = openSocket(&relay.port);
        relay.first = &first;
        relay.second = &second;
        relay.rule = std::move(rule);
        return relay;
    }

    // Runs everything for `ms` virtual milliseconds.
    void runFor(uint32_t ms)
    {
        const uint32_t end = now + ms;
        for (;;) {
            bool busy = deliverWaiting();
            for (auto& node : m_nodes) {
                if (node->instance->howLongToSleep(false) == 0) {
                    node->instance->doTimers();
                    busy = true;
                }
                // What is sent is counted in flight until it is read.
                while (node->instance->serviceInterface(node->interfaceId))
                    busy = true;
            }
            while (!m_work.empty()) {
                auto [node, kind, object] = m_work.front();
                m_work.pop_front();
                node->instance->runWork(kind, object);
                busy = true;
            }
            if (busy || m_inFlight > 0) {
                if (!busy)
                    waitForDatagrams();
                continue;
            }
            uint32_t next = end;
            for (auto& node : m_nodes) {
                const uint32_t sleep = node->instance->howLongToSleep(false);
                if (RTMFPUtil::timeIsBefore(now + sleep, next))
                    next = now + sleep;
            }
            for (auto& relay : m_relays)
                for (auto& held : relay->held)
                    if (RTMFPUtil::timeIsBefore(std::get<0>(held), next))
                        next = std::get<0>(held);
            if (now == end)
                return;
            now = RTMFPUtil::timeIsBefore(next, now) ? now : next;
        }
    }

    static void loopbackAddress(RTMFPUtil::Sockaddr& out, uint16_t port)
    {
        out.setFamily(platform::kFamilyIpv4, false);
        const uint8_t bytes[4] = {127, 0, 0, 1};
        std::memcpy(out.addressBytes(), bytes, 4);
        out.setPort(port);
    }

    uint32_t now = 100000;

private:
    static int openSocket(uint16_t* port)
    {
        const int socket = platform::socketCreate(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
        if (socket < 0)
            return -1;
        RTMFPUtil::Sockaddr any;
        loopbackAddress(any, 0);
        platform::descriptorSetNonBlocking(socket);
        if (platform::socketBind(socket, any.sockaddr(), any.addressLength()) != 0) {
            platform::descriptorClose(socket);
            return -1;
        }
        platform::SocketStorage local;
        platform::socketLocalName(socket, local);
        *port = platform::socketAddressPort(local.bytes);
        return socket;
    }

    Relay* relayOnPort(uint16_t port)
    {
        for (auto& relay : m_relays)
            if (relay->port == port)
                return relay.get();
        return nullptr;
    }

    bool deliverWaiting()
    {
        bool any = false;
        uint8_t buffer[65536];
        for (auto& node : m_nodes) {
            for (;;) {
                platform::SocketStorage from;
                const int length = platform::socketReceiveFrom(node->socket, buffer, sizeof buffer, from);
                if (length < 0)
                    break;
                --m_inFlight;
                any = true;
                node->instance->onDatagram(buffer, uint32_t(length), from.bytes, uint32_t(from.length),
                                           node->interfaceId);
            }
        }
        for (auto& relay : m_relays) {
            for (;;) {
                platform::SocketStorage from;
                const int length = platform::socketReceiveFrom(relay->socket, buffer, sizeof buffer, from);
                if (length < 0)
                    break;
                --m_inFlight;
                any = true;
                const bool fromFirst = platform::socketAddressPort(from.bytes) == relay->first->port;
                Node* to = fromFirst ? relay->second : relay->first;
                const Action action = relay->rule ? relay->rule(relay->count++, fromFirst, buffer, size_t(length))
                                                  : Action{};
                if (action.drop)
                    continue;
                for (int copy = 0; copy < action.copies; ++copy)
                    relay->held.emplace_back(now + action.delayMs, to,
                                             std::vector<uint8_t>(buffer, buffer + length));
            }
            for (auto at = relay->held.begin(); at != relay->held.end();) {
                if (RTMFPUtil::timeIsBefore(now, std::get<0>(*at))) {
                    ++at;
                    continue;
                }
                RTMFPUtil::Sockaddr to;
                loopbackAddress(to, std::get<1>(*at)->port);
                const auto& bytes = std::get<2>(*at);
                ++m_inFlight;
                platform::socketSendTo(relay->socket, bytes.data(), bytes.size(), to.sockaddr(), to.addressLength());
                at = relay->held.erase(at);
                any = true;
            }
        }
        return any;
    }

    // Datagrams sent on loopback arrive at once, but not inside the same system call.
    void waitForDatagrams()
    {
        std::vector<platform::ReadinessEntry> entries;
        for (auto& node : m_nodes)
            entries.push_back({node->socket, false});
        for (auto& relay : m_relays)
            entries.push_back({relay->socket, false});
        bool interrupted = false;
        if (platform::waitReadable(entries.data(), entries.size(), 200, interrupted) == 0)
            m_inFlight = 0; // lost (a closed socket's datagrams): nothing more to wait for
    }

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<Relay>> m_relays;
    std::deque<std::tuple<Node*, int, RTMFPUtil::Object*>> m_work;
    int m_inFlight = 0;
    friend class Platform;
};

} // namespace vello::test
