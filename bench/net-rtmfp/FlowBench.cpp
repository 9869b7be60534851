// 64 MB in 64 KB messages through one flow between two endpoints on UDP sockets on
// 127.0.0.1 (fragmentation, encryption, acknowledgements, congestion control and
// reassembly), beside a bare copy loop moving the same bytes in 1164-byte datagrams
// between two sockets: the flow's floor.
//
// Each endpoint runs its own loop on its own thread on the real millisecond clock, as a
// player's network thread would. An endpoint is not safe to share between threads, so
// each is created, driven and destroyed on its thread alone, and the two meet only
// through their sockets. What crosses threads besides datagrams is plain data: the
// receiver's address and discriminator once, and atomic byte counts the timing thread
// sets and reads.
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"
#include "platform/Socket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kMessage = 64u << 10;
constexpr size_t kDatagram = 1164;
// The longest an idle loop sleeps before looking at its thread's byte counts again.
constexpr uint32_t kIdleWaitMs = 1;
constexpr auto kOpenLimit = std::chrono::seconds(10);

void ensureHeap()
{
    static const bool created = [] {
        Gelmo::GCHeap::create({});
        return true;
    }();
    (void)created;
}

void loopbackAddress(RTMFPUtil::Sockaddr& out, uint16_t port)
{
    out.setFamily(platform::kFamilyIpv4, false);
    const uint8_t bytes[4] = {127, 0, 0, 1};
    std::memcpy(out.addressBytes(), bytes, 4);
    out.setPort(port);
}

