// The server of an rtmfp connection, for the tests: an endpoint of the peer-to-peer stack
// on its own UDP socket on 127.0.0.1 and its own thread, which no packaged server
// provides. Its certificate takes the discriminator that carries a URI, so a
// connection's server flow reaches it. It accepts every flow with RTMP metadata and
// records each message, answers "connect" on stream 0 with a "_result" on a return flow
// (the control flow of that client), sends what a test hands it on that flow, closes a
// client's server flow on request, and passes on an IHello for a peer it has a session
// with (chunk 0x0f), so connections find each other through it.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/VLU.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vello::test {

class RtmfpTestServer : public RTMFP::IAPIAdapter, public RTMFP::IPlatformAdapter {
public:
    struct Received {
        uint32_t streamId = 0;
        uint8_t type = 0;
        uint32_t timestamp = 0;
        std::vector<uint8_t> payload;
    };

    RtmfpTestServer()
    {
        m_socket = platform::socketCreate(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
        if (m_socket < 0)
            return;
        RTMFPUtil::Sockaddr any;
        any.setFamily(platform::kFamilyIpv4, false);
        const uint8_t loopback[4] = {127, 0, 0, 1};
        std::memcpy(any.addressBytes(), loopback, 4);
        platform::descriptorSetNonBlocking(m_socket);
        if (platform::socketBind(m_socket, any.sockaddr(), any.addressLength()) != 0)
            return;
        platform::SocketStorage local;
        platform::socketLocalName(m_socket, local);
        m_port = platform::socketAddressPort(local.bytes);
        // Ephemeral mode: the certificate accepts ancillary data.
        m_crypto = new RTMFP::BasicCryptoAdapter(true, nullptr, nullptr);
        m_instance = new RTMFP::Instance(this, this, m_crypto, &m_metadata);
        m_interface = m_instance->addInterface(1);
        m_thread = std::thread([this] { loop(); });
    }

    ~RtmfpTestServer() override
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        for (RTMFP::RecvFlow* flow : m_flows)
            flow->release();
        for (auto& [recv, send] : m_controlFlows)
            send->release();
        m_flows.clear();
        m_controlFlows.clear();
        if (m_instance)
            m_instance->release();
        RTMFPUtil::releaseNullable(m_crypto);
        if (m_socket >= 0)
            platform::descriptorClose(m_socket);
    }

    uint16_t port() const { return m_port; }
    std::string uri(const std::string& application = "app") const
    {
        return "rtmfp://127.0.0.1:" + std::to_string(m_port) + "/" + application;
    }

    std::vector<Received> received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    int connectFlows()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_controlFlows.size());
    }
    int forwardedHellos() const { return m_forwarded.load(); }

    // Runs on the server's thread.
    void post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    // A message on every client's control flow.
    void sendToClients(uint8_t type, const std::vector<uint8_t>& payload)
    {
        post([this, type, payload] {
            std::vector<uint8_t> bytes{type, 0, 0, 0, 0};
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            for (auto& [recv, send] : m_controlFlows)
                send->write(bytes.data(), uint32_t(bytes.size()), nullptr);
        });
    }
    // Every client's server flow refused: each client loses its server.
    void closeServerFlows()
    {
        post([this] {
            for (auto& [recv, send] : m_controlFlows)
                recv->close(1);
        });
    }

    // ---- The endpoint's platform (server thread).
    uint32_t getCurrentTime() override
    {
        using namespace std::chrono;
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void postWork(int kind, RTMFPUtil::Object* object, uintptr_t) override { m_work.emplace_back(kind, object); }
    void requestInterfaceService(int) override { m_wantsService = true; }
    bool sendPacket(const uint8_t* bytes, uint32_t length, const void* address, uint32_t addressLength, int) override
    {
        platform::socketSendTo(m_socket, bytes, length, address, addressLength);
        return true;
    }
    void onShutdownComplete() override {}

    // ---- The endpoint's application (server thread).
    void onRecvFlowOpened(RTMFP::RecvFlow* flow) override
    {
        auto* metadata = dynamic_cast<RTMFP::RTMPMetadata*>(flow->metadata());
        uint32_t streamId = 0;
        if (!metadata || !metadata->streamId(&streamId))
            return;
        flow->retain();
        m_flows.push_back(flow);
        flow->accept(1 << 20, nullptr, int(metadata->deliveryMode()));
    }
    void onRecvFlowMessage(RTMFP::RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length, uint64_t,
                           uint32_t) override
    {
        auto* metadata = dynamic_cast<RTMFP::RTMPMetadata*>(flow->metadata());
        uint32_t streamId = 0;
        if (!metadata || !metadata->streamId(&streamId) || length < 5)
            return;
        Received message;
        message.streamId = streamId;
        message.type = bytes[0];
        message.timestamp = uint32_t(bytes[1]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 8 | bytes[4];
        message.payload.assign(bytes + 5, bytes + length);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.push_back(message);
        }
        static const uint8_t kConnect[] = {0x02, 0x00, 0x07, 'c', 'o', 'n', 'n', 'e', 'c', 't'};
        if (streamId == 0 && message.type == 20 && message.payload.size() >= sizeof kConnect
            && std::memcmp(message.payload.data(), kConnect, sizeof kConnect) == 0)
            answerConnect(flow);
    }
    void onUnmatchedIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                           const RTMFPUtil::Sockaddr* source, int) override
    {
        RTMFP::BasicCryptoIdentity wanted;
        uint32_t idLength = 0;
        const uint8_t* id = wanted.parseDiscriminator(epd, epdLength) ? wanted.peerId(&idLength) : nullptr;
        RTMFP::Session* session = id ? sessionOfPeer(id, idLength) : nullptr;
        if (!session || !source)
            return;
        std::vector<uint8_t> body(10);
        body.resize(RTMFPUtil::writeVLU(epdLength, body.data()));
        body.insert(body.end(), epd, epd + epdLength);
        uint8_t address[32];
        const size_t used = source->encode(address);
        body.insert(body.end(), address, address + used);
        body.insert(body.end(), tag, tag + tagLength);
        session->sendChunk(0x0f, body.data(), uint32_t(body.size()));
        ++m_forwarded;
    }

