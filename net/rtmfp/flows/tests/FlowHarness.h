// Two endpoints on the loopback with one open session from the first to the second, and
// helpers that read the chunks a flow wrote into the endpoint's packet buffer.
#pragma once

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "testsupport/RtmfpLoopback.h"

#include <gtest/gtest.h>

#include <vector>

namespace RTMFP::test {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    uint8_t type;
    Bytes body;
};

// The chunks of the packet being built.
inline std::vector<Chunk> builtChunks(Instance* instance)
{
    PacketBuffer& packet = instance->packet();
    std::vector<Chunk> chunks;
    const uint8_t* at = packet.chunks();
    const uint8_t* end = at + packet.length();
    while (end - at >= 3) {
        const uint32_t length = uint32_t(at[1]) << 8 | at[2];
        chunks.push_back({at[0], Bytes(at + 3, at + 3 + length)});
        at += 3 + length;
    }
    return chunks;
}

struct OpenPair {
    vello::test::RtmfpLoopback loop;
    vello::test::RtmfpLoopback::Node& a;
    vello::test::RtmfpLoopback::Node& b;
    Session* session = nullptr;

    explicit OpenPair(IAPIAdapter* apiA = nullptr, IAPIAdapter* apiB = nullptr)
        : a(loop.addEndpoint(nullptr, apiA))
        , b(loop.addEndpoint(nullptr, apiB))
    {
        RTMFPUtil::Sockaddr address;
        b.address(address);
        session = a.instance->newSession();
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(b.crypto->certificateDiscriminator(&b.crypto->ownCertificate(), &epd, &length));
        EXPECT_TRUE(session->open(epd, length));
        RTMFPUtil::rtmfpFree(epd);
        session->addUser();
        session->addCandidateAddress(&address, 0);
        loop.runFor(100);
        EXPECT_EQ(session->state(), kSessionOpen);
    }
    ~OpenPair() { session->release(); }

    // A send flow bound to the open session.
    SendFlow* flow(RTMFPUtil::Data* options = nullptr, uint32_t capacity = 1 << 20, int priority = 2)
    {
        auto* flow = new SendFlow(a.instance, nullptr, nullptr, options, capacity, priority);
        flow->bindSession(session);
        return flow;
    }

    // One packet's worth of the flow's data, read back as chunks.
    std::vector<Chunk> transmit(SendFlow* flow, int* answer = nullptr)
    {
        a.instance->packet().beginPacket(1195, false);
        const int result = flow->transmit(a.instance->currentTime());
        if (answer)
            *answer = result;
        return builtChunks(a.instance);
    }
};

} // namespace RTMFP::test
