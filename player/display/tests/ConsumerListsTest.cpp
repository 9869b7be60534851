// The media producers' consumer lists: one handle per timeline shared across producers,
// one node per consumer, the slots written 0 on release, a gone timeline's node skipped
// and then freed, and deliveries newest first; a video display record that goes leaves
// its source.
#include "player/display/ConsumerLists.h"
#include "player/display/VideoFrames.h"

#include "player/movie/ScriptThread.h"

#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vello {
namespace {

// A producer of video as the camera and the net stream keep one.
class TestVideoProducer final : public VideoConsumerThreadList {
public:
    explicit TestVideoProducer(int32_t type) : m_type(type) { ThreadConsumerList::init(&list); }
    ~TestVideoProducer() override { ThreadConsumerList::clear(&list); }

    void addVideoConsumer(DisplayTimeline* timeline, void* slot, bool replaceAll) override
    {
        if (replaceAll)
            ThreadConsumerList::clear(&list);
        ThreadConsumerList::add(&list, timeline, slot);
    }
    void removeVideoConsumer(DisplayTimeline* timeline) override { ThreadConsumerList::remove(&list, timeline); }
    int32_t getProducerType() override { return m_type; }

    std::vector<DisplayTimeline*> deliver() const
    {
        std::vector<DisplayTimeline*> served;
        for (const ThreadConsumerNode* node = list.head; node; node = node->next) {
            if (DisplayTimeline* const target = ThreadConsumerNode::target(node))
                served.push_back(target);
        }
        return served;
    }
    size_t nodes() const
    {
        size_t count = 0;
        for (const ThreadConsumerNode* node = list.head; node; node = node->next)
            ++count;
        return count;
    }

    ThreadConsumerList list;

private:
    int32_t m_type;
};

class ConsumerListsTest : public ovrik::test::CollectorTest {
protected:
    ScriptThread* newTimeline()
    {
        return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
    }
};

TEST_F(ConsumerListsTest, OneTimelineOnTwoProducersSharesOneHandle)
{
    TestVideoProducer camera(VideoConsumerThreadList::kCamera);
    TestVideoProducer stream(VideoConsumerThreadList::kNetStream);
    EXPECT_EQ(camera.getProducerType(), 1);
    EXPECT_EQ(stream.getProducerType(), 2);
    ScriptThread* timeline = newTimeline();
    void* cameraSlot = &camera;
    void* streamSlot = &stream;
    camera.addVideoConsumer(timeline, &cameraSlot, false);
    stream.addVideoConsumer(timeline, &streamSlot, false);
    ConsumerHandle* const handle = timeline->consumerHandle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(camera.list.head->handle, handle);
    EXPECT_EQ(stream.list.head->handle, handle);
    EXPECT_EQ(handle->count, 3);

    camera.removeVideoConsumer(timeline);
    stream.removeVideoConsumer(timeline);
    EXPECT_EQ(timeline->consumerHandle, handle) << "the timeline keeps its handle";
    EXPECT_EQ(handle->count, 1);
    EXPECT_EQ(cameraSlot, nullptr);
    EXPECT_EQ(streamSlot, nullptr);
    ConsumerHandle::timelineGone(timeline);
    EXPECT_EQ(timeline->consumerHandle, nullptr);
}

TEST_F(ConsumerListsTest, ASecondAddKeepsTheFirstSlotAndRemovingAnAbsentTimelineDoesNothing)
{
    TestVideoProducer stream(VideoConsumerThreadList::kNetStream);
    ScriptThread* timeline = newTimeline();
    ScriptThread* other = newTimeline();
    void* first = &stream;
    void* second = &stream;
    stream.addVideoConsumer(timeline, &first, false);
    stream.addVideoConsumer(timeline, &second, false);
    EXPECT_EQ(stream.nodes(), 1u);
    EXPECT_EQ(timeline->consumerHandle->count, 2);

    stream.removeVideoConsumer(other);
    EXPECT_EQ(stream.nodes(), 1u);
    EXPECT_NE(first, nullptr);

    stream.removeVideoConsumer(timeline);
    EXPECT_EQ(first, nullptr) << "the slot given first is zeroed";
    EXPECT_EQ(second, &stream) << "the later slot was never taken";
    EXPECT_EQ(stream.nodes(), 0u);
    stream.removeVideoConsumer(timeline);
    ConsumerHandle::timelineGone(timeline);
}

TEST_F(ConsumerListsTest, ClearingZeroesEverySlotAndDropsEveryReference)
{
    TestVideoProducer camera(VideoConsumerThreadList::kCamera);
    ScriptThread* timelines[3] = {newTimeline(), newTimeline(), newTimeline()};
    void* slots[3] = {&camera, &camera, &camera};
    for (int i = 0; i < 3; ++i)
        camera.addVideoConsumer(timelines[i], &slots[i], false);
    EXPECT_EQ(camera.deliver(), (std::vector<DisplayTimeline*>{timelines[2], timelines[1], timelines[0]}))
        << "newest first";

    ThreadConsumerList::clear(&camera.list);
    EXPECT_EQ(camera.list.head, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slots[i], nullptr) << i;
        EXPECT_EQ(timelines[i]->consumerHandle->count, 1) << i;
        ConsumerHandle::timelineGone(timelines[i]);
    }
    ThreadConsumerList::clear(&camera.list);
}

