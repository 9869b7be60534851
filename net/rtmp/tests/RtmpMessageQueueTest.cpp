// The message queues: what posting drops, the bound on both lists, the AMF twins of
// takeIncoming, the connect command going before everything, and a stream's messages
// waiting for its id.
#include "net/rtmp/RtmpMessageQueue.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace vello;
using namespace vello::rtmptest;

TEST(RtmpMessageQueue, PostingDropsMediaWithoutAStreamAndPeerMediaAlways)
{
    TestHost host;
    NetConnection connection(host);
    TestStream stream(connection);
    stream.m_id = 4;
    RtmpMessageQueue& own = connection.messageQueue();
    RtmpMessageQueue& streamQueue = *stream.m_queues[2];
    struct Case {
        RtmpMessageQueue* queue;
        uint8_t type;
        uint32_t streamId;
        bool kept;
    };
    const Case cases[] = {
        {&own, 8, 0, false},  {&own, 9, 0, false},         {&own, 20, 0, true},
        {&own, 40, 3, false}, {&streamQueue, 41, 4, false}, {&streamQueue, 8, 4, true},
        {&streamQueue, 9, 4, true},
    };
    for (const Case& c : cases) {
        const int32_t before = c.queue->outgoingCount();
        c.queue->postOutgoing(testMessage(c.type, c.streamId));
        EXPECT_EQ(c.queue->outgoingCount() - before, c.kept ? 1 : 0) << "type " << int(c.type) << " stream "
                                                                       << c.streamId;
    }
    EXPECT_EQ(stream.m_sent, 2u) << "a stream counts the payload bytes it sends";
}

TEST(RtmpMessageQueue, ABoundedListDropsItsOldestBeforeAppending)
{
    TestHost host;
    NetConnection connection(host);
    RtmpMessageQueue& queue = connection.messageQueue();
    queue.setBound(3, 1);
    for (uint8_t tag = 1; tag <= 4; ++tag)
        queue.postIncoming(testMessage(20, 0, tag));
    EXPECT_EQ(queue.incomingCount(), 3);
    std::vector<int> tags;
    while (QKMessage* message = queue.takeIncoming(-1)) {
        tags.push_back(message->payload()[0]);
        media::releaseQKMessage(message);
    }
    EXPECT_EQ(tags, (std::vector<int>{2, 3, 4}));

    queue.setBound(2, 5);
    for (uint8_t tag = 1; tag <= 3; ++tag)
        queue.postIncoming(testMessage(20, 0, tag));
    EXPECT_EQ(queue.incomingCount(), 1) << "a drop count larger than the list empties it";
}

TEST(RtmpMessageQueue, TakeIncomingFindsATypeOrItsAmfTwin)
{
    TestHost host;
    NetConnection connection(host);
    RtmpMessageQueue& queue = connection.messageQueue();
    EXPECT_EQ(queue.takeIncoming(-1), nullptr);
    queue.postIncoming(testMessage(4, 0, 1));
    queue.postIncoming(testMessage(15, 0, 2));
    queue.postIncoming(testMessage(20, 0, 3));
    struct Case {
        int32_t type;
        int tag;
    };
    const Case cases[] = {{18, 2}, {17, 3}, {19, -1}, {-1, 1}, {-1, -1}};
    for (const Case& c : cases) {
        QKMessage* message = queue.takeIncoming(c.type);
        EXPECT_EQ(message ? message->payload()[0] : -1, c.tag) << "takeIncoming(" << c.type << ")";
        media::releaseQKMessage(message);
    }
}

TEST(RtmpMessageQueue, TheConnectCommandGoesFirstAndHoldsEveryQueueUntilCleared)
{
    TestHost host;
    NetConnection connection(host);
    TestStream stream(connection);
    stream.m_id = 1;
    RtmpMessageQueue& own = connection.messageQueue();
    RtmpMessageQueue& streamQueue = *stream.m_queues[2];
    own.postOutgoing(testMessage(20, 0, 1));
    streamQueue.postOutgoing(testMessage(18, 1, 2));
    own.postOutgoing(testMessage(20, 0, 3));

    connection.setPendingConnect(testMessage(20, 0, 9));
    EXPECT_EQ(pullNext(streamQueue).tag, 9) << "any queue hands out the connect command";
    EXPECT_TRUE(connection.connectSent());
    EXPECT_EQ(pullNext(own).type, -1);
    EXPECT_EQ(pullNext(streamQueue).type, -1);
    EXPECT_EQ(own.outgoingCount(), 2);

    connection.setPendingConnect(nullptr);
    EXPECT_EQ(pullNext(own).tag, 1);
    EXPECT_EQ(pullNext(streamQueue).tag, 2);
    EXPECT_EQ(pullNext(own).tag, 3);
    EXPECT_EQ(pullNext(own).type, -1);
}

TEST(RtmpMessageQueue, AStreamsMessagesWaitForItsIdAndItsParkedInputArrivesOnBinding)
{
    TestHost host;
    NetConnection connection(host);
    TestStream stream(connection);
    RtmpMessageQueue& queue = *stream.m_queues[2];
    queue.postOutgoing(makeRtmpMessage(queue, 20, reinterpret_cast<const uint8_t*>("x"), 1, 0x01020304));
    EXPECT_EQ(pullNext(queue).type, -1) << "stream id 0: not yet";

    // Received before the stream had its id: video parked, audio dropped.
    NetConnectionIO& transport = *connection.transport();
    transport.dispatchInput(true, testMessage(9, 5, 7), nullptr, nullptr);
    transport.dispatchInput(true, testMessage(8, 5, 8), nullptr, nullptr);
    transport.dispatchInput(true, testMessage(18, 5, 9), nullptr, nullptr);
    EXPECT_EQ(transport.parkedCount(), 2);

    stream.m_id = 5;
    queue.bindStream();
    EXPECT_EQ(transport.parkedCount(), 0);
    EXPECT_EQ(queue.incomingCount(9), 1);
    EXPECT_EQ(queue.incomingCount(18), 1);
    int32_t streamId = 0, timestamp = 0;
    QKMessage* message = queue.nextOutgoing(&streamId, &timestamp);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(streamId, 5);
    EXPECT_EQ(uint32_t(timestamp), 0x01020304u);
    media::releaseQKMessage(message);

    stream.m_discard = true;
    queue.postOutgoing(testMessage(20, 5));
    EXPECT_EQ(pullNext(queue).type, -1) << "a discarding stream sends nothing";
    EXPECT_EQ(queue.outgoingCount(), 0);
}

} // namespace
