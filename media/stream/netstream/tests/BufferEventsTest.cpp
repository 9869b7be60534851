// The buffer's events on a virtual timer, in their order, and the command frames of a
// client-side seek, with the switches and limits of the buffer.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

using namespace vello;

namespace {

class DescribingStream : public test::RecordingStream {
public:
    using RecordingStream::RecordingStream;
    bool dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                        const ScriptAtom* info, const StatusName* names, const uintptr_t* values,
                        bool wantResult) override
    {
        m_descriptions.push_back(description ? description : "");
        return RecordingStream::dispatchStatus(code, level, description, details, info, names, values, wantResult);
    }
    std::vector<std::string> m_descriptions;
};

class BufferEventsTest : public test::StreamFixture {
protected:
    BufferEventsTest()
        : stream(std::make_unique<DescribingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
        stream->applyBufferTime(1'000, true);
        // What the reset itself raised is delivered and forgotten.
        clock.advance(1'000);
        buffer.deliverEvents(*stream);
        stream->m_statuses.clear();
        stream->m_descriptions.clear();
    }
    ~BufferEventsTest() override { stream.reset(); }

    std::vector<std::string> step(uint32_t afterMs)
    {
        clock.advance(afterMs);
        stream->m_statuses.clear();
        buffer.deliverEvents(*stream);
        return stream->m_statuses;
    }

    test::VirtualClock clock;
    std::unique_ptr<DescribingStream> stream;
    PlaybackBuffer& buffer;
};

using Codes = std::vector<std::string>;

TEST_F(BufferEventsTest, MarksAreDeliveredInTheirFixedOrder)
{
    struct Case {
        const char* name;
        std::function<void(PlaybackBuffer&, NetStream&)> mark;
        Codes codes;
    };
    const std::vector<Case> cases = {
        {"nothing", [](PlaybackBuffer&, NetStream&) {}, {}},
        {"everything",
         [](PlaybackBuffer& b, NetStream&) {
             b.m_fullTime = 2'000;
             b.m_emptyTime = 1'500;
             b.markDataEnded();
             b.m_serverStopped = 1;
             b.noteStep();
             b.noteInBufferSeek(10);
             b.m_unpauseNotifyPending = 1;
             b.m_pauseNotifyPending = 1;
         },
         {"NetStream.Pause.Notify", "NetStream.Unpause.Notify", "NetStream.Seek.Notify", "NetStream.Step.Notify",
          "NetStream.Play.Start", "NetStream.Play.Stop", "NetStream.Buffer.Empty", "NetStream.Buffer.Full",
          "NetStream.Buffer.Flush"}},
        {"full then empty",
         [](PlaybackBuffer& b, NetStream&) {
             b.m_fullTime = 1'000;
             b.m_emptyTime = 1'400;
         },
         {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
        {"empty alone", [](PlaybackBuffer& b, NetStream&) { b.m_emptyTime = 1'400; }, {"NetStream.Buffer.Empty"}},
        {"a seek on a running stream", [](PlaybackBuffer& b, NetStream&) { b.noteInBufferSeek(5'000); },
         {"NetStream.Seek.Notify", "NetStream.Play.Start"}},
        {"a step after the server stopped",
         [](PlaybackBuffer& b, NetStream&) {
             b.m_serverStopped = 1;
             b.noteStep();
         },
         {"NetStream.Step.Notify", "NetStream.Play.Start", "NetStream.Play.Stop", "NetStream.Buffer.Flush"}},
        {"user control 1 then 2",
         [](PlaybackBuffer&, NetStream& s) {
             s.onStreamEnd(1);
             s.onStreamEnd(2);
         },
         {"NetStream.Buffer.Flush"}},
    };
    for (const Case& c : cases) {
        stream->applyBufferTime(1'000, true);
        step(100);
        buffer.m_serverStopped = 0;
        c.mark(buffer, *stream);
        EXPECT_EQ(step(100), c.codes) << c.name;
        EXPECT_EQ(step(100), Codes{}) << c.name;
    }
}

TEST_F(BufferEventsTest, StepsRunAtMostEvery100Ms)
{
    buffer.m_pauseNotifyPending = 1;
    EXPECT_EQ(step(100), Codes{"NetStream.Pause.Notify"});
    buffer.m_unpauseNotifyPending = 1;
    EXPECT_EQ(step(60), Codes{});
    EXPECT_EQ(step(39), Codes{});
    EXPECT_EQ(step(1), Codes{"NetStream.Unpause.Notify"});
}

TEST_F(BufferEventsTest, TheSeekNotificationNamesItsPosition)
{
    buffer.noteInBufferSeek(5'000);
    step(100);
    ASSERT_FALSE(stream->m_descriptions.empty());
    EXPECT_EQ(stream->m_descriptions[0], "Seeking 5000;client-inBufferSeek");
}

TEST_F(BufferEventsTest, TheEndOfDataFlushesOnceUntilAReset)
{
    buffer.markDataEnded();
    buffer.markDataEnded();
    EXPECT_EQ(buffer.m_audioClockFallback, 1);
    EXPECT_EQ(step(100), Codes{"NetStream.Buffer.Flush"});
    buffer.markDataEnded();
    EXPECT_EQ(step(100), Codes{});
    // A message other than a seek marker takes the fallback back.
    buffer.enqueue(test::videoFrame(10, 1), true);
    EXPECT_EQ(buffer.m_audioClockFallback, 0);
}

std::vector<int32_t> frameCodes(const PlaybackBuffer& buffer)
{
    std::vector<int32_t> out;
    for (const media::QKMessage* m = buffer.head(1); m; m = m->link1())
        out.push_back(commandFrameCode(*m) >= 0 ? 100 + commandFrameCode(*m) : int32_t(m->timestamp()));
    return out;
}

media::QKMessage* command(uint32_t time, uint8_t code)
{
    return test::streamMessage(9, time, {0x52, code});
}

TEST_F(BufferEventsTest, SeekCommandFramesAreConsumed)
{
    struct Case {
        const char* name;
        int32_t stateBefore;
        std::vector<int> queue; // frame times, or 100 + a command code
        std::vector<int32_t> left;
        int32_t stateAfter;
    };
    const std::vector<Case> cases = {
        {"start without an end", 0, {100, 10, 20}, {10, 20}, 0},
        {"start, frames, end", 0, {100, 10, 101, 20}, {10, 20}, 0},
        {"no seek, no start at the head", 0, {10, 100, 20}, {10, 100, 20}, 0},
        {"start and end at the head", 0, {102, 103, 10}, {10}, 0},
        {"in a seek, commands between frames", 1, {10, 102, 20, 30}, {10, 20, 30}, 0},
        {"empty queue", 1, {}, {}, 0},
    };
    for (const Case& c : cases) {
        stream->applyBufferTime(1'000, true);
        buffer.m_waitKeyFrame = 0;
        stream->m_clientSeekState = c.stateBefore;
        for (int entry : c.queue)
            buffer.enqueue(entry >= 100 ? command(1, uint8_t(entry - 100)) : test::videoFrame(uint32_t(entry), 1),
                           true);
        buffer.processSeekCommands();
        EXPECT_EQ(frameCodes(buffer), c.left) << c.name;
        EXPECT_EQ(stream->m_clientSeekState, c.stateAfter) << c.name;
        EXPECT_EQ(buffer.m_markerHold, 1);
        EXPECT_FALSE(buffer.hasStepTarget());
    }
}

TEST_F(BufferEventsTest, CommandFramesSetTheClientSeekState)
{
    struct Case {
        std::vector<uint8_t> payload;
        bool ignoreEnd;
        int32_t before;
        bool consumed;
        int32_t after;
    };
    const Case cases[] = {
        {{0x52, 0}, false, 0, true, 1}, {{0x52, 2}, false, 0, true, 1}, {{0x52, 1}, false, 1, true, 0},
        {{0x52, 3}, true, 1, true, 1},  {{0x52, 9}, false, 1, true, 1}, {{0x50}, false, 0, true, 0},
        {{0x12, 0}, false, 0, false, 0}, {{}, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        stream->m_clientSeekState = c.before;
        media::QKMessage* const message = media::newQKMessage(uint32_t(c.payload.size()));
        message->setType(9);
        if (!c.payload.empty())
            message->append(c.payload.data(), uint32_t(c.payload.size()));
        message->setDataSize(uint32_t(c.payload.size()));
        EXPECT_EQ(stream->processCommandFrame(message, c.ignoreEnd), c.consumed);
        EXPECT_EQ(stream->m_clientSeekState, c.after);
        media::releaseQKMessage(message);
    }
    // Without a buffer time a command frame is consumed without effect.
    stream->applyBufferTime(0, true);
    stream->m_clientSeekState = 0;
    media::QKMessage* const start = command(1, 0);
    EXPECT_TRUE(stream->processCommandFrame(start));
    EXPECT_EQ(stream->m_clientSeekState, 0);
    media::releaseQKMessage(start);
}

TEST_F(BufferEventsTest, SwitchesAndLimits)
{
    stream->m_liveDelayLimit = 0;
    stream->applyBufferTime(0, true);
    stream->setBufferTimeMax(4'000);
    EXPECT_EQ(stream->m_liveDelayLimit, 0u);
    stream->applyBufferTime(1'000, true);
    stream->setBufferTimeMax(4'000);
    EXPECT_EQ(stream->m_liveDelayLimit, 4'000u);
    buffer.m_bufferManaged = 1;
    stream->setBufferTimeMax(6'000);
    EXPECT_EQ(stream->m_liveDelayLimit, 4'000u);
    stream->m_appendMode = 1;
    stream->setBufferTimeMax(6'000);
    EXPECT_EQ(stream->m_liveDelayLimit, 6'000u);

    EXPECT_EQ(stream->noteUnderrun(), 5'000);
    EXPECT_EQ(stream->noteUnderrun(), 10'000);
    EXPECT_EQ(stream->noteUnderrun(), 10'000);
    // No connection: no seeking in the buffer.
    stream->setInBufferSeek(true);
    EXPECT_FALSE(stream->inBufferSeekEnabled());
    EXPECT_FALSE(stream->canSeekInBuffer());

    buffer.m_lastTakenTime = 70;
    EXPECT_EQ(buffer.takeLastTakenTime(), 70);
    EXPECT_EQ(buffer.takeLastTakenTime(), -1);
    // The delay line holds one message back.
    buffer.holdMessage(test::streamMessage(8, 10));
    EXPECT_EQ(buffer.m_pendingAudioHead, nullptr);
    buffer.holdMessage(test::streamMessage(8, 20));
    ASSERT_NE(buffer.m_pendingAudioHead, nullptr);
    EXPECT_EQ(buffer.m_pendingAudioHead->timestamp(), 10u);
    EXPECT_EQ(buffer.m_pendingAudioLast->timestamp(), 20u);
}

} // namespace
