#include "net/rtmfp/flows/SendFlow.h"

#include "FlowHarness.h"
#include "net/rtmfp/util/VLU.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace RTMFP {
namespace {

using SendFlowTest = vello::test::ProcessHeapTest;
using test::Bytes;
using test::Chunk;
using test::OpenPair;

std::vector<uint8_t> fragFlags(const SendFlow* flow)
{
    std::vector<uint8_t> flags;
    const RTMFPUtil::SumList& queue = flow->queue();
    for (int32_t at = queue.nextIndex(0); at > 0; at = queue.nextIndex(at))
        flags.push_back(static_cast<SendData*>(queue.objectAt(at))->m_fragFlags);
    return flags;
}

std::vector<uint64_t> queuedSeqs(const SendFlow* flow)
{
    std::vector<uint64_t> seqs;
    const RTMFPUtil::SumList& queue = flow->queue();
    for (int32_t at = queue.nextIndex(0); at > 0; at = queue.nextIndex(at))
        seqs.push_back(static_cast<SendData*>(queue.objectAt(at))->m_seq);
    return seqs;
}

RTMFPUtil::Data* optionList(uint32_t totalLength)
{
    // One option of type 1 whose length byte, type byte and value make the total.
    auto* options = new RTMFPUtil::Data(nullptr, 0, RTMFPUtil::Data::Growable);
    const Bytes value(totalLength - 2, 0xaa);
    RTMFPUtil::appendOption(1, value.data(), uint32_t(value.size()), options);
    EXPECT_EQ(options->length(), totalLength);
    return options;
}

TEST_F(SendFlowTest, MessagesAreCutIntoFragmentsOfOneChunk)
{
    struct Case {
        const char* name;
        uint32_t optionBytes;
        uint32_t length;
        std::vector<uint8_t> flags;
    };
    const std::vector<Case> cases = {
        {"empty message", 0, 0, {0x00}},
        {"one byte", 0, 1, {0x00}},
        {"a full fragment", 0, 1164, {0x00}},
        {"one byte more", 0, 1165, {0x10, 0x20}},
        {"three fragments and a byte", 0, 3 * 1164 + 1, {0x10, 0x30, 0x30, 0x20}},
        {"options shrink the fragment", 20, 1143, {0x00}},
        {"one byte past the shrunk fragment", 20, 1144, {0x10, 0x20}},
    };
    for (const Case& c : cases) {
        OpenPair pair;
        RTMFPUtil::Data* options = c.optionBytes ? optionList(c.optionBytes) : nullptr;
        SendFlow* flow = pair.flow(options);
        RTMFPUtil::releaseNullable(options);
        const Bytes message(c.length, 7);
        ASSERT_TRUE(flow->write(message.data(), c.length, nullptr)) << c.name;
        EXPECT_EQ(fragFlags(flow), c.flags) << c.name;
        EXPECT_EQ(flow->nextSeq(), 1 + c.flags.size()) << c.name;
        EXPECT_EQ(flow->bufferedBytes(), c.length) << c.name;
        flow->release();
    }
}

TEST_F(SendFlowTest, OptionsGoInTheFirstChunkOfEveryPacketUntilTheFirstAcknowledgement)
{
    OpenPair pair;
    RTMFPUtil::Data* options = optionList(20);
    SendFlow* flow = pair.flow(options);
    options->release();
    const uint8_t bytes[3] = {1, 2, 3};
    flow->write(bytes, 3, nullptr);
    flow->write(bytes, 2, nullptr);
    std::vector<Chunk> chunks = pair.transmit(flow);
    ASSERT_EQ(chunks.size(), 2u);
    // 0x10: flags with options, flow ID, sequence 1, offset 1, options, end, payload.
    EXPECT_EQ(chunks[0].type, 0x10);
    EXPECT_EQ(chunks[0].body[0], 0x80);
    EXPECT_EQ(chunks[0].body.size(), 1u + 1 + 1 + 1 + 20 + 1 + 3);
    EXPECT_EQ(chunks[0].body[2], 1);
    EXPECT_EQ(chunks[0].body[3], 1);
    // 0x11: flags and payload only.
    EXPECT_EQ(chunks[1].type, 0x11);
    EXPECT_EQ(chunks[1].body, (Bytes{0x00, 1, 2}));
    flow->write(bytes, 1, nullptr);
    chunks = pair.transmit(flow);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].body[0], 0x80) << "no acknowledgement yet";
    uint64_t tsn = 0;
    ASSERT_TRUE(flow->onAck(0x51, 65536, 3, nullptr, nullptr, &tsn));
    EXPECT_EQ(flow->options(), nullptr);
    flow->write(bytes, 1, nullptr);
    chunks = pair.transmit(flow);
    ASSERT_EQ(chunks.size(), 1u);
    // The acknowledgement moved the forward sequence number to 3: offset 1.
    EXPECT_EQ(chunks[0].body, (Bytes{0x00, uint8_t(flow->flowId()), 4, 1, 1}));
    flow->release();
}

