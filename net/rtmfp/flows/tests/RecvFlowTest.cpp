#include "net/rtmfp/flows/RecvFlow.h"

#include "FlowHarness.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace RTMFP {
namespace {

using RecvFlowTest = vello::test::ProcessHeapTest;
using test::Bytes;
using test::Chunk;
using test::OpenPair;

struct Delivered {
    Bytes bytes;
    uint64_t seq;
    uint32_t count;
    bool operator==(const Delivered&) const = default;
};

class Collector : public IAPIAdapter {
public:
    void onRecvFlowMessage(RecvFlow*, void*, const uint8_t* bytes, uint32_t length, uint64_t seq,
                           uint32_t count) override
    {
        delivered.push_back({Bytes(bytes, bytes + length), seq, count});
    }
    void onRecvFlowClosed(RecvFlow*, void*, int reason) override { closes.push_back(reason); }
    std::vector<Delivered> delivered;
    std::vector<int> closes;
};

// One chunk as the session hands it over: flags, sequence number, forward sequence number.
struct Fragment {
    uint8_t flags;
    uint64_t seq;
    uint64_t fsn;
    Bytes payload;
};

struct RecvRig {
    OpenPair pair;
    Collector collector;
    RecvFlow* flow;

    explicit RecvRig(uint32_t capacity = 65536, int mode = RecvFlow::kOrdered)
    {
        flow = new RecvFlow(pair.session, 9, nullptr, nullptr, false);
        flow->setApiAdapter(&collector);
        EXPECT_TRUE(flow->accept(capacity, nullptr, mode));
    }
    ~RecvRig() { flow->release(); }

    void feed(const std::vector<Fragment>& fragments)
    {
        for (const Fragment& f : fragments)
            flow->onUserData(f.payload.data(), uint32_t(f.payload.size()), f.flags, f.seq, f.fsn,
                             pair.a.instance->currentTime());
    }

