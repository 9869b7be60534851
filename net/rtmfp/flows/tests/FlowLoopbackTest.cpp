#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "testsupport/ProcessHeapTest.h"
#include "testsupport/RtmfpLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMFP {
namespace {

using FlowLoopbackTest = vello::test::ProcessHeapTest;
using vello::test::RtmfpLoopback;
using Bytes = std::vector<uint8_t>;

// Accepts every flow and keeps every message in arrival order.
class Receiver : public IAPIAdapter {
public:
    void onRecvFlowOpened(RecvFlow* flow) override
    {
        ++opened;
        if (refuse)
            return;
        flow->accept(capacity, this, mode);
        flow->retain();
        accepted.push_back(flow);
    }
    void releaseFlows()
    {
        for (RecvFlow* flow : accepted)
            flow->release();
        accepted.clear();
    }
    void onRecvFlowMessage(RecvFlow*, void*, const uint8_t* bytes, uint32_t length, uint64_t seq,
                           uint32_t count) override
    {
        messages.emplace_back(bytes, bytes + length);
        firstSeqs.push_back(seq);
        counts.push_back(count);
    }
    void onRecvFlowClosed(RecvFlow*, void*, int reason) override { closes.push_back(reason); }
    void onSendFlowClosed(SendFlow*, void*, uint32_t reason) override { sendCloses.push_back(reason); }

    uint32_t capacity = 1 << 22;
    bool refuse = false;
    std::vector<RecvFlow*> accepted; // retained
    int mode = RecvFlow::kOrdered;
    int opened = 0;
    std::vector<Bytes> messages;
    std::vector<uint64_t> firstSeqs;
    std::vector<uint32_t> counts;
    std::vector<int> closes;
    std::vector<uint32_t> sendCloses;
};

Bytes patterned(size_t length, uint8_t salt)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 31 + salt + (i >> 8));
    return bytes;
}

struct Pair {
    // The second endpoint's certificate names this host (null: none).
    explicit Pair(const char* hostnameB = nullptr)
        : hostB(hostnameB)
    {
    }
    const char* hostB;
    RtmfpLoopback loop;
    Receiver* sender = new Receiver();
    Receiver* receiver = new Receiver();
    RtmfpLoopback::Node& a = loop.addEndpoint(nullptr, sender);
    RtmfpLoopback::Node& b =
        loop.addEndpoint(hostB ? new BasicCryptoAdapter(false, hostB, nullptr) : nullptr, receiver);
    // The flows go before their endpoints.
    ~Pair()
    {
        sender->releaseFlows();
        receiver->releaseFlows();
    }

    // A flow from a to b (through the address given), opened and bound.
    SendFlow* open(const RTMFPUtil::Sockaddr& to)
    {
        const RTMFPUtil::Sockaddr* list[1] = {&to};
        // 18 bytes of metadata make a 20-byte option list and 1143-byte fragments.
        RTMFPUtil::Data metadata("eighteen bytes ...", 18);
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(b.crypto->certificateDiscriminator(&b.crypto->ownCertificate(), &epd, &length));
        SendFlow* flow = a.instance->openFlowToPeer(list, 1, 0, epd, length, &metadata, 1 << 24, 2, nullptr);
        RTMFPUtil::rtmfpFree(epd);
        loop.runFor(200);
        return flow;
    }
};

const std::vector<size_t> kSizes = {0, 1, 1164, 1165, 3 * 1164 + 1, 1 << 20};

void exchange(Pair& pair, const RTMFPUtil::Sockaddr& to, const char* name, uint32_t runMs)
{
    SendFlow* flow = pair.open(to);
    ASSERT_NE(flow, nullptr) << name;
    ASSERT_NE(flow->session(), nullptr) << name;
    ASSERT_EQ(flow->session()->state(), kSessionOpen) << name;
    for (size_t k = 0; k < kSizes.size(); ++k) {
        const Bytes message = patterned(kSizes[k], uint8_t(k));
        EXPECT_TRUE(flow->write(message.data(), uint32_t(message.size()), nullptr)) << name;
    }
    pair.loop.runFor(runMs);
    ASSERT_EQ(pair.receiver->messages.size(), kSizes.size()) << name;
    for (size_t k = 0; k < kSizes.size(); ++k)
        EXPECT_EQ(pair.receiver->messages[k], patterned(kSizes[k], uint8_t(k))) << name << " message " << k;
    EXPECT_EQ(flow->bufferedBytes(), 0u) << name;
    flow->close();
    pair.loop.runFor(runMs);
    EXPECT_EQ(pair.receiver->closes, std::vector<int>{0}) << name;
    flow->release();
}