TEST_F(SendFlowTest, ExpiredMessagesAreAbandonedWholeAndMoveTheForwardSequenceNumber)
{
    OpenPair pair;
    SendFlow* flow = pair.flow();
    const uint32_t limits[2] = {1000, 0xffffffffu};
    const Bytes message(1165, 1);
    flow->write(message.data(), uint32_t(message.size()), limits);
    pair.loop.now += 1001;
    int answer = 0;
    const std::vector<Chunk> chunks = pair.transmit(flow, &answer);
    EXPECT_EQ(answer, SendFlow::kWrote);
    EXPECT_EQ(flow->forwardSeq(), 2u);
    ASSERT_EQ(chunks.size(), 1u);
    // The lone abandon chunk: end-of-message and abandon flags, sequence 2, offset 0.
    EXPECT_EQ(chunks[0].type, 0x10);
    EXPECT_EQ(chunks[0].body, (Bytes{0x22, uint8_t(flow->flowId()), 2, 0}));
    EXPECT_EQ(queuedSeqs(flow), std::vector<uint64_t>{2});
    EXPECT_LT(flow->deliveryRatio(), 1.0);

    // A sent fragment with a sent limit of -1 is given up at the next check.
    flow->write(message.data(), 10, limits);
    EXPECT_EQ(pair.transmit(flow).size(), 1u);
    flow->onLost(static_cast<SendData*>(flow->queue().lastObject()));
    pair.session->removeOutstanding(static_cast<SendData*>(flow->queue().lastObject()));
    pair.loop.now += 1;
    const std::vector<Chunk> again = pair.transmit(flow);
    // Expired once sent: never retransmitted, and queued behind the abandon chunk in flight.
    ASSERT_EQ(again.size(), 0u);
    EXPECT_EQ(queuedSeqs(flow), (std::vector<uint64_t>{2, 3}));
    flow->release();
}

