// 64 MB in 64 KB messages through one flow between two endpoints on UDP sockets on
// 127.0.0.1 (fragmentation, encryption, acknowledgements, congestion control and
// reassembly), beside a bare copy loop moving the same bytes in 1164-byte datagrams
// between two sockets: the flow's floor.
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"
#include "platform/Socket.h"
#include "testsupport/RtmfpLoopback.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using vello::test::RtmfpLoopback;

constexpr size_t kTotal = 64u << 20;
constexpr size_t kMessage = 64u << 10;
constexpr size_t kDatagram = 1164;

void ensureHeap()
{
    static const bool created = [] {
        Gelmo::GCHeap::create({});
        return true;
    }();
    (void)created;
}

class Counter : public RTMFP::IAPIAdapter {
public:
    void onRecvFlowOpened(RTMFP::RecvFlow* flow) override { flow->accept(1u << 24, this, RTMFP::RecvFlow::kOrdered); }
    void onRecvFlowMessage(RTMFP::RecvFlow*, void*, const uint8_t*, uint32_t length, uint64_t, uint32_t) override
    {
        received += length;
    }
    size_t received = 0;
};

void BM_RtmfpFlow64MB(benchmark::State& state)
{
    ensureHeap();
    RtmfpLoopback loop;
    auto* counter = new Counter();
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint(nullptr, counter);
    RTMFPUtil::Sockaddr addressB;
    b.address(addressB);
    const RTMFPUtil::Sockaddr* list[1] = {&addressB};
    uint8_t* epd = nullptr;
    uint32_t epdLength = 0;
    b.crypto->certificateDiscriminator(&b.crypto->ownCertificate(), &epd, &epdLength);
    RTMFPUtil::Data metadata("bench", 5);
    RTMFP::SendFlow* flow = a.instance->openFlowToPeer(list, 1, 0, epd, epdLength, &metadata, 1u << 22, 2, nullptr);
    RTMFPUtil::rtmfpFree(epd);
    loop.runFor(50);
    if (!flow || !flow->session()) {
        state.SkipWithError("the flow did not open");
        RTMFPUtil::releaseNullable(flow);
        return;
    }
    const std::vector<uint8_t> message(kMessage, 0x5a);
    for (auto _ : state) {
        const size_t goal = counter->received + kTotal;
        size_t written = 0;
        while (counter->received < goal) {
            // Keep a few messages queued ahead of the receiver, not the whole 64 MB.
            while (written < kTotal && flow->bufferedBytes() < 8 * kMessage) {
                flow->write(message.data(), uint32_t(message.size()), nullptr);
                written += kMessage;
            }
            loop.runFor(1);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    flow->release();
}
BENCHMARK(BM_RtmfpFlow64MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainUdpCopy64MB(benchmark::State& state)
{
    int sockets[2];
    RTMFPUtil::Sockaddr addresses[2];
    for (int i = 0; i < 2; ++i) {
        sockets[i] = platform::socketCreate(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
        RtmfpLoopback::loopbackAddress(addresses[i], 0);
        platform::socketBind(sockets[i], addresses[i].sockaddr(), addresses[i].addressLength());
        platform::SocketStorage local;
        platform::socketLocalName(sockets[i], local);
        addresses[i].setPort(platform::socketAddressPort(local.bytes));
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
