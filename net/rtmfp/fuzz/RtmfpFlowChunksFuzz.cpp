// Arbitrary session chunks (user data, acknowledgements, buffer probes, flow exceptions
// and the rest) sealed under an open session's key into the responder of a live pair
// whose flows run both ways. After each input every flow's buffered bytes equal the sum
// of its queued payloads and every receive flow's ranges stay sorted, disjoint and above
// its cumulative acknowledgement.
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"
#include "testsupport/RtmfpLoopback.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace RTMFP;
using vello::test::RtmfpLoopback;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Acceptor : public IAPIAdapter {
public:
    void onRecvFlowOpened(RecvFlow* flow) override { flow->accept(1 << 16, this, int(flow->flowId() % 3)); }
};

std::vector<uint8_t> discriminatorOf(RtmfpLoopback::Node& node)
{
    uint8_t* epd = nullptr;
    uint32_t length = 0;
    node.crypto->certificateDiscriminator(&node.crypto->ownCertificate(), &epd, &length);
    std::vector<uint8_t> bytes(epd, epd + length);
    RTMFPUtil::rtmfpFree(epd);
    return bytes;
}

// A pair with an open session, a flow each way and a message in flight each way.
struct Pair {
    Pair()
    {
        a = &loop.addEndpoint(nullptr, new Acceptor());
        b = &loop.addEndpoint(nullptr, new Acceptor());
        RTMFPUtil::Sockaddr addressA;
        RTMFPUtil::Sockaddr addressB;
        a->address(addressA);
        b->address(addressB);
        const std::vector<uint8_t> epdA = discriminatorOf(*a);
        const std::vector<uint8_t> epdB = discriminatorOf(*b);
        RTMFPUtil::Data metadata("fuzz", 4);
        const RTMFPUtil::Sockaddr* toB[1] = {&addressB};
        toA[0] = &addressA;
        fromA = a->instance->openFlowToPeer(toB, 1, 0, epdB.data(), uint32_t(epdB.size()), &metadata, 1 << 20, 2,
                                            nullptr);
        loop.runFor(50);
        responder = dynamic_cast<Session*>(b->instance->sessionById(2));
        if (!fromA || !fromA->session() || !responder)
            std::abort();
        responder->retain();
        fromB = b->instance->openFlowToPeer(toA, 1, 0, epdA.data(), uint32_t(epdA.size()), &metadata, 1 << 20, 5,
                                            nullptr);
        if (!fromB || fromB->session() != responder)
            std::abort();
        const std::vector<uint8_t> message(3000, 1);
        fromA->write(message.data(), uint32_t(message.size()), nullptr);
        fromB->write(message.data(), uint32_t(message.size()), nullptr);
        loop.runFor(1);
    }
    ~Pair()
    {
        fromA->release();
        fromB->release();
        responder->release();
    }
    RtmfpLoopback loop;
    RtmfpLoopback::Node* a;
    RtmfpLoopback::Node* b;
    const RTMFPUtil::Sockaddr* toA[1];
    Session* responder;
    SendFlow* fromA;
    SendFlow* fromB;
};

template <class Data> uint64_t queuedPayload(const RTMFPUtil::SumList& queue)
{
    uint64_t sum = 0;
    for (int32_t at = queue.nextIndex(0); at > 0; at = queue.nextIndex(at))
        sum += static_cast<Data*>(queue.objectAt(at))->m_payload.length();
    return sum;
}

void checkFlows(Pair& pair)
{
    for (SendFlow* flow : {pair.fromA, pair.fromB})
        check(flow->bufferedBytes() == queuedPayload<SendData>(flow->queue()));
    for (auto& [id, flow] : pair.responder->recvFlows()) {
        check(flow->bufferedBytes() == queuedPayload<RecvFlow::RecvData>(flow->queue()));
        struct Walk {
            uint64_t previousEnd;
            bool first = true;
        } walk{flow->receivedThrough()};
        flow->received().forEachRange(
            [](uint64_t start, uint64_t end, void* user) {
                auto* w = static_cast<Walk*>(user);
                check(start <= end);
                // Above the cumulative acknowledgement with a gap, and apart from each other.
                check(start > w->previousEnd + 1);
                w->previousEnd = end;
                return true;
            },
            &walk);
    }
}

} // namespace

extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool heap = (Gelmo::GCHeap::create({}), true);
    (void)heap;
    static Pair* pair = new Pair();
    if (size > 6000)
        return 0;
    // An input that closed the session is followed by a fresh pair.
    if (pair->responder->state() != kSessionOpen) {
        delete pair;
        pair = new Pair();
    }
    // The initiator's header (mode 1, a timestamp), then the input as chunks.
    std::vector<uint8_t> plain = {uint8_t(kFlagTimestamp | kModeInitiator), 0x12, 0x34};
    plain.insert(plain.end(), data, data + size);
    const size_t plainLength = plain.size();
    plain.resize(plainLength + 32);
    std::vector<uint8_t> datagram(4 + plainLength + 64);
    uint32_t length = uint32_t(datagram.size() - 4);
    BasicCryptoKey* key = pair->fromA->session()->packetKey(0, false);
    if (!pair->a->crypto->encryptPacket(key, plain.data(), uint32_t(plainLength), datagram.data() + 4, &length))
        return 0;
    const uint32_t sessionId = pair->responder->nearSessionId();
    for (int i = 0; i < 4; ++i)
        datagram[i] = uint8_t(sessionId >> (8 * i)) ^ datagram[4 + i] ^ datagram[8 + i];
    RTMFPUtil::Sockaddr source;
    pair->a->address(source);
    pair->b->instance->onDatagram(datagram.data(), length + 4, source.sockaddr(), uint32_t(source.addressLength()),
                                  pair->b->interfaceId);
    checkFlows(*pair);
    pair->loop.runFor(50);
    checkFlows(*pair);
    return 0;
}