TEST_F(ConsumerListsTest, AGoneTimelineIsSkippedUntilTheNextRemoveOrClearFreesIt)
{
    for (const bool byClear : {false, true}) {
        TestVideoProducer stream(VideoConsumerThreadList::kNetStream);
        ScriptThread* gone = newTimeline();
        ScriptThread* staying = newTimeline();
        void* goneSlot = &stream;
        void* stayingSlot = &stream;
        stream.addVideoConsumer(gone, &goneSlot, false);
        stream.addVideoConsumer(staying, &stayingSlot, false);
        ConsumerHandle* const handle = gone->consumerHandle;
        ConsumerHandle::timelineGone(gone);
        EXPECT_EQ(handle->target, nullptr);
        EXPECT_EQ(handle->count, 1) << "the node still holds it";
        EXPECT_EQ(stream.deliver(), (std::vector<DisplayTimeline*>{staying}));
        EXPECT_EQ(stream.nodes(), 2u);
        EXPECT_EQ(ThreadConsumerList::find(&stream.list, gone), nullptr);

        if (byClear)
            ThreadConsumerList::clear(&stream.list);
        else
            stream.removeVideoConsumer(staying);
        EXPECT_EQ(goneSlot, nullptr) << byClear;
        EXPECT_EQ(stayingSlot, nullptr) << byClear;
        EXPECT_EQ(stream.nodes(), 0u) << byClear;
        ConsumerHandle::timelineGone(staying);
    }
}

TEST_F(ConsumerListsTest, AVideoRecordThatGoesLeavesItsSourceWhetherOrNotItsTimelineWent)
{
    for (const bool timelineWent : {false, true}) {
        TestVideoProducer stream(VideoConsumerThreadList::kNetStream);
        ScriptThread* timeline = newTimeline();
        ScriptThread* other = newTimeline();
        void* otherSlot = &stream;
        stream.addVideoConsumer(other, &otherSlot, false);
        auto frames = std::make_unique<VideoFrames>();
        frames->source = &stream;
        frames->consumer = timeline;
        stream.addVideoConsumer(timeline, &frames->source, false);
        ASSERT_EQ(stream.nodes(), 2u) << timelineWent;
        if (timelineWent)
            ConsumerHandle::timelineGone(timeline);
        frames.reset();
        EXPECT_EQ(stream.nodes(), 1u) << timelineWent;
        EXPECT_EQ(stream.deliver(), std::vector<DisplayTimeline*>{other}) << timelineWent;
        EXPECT_EQ(otherSlot, &stream) << "another consumer stays";
    }
}

TEST_F(ConsumerListsTest, StreamListsKeepOneNodePerStreamNewestFirst)
{
    StreamConsumerList list;
    StreamConsumerList::init(&list);
    int streams[3] = {};
    void* slots[3] = {&list, &list, &list};
    for (int i = 0; i < 3; ++i)
        StreamConsumerList::add(&list, &streams[i], &slots[i]);
    void* later = &list;
    StreamConsumerList::add(&list, &streams[0], &later);
    std::vector<const void*> order;
    for (const StreamConsumerNode* node = list.head; node; node = node->next)
        order.push_back(node->stream);
    EXPECT_EQ(order, (std::vector<const void*>{&streams[2], &streams[1], &streams[0]}));

    StreamConsumerList::remove(&list, &streams[1]);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(StreamConsumerList::find(&list, &streams[1]), nullptr);
    StreamConsumerList::clear(&list);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(later, &list);
    EXPECT_EQ(list.head, nullptr);
}

} // namespace
} // namespace vello