TEST_F(SendFlowTest, AcknowledgementsRemoveRangesAndBitmaps)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint64_t cumulative;
        Bytes tail;
        bool taken;
        std::vector<uint64_t> left;
    };
    auto range = [](uint64_t from, uint64_t to) {
        std::vector<uint64_t> seqs;
        for (uint64_t s = from; s <= to; ++s)
            seqs.push_back(s);
        return seqs;
    };
    std::vector<uint64_t> afterRanges = {11, 14, 15, 16, 18, 19, 20};
    std::vector<uint64_t> afterFF = {1};
    for (uint64_t s : range(10, 20))
        afterFF.push_back(s);
    std::vector<uint64_t> after05 = {1, 3};
    for (uint64_t s : range(5, 20))
        after05.push_back(s);
    const std::vector<Case> cases = {
        {"ranges (0, 1) and (2, 0) after 10", 0x51, 10, {0, 1, 2, 0}, true, afterRanges},
        {"bitmap 0xff", 0x50, 0, {0xff}, true, afterFF},
        {"bitmap 0x05", 0x50, 0, {0x05}, true, after05},
        {"cumulative at the next sequence number is refused", 0x51, 21, {}, false, range(1, 20)},
        {"a truncated pair stops the walk", 0x51, 10, {0, 1, 0x80}, true, {11, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const Case& c : cases) {
        OpenPair pair;
        SendFlow* flow = pair.flow();
        for (int k = 0; k < 20; ++k)
            flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        while (!pair.transmit(flow).empty()) {
        }
        uint64_t tsn = 0;
        EXPECT_EQ(flow->onAck(c.type, 8192, c.cumulative, c.tail.data(), c.tail.data() + c.tail.size(), &tsn),
                  c.taken)
            << c.name;
        EXPECT_EQ(queuedSeqs(flow), c.left) << c.name;
        EXPECT_EQ(flow->outstandingBytes(), c.left.size()) << c.name;
        if (c.taken) {
            EXPECT_EQ(flow->peerWindow(), 8192u) << c.name;
            EXPECT_GT(tsn, 0u) << c.name;
        }
        flow->release();
    }
    EXPECT_EQ(SendFlow::windowForBlocks(0x400000), 0xffffffffu);
    EXPECT_EQ(SendFlow::windowForBlocks(0x3fffff), 0x3fffffu * 1024);
    EXPECT_EQ(SendFlow::windowForBlocks(54), 54u * 1024);
}

TEST_F(SendFlowTest, AClosedWindowIsProbedWithBackoff)
{
    struct Case {
        const char* name;
        bool measured; // a 100 ms round trip gives a 301 ms timeout; 3000 ms before any
        std::vector<uint32_t> first;
    };
    const std::vector<Case> cases = {
        {"short timeout", true, {1000, 1414, 1999, 2826, 3995}},
        {"never below the timeout", false, {3000, 4242, 5998}},
    };
    for (const Case& c : cases) {
        OpenPair pair;
        if (c.measured)
            pair.session->onTimestampEcho((pair.loop.now / 4 - 25) & 0xffff, pair.loop.now);
        SendFlow* flow = pair.flow();
        flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        uint64_t tsn = 0;
        ASSERT_TRUE(flow->onAck(0x51, 0, 0, nullptr, nullptr, &tsn)) << c.name;
        int answer = -1;
        pair.transmit(flow, &answer);
        EXPECT_EQ(answer, SendFlow::kNothingToSend) << c.name;
        ASSERT_TRUE(flow->probing()) << c.name;
        EXPECT_EQ(flow->probeInterval(), 0u) << c.name;
        std::vector<uint32_t> intervals;
        uint32_t wait = 0;
        for (int k = 0; k < 16; ++k) {
            pair.loop.now += wait;
            pair.a.instance->doTimers();
            intervals.push_back(flow->probeInterval());
            wait = flow->probeInterval();
        }
        EXPECT_EQ(std::vector<uint32_t>(intervals.begin(), intervals.begin() + c.first.size()), c.first) << c.name;
        EXPECT_EQ(intervals.back(), 60000u) << c.name;
        for (uint32_t interval : intervals)
            EXPECT_GE(interval, pair.session->effectiveRto()) << c.name;
        ASSERT_TRUE(flow->onAck(0x51, 1024, 0, nullptr, nullptr, &tsn)) << c.name;
        EXPECT_FALSE(flow->probing()) << c.name;
        flow->release();
    }
}

TEST_F(SendFlowTest, ClosingWritabilityAndReturnAssociation)
{
    {
        OpenPair pair;
        SendFlow* flow = pair.flow(nullptr, 10);
        EXPECT_TRUE(flow->isWritable());
        flow->write(reinterpret_cast<const uint8_t*>("0123456789"), 10, nullptr);
        EXPECT_FALSE(flow->isWritable()) << "buffered bytes reached the capacity";
        EXPECT_FALSE(flow->addOption(5, "x", 1)) << "options after the first message";
        flow->close();
        EXPECT_EQ(fragFlags(flow), std::vector<uint8_t>{0x01}) << "the unsent last fragment turns final";
        EXPECT_FALSE(flow->isWritable());
        EXPECT_FALSE(flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr));
        flow->release();
    }
    {
        OpenPair pair;
        SendFlow* flow = pair.flow();
        flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        pair.transmit(flow);
        flow->close();
        EXPECT_EQ(fragFlags(flow), (std::vector<uint8_t>{0x00, 0x03})) << "a sent last fragment needs a final one";
        flow->release();
    }
    {
        OpenPair pair;
        SendFlow* flow = pair.flow();
        EXPECT_EQ(pair.session->sendFlowCount(), 1u);
        flow->close();
        EXPECT_EQ(pair.session->sendFlowCount(), 0u) << "nothing written: the flow leaves at once";
        EXPECT_TRUE(flow->queue().count() == 0);
        flow->release();
    }
    {
        OpenPair pair;
        auto* opening = new SendFlow(pair.a.instance, nullptr, nullptr, nullptr, 100, 2);
        EXPECT_FALSE(opening->isWritable()) << "still opening";
        EXPECT_FALSE(opening->setReturnAssociation(nullptr));
        opening->release();
        SendFlow* flow = pair.flow();
        flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        EXPECT_FALSE(flow->setReturnAssociation(nullptr)) << "after a message and without a receive flow";
        flow->release();
    }
}

