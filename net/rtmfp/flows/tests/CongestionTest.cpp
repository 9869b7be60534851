#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace RTMFP {
namespace {

using CongestionTest = vello::test::ProcessHeapTest;
using vello::test::RtmfpLoopback;
using Bytes = std::vector<uint8_t>;

class Acceptor : public IAPIAdapter {
public:
    void onRecvFlowOpened(RecvFlow* flow) override { flow->accept(1 << 24, this, RecvFlow::kOrdered); }
    void onRecvFlowMessage(RecvFlow*, void*, const uint8_t*, uint32_t length, uint64_t, uint32_t) override
    {
        received.push_back(length);
    }
    std::vector<uint32_t> received;
};

// Two endpoints through a relay whose rule the test switches; the relay notes when each
// datagram passed and in which direction.
struct Relayed {
    RtmfpLoopback loop;
    Acceptor* acceptor = new Acceptor();
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint(nullptr, acceptor);
    bool dropToA = false;
    bool dropToB = false;
    std::vector<std::pair<uint32_t, bool>> passed; // time, from a
    RtmfpLoopback::Relay& relay = loop.addRelay(a, b, [this](size_t, bool fromA, const uint8_t*, size_t) {
        RtmfpLoopback::Action action;
        action.drop = fromA ? dropToB : dropToA;
        if (!action.drop)
            passed.emplace_back(loop.now, fromA);
        return action;
    });
    SendFlow* flow = nullptr;

