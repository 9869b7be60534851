// Arbitrary plaintext through a live endpoint's datagram intake: sealed under the default
// key to session 0 (the session-less chunks: hellos, keying, redirects, cookie changes)
// and, with the first byte odd, under an open session's key to its ID (the session's
// chunks); the work they post and the timers due run after each input.
#include "net/rtmfp/core/Session.h"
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

struct Fixture {
    Fixture()
    {
        Gelmo::GCHeap::create({});
        loop = new RtmfpLoopback();
        a = &loop->addEndpoint();
        b = &loop->addEndpoint();
        RTMFPUtil::Sockaddr addressB;
        b->address(addressB);
        b->address(source);
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        b->crypto->certificateDiscriminator(&b->crypto->ownCertificate(), &epd, &length);
        initiator = a->instance->newSession();
        initiator->open(epd, length);
        initiator->addUser();
        RTMFPUtil::rtmfpFree(epd);
        initiator->addCandidateAddress(&addressB, 0);
        loop->runFor(10);
        responder = dynamic_cast<Session*>(b->instance->sessionById(2));
        if (initiator->state() != kSessionOpen || !responder)
            std::abort();
        responder->retain();
    }
    RtmfpLoopback* loop;
    RtmfpLoopback::Node* a;
    RtmfpLoopback::Node* b;
    Session* initiator;
    Session* responder;
    RTMFPUtil::Sockaddr source;
};

} // namespace

extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size == 0 || size > 6000)
        return 0;
    // Inputs that close the session stop reaching it; the session-less half goes on.
    const bool toSession = (data[0] & 1) && fixture.initiator->state() == kSessionOpen;
    BasicCryptoKey* key = toSession ? fixture.responder->packetKey(0, false) : nullptr;
    const uint32_t sessionId = toSession ? fixture.initiator->nearSessionId() : 0;
    std::vector<uint8_t> plain(data, data + size);
    plain.resize(size + 32);
    std::vector<uint8_t> datagram(4 + size + 64);
    uint32_t length = uint32_t(datagram.size() - 4);
    if (!fixture.b->crypto->encryptPacket(key, plain.data(), uint32_t(size), datagram.data() + 4, &length))
        return 0;
    for (int i = 0; i < 4; ++i)
        datagram[i] = uint8_t(sessionId >> (8 * i)) ^ datagram[4 + i] ^ datagram[8 + i];
    fixture.a->instance->onDatagram(datagram.data(), length + 4, fixture.source.sockaddr(),
                                    uint32_t(fixture.source.addressLength()), fixture.a->interfaceId);
    // Cookies and address checks age with the endpoints' seconds.
    fixture.loop->runFor(997);
    return 0;
}