// A socket bound to 127.0.0.1 on a free port, or -1.
int openSocket(uint16_t& port, bool nonBlocking)
{
    const int socket = platform::socketCreate(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
    if (socket < 0)
        return -1;
    RTMFPUtil::Sockaddr any;
    loopbackAddress(any, 0);
    if ((nonBlocking && !platform::descriptorSetNonBlocking(socket))
        || platform::socketBind(socket, any.sockaddr(), any.addressLength()) != 0) {
        platform::descriptorClose(socket);
        return -1;
    }
    platform::SocketStorage local;
    platform::socketLocalName(socket, local);
    port = platform::socketAddressPort(local.bytes);
    return socket;
}

// One endpoint with its socket and its posted work, used only by the thread that made it.
class Endpoint {
public:
    class Platform : public RTMFP::IPlatformAdapter {
    public:
        explicit Platform(Endpoint& owner)
            : m_owner(owner)
        {
        }
        uint32_t getCurrentTime() override
        {
            using namespace std::chrono;
            return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        }
        void postWork(int kind, RTMFPUtil::Object* object, uintptr_t) override
        {
            m_owner.m_work.emplace_back(kind, object);
        }
        void requestInterfaceService(int) override {}
        bool sendPacket(const uint8_t* bytes, uint32_t length, const void* address, uint32_t addressLength,
                        int) override
        {
            return platform::socketSendTo(m_owner.m_socket, bytes, length, address, addressLength) == int(length);
        }
        void onShutdownComplete() override {}

    private:
        Endpoint& m_owner;
    };

    // The API adapter stays the caller's and must outlive the endpoint.
    explicit Endpoint(RTMFP::IAPIAdapter* api)
    {
        m_socket = openSocket(m_port, true);
        m_platform = new Platform(*this);
        m_crypto = new RTMFP::BasicCryptoAdapter(false, nullptr, nullptr);
        m_instance = new RTMFP::Instance(m_platform, api, m_crypto, &m_metadata);
        m_interfaceId = m_instance->addInterface(1);
    }
    ~Endpoint()
    {
        m_work.clear();
        m_instance->release();
        delete m_crypto;
        m_platform->release();
        if (m_socket >= 0)
            platform::descriptorClose(m_socket);
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    bool usable() const { return m_socket >= 0 && m_interfaceId >= 0; }
    RTMFP::Instance* instance() const { return m_instance; }
    RTMFP::BasicCryptoAdapter* crypto() const { return m_crypto; }
    uint16_t port() const { return m_port; }

    // One pass of the loop: every waiting datagram, due timers, queued sends and posted
    // work; true when anything was done.
    bool runOnce()
    {
        bool busy = false;
        for (;;) {
            platform::SocketStorage from;
            const int length = platform::socketReceiveFrom(m_socket, m_buffer, sizeof m_buffer, from);
            if (length < 0)
                break;
            busy = true;
            m_instance->onDatagram(m_buffer, uint32_t(length), from.bytes, uint32_t(from.length), m_interfaceId);
        }
        if (m_instance->howLongToSleep(false) == 0) {
            m_instance->doTimers();
            busy = true;
        }
        while (m_instance->serviceInterface(m_interfaceId))
            busy = true;
        while (!m_work.empty()) {
            const auto [kind, object] = m_work.front();
            m_work.pop_front();
            m_instance->runWork(kind, object);
            busy = true;
        }
        return busy;
    }

    // Sleeps until a datagram arrives, the next timer is due or `limitMs` passes.
    void waitIdle(uint32_t limitMs)
    {
        const uint32_t sleep = m_instance->howLongToSleep(false);
        platform::ReadinessEntry entry{m_socket, false};
        bool interrupted = false;
        platform::waitReadable(&entry, 1, int(sleep < limitMs ? sleep : limitMs), interrupted);
    }

private:
    Platform* m_platform = nullptr;
    RTMFP::BasicCryptoAdapter* m_crypto = nullptr;
    RTMFP::DataMetadataAdapter m_metadata;
    RTMFP::Instance* m_instance = nullptr;
    std::deque<std::pair<int, RTMFPUtil::Object*>> m_work;
    int m_socket = -1;
    uint16_t m_port = 0;
    int m_interfaceId = -1;
    uint8_t m_buffer[65536];
};

// Accepts every flow in order and counts the bytes of its messages for the timing thread.
class Counter : public RTMFP::IAPIAdapter {
public:
    explicit Counter(std::atomic<size_t>& received)
        : m_received(received)
    {
    }
    void onRecvFlowOpened(RTMFP::RecvFlow* flow) override { flow->accept(1u << 24, this, RTMFP::RecvFlow::kOrdered); }
    void onRecvFlowMessage(RTMFP::RecvFlow*, void*, const uint8_t*, uint32_t length, uint64_t, uint32_t) override
    {
        m_received.fetch_add(length, std::memory_order_release);
        m_received.notify_all();
    }

private:
    std::atomic<size_t>& m_received;
};

// What the receiving thread tells the sending one: where it is and who it is.
struct Receiver {
    bool ok = false;
    uint16_t port = 0;
    std::vector<uint8_t> discriminator;
};

struct Shared {
    std::atomic<bool> stop{false};
    // Bytes the sender is asked to have written so far, set by the timing thread.
    std::atomic<size_t> requested{0};
    std::atomic<size_t> received{0};
};

void receiveLoop(Shared& shared, std::promise<Receiver> announce)
{
    Counter counter(shared.received);
    Receiver self;
    {
        Endpoint endpoint(&counter);
        if (endpoint.usable()) {
            uint8_t* epd = nullptr;
            uint32_t epdLength = 0;
            endpoint.crypto()->certificateDiscriminator(&endpoint.crypto()->ownCertificate(), &epd, &epdLength);
            self.ok = epd != nullptr;
            self.port = endpoint.port();
            if (epd)
                self.discriminator.assign(epd, epd + epdLength);
            RTMFPUtil::rtmfpFree(epd);
        }
        announce.set_value(self);
        while (self.ok && !shared.stop.load(std::memory_order_acquire))
            if (!endpoint.runOnce())
                endpoint.waitIdle(kIdleWaitMs);
    }
}

void sendLoop(Shared& shared, std::future<Receiver> receiverReady, std::promise<bool> opened)
{
    const Receiver receiver = receiverReady.get();
    RTMFP::IAPIAdapter api;
    Endpoint endpoint(&api);
    RTMFP::SendFlow* flow = nullptr;
    if (receiver.ok && endpoint.usable()) {
        RTMFPUtil::Sockaddr address;
        loopbackAddress(address, receiver.port);
        const RTMFPUtil::Sockaddr* list[1] = {&address};
        RTMFPUtil::Data metadata("bench", 5);
        flow = endpoint.instance()->openFlowToPeer(list, 1, 0, receiver.discriminator.data(),
                                                   uint32_t(receiver.discriminator.size()), &metadata, 1u << 22, 2,
                                                   nullptr);
    }
    const auto limit = std::chrono::steady_clock::now() + kOpenLimit;
    while (flow && !flow->session() && std::chrono::steady_clock::now() < limit)
        if (!endpoint.runOnce())
            endpoint.waitIdle(kIdleWaitMs);
    const bool ok = flow && flow->session();
    opened.set_value(ok);
    const std::vector<uint8_t> message(kMessage, 0x5a);
    size_t written = 0;
    while (ok && !shared.stop.load(std::memory_order_acquire)) {
        bool busy = endpoint.runOnce();
        // Keep a few messages queued ahead of the receiver, not the whole 64 MB.
        const size_t requested = shared.requested.load(std::memory_order_acquire);
        while (written < requested && flow->bufferedBytes() < 8 * kMessage) {
            flow->write(message.data(), uint32_t(message.size()), nullptr);
            written += kMessage;
            busy = true;
        }
        if (!busy)
            endpoint.waitIdle(kIdleWaitMs);
    }
    RTMFPUtil::releaseNullable(flow);
}

void BM_RtmfpFlow64MB(benchmark::State& state)
{
    ensureHeap();
    Shared shared;
    std::promise<Receiver> receiverReady;
    std::future<Receiver> receiverKnown = receiverReady.get_future();
    std::promise<bool> opened;
    std::future<bool> flowOpened = opened.get_future();
    std::thread receiving(receiveLoop, std::ref(shared), std::move(receiverReady));
    std::thread sending(sendLoop, std::ref(shared), std::move(receiverKnown), std::move(opened));
    if (!flowOpened.get()) {
        state.SkipWithError("the flow did not open");
    } else {
        for (auto _ : state) {
            const size_t goal = shared.received.load(std::memory_order_acquire) + kTotal;
            shared.requested.fetch_add(kTotal, std::memory_order_release);
            for (size_t seen = shared.received.load(std::memory_order_acquire); seen < goal;
                 seen = shared.received.load(std::memory_order_acquire))
                shared.received.wait(seen, std::memory_order_acquire);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    }
    shared.stop.store(true, std::memory_order_release);
    sending.join();
    receiving.join();
}
BENCHMARK(BM_RtmfpFlow64MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainUdpCopy64MB(benchmark::State& state)
{
    int sockets[2];
    RTMFPUtil::Sockaddr addresses[2];
    for (int i = 0; i < 2; ++i) {
        uint16_t port = 0;
        sockets[i] = openSocket(port, false);
        loopbackAddress(addresses[i], port);
    }
    if (sockets[0] < 0 || sockets[1] < 0) {
        state.SkipWithError("no sockets");
        for (int socket : sockets)
            if (socket >= 0)
                platform::descriptorClose(socket);
        return;
    }
    std::vector<uint8_t> datagram(kDatagram, 0x5a);
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        size_t moved = 0;
        while (moved < kTotal) {
            platform::socketSendTo(sockets[0], datagram.data(), datagram.size(), addresses[1].sockaddr(),
                                   addresses[1].addressLength());
            platform::SocketStorage from;
            const int length = platform::socketReceiveFrom(sockets[1], buffer.data(), buffer.size(), from);
            if (length > 0)
                moved += size_t(length);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    for (int socket : sockets)
        platform::descriptorClose(socket);
}
BENCHMARK(BM_PlainUdpCopy64MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