TEST_F(SendFlowTest, AFinishedFlowLingersThenLeavesItsSession)
{
    OpenPair pair;
    SendFlow* flow = pair.flow();
    flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
    flow->close();
    pair.transmit(flow);
    uint64_t tsn = 0;
    ASSERT_TRUE(flow->onAck(0x51, 65536, 1, nullptr, nullptr, &tsn));
    EXPECT_TRUE(flow->stateBits() & SendFlow::kLingering);
    EXPECT_EQ(pair.session->sendFlowCount(), 1u);
    pair.loop.now += SendFlow::kLinger - 1;
    pair.a.instance->doTimers();
    EXPECT_EQ(pair.session->sendFlowCount(), 1u);
    pair.loop.now += 1;
    pair.a.instance->doTimers();
    EXPECT_EQ(pair.session->sendFlowCount(), 0u);
    flow->release();
}

class Writer : public IAPIAdapter {
public:
    bool onSendFlowWritable(SendFlow* flow, void*) override
    {
        ++calls;
        flow->write(reinterpret_cast<const uint8_t*>("abcd"), 4, nullptr);
        return calls < stopAfter;
    }
    int calls = 0;
    int stopAfter = 2;
};

TEST_F(SendFlowTest, WritableNotificationsRunDeferredUntilTheOwnerDeclines)
{
    OpenPair pair;
    Writer writer;
    SendFlow* flow = pair.flow(nullptr, 100);
    flow->setApiAdapter(&writer);
    flow->wantWritableNotification();
    EXPECT_EQ(writer.calls, 0) << "the notification is deferred";
    EXPECT_TRUE(flow->stateBits() & SendFlow::kWritablePending);
    pair.loop.runFor(1);
    EXPECT_EQ(writer.calls, 2) << "called while writable, until it answers false";
    EXPECT_FALSE(flow->stateBits() & (SendFlow::kWantWritable | SendFlow::kWritablePending));
    flow->release();
}

TEST_F(SendFlowTest, TimeCriticalPrioritiesMarkTheirPackets)
{
    struct Case {
        int priority;
        bool critical;
    };
    for (const Case& c : std::vector<Case>{{3, false}, {4, true}, {7, true}}) {
        OpenPair pair;
        SendFlow* flow = pair.flow(nullptr, 1 << 20, c.priority);
        flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        pair.transmit(flow);
        EXPECT_EQ(bool(pair.a.instance->packet().packetFlags() & kFlagTimeCritical), c.critical) << c.priority;
        EXPECT_EQ(pair.session->sendsTimeCritical(), c.critical) << c.priority;
        flow->release();
    }
}

TEST_F(SendFlowTest, TheIdleRatioFollowsTheQueueAndItsAcknowledgements)
{
    OpenPair pair;
    SendFlow* flow = pair.flow();
    EXPECT_EQ(flow->idleRatio(), 1.0) << "nothing queued";
    flow->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
    EXPECT_EQ(flow->idleRatio(), 0.0) << "queued and nothing acknowledged in this window";
    // Two windows later with the message still unacknowledged the ratio is the idle one.
    EXPECT_EQ(flow->deliveryRatio(pair.loop.now + 10001), 0.0);
    EXPECT_LT(flow->deliveryRatio(pair.loop.now + 7500), 1.0);
    pair.transmit(flow);
    uint64_t tsn = 0;
    ASSERT_TRUE(flow->onAck(0x51, 65536, 1, nullptr, nullptr, &tsn));
    EXPECT_EQ(flow->idleRatio(), 1.0);
    flow->release();
}

} // namespace
} // namespace RTMFP
