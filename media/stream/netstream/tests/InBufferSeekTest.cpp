// Seeks and steps served from the buffer: the rebuilt queues around the target, the
// stream-level seek with its commands and events, the frame step and the seek markers.
#include "media/stream/netstream/tests/SeekFixture.h"

#include <functional>
#include <thread>

using namespace vello;
using namespace vello::test;

namespace {

// The names of the type-20 commands waiting on the queue, taken out.
std::vector<std::string> takeCommandNames(RtmpMessageQueue& queue)
{
    std::vector<std::string> names;
    int32_t streamId = 0;
    int32_t time = 0;
    while (media::QKMessage* message = queue.nextOutgoing(&streamId, &time)) {
        const uint8_t* p = message->payload();
        if (message->type() == 20 && message->dataBytes() > 3 && p[0] == 0x02)
            names.emplace_back(reinterpret_cast<const char*>(p + 3), size_t(p[1] << 8 | p[2]));
        media::releaseQKMessage(message);
    }
    return names;
}

class InBufferSeekTest : public SeekFixture {
public:
    void fresh()
    {
        buffer.reset(false, false);
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        buffer.m_stepTarget = -1;
        buffer.m_shownTime = -1;
        stream->m_paused = 0;
        takeCommandNames(*stream->m_channels[2]);
    }
    // Spark and MP3 every 500 ms (audio every 250) from `from` to before `to`, the
    // key frames at the times given.
    std::vector<media::QKMessage*> sparkAndAudio(uint32_t from, uint32_t to, std::vector<uint32_t> keys)
    {
        std::vector<media::QKMessage*> out;
        for (uint32_t time = from; time < to; time += 250) {
            if (time % 500 == 0)
                out.push_back(sparkFrame(time, std::find(keys.begin(), keys.end(), time) != keys.end()));
            out.push_back(mp3Audio(time));
        }
        return out;
    }
    void playedAll(const std::vector<media::QKMessage*>& messages)
    {
        for (media::QKMessage* message : messages) {
            buffer.keepHistory(message, false);
            media::releaseQKMessage(message);
        }
    }
    void queuedAll(const std::vector<media::QKMessage*>& messages)
    {
        for (media::QKMessage* message : messages)
            buffer.enqueue(message);
    }
    void avcRun(bool spark)
    {
        if (spark) {
            played({sparkFrame(1'000, true)});
            for (uint32_t time = 1'100; time < 1'500; time += 100)
                played({sparkFrame(time, false)});
            for (uint32_t time = 1'500; time < 1'800; time += 100)
                queued({sparkFrame(time, false)});
            return;
        }
        played({avcFrame(1'000, true)});
        for (uint32_t time = 1'100; time < 1'500; time += 100)
            played({avcFrame(time, false)});
        for (uint32_t time = 1'500; time < 1'800; time += 100)
            queued({avcFrame(time, false)});
    }
};

TEST_F(InBufferSeekTest, TheQueuesRebuiltAroundTheTarget)
{
    struct Case {
        const char* name;
        std::function<void(InBufferSeekTest&)> setup;
        uint32_t target;
        bool forward;
        bool served;
        Lines video;
        Lines audio;
        bool rewindPending;
    };
    const std::vector<Case> cases = {
        {"a forward target beyond the last queued video",
         [](InBufferSeekTest& t) { t.queued({sparkFrame(0, true), sparkFrame(100, false), sparkFrame(200, false)}); },
         500, true, false, {"k0", "i100", "i200"}, {}, false},
        {"3 s back with a key frame 5 s back",
         [](InBufferSeekTest& t) {
             t.playedAll(t.sparkAndAudio(5'000, 10'000, {5'000}));
             t.queuedAll(t.sparkAndAudio(10'000, 11'500, {10'000}));
         },
         7'000, false, true,
         {"c27000(was 7000)", "k7000(was 5000)", "i7000(was 5500)", "i7000(was 6000)", "i7000(was 6500)",
          "i7000(was 7000)", "c37000", "i7500", "i8000", "i8500", "i9000", "i9500", "k10000", "i10500", "i11000"},
         {"a7000", "a7250", "a7500", "a7750", "a8000", "a8250", "a8500", "a8750", "a9000", "a9250", "a9500", "a9750",
          "a10000", "a10250", "a10500", "a10750", "a11000", "a11250"},
         false},
        {"AVC: the last frame before the target keeps its own time",
         [](InBufferSeekTest& t) { t.avcRun(false); }, 1'250, false, true,
         {"c21250(was 1250)", "k1250(was 1000)", "i1250(was 1100)", "i1200", "c31250", "i1300", "i1400", "i1500",
          "i1600", "i1700"},
         {}, false},
        {"Spark: the last frame before the target takes the target time",
         [](InBufferSeekTest& t) { t.avcRun(true); }, 1'250, false, true,
         {"c21250(was 1250)", "k1250(was 1000)", "i1250(was 1100)", "i1250(was 1200)", "c31250", "i1300", "i1400",
          "i1500", "i1600", "i1700"},
         {}, false},
        {"AVC while paused: an end of sequence and a flush frame after the next message",
         [](InBufferSeekTest& t) {
             t.stream->m_paused = 1;
             t.avcRun(false);
         },
         1'250, false, true,
         {"c21250(was 1250)", "k1250(was 1000)", "i1250(was 1100)", "i1200", "c31250", "i1300", "e1250", "c41250",
          "i1400", "i1500", "i1600", "i1700"},
         {}, true},
        {"forward: the frames before the key frame are played into the history",
         [](InBufferSeekTest& t) { t.queuedAll(t.sparkAndAudio(0, 3'000, {0, 1'000, 2'000})); }, 1'800, true, true,
         {"c21800(was 1800)", "k1800(was 1000)", "i1800(was 1500)", "c31800", "k2000", "i2500"},
         {"a2000", "a2250", "a2500", "a2750"}, false},
        {"forward on audio alone restarts at the target with an empty message",
         [](InBufferSeekTest& t) {
             for (uint32_t time = 0; time <= 1'000; time += 250)
                 t.queued({mp3Audio(time)});
         },
         600, true, true, {}, {"a600(was 0)", "a750", "a1000"}, false},
        {"back on audio alone moves the history's audio from the target on",
         [](InBufferSeekTest& t) {
             for (uint32_t time = 0; time < 1'000; time += 250)
                 t.played({mp3Audio(time)});
             t.queued({mp3Audio(1'000)});
         },
         400, false, true, {}, {"a400(was 0)", "a500", "a750", "a1000"}, false},
    };
    for (const Case& c : cases) {
        fresh();
        c.setup(*this);
        bool restart = false;
        bool unmatched = false;
        EXPECT_EQ(buffer.seekInBuffer(c.target, c.forward, restart, unmatched), c.served) << c.name;
        EXPECT_EQ(queue(1), c.video) << c.name;
        EXPECT_EQ(queue(0), c.audio) << c.name;
        EXPECT_EQ(buffer.rewindPending(), c.rewindPending) << c.name;
        EXPECT_FALSE(unmatched) << c.name;
        expectHistoryLinked();
    }
}

TEST_F(InBufferSeekTest, TheForwardCaseKeepsWhatItPassed)
{
    queuedAll(sparkAndAudio(0, 3'000, {0, 1'000, 2'000}));
    bool restart = false;
    bool unmatched = false;
    ASSERT_TRUE(buffer.seekInBuffer(1'800, true, restart, unmatched));
    EXPECT_EQ(history(1), (Lines{"k0", "i500"}));
    EXPECT_EQ(history(0), (Lines{"a0", "a250", "a500", "a750", "a1000", "a1250", "a1500", "a1750"}));
    EXPECT_FALSE(restart) << "the key frame was in the queue";
    EXPECT_EQ(buffer.m_lastTakenTime, 1'800);
}

TEST_F(InBufferSeekTest, TheStreamLevelSeekSendsSeekRawAndReports)
{
    struct Case {
        const char* name;
        std::function<void(InBufferSeekTest&)> setup;
        uint32_t target;
        bool forward;
        bool served;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"more than 90,000 ms and three buffer times queued on a playing stream",
         [](InBufferSeekTest& t) {
             for (uint32_t time = 0; time <= 100'000; time += 1'000)
                 t.queued({mp3Audio(time)});
         },
         500, true, true, {"seekRaw", "stopTransmit"}},
        {"forward below the buffer time on a managed stream",
         [](InBufferSeekTest& t) {
             t.buffer.m_bufferManaged = 1;
             for (uint32_t time = 0; time <= 800; time += 200)
                 t.queued({mp3Audio(time)});
         },
         300, true, true, {"seekRaw", "startTransmit"}},
        {"a paused stream with much queued is not stopped",
         [](InBufferSeekTest& t) {
             t.stream->m_paused = 1;
             for (uint32_t time = 0; time <= 100'000; time += 1'000)
                 t.queued({mp3Audio(time)});
         },
         500, true, true, {"seekRaw"}},
        {"without the switch nothing is served or sent",
         [](InBufferSeekTest& t) {
             t.stream->setInBufferSeek(false);
             t.queued({mp3Audio(0), mp3Audio(1'000)});
         },
         500, true, false, {}},
    };
    for (const Case& c : cases) {
        fresh();
        stream->setInBufferSeek(true);
        buffer.m_bufferManaged = 0;
        c.setup(*this);
        clock.advance(1'000);
        buffer.deliverEvents(*stream);
        stream->m_statuses.clear();
        EXPECT_EQ(stream->seekInBuffer(c.target, nullptr, c.forward, false), c.served) << c.name;
        EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), c.commands) << c.name;
        clock.advance(1'000);
        buffer.deliverEvents(*stream);
        // A seek that fills the buffer again also reports it full.
        Lines expected = c.served ? Lines{"NetStream.Seek.Notify", "NetStream.Play.Start"} : Lines{};
        if (c.served && buffer.queueCount(0) > 5)
            expected.push_back("NetStream.Buffer.Full");
        EXPECT_EQ(stream->m_statuses, expected) << c.name;
    }
}

TEST_F(InBufferSeekTest, AStepOfZeroDoesNothing)
{
    queued({sparkFrame(0, true), sparkFrame(40, false)});
    stream->step(0, nullptr);
    EXPECT_EQ(queue(1), (Lines{"k0", "i40"}));
    EXPECT_TRUE(takeCommandNames(*stream->m_channels[2]).empty());
    EXPECT_EQ(buffer.m_stepNotifyPending, 0);
}

TEST_F(InBufferSeekTest, AStepOfOneSeeksToTheNextFrame)
{
    played({sparkFrame(0, true), sparkFrame(40, false), sparkFrame(80, false)});
    queued({sparkFrame(120, false), sparkFrame(160, false), sparkFrame(200, false)});
    stream->step(1, nullptr);
    EXPECT_EQ(stream->m_pauseStartTime, 120u);
    EXPECT_EQ(buffer.m_stepTarget, 0);
    EXPECT_EQ(queue(1), (Lines{"c2120(was 120)", "i120(was 120)", "c3120", "i160", "i200"}));
    EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), std::vector<std::string>{"seekRaw"});
    clock.advance(1'000);
    stream->m_statuses.clear();
    buffer.deliverEvents(*stream);
    EXPECT_EQ(stream->m_statuses, (Lines{"NetStream.Step.Notify", "NetStream.Play.Start"}));
}

TEST_F(InBufferSeekTest, AStepOverHeldMarkersMovesExactlyThatMany)
{
    buffer.m_markerHold = 1;
    for (uint32_t time : {100u, 200u, 300u})
        buffer.enqueue(marker(time), false);
    EXPECT_TRUE(queue(3).empty()) << "held";
    stream->step(2, nullptr);
    EXPECT_EQ(queue(3), Lines{"m200"}) << "the first is before the target, the second at it";
    int held = 0;
    for (const media::QKMessage* m = buffer.m_heldMarkers; m; m = m->link1())
        ++held;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(buffer.m_markerHold, 1) << "the marker at the target ends the step";
    EXPECT_DOUBLE_EQ(stream->m_time, 0.1);
}

TEST_F(InBufferSeekTest, MarkersAroundTheStepTarget)
{
    struct Case {
        uint32_t time;
        bool through;
    };
    for (const Case& c : {Case{997, false}, Case{998, true}, Case{1'200, true}}) {
        fresh();
        buffer.m_stepTarget = 1'000;
        buffer.enqueue(marker(c.time), false);
        EXPECT_EQ(queue(3).size(), c.through ? 1u : 0u) << c.time;
        EXPECT_EQ(buffer.m_stepTarget, c.through ? -1 : 1'000) << c.time;
    }
    fresh();
    stream->setInBufferSeek(false);
    buffer.m_markerHold = 1;
    buffer.enqueue(marker(10), false);
    EXPECT_EQ(queue(3), Lines{"m10"}) << "without in-buffer seeking a marker goes on";
}

TEST_F(InBufferSeekTest, MarkersFromAnotherThreadWhileSteps)
{
    played({sparkFrame(0, true), sparkFrame(40, false), sparkFrame(80, false)});
    for (uint32_t time = 120; time < 4'000; time += 40)
        queued({sparkFrame(time, false)});
    std::thread transport([this] {
        for (uint32_t time = 5'000; time < 5'400; ++time)
            buffer.enqueue(marker(time), false);
    });
    for (int i = 0; i < 40; ++i)
        stream->step(i % 3 == 2 ? -1 : 1, nullptr);
    transport.join();
    expectHistoryLinked();
}

} // namespace