private:
    // The open session whose peer's certificate digests to the ID.
    RTMFP::Session* sessionOfPeer(const uint8_t* id, uint32_t length)
    {
        for (uint32_t at = 2, seen = 0; seen < m_instance->sessionCount() && at < 4096; ++at) {
            auto* session = dynamic_cast<RTMFP::Session*>(m_instance->sessionById(at));
            if (!session)
                continue;
            ++seen;
            RTMFP::BasicCryptoIdentity peer;
            uint32_t peerLength = 0;
            const uint8_t* peerId = peer.setFromCertificate(session->farCertificate()) ? peer.peerId(&peerLength) : nullptr;
            if (session->state() == RTMFP::kSessionOpen && peerId && peerLength == length
                && std::memcmp(peerId, id, length) == 0)
                return session;
        }
        return nullptr;
    }

    void answerConnect(RTMFP::RecvFlow* flow)
    {
        RTMFP::SendFlow* control = nullptr;
        for (auto& [recv, send] : m_controlFlows)
            if (recv == flow)
                control = send;
        if (!control) {
            auto* metadata = new RTMFP::RTMPMetadata(0, 0);
            control = m_instance->openReturnFlow(flow, metadata, 1 << 17, 7, nullptr);
            metadata->release();
            if (!control)
                return;
            control->setReturnAssociation(flow);
            std::lock_guard<std::mutex> guard(m_lock);
            m_controlFlows.emplace_back(flow, control);
        }
        // "_result", 1, null, {code: "NetConnection.Connect.Success", level: "status"}.
        std::vector<uint8_t> bytes{20, 0, 0, 0, 0};
        auto text = [&](const std::string& value) {
            bytes.push_back(uint8_t(value.size() >> 8));
            bytes.push_back(uint8_t(value.size()));
            bytes.insert(bytes.end(), value.begin(), value.end());
        };
        bytes.push_back(0x02);
        text("_result");
        bytes.insert(bytes.end(), {0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x05, 0x03});
        text("code");
        bytes.push_back(0x02);
        text("NetConnection.Connect.Success");
        text("level");
        bytes.push_back(0x02);
        text("status");
        bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
        control->write(bytes.data(), uint32_t(bytes.size()), nullptr);
    }

    void loop()
    {
        while (!m_stop) {
            std::deque<std::function<void()>> calls;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                calls.swap(m_calls);
            }
            for (auto& call : calls)
                call();
            while (!m_work.empty()) {
                auto [kind, object] = m_work.front();
                m_work.pop_front();
                m_instance->runWork(kind, object);
            }
            m_instance->doTimers();
            while (m_wantsService)
                m_wantsService = m_instance->serviceInterface(m_interface);
            const uint32_t sleep = m_instance->howLongToSleep(false);
            platform::ReadinessEntry entry{m_socket, false};
            bool interrupted = false;
            if (platform::waitReadable(&entry, 1, int(sleep < 5 ? sleep : 5), interrupted) == 1) {
                uint8_t buffer[8192];
                for (;;) {
                    platform::SocketStorage from;
                    const int count = platform::socketReceiveFrom(m_socket, buffer, sizeof buffer, from);
                    if (count <= 0)
                        break;
                    m_instance->onDatagram(buffer, uint32_t(count), from.bytes, uint32_t(from.length), m_interface);
                }
            }
        }
        m_instance->shutdown();
        while (!m_work.empty()) {
            auto [kind, object] = m_work.front();
            m_work.pop_front();
            m_instance->runWork(kind, object);
        }
    }

    int m_socket = -1;
    uint16_t m_port = 0;
    RTMFP::BasicCryptoAdapter* m_crypto = nullptr;
    RTMFP::RTMPMetadataAdapter m_metadata{false};
    RTMFP::Instance* m_instance = nullptr;
    int m_interface = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_forwarded{0};
    bool m_wantsService = false;
    std::deque<std::pair<int, RTMFPUtil::Object*>> m_work;
    std::vector<RTMFP::RecvFlow*> m_flows;
    std::vector<std::pair<RTMFP::RecvFlow*, RTMFP::SendFlow*>> m_controlFlows;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_calls;
    std::vector<Received> m_received;
};

} // namespace vello::test