TEST_F(FlowLoopbackTest, MessagesArriveWholeOnceAndInOrder)
{
    Pair pair;
    RTMFPUtil::Sockaddr addressB;
    pair.b.address(addressB);
    exchange(pair, addressB, "direct", 20000);
    EXPECT_EQ(pair.receiver->opened, 1);
    EXPECT_EQ(pair.receiver->counts, (std::vector<uint32_t>{1, 1, 2, 2, 4, 918}));
    EXPECT_EQ(pair.receiver->firstSeqs, (std::vector<uint64_t>{1, 2, 3, 5, 7, 11}));
}

TEST_F(FlowLoopbackTest, MessagesSurviveALossyReorderingRelay)
{
    struct Case {
        const char* name;
        RtmfpLoopback::Rule rule;
    };
    const std::vector<Case> cases = {
        {"drops 5 %, duplicates and reorders",
         [](size_t index, bool, const uint8_t*, size_t) {
             RtmfpLoopback::Action action;
             const uint32_t roll = uint32_t(index * 2654435761u) % 100;
             if (index > 8 && roll < 5)
                 action.drop = true;
             else if (roll < 10)
                 action.copies = 2;
             else if (roll < 20)
                 action.delayMs = 30;
             return action;
         }},
        {"drops the first copy of every tenth datagram",
         [](size_t index, bool, const uint8_t*, size_t) {
             RtmfpLoopback::Action action;
             action.drop = index > 8 && index % 10 == 0;
             return action;
         }},
    };
    for (const Case& c : cases) {
        Pair pair;
        RtmfpLoopback::Relay& relay = pair.loop.addRelay(pair.a, pair.b, c.rule);
        RTMFPUtil::Sockaddr through;
        relay.address(through);
        exchange(pair, through, c.name, 120000);
        // A megabyte in 1143-byte fragments, and the acknowledgements coming back.
        EXPECT_GT(relay.count, 1000u) << c.name;
    }
}

TEST_F(FlowLoopbackTest, ARefusedFlowClosesItsSenderWithTheCode)
{
    struct Case {
        const char* name;
        bool appRefuses;
        uint64_t extraOption; // 0: none
        bool refused;
    };
    const std::vector<Case> cases = {
        {"the application does not accept", true, 0, true},
        {"an unknown option that must be understood", false, 0x05, true},
        {"an unknown option that may be skipped", false, 0x2000, false},
    };
    for (const Case& c : cases) {
        Pair pair;
        pair.receiver->refuse = c.appRefuses;
        RTMFPUtil::Sockaddr addressB;
        pair.b.address(addressB);
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(pair.b.crypto->certificateDiscriminator(&pair.b.crypto->ownCertificate(), &epd, &length));
        auto* flow = new SendFlow(pair.a.instance, nullptr, nullptr, nullptr, 1 << 20, 2);
        EXPECT_TRUE(flow->addOption(0, "meta", 4)) << c.name;
        if (c.extraOption) {
            EXPECT_TRUE(flow->addOption(c.extraOption, "x", 1)) << c.name;
        }
        Session* session = pair.a.instance->newSession();
        session->open(epd, length);
        RTMFPUtil::rtmfpFree(epd);
        session->addCandidateAddress(&addressB, 0);
        session->addUser();
        pair.loop.runFor(200);
        ASSERT_EQ(session->state(), kSessionOpen) << c.name;
        flow->bindSession(session);
        flow->markApiOwned();
        session->removeUser();
        session->release();
        flow->write(reinterpret_cast<const uint8_t*>("hello"), 5, nullptr);
        pair.loop.runFor(2000);
        EXPECT_EQ(pair.receiver->opened, c.extraOption == 0x05 ? 0 : 1) << c.name;
        EXPECT_EQ(pair.receiver->messages.size(), c.refused ? 0u : 1u) << c.name;
        EXPECT_EQ(pair.sender->sendCloses, c.refused ? std::vector<uint32_t>{0} : std::vector<uint32_t>{}) << c.name;
        EXPECT_EQ(bool(flow->stateBits() & SendFlow::kRefused), c.refused) << c.name;
        flow->release();
    }
}

