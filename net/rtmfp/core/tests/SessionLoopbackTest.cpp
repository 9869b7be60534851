#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpLoopback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace RTMFP {
namespace {

using SessionLoopbackTest = vello::test::ProcessHeapTest;
using vello::test::RtmfpLoopback;

Session* openTo(RtmfpLoopback::Node& from, RtmfpLoopback::Node& to, const RTMFPUtil::Sockaddr& address)
{
    Session* session = from.instance->newSession();
    uint8_t* epd = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(to.crypto->certificateDiscriminator(&to.crypto->ownCertificate(), &epd, &length));
    EXPECT_TRUE(session->open(epd, length));
    session->addUser();
    RTMFPUtil::rtmfpFree(epd);
    session->addCandidateAddress(&address, 0);
    return session;
}

TEST_F(SessionLoopbackTest, SessionsOpenOverUdpInBothDirections)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    RTMFPUtil::Sockaddr addressA;
    RTMFPUtil::Sockaddr addressB;
    a.address(addressA);
    b.address(addressB);
    Session* ab = openTo(a, b, addressB);
    loop.runFor(100);
    ASSERT_EQ(ab->state(), kSessionOpen);
    Session* ba = openTo(b, a, addressA);
    loop.runFor(100);
    // A new session from the same peer replaces the old one at that address.
    EXPECT_EQ(ba->state(), kSessionOpen);
    EXPECT_EQ(ab->state(), kSessionClosed);
    EXPECT_EQ(a.instance->sessionCount(), 1u);
    const uint8_t payload[2] = {1, 2};
    ba->sendChunk(0x01, payload, 2);
    loop.runFor(100);
    EXPECT_EQ(ba->pingReplies(), 1u);
    ab->release();
    ba->release();
}

std::vector<uint8_t> peerIdOf(RtmfpLoopback::Node& node)
{
    uint8_t* epd = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(node.crypto->certificateDiscriminator(&node.crypto->ownCertificate(), &epd, &length));
    std::vector<uint8_t> id(epd, epd + length);
    RTMFPUtil::rtmfpFree(epd);
    return id;
}

TEST_F(SessionLoopbackTest, SessionsAreFiledByPeerIdWhileOpeningAndOnceOpen)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    RTMFPUtil::Sockaddr addressB;
    b.address(addressB);
    const std::vector<uint8_t> idA = peerIdOf(a);
    const std::vector<uint8_t> idB = peerIdOf(b);
    Session* ab = openTo(a, b, addressB);
    EXPECT_EQ(a.instance->openingSessionByPeerId(idB.data(), uint32_t(idB.size())), ab);
    EXPECT_EQ(a.instance->anySessionForPeerId(idB.data(), uint32_t(idB.size())), nullptr);
    loop.runFor(100);
    ASSERT_EQ(ab->state(), kSessionOpen);
    EXPECT_EQ(a.instance->openingSessionByPeerId(idB.data(), uint32_t(idB.size())), nullptr);
    EXPECT_EQ(a.instance->anySessionForPeerId(idB.data(), uint32_t(idB.size())), ab);
    EXPECT_EQ(a.instance->findSession(idB.data(), uint32_t(idB.size()), {}), ab);
    // Without a peer ID the first listed address that has a session wins.
    RTMFPUtil::Sockaddr nowhere;
    ASSERT_TRUE(nowhere.setFrom(&addressB));
    ASSERT_TRUE(nowhere.setPort(9));
    EXPECT_EQ(a.instance->findSession(nullptr, 0, {&nowhere, &addressB}), ab);
    EXPECT_EQ(a.instance->findSession(nullptr, 0, {&nowhere}), nullptr);
    // The responder files the initiator under the ID of its certificate.
    Session* responder = b.instance->anySessionForPeerId(idA.data(), uint32_t(idA.size()));
    ASSERT_NE(responder, nullptr);
    EXPECT_EQ(responder->state(), kSessionOpen);
    ab->close(0);
    loop.runFor(100000);
    EXPECT_EQ(a.instance->anySessionForPeerId(idB.data(), uint32_t(idB.size())), nullptr);
    EXPECT_EQ(b.instance->anySessionForPeerId(idA.data(), uint32_t(idA.size())), nullptr);
    ab->release();
}

TEST_F(SessionLoopbackTest, APeerNamedByHostnameIsRefiledUnderItsPeerId)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint(new BasicCryptoAdapter(false, "b.example", nullptr, nullptr));
    RTMFPUtil::Sockaddr addressB;
    b.address(addressB);
    RTMFPUtil::Data byName;
    ASSERT_TRUE(RTMFPUtil::appendOption(kOptionHostname, "b.example", 9, &byName));
    Session* ab = a.instance->newSession();
    ASSERT_TRUE(ab->open(byName.bytes(), byName.length()));
    ab->addUser();
    ab->addCandidateAddress(&addressB, 0);
    EXPECT_EQ(a.instance->openingSessionByPeerId(byName.bytes(), byName.length()), ab);
    loop.runFor(100);
    ASSERT_EQ(ab->state(), kSessionOpen);
    const std::vector<uint8_t> idB = peerIdOf(b);
    EXPECT_EQ(a.instance->anySessionForPeerId(idB.data(), uint32_t(idB.size())), ab);
    EXPECT_EQ(a.instance->anySessionForPeerId(byName.bytes(), byName.length()), nullptr);
    EXPECT_EQ(a.instance->openingSessionByPeerId(byName.bytes(), byName.length()), nullptr);
    ab->release();
}

