// The publishing side's queue and clock on a virtual timer: the dropping rules as the
// queue grows past its buffer time, the buffer's events in their order at most once a
// second, the spans, bytes and writer sources, and the clock's attached, detached and
// never-set readings.
#include "media/stream/netstream/PublishQueue.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vello;

namespace {

using media::QKMessage;

QKMessage* audioFrame(uint32_t time, uint32_t bytes = 4)
{
    QKMessage* const message = test::streamMessage(8, time, {0x2A, 0, 0, 0});
    message->setDataSize(bytes);
    return message;
}

std::vector<uint32_t> drain(PublishQueue& queue, int index)
{
    std::vector<uint32_t> times;
    while (QKMessage* message = queue.dequeue(index)) {
        times.push_back(message->timestamp());
        media::releaseQKMessage(message);
    }
    return times;
}

class PublishQueueTest : public test::StreamFixture {
protected:
    PublishQueueTest()
        : queue(std::make_unique<PublishQueue>(nullptr))
        , stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
    {
        queue->setBufferTime(1'000);
        queue->setStreamId(1);
    }
    ~PublishQueueTest() override
    {
        queue.reset();
        stream.reset();
    }

    // A key frame first, since a fresh queue waits for one; then audio and inter frames
    // 100 ms apart up to `lastMs`.
    void fill(uint32_t lastMs)
    {
        queue->enqueue(test::videoFrame(0, 1));
        queue->enqueue(audioFrame(0));
        for (uint32_t time = 100; time <= lastMs; time += 100) {
            queue->enqueue(audioFrame(time));
            queue->enqueue(test::videoFrame(time, 2));
        }
    }

    std::vector<std::string> report(uint32_t afterMs)
    {
        clock.advance(afterMs);
        stream->m_statuses.clear();
        queue->reportBufferEvents(*stream);
        return stream->m_statuses;
    }

    test::VirtualClock clock;
    std::unique_ptr<PublishQueue> queue;
    std::unique_ptr<test::RecordingStream> stream;
};

using Codes = std::vector<std::string>;

TEST_F(PublishQueueTest, DroppingRulesFollowTheQueuedSpan)
{
    struct Case {
        const char* name;
        uint32_t queuedMs;
        QKMessage* (*next)(uint32_t);
        bool audioKept;
        bool videoKept;
        bool nextQueued;
        bool full;
    };
    const Case cases[] = {
        {"under the buffer time nothing goes", 900, [](uint32_t t) { return test::videoFrame(t, 3); }, true, true, true,
         false},
        {"past it a disposable frame goes", 1'200, [](uint32_t t) { return test::videoFrame(t, 3); }, true, true, false,
         true},
        {"past it an inter frame stays", 1'200, [](uint32_t t) { return test::videoFrame(t, 2); }, true, true, true,
         true},
        {"past one and a half the video goes", 1'600, [](uint32_t t) { return audioFrame(t); }, true, false, true,
         true},
        {"past twice both lists go", 2'100, [](uint32_t t) { return audioFrame(t); }, false, false, true, true},
        {"past twice no inter frame until a key frame", 2'100, [](uint32_t t) { return test::videoFrame(t, 2); },
         false, false, false, true},
        {"past twice a key frame comes through", 2'100, [](uint32_t t) { return test::videoFrame(t, 1); }, false,
         false, true, true},
    };
    for (const Case& c : cases) {
        queue->reset();
        fill(c.queuedMs);
        const double audioBefore = queue->listBytes(0);
        const double videoBefore = queue->listBytes(1);
        QKMessage* const next = c.next(c.queuedMs + 100);
        const int list = next->mediaKind() == 1 ? 1 : 0;
        const uint32_t size = next->dataSize();
        queue->enqueue(next);
        double audio = queue->listBytes(0);
        double video = queue->listBytes(1);
        if (c.nextQueued)
            (list == 0 ? audio : video) -= size;
        EXPECT_EQ(audio, c.audioKept ? audioBefore : 0) << c.name;
        EXPECT_EQ(video, c.videoKept ? videoBefore : 0) << c.name;
        EXPECT_EQ(queue->pendingFullTime() != PublishQueue::kNoEvent, c.full) << c.name;
    }
}

TEST_F(PublishQueueTest, AfterDroppingBothListsOnlyAKeyFrameEndsTheWait)
{
    fill(2'100);
    queue->enqueue(audioFrame(2'200));
    EXPECT_TRUE(queue->dropping());
    queue->enqueue(test::videoFrame(2'233, 2));
    queue->enqueue(test::videoFrame(2'266, 3));
    EXPECT_EQ(queue->listBytes(1), 0);
    queue->enqueue(test::videoFrame(2'300, 1));
    queue->enqueue(test::videoFrame(2'333, 2));
    EXPECT_FALSE(queue->dropping());
    clock.advance(10);
    EXPECT_EQ(drain(*queue, 1), (std::vector<uint32_t>{2'300, 2'333}));
    EXPECT_EQ(drain(*queue, 0), std::vector<uint32_t>{2'200});
    EXPECT_EQ(report(1'000), (Codes{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}));
}

TEST_F(PublishQueueTest, EventsAreReportedOnceASecondInTheirOrder)
{
    struct Case {
        const char* name;
        bool emptyFirst;
        uint32_t wait;
        Codes codes;
    };
    const Case cases[] = {
        {"a full then an empty", false, 1'000, {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
        {"an empty then a full", true, 1'000, {"NetStream.Buffer.Empty", "NetStream.Buffer.Full"}},
        {"within a second of the last report nothing", false, 900, {}},
    };
    for (const Case& c : cases) {
        queue->reset();
        report(1'000);
        if (c.emptyFirst) {
            queue->enqueue(audioFrame(0));
            media::releaseQKMessage(queue->dequeue(0));
            clock.advance(10);
            fill(1'100);
            queue->enqueue(audioFrame(1'200));
        } else {
            fill(1'100);
            queue->enqueue(audioFrame(1'200));
            clock.advance(10);
            drain(*queue, 0);
            drain(*queue, 1);
        }
        EXPECT_EQ(report(c.wait), c.codes) << c.name;
    }
    EXPECT_EQ(report(1'000), (Codes{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"})) << "still pending";
    EXPECT_EQ(report(1'000), Codes{}) << "each once";
}

TEST_F(PublishQueueTest, BufferTimeStreamIdAndSpans)
{
    struct TimeCase {
        uint32_t given;
        uint32_t stored;
    };
    for (const TimeCase c : {TimeCase{100, 500}, TimeCase{0, 0}, TimeCase{499, 500}, TimeCase{700, 700}}) {
        queue->setBufferTime(c.given);
        EXPECT_EQ(queue->bufferTime(), c.stored) << c.given;
        EXPECT_EQ(queue->hasBufferTime(), c.stored != 0) << c.given;
    }

    queue->setBufferTime(0);
    queue->enqueue(audioFrame(0));
    EXPECT_EQ(queue->lockedSpan(), 0u) << "no buffer time";
    EXPECT_EQ(queue->dequeue(0), nullptr);

    queue->setBufferTime(1'000);
    queue->setStreamId(0);
    queue->enqueue(audioFrame(0));
    queue->enqueue(test::videoFrame(0, 1));
    EXPECT_EQ(queue->lockedSpan(), 0u) << "no stream id";
    EXPECT_EQ(queue->stream(), nullptr);

    queue->setStreamId(1);
    queue->enqueue(audioFrame(40, 10));
    EXPECT_EQ(queue->lockedSpan(), 1u) << "one message";
    EXPECT_EQ(queue->listSpan(0), 1);
    queue->enqueue(test::videoFrame(20, 1));
    queue->enqueue(test::videoFrame(90, 2));
    queue->enqueue(audioFrame(70, 6));
    EXPECT_EQ(queue->lockedSpan(), 70u) << "smallest head to largest tail";
    EXPECT_EQ(queue->listSpan(0), 30);
    EXPECT_EQ(queue->listSpan(1), 70);
    EXPECT_EQ(queue->listSpan(2), 0);
    EXPECT_EQ(queue->listBytes(0), 16);
    EXPECT_EQ(queue->listBytes(1), 8);
    EXPECT_EQ(queue->listBytes(-1), 0);
}

TEST_F(PublishQueueTest, WriterSourcesPullTheirListsWithStreamIdAndTime)
{
    EXPECT_EQ(queue->writerSource(2), nullptr);
    queue->enqueue(test::videoFrame(30, 1));
    QKMessage* const audio = audioFrame(50);
    audio->setStreamId(1);
    queue->enqueue(audio);
    for (int index = 0; index < 2; ++index) {
        RtmpChunkStream* const source = queue->writerSource(index);
        ASSERT_NE(source, nullptr);
        QKMessage* const pulled = source->pull();
        ASSERT_NE(pulled, nullptr) << index;
        EXPECT_EQ(pulled->mediaKind(), index);
        EXPECT_EQ(source->m_messageTimestamp, index == 0 ? 50 : 30);
        EXPECT_EQ(source->m_messageStreamId, index == 0 ? 1 : 0);
        media::releaseQKMessage(pulled);
        EXPECT_EQ(source->pull(), nullptr);
        EXPECT_TRUE(source->isIdle());
    }
    std::unique_ptr<RtmpChunkStream> taken = queue->takeWriterSource(0);
    EXPECT_EQ(taken.get(), queue->writerSource(0)) << "the writer owns it, the queue still knows it";
    queue->recreateSources();
    EXPECT_NE(queue->writerSource(0), taken.get());
}

TEST_F(PublishQueueTest, ACaptureThreadEnqueuesWhileTheTransportPullsAndTheMainThreadReports)
{
    std::atomic<bool> done{false};
    std::atomic<uint32_t> pulled{0};
    std::thread capture([&] {
        for (uint32_t time = 0; time < 4'000; time += 10) {
            queue->enqueue(audioFrame(time));
            queue->enqueue(test::videoFrame(time, time % 500 == 0 ? 1 : 2));
        }
        done = true;
    });
    std::thread transport([&] {
        for (;;) {
            const bool finished = done.load();
            bool any = false;
            for (int index = 0; index < 2; ++index) {
                if (QKMessage* const message = queue->writerSource(index)->pull()) {
                    media::releaseQKMessage(message);
                    ++pulled;
                    any = true;
                }
            }
            if (finished && !any)
                break;
        }
    });
    while (!done.load()) {
        clock.advance(100);
        queue->reportBufferEvents(*stream);
        (void)queue->lockedSpan();
        (void)queue->listBytes(0);
    }
    capture.join();
    transport.join();
    EXPECT_GT(pulled.load(), 0u);
    EXPECT_EQ(queue->lockedSpan(), 0u);
}

class OutputsTest : public test::StreamFixture {
protected:
    OutputsTest()
        : connection(makeConnection())
        , stream(std::make_unique<test::RecordingStream>(player.get(), connection, 0))
    {
    }
    ~OutputsTest() override { stream.reset(); }

    // The channel's and the publish queue's records in the writer's order of chunk
    // stream ids, with their weights and indexes.
    struct Record {
        int32_t chunkStream;
        uint32_t weight;
        uintptr_t index;
        bool closing;
        bool operator==(const Record&) const = default;
    };
    std::vector<Record> records()
    {
        std::vector<Record> all;
        for (RtmpChunkStream* record : {stream->m_channels[0]->channel(), stream->m_publishQueue.writerSource(0),
                                        stream->m_channels[1]->channel(), stream->m_publishQueue.writerSource(1),
                                        stream->m_channels[2]->channel(), stream->m_channels[3]->channel()})
            all.push_back({record->m_chunkStreamId, record->m_weight, reinterpret_cast<uintptr_t>(record->m_argument2),
                           record->m_closing});
        return all;
    }

    ScriptNetConnection* connection;
    std::unique_ptr<test::RecordingStream> stream;
};

TEST_F(OutputsTest, ChannelsAndQueueSourcesAreRegisteredByWeightAndAllClosedOnUnregistering)
{
    // The connection's own command channel holds chunk stream 3.
    const std::vector<Record> registered = {
        {4, 100, 0, false}, {5, 100, 0, false}, {6, 1, 1, false}, {7, 1, 1, false}, {8, 10, 2, false},
        {9, 10, 3, false},
    };
    EXPECT_EQ(records(), registered);

    // The audio channel keeps at most 1,000 messages, losing the oldest 500 past that.
    for (uint32_t i = 0; i < 1'000; ++i) {
        QKMessage* const message = audioFrame(i);
        message->setStreamId(1);
        stream->m_channels[0]->postOutgoing(message);
    }
    EXPECT_EQ(stream->m_channels[0]->outgoingCount(), 1'000);
    QKMessage* const extra = audioFrame(1'000);
    extra->setStreamId(1);
    stream->m_channels[0]->postOutgoing(extra);
    EXPECT_EQ(stream->m_channels[0]->outgoingCount(), 501);

    stream->unregisterOutputs();
    std::vector<Record> closed = registered;
    for (Record& record : closed)
        record.closing = true;
    EXPECT_EQ(records(), closed);
}

class PublishClockTest : public ::testing::Test {
protected:
    test::VirtualClock clock{20'000};
};

TEST_F(PublishClockTest, ReadingsAttachedDetachedAndNeverSet)
{
    struct Step {
        enum Kind { kRead, kSet, kAdvance } kind;
        int64_t value;
        int32_t expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"never set gives the time passed",
         {{Step::kRead, 1'234, 1'234}, {Step::kAdvance, 500, 0}, {Step::kRead, 99, 99}}},
        {"set to 5,000 reads 5,300 300 ms later whatever is passed",
         {{Step::kSet, 5'000, 0}, {Step::kAdvance, 300, 0}, {Step::kRead, 1, 5'300}, {Step::kRead, 77'777, 5'300}}},
        {"detached at 8,000 runs on from there with the times passed",
         {{Step::kSet, 7'000, 0},
          {Step::kAdvance, 1'000, 0},
          {Step::kSet, -1, 0},
          {Step::kAdvance, 5'000, 0},
          {Step::kRead, 60'000, 8'000},
          {Step::kRead, 60'040, 8'040},
          {Step::kRead, 61'000, 9'000}}},
        {"attached again it follows the timer",
         {{Step::kSet, 100, 0}, {Step::kSet, -1, 0}, {Step::kRead, 3, 100}, {Step::kSet, 2'000, 0},
          {Step::kAdvance, 25, 0}, {Step::kRead, 3, 2'025}}},
    };
    for (const Case& c : cases) {
        PublishClock publishClock;
        int n = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::kRead:
                EXPECT_EQ(publishClock.timeAt(uint32_t(step.value)), step.expected) << c.name << " step " << n;
                break;
            case Step::kSet:
                publishClock.set(int32_t(step.value));
                break;
            case Step::kAdvance:
                clock.advance(uint32_t(step.value));
                break;
            }
            ++n;
        }
    }
}

} // namespace
