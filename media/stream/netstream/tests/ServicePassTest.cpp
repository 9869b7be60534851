// The stream's per-frame service on a virtual timer, in the cases that decode nothing:
// the next event time, the buffer time the connection hands over, late frames dropped
// with their bytes counted, a sequence header that is never late, the frame budget,
// and the decode path without a video object; and what the connection's pass runs for
// a stream of a null connection (its local file's service, a close it asked for).
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "vm/core/ScriptObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vello;

namespace {

constexpr double kNone = 4'294'967'295.0;

class ServicePassTest : public test::StreamFixture {
protected:
    ServicePassTest()
        : stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
        player->version().setRootSwfVersion(10);
    }
    ~ServicePassTest() override { stream.reset(); }

    // A buffered stream that has filled, its wall clock at `clock` ms.
    void playingAt(uint32_t clockMs)
    {
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = 1'000;
        stream->applyBufferTime(1'000, true);
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        buffer.m_waitDisplay = 0;
        buffer.m_buffering = 0;
        buffer.startWallClock(clockMs);
    }
    std::vector<uint32_t> videoTimes()
    {
        std::vector<uint32_t> out;
        for (const media::QKMessage* m = buffer.head(1); m; m = m->link1())
            out.push_back(m->timestamp());
        return out;
    }

    test::VirtualClock clock;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
};

TEST_F(ServicePassTest, TheNextEventTimeIsTheEarliestHeadOfARunningStream)
{
    struct Case {
        const char* name;
        bool queued;
        bool paused;
        bool buffering;
        double expected;
    };
    const Case cases[] = {
        {"nothing queued", false, false, false, kNone},
        {"paused", true, true, false, kNone},
        {"buffering", true, false, true, kNone},
        {"the video head 300 ms ahead", true, false, false, 300.0},
    };
    for (const Case& c : cases) {
        playingAt(200);
        if (c.queued) {
            buffer.enqueue(test::videoFrame(500, 1), false);
            buffer.enqueue(test::videoFrame(700), false);
            buffer.m_buffering = 0;
        }
        stream->m_paused = c.paused ? 1 : 0;
        buffer.m_buffering = c.buffering ? 1 : 0;
        const double answer = stream->nextEventTime();
        if (c.expected == kNone)
            EXPECT_EQ(answer, kNone) << c.name;
        else
            EXPECT_EQ(answer, c.expected + clock.now()) << c.name;
        EXPECT_EQ(stream->nextDeadline(), answer) << c.name;
        stream->m_paused = 0;
    }
}

TEST_F(ServicePassTest, ABufferTimeHandedOverInASwf7MovieAppliesAtTheNextPass)
{
    struct Case {
        int version;
        bool atOnce;
    };
    for (const Case& c : {Case{7, false}, Case{8, true}}) {
        player->version().setRootSwfVersion(c.version);
        playingAt(0);
        stream->setBufferTimeFromTransport(3'000);
        EXPECT_EQ(stream->m_bufferTime, c.atOnce ? 3'000u : 1'000u) << c.version;
        EXPECT_EQ(stream->m_pendingBufferTime, c.atOnce ? 0u : 3'000u) << c.version;
        stream->serviceVideo();
        EXPECT_EQ(stream->m_bufferTime, 3'000u) << c.version;
        EXPECT_EQ(buffer.m_bufferTime, 3'000u) << c.version;
        EXPECT_EQ(stream->m_pendingBufferTime, 0u) << c.version;
    }
}

TEST_F(ServicePassTest, LateFramesAreDroppedWithTheirBytesCountedAndASequenceHeaderIsNeverLate)
{
    struct Case {
        const char* name;
        std::vector<media::QKMessage*> (*messages)();
        int paused;
        int version;
        std::vector<uint32_t> left;
        double videoBytes;
    };
    const Case cases[] = {
        {"an inter frame before an overdue key frame is dropped",
         [] { return std::vector<media::QKMessage*>{test::videoFrame(100), test::videoFrame(200, 1),
                                                    test::videoFrame(900)}; },
         0, 10, {900}, 8},
        {"a late frame without a key frame ahead is decoded",
         [] { return std::vector<media::QKMessage*>{test::videoFrame(100), test::videoFrame(200),
                                                    test::videoFrame(900)}; },
         0, 10, {900}, 8},
        {"an AVC sequence header while the next frame is due is chosen",
         [] { return std::vector<media::QKMessage*>{test::streamMessage(9, 100, {0x17, 0x00, 0, 0, 0, 1}),
                                                    test::avcUnit(150), test::avcUnit(900)}; },
         0, 10, {150, 900}, 0},
        {"paused in SWF 8: the first frame taken is the one shown",
         [] { return std::vector<media::QKMessage*>{test::videoFrame(100), test::videoFrame(200, 1),
                                                    test::videoFrame(300)}; },
         1, 8, {200, 300}, 4},
    };
    for (const Case& c : cases) {
        player->version().setRootSwfVersion(c.version);
        playingAt(500);
        for (media::QKMessage* m : c.messages())
            buffer.enqueue(m, false);
        buffer.m_buffering = 0;
        stream->m_paused = uint8_t(c.paused);
        const double before = stream->m_rates[NetStream::kVideoPlayback].total();
        stream->serviceVideo();
        EXPECT_EQ(videoTimes(), c.left) << c.name;
        EXPECT_EQ(stream->m_rates[NetStream::kVideoPlayback].total() - before, c.videoBytes) << c.name;
        stream->m_paused = 0;
    }
}

// Dropped frames count only while the player's statistics flag is set.
TEST_F(ServicePassTest, ALateFrameDroppedCountsOnlyWithThePlayersStatisticsFlag)
{
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        player->m_videoStatistics = flag;
        playingAt(500);
        buffer.enqueue(test::videoFrame(100), false);
        buffer.enqueue(test::videoFrame(200, 1), false);
        buffer.enqueue(test::videoFrame(900), false);
        buffer.m_buffering = 0;
        const double before = stream->droppedFrames();
        stream->serviceVideo();
        EXPECT_EQ(videoTimes(), std::vector<uint32_t>{900}) << int(flag);
        EXPECT_EQ(stream->droppedFrames() - before, flag ? 1.0 : 0.0) << int(flag);
        while (media::QKMessage* m = buffer.dropHead(1))
            media::releaseQKMessage(m);
    }
    player->m_videoStatistics = 0;
}

TEST_F(ServicePassTest, TheConnectionsThreadHandsOverBufferTimesDuringPasses)
{
    for (int version : {7, 10}) {
        player->version().setRootSwfVersion(version);
        playingAt(0);
        std::atomic<bool> done{false};
        std::thread transport([&] {
            for (int i = 0; i < 2'000; ++i)
                stream->setBufferTimeFromTransport(i % 2 ? 2'000 : 1'500);
            done = true;
        });
        // Half a second queued ahead of the clock all along: no underrun raises the time.
        uint32_t time = 0;
        for (int i = 0; i < 50; ++i)
            buffer.enqueue(test::videoFrame(time += 10, 1), false);
        while (!done) {
            buffer.enqueue(test::videoFrame(time += 10, 1), false);
            stream->serviceVideo();
            clock.advance(10);
        }
        transport.join();
        stream->serviceVideo();
        EXPECT_EQ(stream->m_bufferTime, 2'000u) << version;
        EXPECT_EQ(stream->m_pendingBufferTime.load(), 0u) << version;
    }
}

TEST_F(ServicePassTest, TheDecodePathGivesNothingToACommandFrameOrWithoutAVideoObject)
{
    playingAt(0);
    const media::QKMessage* const command = test::streamMessage(9, 10, {0x52, 0x00});
    EXPECT_EQ(stream->decodeVideo(command, true, false), 0);
    media::releaseQKMessage(const_cast<media::QKMessage*>(command));
    media::QKMessage* const frame = test::videoFrame(20, 1);
    int32_t frames = -1;
    EXPECT_EQ(stream->decodeVideoCounted(frame, true, false, &frames), 0);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(stream->hasVideoDecoder()) << "no video object asked for a decoder";
    media::releaseQKMessage(frame);
    EXPECT_EQ(stream->setDecoderVisible(true), 0);
    media::QKMessage* const unit = test::avcUnit(30);
    EXPECT_EQ(stream->offerAvcMessageToDecoder(*unit), 0) << "no decoder";
    media::releaseQKMessage(unit);
}

// A local file source that notes which of its services the stream runs.
class NotingFile : public StreamFileSource {
public:
    explicit NotingFile(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    bool play() override { return true; }
    void requestSeek(double) override {}
    void clear() override {}
    void setFirstFrameFlags() override {}
    bool firstFrameFlag(int) const override { return false; }
    void clearFirstFrameFlag(int) override {}
    double bytesTotal() const override { return 100; }
    double bytesLoaded() const override { return 100; }
    bool complete() const override { return true; }
    SecurityContext* securityContext() const override { return nullptr; }
    const std::string& url() const override { return m_url; }
    void serviceRead() override { m_log.push_back("read"); }
    void serviceDeliver() override { m_log.push_back("deliver"); }
    void serviceEvents() override { m_log.push_back("service"); }
    void serviceDataOnly() override { m_log.push_back("data only"); }

private:
    std::vector<std::string>& m_log;
    std::string m_url = "file:///movie.flv";
};

TEST_F(ServicePassTest, TheConnectionsPassRunsTheLocalFilesServiceAndACloseTheStreamAskedFor)
{
    struct Case {
        const char* name;
        bool playStatusPending;
        bool closeRequested;
        std::vector<std::string> services;
    };
    const Case cases[] = {
        {"playing", false, false, {"service"}},
        {"the play-complete status pending", true, false, {"data only"}},
        // The close lets go of the file before the local step.
        {"a close asked for", false, true, {}},
    };
    for (const Case& c : cases) {
        ScriptNetConnection* const made = makeConnection();
        made->setNullConnection(true);
        ScriptObject* const object = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(object);
        made->setScriptObject(object);
        auto served = std::make_unique<test::RecordingStream>(player.get(), made, 0);
        std::vector<std::string> services;
        served->m_fileStream = new NotingFile(services);
        served->m_playStatusPending = c.playStatusPending ? 1 : 0;
        served->m_closeRequested = c.closeRequested ? 1 : 0;
        served->m_playRequested = 1;
        made->attachStream(served.get());
        PlayerNetConnections::of(*player).serviceAll();
        EXPECT_EQ(services, c.services) << c.name;
        EXPECT_EQ(served->m_closeRequested, 0) << c.name;
        EXPECT_EQ(served->m_playRequested, c.closeRequested ? 0 : 1) << c.name << ": closed in the pass";
        EXPECT_EQ(served->m_fileStream == nullptr, c.closeRequested) << c.name;
        served.reset();
        made->setScriptObject(nullptr);
        Gelmo::RCObject::decrementRefOf(object);
        delete made;
    }
}

} // namespace