    Relayed()
    {
        RTMFPUtil::Sockaddr through;
        relay.address(through);
        const RTMFPUtil::Sockaddr* list[1] = {&through};
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(b.crypto->certificateDiscriminator(&b.crypto->ownCertificate(), &epd, &length));
        RTMFPUtil::Data metadata("m", 1);
        flow = a.instance->openFlowToPeer(list, 1, 0, epd, length, &metadata, 1 << 26, 2, nullptr);
        RTMFPUtil::rtmfpFree(epd);
        loop.runFor(500);
        EXPECT_NE(flow->session(), nullptr);
        write(1);
        loop.runFor(1000);
    }
    ~Relayed() { flow->release(); }
    Session* session() const { return flow->session(); }
    void write(size_t length)
    {
        const Bytes bytes(length, 3);
        EXPECT_TRUE(flow->write(bytes.data(), uint32_t(bytes.size()), nullptr));
    }
    // Datagrams from b after `since`, as offsets from it.
    std::vector<uint32_t> repliesSince(uint32_t since) const
    {
        std::vector<uint32_t> times;
        for (auto [time, fromA] : passed)
            if (!fromA && !RTMFPUtil::timeIsBefore(time, since))
                times.push_back(time - since);
        return times;
    }
    size_t sentSince(uint32_t since) const
    {
        return size_t(std::count_if(passed.begin(), passed.end(), [&](auto& p) {
            return p.second && !RTMFPUtil::timeIsBefore(p.first, since);
        }));
    }
};

TEST_F(CongestionTest, OneDataPacketIsAcknowledgedAfter200MsAndTwoAtOnce)
{
    struct Case {
        const char* name;
        size_t length; // two full fragments take two packets
        uint32_t firstReply;
    };
    const std::vector<Case> cases = {{"one packet", 10, 200}, {"two packets", 2 * 1164, 0}};
    for (const Case& c : cases) {
        Relayed rig;
        const uint32_t start = rig.loop.now;
        rig.write(c.length);
        rig.loop.runFor(1000);
        const std::vector<uint32_t> replies = rig.repliesSince(start);
        ASSERT_FALSE(replies.empty()) << c.name;
        EXPECT_EQ(replies.front(), c.firstReply) << c.name;
        EXPECT_EQ(rig.acceptor->received.back(), c.length) << c.name;
    }
}

TEST_F(CongestionTest, NoSeventhDataPacketLeavesWithoutAnAcknowledgement)
{
    Relayed rig;
    // Grow the window first: a megabyte through slow start, delivered within the same
    // virtual millisecond (before an idle timeout can shrink the window again).
    rig.write(1 << 20);
    rig.loop.runFor(1);
    ASSERT_EQ(rig.acceptor->received.back(), 1u << 20);
    ASSERT_GT(rig.session()->congestionWindow(), 6u * 1200) << "the window allows a seventh packet";
    rig.dropToA = true;
    const uint32_t start = rig.loop.now;
    rig.write(64 * 1024);
    rig.loop.runFor(rig.session()->effectiveRto() - 1);
    EXPECT_EQ(rig.sentSince(start), 6u);
    EXPECT_EQ(rig.session()->burstCount(), 6u);
}

TEST_F(CongestionTest, TimeoutsShrinkTheWindowAndBackOffUpToTheCeiling)
{
    Relayed rig;
    const uint32_t rto = rig.session()->rto();
    rig.dropToA = true;
    rig.dropToB = true;
    rig.write(5000);
    std::vector<uint32_t> rtos = {rig.session()->effectiveRto()};
    bool sawTinyWindow = false;
    for (int k = 0; k < 14; ++k) {
        rig.loop.runFor(rtos.back());
        rtos.push_back(rig.session()->effectiveRto());
        sawTinyWindow = sawTinyWindow || rig.session()->congestionWindow() == 1024;
    }
    EXPECT_TRUE(sawTinyWindow) << "a timeout with data outstanding";
    for (size_t k = 1; k < rtos.size(); ++k) {
        const uint32_t ceiling = std::max(rto, 10000u);
        EXPECT_EQ(rtos[k], std::min(uint32_t(rtos[k - 1] * 1.414) + 1, ceiling)) << "timeout " << k;
    }
    EXPECT_EQ(rtos.back(), std::max(rto, 10000u));
}

TEST_F(CongestionTest, TheTimeoutAfterAnEmptyFlightRaisesTheThreshold)
{
    Relayed rig;
    Session* session = rig.session();
    // A single packet is acknowledged after 200 ms, which arms the timer once more.
    rig.write(10);
    rig.loop.runFor(210);
    ASSERT_EQ(session->bytesInFlight(), 0u);
    // The last acknowledgement armed the timer once more; with nothing sent it fires.
    const uint32_t window = session->congestionWindow();
    const uint32_t backedOff = session->effectiveRto();
    rig.loop.runFor(backedOff + 1);
    EXPECT_EQ(session->congestionWindow(), 3072u);
    EXPECT_GE(session->slowStartThreshold(), window * 3 / 4);
    EXPECT_GT(session->effectiveRto(), backedOff);
}

TEST_F(CongestionTest, ALostPacketIsResentAfterThreeLaterAcknowledgements)
{
    Relayed rig;
    size_t dropped = 0;
    const size_t before = rig.passed.size();
    rig.relay.rule = [&](size_t, bool fromA, const uint8_t*, size_t) {
        RtmfpLoopback::Action action;
        // The first data packet of the message is lost once.
        if (fromA && dropped == 0 && rig.passed.size() == before) {
            ++dropped;
            action.drop = true;
            return action;
        }
        rig.passed.emplace_back(rig.loop.now, fromA);
        return action;
    };
    const uint32_t start = rig.loop.now;
    rig.write(20 * 1164);
    rig.loop.runFor(100);
    EXPECT_EQ(dropped, 1u);
    EXPECT_LT(rig.session()->slowStartThreshold(), 0x3fffffffu) << "a loss lowered the threshold";
    EXPECT_GE(rig.session()->slowStartThreshold(), 3072u);
    // Resent well before any retransmission timeout.
    EXPECT_LT(rig.loop.now - start, rig.session()->effectiveRto());
    EXPECT_EQ(rig.acceptor->received.back(), 20u * 1164);
}

} // namespace
} // namespace RTMFP
