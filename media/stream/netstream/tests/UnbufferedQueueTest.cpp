// The queue of a stream without a buffer time: where appended messages go, what a take
// hands out and deletes, and the spans and counts read from it.
#include "media/stream/netstream/UnbufferedQueue.h"

#include "media/stream/netstream/tests/StreamMessages.h"

#include <gtest/gtest.h>

using namespace vello;

namespace {

TEST(UnbufferedQueueTest, TakeSkipsDueDisposableFramesAndKeepsLaterOnes)
{
    UnbufferedQueue queue;
    queue.append(test::videoFrame(100, 3));
    queue.append(test::videoFrame(133, 3));
    queue.append(test::videoFrame(166, 2));
    queue.append(test::videoFrame(200, 2));
    media::QKMessage* const taken = queue.take(1, 170);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->timestamp(), 166u);
    media::releaseQKMessage(taken);
    ASSERT_NE(queue.head(1), nullptr);
    EXPECT_EQ(queue.head(1)->timestamp(), 200u);
    EXPECT_EQ(queue.head(1)->link1(), nullptr);
    EXPECT_EQ(queue.take(1, 170), nullptr);
    // The last due frame is handed out even when it is disposable.
    queue.append(test::videoFrame(210, 3));
    media::QKMessage* const last = queue.take(1, UnbufferedQueue::kUnknownTime);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->timestamp(), 200u);
    media::releaseQKMessage(last);
}

TEST(UnbufferedQueueTest, MessagesGoToTheDataOrTheVideoList)
{
    struct Case {
        uint8_t type;
        int list;
    };
    for (const Case& c : {Case{18, 2}, Case{15, 2}, Case{50, 2}, Case{9, 1}, Case{41, 1}}) {
        UnbufferedQueue queue;
        queue.append(test::streamMessage(c.type, 10, {0x12}));
        for (int list = 0; list < UnbufferedQueue::kLists; ++list)
            EXPECT_EQ(queue.head(list) != nullptr, list == c.list) << "type " << int(c.type) << " list " << list;
    }
}

TEST(UnbufferedQueueTest, SpansAndCounts)
{
    struct Case {
        std::vector<uint32_t> videoTimes;
        std::vector<uint32_t> dataTimes;
        double videoSpan;
        uint32_t span;
        int32_t changes;
    };
    const Case cases[] = {
        {{}, {}, 0, 0, 0},
        {{40}, {}, 1, 1, 0},
        {{UnbufferedQueue::kUnknownTime, 30}, {}, 1, 1, 1},
        {{10, 10, 20, 30}, {}, 20, 20, 2},
        {{100, 150}, {80}, 50, 70, 1},
    };
    for (const Case& c : cases) {
        UnbufferedQueue queue;
        for (uint32_t time : c.videoTimes)
            queue.append(test::videoFrame(time));
        for (uint32_t time : c.dataTimes)
            queue.append(test::streamMessage(18, time, {1, 2, 3}));
        EXPECT_EQ(queue.listSpan(1), c.videoSpan);
        EXPECT_EQ(queue.listSpan(0), 0);
        EXPECT_EQ(queue.span(), c.span);
        EXPECT_EQ(queue.videoTimeChanges(), c.changes);
        EXPECT_EQ(queue.listBytes(1), 4.0 * double(c.videoTimes.size()));
    }
}

TEST(UnbufferedQueueTest, TakeOfAnotherListHandsOutOnlyADueHead)
{
    UnbufferedQueue queue;
    queue.append(test::streamMessage(18, 50, {1}));
    EXPECT_EQ(queue.take(2, 49), nullptr);
    media::QKMessage* const taken = queue.take(2, 50);
    ASSERT_NE(taken, nullptr);
    media::releaseQKMessage(taken);
    EXPECT_EQ(queue.take(2, 1000), nullptr);
    EXPECT_EQ(queue.take(0, 1000), nullptr);
}

} // namespace