TEST_F(FlowLoopbackTest, AReturnFlowIsAssociatedWithTheFlowItAnswers)
{
    Pair pair;
    RTMFPUtil::Sockaddr addressB;
    pair.b.address(addressB);
    SendFlow* flow = pair.open(addressB);
    ASSERT_NE(flow, nullptr);
    flow->write(reinterpret_cast<const uint8_t*>("ping"), 4, nullptr);
    pair.loop.runFor(1000);
    ASSERT_EQ(pair.receiver->accepted.size(), 1u);
    RecvFlow* incoming = pair.receiver->accepted[0];
    RTMFPUtil::Data metadata("reply", 5);
    SendFlow* reply = pair.b.instance->openReturnFlow(incoming, &metadata, 1 << 20, 2, nullptr);
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->setReturnAssociation(incoming));
    EXPECT_TRUE(reply->write(reinterpret_cast<const uint8_t*>("pong"), 4, nullptr));
    pair.loop.runFor(1000);
    // The answer reaches the adapter of the flow it answers, on the first endpoint.
    ASSERT_EQ(pair.sender->accepted.size(), 1u);
    EXPECT_EQ(pair.sender->accepted[0]->returnFlow(), flow);
    EXPECT_EQ(pair.sender->messages, std::vector<Bytes>{Bytes({'p', 'o', 'n', 'g'})});
    reply->release();
    flow->release();
}

// A flow that names its far end by host name opens a
// session of its own; when that session learns whom it reached and another session
// already leads there, the flow takes the other one if it is keying or open and lets its
// own go before it keys.
TEST_F(FlowLoopbackTest, AnOpeningFlowMovesToTheSessionThatAlreadyLeadsToItsFarEnd)
{
    struct Case {
        const char* name;
        // The relay delay on the peer ID flow's path (0: straight to the endpoint and open
        // before the second flow starts) and on the second flow's path, each way.
        uint32_t firstDelay;
        uint32_t secondDelay;
    };
    const Case cases[] = {
        {"the other session is open", 0, 10},
        // The first session keys at 20 ms and opens at 40; the second keys at 30.
        {"the other session is keying", 10, 15},
    };
    auto delayed = [](uint32_t ms) {
        return [ms](size_t, bool, const uint8_t*, size_t) {
            RtmfpLoopback::Action action;
            action.delayMs = ms;
            return action;
        };
    };
    for (const Case& c : cases) {
        Pair pair("b.example");
        RTMFPUtil::Sockaddr addressB;
        pair.b.address(addressB);
        uint8_t* peerId = nullptr;
        uint32_t peerIdLength = 0;
        ASSERT_TRUE(pair.b.crypto->certificateDiscriminator(&pair.b.crypto->ownCertificate(), &peerId, &peerIdLength));
        RTMFPUtil::Sockaddr viaFirst;
        viaFirst.setFrom(&addressB);
        if (c.firstDelay)
            pair.loop.addRelay(pair.a, pair.b, delayed(c.firstDelay)).address(viaFirst);
        RTMFPUtil::Sockaddr viaSecond;
        pair.loop.addRelay(pair.a, pair.b, delayed(c.secondDelay)).address(viaSecond);
        const RTMFPUtil::Sockaddr* first[1] = {&viaFirst};
        const RTMFPUtil::Sockaddr* second[1] = {&viaSecond};
        RTMFPUtil::Data metadata("named", 5);
        SendFlow* named = pair.a.instance->openFlowToPeer(first, 1, 0, peerId, peerIdLength, &metadata, 1 << 20, 2,
                                                          nullptr);
        RTMFPUtil::rtmfpFree(peerId);
        ASSERT_NE(named, nullptr) << c.name;
        if (!c.firstDelay) {
            pair.loop.runFor(50);
            ASSERT_NE(named->session(), nullptr) << c.name;
        }
        BasicCryptoIdentity byHost;
        ASSERT_TRUE(byHost.setHostname("b.example"));
        SendFlow* loose = pair.a.instance->openFlow(second, 1, 0, &byHost, &metadata, 1 << 20, 2, nullptr);
        ASSERT_NE(loose, nullptr) << c.name;
        pair.loop.runFor(500);
        ASSERT_NE(named->session(), nullptr) << c.name;
        EXPECT_EQ(named->session()->state(), kSessionOpen) << c.name;
        EXPECT_EQ(loose->session(), named->session()) << c.name;
        // The loose flow's own session ended before it keyed: the far end saw one session.
        EXPECT_EQ(pair.a.instance->sessionByAddress(&viaSecond), nullptr) << c.name;
        EXPECT_EQ(pair.b.instance->sessionCount(), 1u) << c.name;
        EXPECT_TRUE(loose->write(reinterpret_cast<const uint8_t*>("once"), 4, nullptr)) << c.name;
        pair.loop.runFor(1000);
        EXPECT_EQ(pair.receiver->messages, std::vector<Bytes>{Bytes({'o', 'n', 'c', 'e'})}) << c.name;
        loose->release();
        named->release();
    }
}

} // namespace
} // namespace RTMFP
