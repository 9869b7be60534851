// Messages into and out of the playback buffer on a virtual timer: the entry rules, the
// hand-out of due heads, and the data messages' end of play.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"
#include "player/core/CString.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vello;

namespace {

class InboundFlowTest : public test::StreamFixture {
protected:
    InboundFlowTest()
        : stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
    }
    ~InboundFlowTest() override { stream.reset(); }

    // A buffered stream that has filled: messages are taken by the clock.
    void playing(uint32_t bufferTime = 1'000)
    {
        stream->applyBufferTime(bufferTime, true);
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        buffer.m_waitDisplay = 0;
    }

    std::vector<uint32_t> times(int index)
    {
        std::vector<uint32_t> out;
        for (const media::QKMessage* message = buffer.head(index); message; message = message->link1())
            out.push_back(message->timestamp());
        return out;
    }

    test::VirtualClock clock;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
};

TEST_F(InboundFlowTest, NetworkMessagesAfterAPauseMatchTheTimeSent)
{
    struct Case {
        bool pauseSent;
        uint32_t bufferTime;
        int32_t lastSent;
        uint32_t time;
        bool local;
        bool queued;
    };
    const Case cases[] = {
        {true, 1'000, 500, 500, false, true},  {true, 1'000, 500, 600, false, false},
        {true, 0, 500, 500, false, false},     {false, 1'000, 500, 600, false, true},
        {false, 0, -1, 600, false, false},     {true, 1'000, 500, 600, true, true},
    };
    for (const Case& c : cases) {
        playing(c.bufferTime);
        buffer.m_pauseSent = c.pauseSent ? 1 : 0;
        buffer.m_lastMessageTime = c.lastSent;
        buffer.enqueue(test::streamMessage(18, c.time, {2, 0, 1, 'x'}), c.local);
        EXPECT_EQ(times(2).size(), c.queued ? 1u : 0u) << c.pauseSent << " " << c.time << " " << c.local;
    }
}

TEST_F(InboundFlowTest, NetworkVideoSetsTheTimesSentWithPauses)
{
    playing();
    buffer.m_lastVideoTime = -1;
    buffer.enqueue(test::streamMessage(18, 90, {2, 0, 1, 'x'}), false);
    EXPECT_EQ(buffer.m_lastMessageTime, 90);
    buffer.enqueue(test::videoFrame(120, 1), false);
    EXPECT_EQ(buffer.m_lastMessageTime, 120);
    EXPECT_EQ(buffer.m_lastVideoTime, 120);
    // Once video came, other messages leave it; a timeless command frame too.
    buffer.enqueue(test::streamMessage(18, 150, {2, 0, 1, 'x'}), false);
    buffer.enqueue(test::streamMessage(9, 1, {0x50, 0}), false);
    EXPECT_EQ(buffer.m_lastMessageTime, 120);
    // Appended bytes leave it too.
    buffer.enqueue(test::videoFrame(200, 1), true);
    EXPECT_EQ(buffer.m_lastVideoTime, 120);
}

TEST_F(InboundFlowTest, VideoWaitsForAKeyFrame)
{
    playing();
    buffer.m_waitKeyFrame = 1;
    struct Arrival {
        uint32_t time;
        uint8_t frameType;
        bool queued;
    };
    const Arrival arrivals[] = {{10, 2, false}, {20, 3, false}, {30, 4, false}, {40, 5, true},
                                {50, 1, true},  {60, 2, true},  {70, 3, true}};
    std::vector<uint32_t> expected;
    for (const Arrival& a : arrivals) {
        buffer.enqueue(test::streamMessage(9, a.time, {uint8_t(a.frameType << 4 | 2), 0, 0, 0}), false);
        if (a.queued)
            expected.push_back(a.time);
    }
    EXPECT_EQ(times(1), expected);
    EXPECT_EQ(buffer.m_waitKeyFrame, 0);
}

TEST_F(InboundFlowTest, AudioOfUnplayableFormatsIsDroppedAndArrivalNoted)
{
    playing();
    buffer.m_audioArrived = 0;
    buffer.enqueue(test::streamMessage(8, 10, {0xF0, 1, 2}), false);
    EXPECT_TRUE(times(0).empty());
    EXPECT_EQ(buffer.m_audioArrived, 0);
    buffer.enqueue(test::streamMessage(8, 20, {0x2F, 1, 2}), false);
    buffer.enqueue(test::streamMessage(8, 30, {0xAF, 1, 2}), false);
    buffer.enqueue(test::streamMessage(8, 40), false);
    EXPECT_EQ(times(0), (std::vector<uint32_t>{20, 30, 40}));
    EXPECT_EQ(buffer.m_audioArrived, 1);
}

TEST_F(InboundFlowTest, DueDisposableFramesBeforeAnotherAreSkipped)
{
    struct Case {
        std::vector<uint8_t> frameTypes;
        uint32_t clock;
        uint32_t handedOut;
        size_t left;
    };
    // Frames at 100, 200, 300.
    const Case cases[] = {
        {{3, 3, 2}, 300, 300, 0},
        {{2, 3}, 300, 100, 1},
        {{3, 3}, 300, 200, 0},
        {{3, 3, 2}, 150, 100, 2},
        {{2, 2}, 50, 0, 2},
    };
    for (const Case& c : cases) {
        playing();
        uint32_t time = 100;
        for (uint8_t type : c.frameTypes) {
            buffer.enqueue(test::videoFrame(time, type), false);
            time += 100;
        }
        // Something later keeps the buffer from running dry.
        buffer.enqueue(test::streamMessage(18, 5'000, {2, 0, 1, 'x'}), false);
        buffer.m_buffering = 0;
        buffer.startWallClock(c.clock);
        media::QKMessage* const taken = buffer.takeDue(1);
        if (c.handedOut == 0) {
            EXPECT_EQ(taken, nullptr);
        } else {
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(taken->timestamp(), c.handedOut);
            EXPECT_EQ(buffer.m_lastTakenTime, int32_t(c.handedOut));
            media::releaseQKMessage(taken);
        }
        EXPECT_EQ(times(1).size(), c.left);
    }
}

TEST_F(InboundFlowTest, TakingTheLastMessageStartsBufferingAndStopsTheWallClock)
{
    playing();
    buffer.enqueue(test::videoFrame(100, 1), false);
    buffer.m_buffering = 0;
    // While buffering nothing is taken.
    buffer.m_buffering = 1;
    buffer.startWallClock(500);
    EXPECT_EQ(buffer.takeDue(1), nullptr);
    buffer.m_buffering = 0;
    media::QKMessage* const taken = buffer.takeDue(1);
    ASSERT_NE(taken, nullptr);
    media::releaseQKMessage(taken);
    EXPECT_EQ(buffer.m_buffering, 1);
    EXPECT_EQ(buffer.m_wallStopped, 1);
    EXPECT_EQ(buffer.takeDue(4), nullptr);
    EXPECT_EQ(buffer.takeDue(-1), nullptr);
}

TEST_F(InboundFlowTest, AUserPauseHoldsTheHead)
{
    playing();
    buffer.enqueue(test::videoFrame(100, 1), false);
    buffer.enqueue(test::videoFrame(200, 2), false);
    stream->m_paused = 1;
    buffer.m_userPaused = 1;
    EXPECT_EQ(buffer.takeHead(1), nullptr);
    EXPECT_EQ(buffer.m_lastTakenTime, 100);
    buffer.m_userPaused = 0;
    media::QKMessage* const taken = buffer.takeHead(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->timestamp(), 100u);
    media::releaseQKMessage(taken);
}

TEST_F(InboundFlowTest, OneThreadEntersWhileTheMainThreadTakesResetsAndReports)
{
    playing();
    std::atomic<bool> done{false};
    std::thread transport([&] {
        for (uint32_t i = 0; i < 3'000; ++i) {
            media::QKMessage* const message = i % 3 == 0   ? test::streamMessage(8, i, {0x2F, 1, 2})
                                              : i % 3 == 1 ? test::avcUnit(i)
                                                           : test::streamMessage(18, i, {2, 0, 1, 'x'});
            buffer.enqueue(message, i % 2 == 0);
        }
        done = true;
    });
    int rounds = 0;
    while (!done.load() || rounds < 10) {
        for (int index = 0; index < 4; ++index)
            media::releaseQKMessage(buffer.takeDue(index));
        media::releaseQKMessage(buffer.takeHead(1));
        clock.advance(50);
        buffer.deliverEvents(*stream);
        if (++rounds % 25 == 0) {
            buffer.reset(false, false);
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.m_waitKeyFrame = 0;
        }
        std::this_thread::yield();
    }
    transport.join();
    Gelmo::CriticalSectionGuard guard(buffer.lock());
    int32_t units = 0;
    for (const media::QKMessage* m = buffer.head(1); m; m = m->link1())
        units += isAvcCodedUnit(*m) ? 1 : 0;
    EXPECT_EQ(units, buffer.m_nalCount);
}

class DataMessageTest : public InboundFlowTest {
protected:
    std::string memberText(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        player->scriptLookup().getPropertyByName(object, name, value, 0, nullptr);
        const OwnedCString text(player->scriptConversions().toString(value));
        value.release();
        return text ? text.get() : "";
    }
};

TEST_F(DataMessageTest, AnEmptyDataMessageEndsThePlayAndAnAmf3OneNeedsAZeroByte)
{
    stream->m_clientObject = player->newScriptObject();
    std::vector<std::string> heard;
    player->m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& args) {
        if (args.size() == 1 && args[0].tag() == ScriptAtom::kObject)
            heard.push_back(memberText(args[0].object(), "code") + "/" + memberText(args[0].object(), "level"));
        return ScriptAtom();
    };
    struct Case {
        uint8_t type;
        std::vector<uint8_t> body;
        int32_t result;
        size_t calls;
    };
    const Case cases[] = {
        {18, {}, 1, 1},
        {15, {1, 2, 0, 1, 'x'}, 0, 0},
        {15, {0, 2, 0, 1, 'x'}, 1, 0},
        {18, {2, 0, 1, 'x'}, 1, 0},
    };
    for (const Case& c : cases) {
        playing();
        heard.clear();
        stream->m_playStatusPending = 1;
        media::QKMessage* const message = media::newQKMessage(uint32_t(c.body.size()));
        message->setType(c.type);
        message->setTimestamp(100);
        if (!c.body.empty())
            message->append(c.body.data(), uint32_t(c.body.size()));
        message->setDataSize(uint32_t(c.body.size()));
        buffer.enqueue(message, false);
        buffer.enqueue(test::videoFrame(5'000, 1), false);
        buffer.m_buffering = 0;
        buffer.startWallClock(200);
        EXPECT_EQ(stream->processDataMessage(), c.result) << int(c.type);
        EXPECT_EQ(heard.size(), c.calls);
        if (c.calls) {
            EXPECT_EQ(heard[0], "NetStream.Play.Complete/status");
            EXPECT_EQ(stream->m_playStatusPending, 0);
        }
        EXPECT_EQ(stream->processDataMessage(), 0);
    }
    player->m_onCall = nullptr;
}

} // namespace