TEST_F(SessionLoopbackTest, TheRelayDropsDuplicatesAndDelaysDatagrams)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    // The first IHello is lost, everything is sent twice, and B's answers come 300 ms late.
    RtmfpLoopback::Relay& relay = loop.addRelay(a, b, [](size_t index, bool fromFirst, const uint8_t*, size_t) {
        RtmfpLoopback::Action action;
        action.drop = index == 0;
        action.copies = 2;
        action.delayMs = fromFirst ? 0 : 300;
        return action;
    });
    RTMFPUtil::Sockaddr viaRelay;
    relay.address(viaRelay);
    Session* session = openTo(a, b, viaRelay);
    loop.runFor(1000);
    EXPECT_EQ(session->state(), kSessionOpening); // the IHello again at 1.5 s
    loop.runFor(2000);
    EXPECT_EQ(session->state(), kSessionOpen);
    EXPECT_EQ(b.instance->sessionCount(), 1u);
    session->sendChunk(0x01, nullptr, 0);
    loop.runFor(1000);
    // The Ping arrived twice and each reply came back twice.
    EXPECT_EQ(session->pingReplies(), 4u);
    session->release();
}

TEST_F(SessionLoopbackTest, APeerFollowsASocketReboundToANewPortAfterOneAddressCheck)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    RTMFPUtil::Sockaddr addressB;
    b.address(addressB);
    Session* session = openTo(a, b, addressB);
    loop.runFor(2000);
    ASSERT_EQ(session->state(), kSessionOpen);
    auto* peer = dynamic_cast<Session*>(b.instance->sessionById(2));
    ASSERT_NE(peer, nullptr);
    const uint16_t oldPort = a.port;
    EXPECT_EQ(peer->farAddress().port(), oldPort);

    ASSERT_TRUE(loop.rebind(a));
    ASSERT_NE(a.port, oldPort);
    session->sendChunk(0x01, nullptr, 0); // its reply goes to the old port and is lost
    loop.runFor(1000);
    EXPECT_EQ(peer->farAddress().port(), a.port);
    EXPECT_EQ(peer->addressChanges(), 1u);
    EXPECT_EQ(session->pingReplies(), 0u);
    peer->sendChunk(0x01, nullptr, 0);
    session->sendChunk(0x01, nullptr, 0);
    loop.runFor(1000);
    EXPECT_EQ(peer->pingReplies(), 1u);
    EXPECT_EQ(session->pingReplies(), 1u);
    session->release();
}

TEST_F(SessionLoopbackTest, EchoedTimestampsMeasureTheRoundTripAtBothEnds)
{
    RtmfpLoopback loop;
    RtmfpLoopback::Node& a = loop.addEndpoint();
    RtmfpLoopback::Node& b = loop.addEndpoint();
    // 50 ms on the way out, 150 ms on the way back.
    RtmfpLoopback::Relay& relay = loop.addRelay(a, b, [](size_t, bool fromFirst, const uint8_t*, size_t) {
        RtmfpLoopback::Action action;
        action.delayMs = fromFirst ? 50 : 150;
        return action;
    });
    RTMFPUtil::Sockaddr viaRelay;
    relay.address(viaRelay);
    Session* session = openTo(a, b, viaRelay);
    loop.runFor(2000);
    ASSERT_EQ(session->state(), kSessionOpen);
    auto* peer = dynamic_cast<Session*>(b.instance->sessionById(2));
    ASSERT_NE(peer, nullptr);
    // The handshake measures nothing.
    EXPECT_EQ(session->effectiveRto(), 3000u);
    EXPECT_EQ(peer->effectiveRto(), 3000u);

    session->sendChunk(0x01, nullptr, 0);
    loop.runFor(1000);
    ASSERT_EQ(session->pingReplies(), 1u);
    EXPECT_EQ(session->smoothedRtt(), 200u);
    EXPECT_EQ(session->rttVariance(), 100u);
    EXPECT_EQ(session->effectiveRto(), 601u);
    // The peer hears its own timestamp back, less the time it waited at this end.
    loop.runFor(700);
    session->sendChunk(0x01, nullptr, 0);
    loop.runFor(1000);
    EXPECT_NEAR(double(peer->smoothedRtt()), 200.0, 4.0);
    session->release();
}

} // namespace
} // namespace RTMFP