    // The chunks writeAckAndException writes into an empty packet.
    std::vector<Chunk> ack()
    {
        pair.a.instance->packet().beginPacket(1195, false);
        EXPECT_TRUE(flow->writeAckAndException());
        return test::builtChunks(pair.a.instance);
    }
};

TEST_F(RecvFlowTest, FragmentsAreReassembledAndAcknowledgedWithRanges)
{
    struct Case {
        const char* name;
        int mode;
        std::vector<Fragment> fragments;
        std::vector<Delivered> delivered;
        uint64_t receivedThrough;
        Bytes ackTail; // the ranges after the three header fields
    };
    const std::vector<Case> cases = {
        {"1, 2, 3 in order", RecvFlow::kOrdered,
         {{0x00, 1, 0, {1}}, {0x00, 2, 0, {2}}, {0x00, 3, 0, {3}}},
         {{{1}, 1, 1}, {{2}, 2, 1}, {{3}, 3, 1}}, 3, {}},
        {"1 and 3: one range (0, 0)", RecvFlow::kOrdered,
         {{0x00, 1, 0, {1}}, {0x00, 3, 0, {3}}}, {{{1}, 1, 1}}, 1, {0, 0}},
        {"1, 3 then 2: the range disappears", RecvFlow::kOrdered,
         {{0x00, 1, 0, {1}}, {0x00, 3, 0, {3}}, {0x00, 2, 0, {2}}},
         {{{1}, 1, 1}, {{2}, 2, 1}, {{3}, 3, 1}}, 3, {}},
        {"7, 5, 6 make one message from 5", RecvFlow::kOrdered,
         {{0x20, 7, 4, {7}}, {0x10, 5, 4, {5}}, {0x30, 6, 4, {6}}}, {{{5, 6, 7}, 5, 3}}, 7, {}},
        {"ordered waits for the gap", RecvFlow::kOrdered, {{0x00, 2, 0, {2}}}, {}, 0, {0, 0}},
        {"as complete does not wait", RecvFlow::kAsComplete, {{0x00, 2, 0, {2}}}, {{{2}, 2, 1}}, 0, {0, 0}},
        {"held delivers nothing", RecvFlow::kHeld, {{0x00, 1, 0, {1}}, {0x00, 2, 0, {2}}}, {}, 2, {}},
        // 1..4 received, 7 and 8 begin a message, then the sender abandons through 10.
        {"forward sequence number 10", RecvFlow::kOrdered,
         {{0x00, 1, 0, {1}}, {0x00, 2, 0, {2}}, {0x00, 3, 0, {3}}, {0x00, 4, 0, {4}}, {0x10, 7, 4, {7}},
          {0x30, 8, 4, {8}}, {0x02, 10, 10, {}}},
         {{{1}, 1, 1}, {{2}, 2, 1}, {{3}, 3, 1}, {{4}, 4, 1}}, 10, {}},
        {"a duplicate is delivered once", RecvFlow::kOrdered,
         {{0x00, 1, 0, {1}}, {0x00, 1, 0, {1}}}, {{{1}, 1, 1}}, 1, {}},
    };
    for (const Case& c : cases) {
        RecvRig rig(65536, c.mode);
        rig.feed(c.fragments);
        EXPECT_EQ(rig.collector.delivered, c.delivered) << c.name;
        EXPECT_EQ(rig.flow->receivedThrough(), c.receivedThrough) << c.name;
        const std::vector<Chunk> chunks = rig.ack();
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        EXPECT_EQ(chunks[0].type, 0x51) << c.name;
        ASSERT_GE(chunks[0].body.size(), 3u) << c.name;
        EXPECT_EQ(chunks[0].body[0], 9) << c.name;
        EXPECT_EQ(chunks[0].body[2], c.receivedThrough) << c.name;
        EXPECT_EQ(Bytes(chunks[0].body.begin() + 3, chunks[0].body.end()), c.ackTail) << c.name;
    }
}

TEST_F(RecvFlowTest, TheForwardSequenceNumberCountsSkippedNumbersAsLost)
{
    RecvRig rig;
    rig.feed({{0x00, 1, 0, {1}}, {0x00, 2, 0, {2}}, {0x00, 3, 0, {3}}, {0x00, 4, 0, {4}}, {0x10, 7, 4, {7}},
              {0x30, 8, 4, {8}}, {0x02, 10, 10, {}}});
    EXPECT_EQ(rig.flow->lostCount(), 4u) << "5, 6, 9 and 10";
    EXPECT_EQ(rig.flow->queue().count(), 0) << "the incomplete 7..8 is discarded";
    EXPECT_TRUE(rig.flow->received().isEmpty());
}

TEST_F(RecvFlowTest, AdvertisedBlocksFollowCapacityBufferAndMode)
{
    struct Case {
        const char* name;
        uint32_t capacity;
        int mode;
        uint32_t buffered; // held back behind a missing first fragment
        uint32_t blocks;
    };
    const std::vector<Case> cases = {
        {"10 KiB of 64 KiB", 65536, RecvFlow::kOrdered, 10240, 54},
        {"a 1-byte capacity, empty", 1, RecvFlow::kOrdered, 0, 1},
        {"full, ordered", 1024, RecvFlow::kOrdered, 1024, 1},
        {"full, held", 1024, RecvFlow::kHeld, 1024, 0},
        {"nothing granted", 0, RecvFlow::kOrdered, 0, 0},
        {"a capacity that overflows the rounding", 0xffffffffu, RecvFlow::kOrdered, 0, 0x3fffff},
    };
    for (const Case& c : cases) {
        RecvRig rig(c.capacity, c.mode);
        if (c.buffered)
            rig.feed({{0x00, 2, 0, Bytes(c.buffered, 1)}});
        EXPECT_EQ(rig.flow->bufferedBytes(), c.buffered) << c.name;
        EXPECT_EQ(rig.flow->availableBlocks(), c.blocks) << c.name;
        rig.ack();
        EXPECT_EQ(rig.flow->lastAdvertisedBlocks(), c.blocks) << c.name;
    }
}

TEST_F(RecvFlowTest, AnAbandonedFinalFragmentCompletesTheFlow)
{
    RecvRig rig;
    rig.feed({{0x00, 1, 0, {1}}, {0x03, 2, 1, {}}});
    EXPECT_TRUE(rig.flow->stateBits() & RecvFlow::kComplete);
    EXPECT_EQ(rig.collector.delivered.size(), 1u);
    EXPECT_EQ(rig.collector.closes, std::vector<int>{0});
    EXPECT_FALSE(rig.flow->isOpen());
    const std::vector<Chunk> chunks = rig.ack();
    ASSERT_EQ(chunks.size(), 1u) << "a complete flow owes no exception";
    EXPECT_EQ(chunks[0].type, 0x51);
    // A fragment past the final one is ignored.
    EXPECT_FALSE(rig.flow->onUserData(nullptr, 0, 0x00, 3, 2, rig.pair.loop.now));
}

TEST_F(RecvFlowTest, ARefusedFlowPutsItsExceptionBeforeEveryAcknowledgement)
{
    OpenPair pair;
    auto* flow = new RecvFlow(pair.session, 5, nullptr, nullptr, false);
    flow->close(0);
    EXPECT_FALSE(flow->accept(100, nullptr, 0));
    for (int round = 0; round < 2; ++round) {
        flow->onUserData(reinterpret_cast<const uint8_t*>("x"), 1, 0x00, uint64_t(round + 1), 0, pair.loop.now);
        pair.a.instance->packet().beginPacket(1195, false);
        ASSERT_TRUE(flow->writeAckAndException());
        const std::vector<Chunk> chunks = test::builtChunks(pair.a.instance);
        ASSERT_EQ(chunks.size(), 2u) << round;
        EXPECT_EQ(chunks[0].type, 0x5e) << round;
        EXPECT_EQ(chunks[0].body, (Bytes{5, 0})) << round;
        EXPECT_EQ(chunks[1].type, 0x51) << round;
    }
    flow->release();
}

TEST_F(RecvFlowTest, DeliveryModeChangesArePostedOnlyWhenTheyChange)
{
    RecvRig rig;
    rig.feed({{0x00, 2, 0, {2}}});
    EXPECT_TRUE(rig.flow->setDeliveryMode(RecvFlow::kOrdered));
    EXPECT_TRUE(rig.collector.delivered.empty());
    EXPECT_TRUE(rig.flow->setDeliveryMode(RecvFlow::kAsComplete));
    EXPECT_TRUE(rig.collector.delivered.empty()) << "delivery waits for the deferred callback";
    rig.pair.loop.runFor(1);
    EXPECT_EQ(rig.collector.delivered, (std::vector<Delivered>{{{2}, 2, 1}}));
    rig.flow->close(0);
    EXPECT_FALSE(rig.flow->setDeliveryMode(RecvFlow::kHeld));
}

} // namespace
} // namespace RTMFP
