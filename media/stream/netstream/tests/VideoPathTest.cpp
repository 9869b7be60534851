// The stream's video decode path: the Spark video of an FLV file of Debian's ffmpeg,
// buffered and served once a tick on a virtual timer, shown on a video object attached
// to the stream, each picture as ffmpeg decodes it, each at its time; and the decoder's
// choice by codec and its sharing between video objects.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/stream/netstream/tests/FlvFixture.h"
#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/movie/ScriptThread.h"
#include "vm/core/ScriptObject.h"

#include "memory/GCAutoEnter.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

using namespace vello;

namespace {

using test::Tag;
using test::flvTags;
using test::readFile;

media::QKMessage* messageOf(const Tag& tag)
{
    return test::tagMessage(tag);
}

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}




// ffprobe's video rows: the decoding times in ms.
std::vector<uint32_t> videoTimes(const std::string& path)
{
    std::vector<uint32_t> times;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() >= 7 && fields[0] == "video")
            times.push_back(uint32_t(std::stoul(fields[3])));
    }
    return times;
}

// The luma planes of a 4:2:0 YUV4MPEG2 file.
std::vector<std::vector<uint8_t>> lumaPlanes(const std::vector<uint8_t>& file, int32_t width, int32_t height)
{
    std::vector<std::vector<uint8_t>> planes;
    size_t at = 0;
    while (at < file.size() && file[at] != '\n')
        ++at;
    ++at;
    const size_t frameBytes = size_t(width) * size_t(height) * 3 / 2;
    while (at + 6 <= file.size()) {
        while (at < file.size() && file[at] != '\n')
            ++at;
        ++at;
        if (at + frameBytes > file.size())
            break;
        planes.emplace_back(file.begin() + long(at), file.begin() + long(at) + width * height);
        at += frameBytes;
    }
    return planes;
}

double psnr(const std::vector<uint8_t>& a, const media::YuvFrame& frame)
{
    double error = 0;
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const double d = double(a[size_t(y * frame.width + x)]) - frame.y[ptrdiff_t(y) * frame.yStride + x];
            error += d * d;
        }
    }
    error /= double(frame.width) * frame.height;
    return error == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / error);
}


// A local file's loader as the stream sees it: all there or still loading.
class LoadingFile : public StreamFileSource {
public:
    bool play() override { return true; }
    void requestSeek(double) override {}
    void clear() override {}
    void setFirstFrameFlags() override { m_flags[0] = m_flags[1] = true; }
    bool firstFrameFlag(int which) const override { return m_flags[which & 1]; }
    void clearFirstFrameFlag(int which) override { m_flags[which & 1] = false; }
    bool m_flags[2] = {false, false};
    double bytesTotal() const override { return 100; }
    double bytesLoaded() const override { return m_complete ? 100 : 50; }
    bool complete() const override { return m_complete; }
    SecurityContext* securityContext() const override { return nullptr; }
    const std::string& url() const override { return m_url; }
    void serviceRead() override {}
    void serviceDeliver() override {}
    void serviceEvents() override {}
    void serviceDataOnly() override {}
    bool m_complete = false;
    std::string m_url = "file:///movie.flv";
};

class VideoPathTest : public test::StreamFixture {
protected:
    VideoPathTest()
        : entered(std::make_unique<Gelmo::GCAutoEnter>(gc.get()))
        , stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
        player->viewState().m_screenPixelWidth = 400;
        player->viewState().m_screenPixelHeight = 400;
        player->version().setRootSwfVersion(10);
    }
    ~VideoPathTest() override
    {
        for (SObject* node : nodes) {
            node->storeVideoDecompressor(nullptr);
            node->setVideoDisplay(nullptr);
        }
        stream.reset();
        if (served) {
            served->setScriptObject(nullptr);
            Gelmo::RCObject::decrementRefOf(servedObject);
        }
        for (SCharacter* record : characters)
            Gelmo::systemFree(record);
        entered.reset();
    }

    // A video object (or a node of another kind) shown by a timeline that attached the
    // stream's video.
    SObject* attachedNode(CharacterType type = CharacterType::Video, int32_t codec = 2)
    {
        SCharacter* const record = allocCharacter(1, nullptr);
        characters.push_back(record);
        record->type = type;
        record->area.video.codec = uint8_t(codec);
        record->bounds = {0, 3200, 0, 2400};
        auto* const node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(record);
        if (type == CharacterType::Video)
            node->setVideoDisplay(new VideoFrames());
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        nodes.push_back(node);
        auto* const timeline =
            new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
        timeline->rootObject = node;
        timelines.push_back(timeline);
        slots.push_back(std::make_unique<void*>(stream.get()));
        stream->addVideoConsumer(timeline, slots.back().get(), false);
        return node;
    }

    // The pass of each tick: the stream's own video step unless given.
    void playsAtItsTimes(const char* file, const char* golden, int32_t width, int32_t height, int32_t codec,
                         uint32_t tickMs, const std::function<void()>& serve = {});

    // The stream attached to a connection made to null, which a script object keeps
    // through the connection's pass (deleted with the player's list).
    void attachToNullConnection()
    {
        served = makeConnection();
        served->setNullConnection(true);
        servedObject = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(servedObject);
        served->setScriptObject(servedObject);
        stream->m_connection = served;
        served->attachStream(stream.get());
    }

    void resetAsLocalPlay(uint32_t bufferTime)
    {
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = bufferTime;
        stream->applyBufferTime(bufferTime, true);
        buffer.reset(false, false);
        {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.m_bufferManaged = 1;
        }
        stream->setClientSeekState(0);
    }

    test::VirtualClock clock;
    std::unique_ptr<Gelmo::GCAutoEnter> entered;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
    std::vector<SObject*> nodes;
    std::vector<ScriptThread*> timelines;
    std::vector<std::unique_ptr<void*>> slots;
    std::vector<SCharacter*> characters;
    ScriptNetConnection* served = nullptr;
    ScriptObject* servedObject = nullptr;
};

// The video of `file` fed two seconds ahead of the clock and served once a tick of
// `tickMs`: the first picture shows while the buffer fills; once it is full the wall
// clock runs from the next frame's time, and each pass shows what is due by it, every
// picture as ffmpeg decodes it when a golden file of its luma is given.
void VideoPathTest::playsAtItsTimes(const char* file, const char* golden, int32_t width, int32_t height,
                                    int32_t codec, uint32_t tickMs, const std::function<void()>& serve)
{
    const std::vector<Tag> tags = flvTags(readFile(fixture(file)));
    const std::vector<uint32_t> times = videoTimes(fixture(file) + ".packets.csv");
    const std::vector<std::vector<uint8_t>> pictures =
        golden ? lumaPlanes(readFile(fixture(golden)), width, height) : std::vector<std::vector<uint8_t>>();
    if (golden) {
        ASSERT_EQ(pictures.size(), times.size());
    }
    ASSERT_GT(times.size(), 10u);
    SObject* const video = attachedNode(CharacterType::Video, codec);
    resetAsLocalPlay(1'000);
    std::vector<Tag> frames;
    for (const Tag& tag : tags) {
        if (tag.type == 9)
            frames.push_back(tag);
    }
    size_t fed = 0;
    const uint32_t start = clock.now();
    size_t checked = 0;
    int32_t lastClock = -1;
    bool filled = false;
    bool ended = false;
    size_t timed = 0;
    uint32_t lastNow = 0;
    const uint32_t length = times.back() + 2'000;
    const size_t ticks = length / tickMs;
    for (size_t tick = 0; tick < ticks; ++tick) {
        const uint32_t elapsed = clock.now() - start;
        while (fed < frames.size() && frames[fed].time <= elapsed + 2'000)
            buffer.enqueue(messageOf(frames[fed++]), false);
        // The loader marks the end of the file once it has handed everything over.
        if (fed == frames.size() && !ended) {
            buffer.markDataEnded();
            ended = true;
        }
        if (serve)
            serve();
        else
            stream->serviceVideo();
        VideoDecompressor* const decoder = stream->m_videoDecoder;
        ASSERT_NE(decoder, nullptr) << file << " tick " << tick;
        EXPECT_EQ(video->attr().videoSource, decoder) << file;
        // After the end of the data the clock runs while the buffer counts as empty.
        const bool running = !buffer.m_buffering || buffer.m_audioClockFallback;
        filled = filled || running;
        if (!filled) {
            EXPECT_EQ(decoder->decodedFrames(), 1) << file << ": the first picture while filling, tick " << tick;
        } else if (!running || !buffer.head(1)) {
            EXPECT_EQ(size_t(decoder->decodedFrames()), times.size()) << file << ": run dry at the end";
        } else {
            const int32_t now = stream->playbackClock(buffer);
            if (lastClock >= 0) {
                EXPECT_EQ(uint32_t(now - lastClock), clock.now() - lastNow) << file << ": the clock runs with the time";
            }
            lastClock = now;
            lastNow = clock.now();
            const size_t due =
                size_t(std::count_if(times.begin(), times.end(), [&](uint32_t t) { return int32_t(t) <= now; }));
            EXPECT_EQ(size_t(decoder->decodedFrames()), std::max<size_t>(due, 1))
                << file << " tick " << tick << " at " << now;
            ++timed;
        }
        const media::YuvFrame* const frame = decoder->getFrame();
        const size_t shown = size_t(decoder->decodedFrames());
        if (golden && frame && shown > 0 && shown <= pictures.size()) {
            EXPECT_EQ(frame->width, width);
            EXPECT_GT(psnr(pictures[shown - 1], *frame), 40.0) << file << " frame " << shown - 1;
            ++checked;
        }
        clock.advance(tickMs);
    }
    EXPECT_EQ(stream->m_videoDecoder->decodedFrames(), int32_t(times.size())) << file << ": every frame shown";
    if (golden) {
        EXPECT_GT(checked, times.back() / tickMs * 9 / 10) << file;
    }
    EXPECT_GT(timed, times.back() / tickMs * 8 / 10) << file << ": passes with the clock running";
    SBitmapCore* const bitmap = videoBitmapOf(video);
    ASSERT_NE(bitmap, nullptr) << file;
}

TEST_F(VideoPathTest, SparkFramesShowAtTheirTimesAsFfmpegDecodesThem)
{
    // Ticks at 30 a second against video at 15.
    playsAtItsTimes("spark-mp3.flv", "spark-frames.y4m", 160, 120, 2, 33);
}

TEST_F(VideoPathTest, ScreenVideoFramesShowAtTheirTimes)
{
    // Ticks at 20 a second against video at 10.
    playsAtItsTimes("screen.flv", nullptr, 96, 64, 3, 50);
}

TEST_F(VideoPathTest, TheConnectionsPassShowsTheSparkFramesOfItsNullConnectionsStream)
{
    attachToNullConnection();
    PlayerNetConnections& connections = PlayerNetConnections::of(*player);
    playsAtItsTimes("spark-mp3.flv", "spark-frames.y4m", 160, 120, 2, 33, [&connections] { connections.serviceAll(); });
    EXPECT_TRUE(connections.contains(served));
    const auto& statuses = stream->m_statuses;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Buffer.Full"), 1);
}

TEST_F(VideoPathTest, TheDecoderFollowsTheCodecAndIsSharedByTheVideoObjects)
{
    SObject* const first = attachedNode();
    SObject* const second = attachedNode();
    SObject* const other = attachedNode(CharacterType::Shape);
    resetAsLocalPlay(1'000);
    const std::vector<Tag> tags = flvTags(readFile(fixture("spark-mp3.flv")));
    const auto key = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.type == 9; });
    ASSERT_NE(key, tags.end());
    media::QKMessage* const spark = messageOf(*key);
    EXPECT_EQ(stream->decodeVideo(spark, true, false), 1);
    media::releaseQKMessage(spark);
    VideoDecompressor* const sparkDecoder = stream->m_videoDecoder;
    ASSERT_NE(sparkDecoder, nullptr);
    EXPECT_EQ(first->attr().videoSource, sparkDecoder);
    EXPECT_EQ(second->attr().videoSource, sparkDecoder) << "one decoder for both";
    EXPECT_EQ(other->attr().videoSource, nullptr) << "not a video object";
    EXPECT_EQ(sparkDecoder->decodedFrames(), 2);
    EXPECT_EQ(stream->m_videoCodec, 2);

    // A VP6 message: another decoder, the old one hidden and let go by the stream.
    media::QKMessage* const vp6 = test::streamMessage(9, 100, {0x14, 0x00, 0x00});
    stream->decodeVideo(vp6, true, false);
    media::releaseQKMessage(vp6);
    ASSERT_NE(stream->m_videoDecoder, nullptr);
    EXPECT_NE(stream->m_videoDecoder, sparkDecoder);
    EXPECT_EQ(stream->m_videoCodec, 4);
    EXPECT_EQ(first->attr().videoSource, stream->m_videoDecoder);
    // A command frame decodes nothing.
    media::QKMessage* const command = test::streamMessage(9, 200, {0x52, 0x00});
    EXPECT_EQ(stream->decodeVideo(command, true, false), 0);
    media::releaseQKMessage(command);
    // A codec of no decoder leaves none.
    media::QKMessage* const avc = test::avcUnit(300);
    stream->decodeVideo(avc, true, false);
    media::releaseQKMessage(avc);
    EXPECT_EQ(stream->m_videoDecoder, nullptr);
}

TEST_F(VideoPathTest, AnUnbufferedStreamDecodesThreeFramesWithoutDisplayAndShowsTheFourth)
{
    attachedNode();
    stream->m_mode = NetStream::kPlaying;
    const std::vector<Tag> tags = flvTags(readFile(fixture("spark-mp3.flv")));
    std::vector<uint32_t> queued;
    for (const Tag& tag : tags) {
        if (tag.type != 9 || queued.size() == 8)
            continue;
        stream->queueUnbuffered(messageOf(tag));
        queued.push_back(tag.time);
    }
    ASSERT_EQ(queued.size(), 8u);
    // The three frames decoded without display count as dropped under the statistics flag.
    player->m_videoStatistics = 1;
    EXPECT_TRUE(stream->serviceVideo());
    player->m_videoStatistics = 0;
    EXPECT_EQ(stream->droppedFrames(), 3.0);
    ASSERT_NE(stream->m_videoDecoder, nullptr);
    EXPECT_EQ(stream->m_videoDecoder->decodedFrames(), 4);
    ASSERT_NE(stream->m_unbufferedQueue.head(1), nullptr);
    EXPECT_EQ(stream->m_unbufferedQueue.head(1)->timestamp(), queued[4]) << "the fifth frame waits";
    // With three frames left the list holds two time changes: the next one shows at once.
    media::releaseQKMessage(stream->m_unbufferedQueue.take(1, queued[4]));
    stream->serviceVideo();
    EXPECT_EQ(stream->m_videoDecoder->decodedFrames(), 5);
    EXPECT_EQ(stream->m_lastShownTime, queued[5]);
}

TEST_F(VideoPathTest, ALocalFileAllThereWithNoVideoQueuedHidesItsDecoder)
{
    attachedNode();
    // The stream owns its file source.
    auto* const loading = new LoadingFile;
    LoadingFile& file = *loading;
    stream->m_fileStream = loading;
    resetAsLocalPlay(1'000);
    const std::vector<Tag> tags = flvTags(readFile(fixture("spark-mp3.flv")));
    const auto key = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.type == 9; });
    media::QKMessage* const spark = messageOf(*key);
    stream->decodeVideo(spark, true, false);
    media::releaseQKMessage(spark);
    ASSERT_NE(stream->m_videoDecoder, nullptr);
    struct Case {
        bool complete;
        bool videoQueued;
        bool active;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
        file.m_complete = c.complete;
        if (c.videoQueued)
            buffer.enqueue(messageOf(*key), false);
        stream->updateLocalDecoderActivity();
        EXPECT_EQ(stream->isDecoderActive(), c.active) << c.complete << c.videoQueued;
        while (media::QKMessage* m = buffer.dropHead(1))
            media::releaseQKMessage(m);
    }
}

TEST_F(VideoPathTest, APausedLocalFileShowsNoFrameWithoutItsFirstFrameFlagsAndPlayingClearsThem)
{
    attachedNode();
    auto* const loading = new LoadingFile;
    LoadingFile& file = *loading;
    stream->m_fileStream = loading;
    resetAsLocalPlay(1'000);
    const std::vector<Tag> tags = flvTags(readFile(fixture("spark-mp3.flv")));
    const auto key = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.type == 9; });
    ASSERT_NE(key, tags.end());

    // Paused with neither flag: the pass shows nothing and leaves the queue alone.
    stream->m_paused = 1;
    buffer.enqueue(messageOf(*key), false);
    EXPECT_FALSE(stream->serviceVideo());
    EXPECT_NE(buffer.head(1), nullptr) << "the frame stays queued";
    EXPECT_FALSE(file.m_flags[0]);
    EXPECT_FALSE(file.m_flags[1]);

    // Playing on: both flags go at the pass's start.
    stream->m_paused = 0;
    file.setFirstFrameFlags();
    stream->serviceVideo();
    EXPECT_FALSE(file.m_flags[0]);
    EXPECT_FALSE(file.m_flags[1]);
    while (media::QKMessage* m = buffer.dropHead(1))
        media::releaseQKMessage(m);
}

// An appended-bytes seek while paused: the pass shows nothing until the seek sets the
// byte stream's first-frame flags, then one frame, which restarts the clock at its time
// and clears both; the newer engine's object hears "render" from SWF 10 on, and the
// script's smoothing survives the shown frame.
TEST_F(VideoPathTest, APausedAppendedBytesSeekShowsOneFrameRestartingTheClockAndTellsTheScriptObject)
{
    const std::vector<Tag> tags = flvTags(readFile(fixture("spark-mp3.flv")));
    const auto key = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.type == 9; });
    ASSERT_NE(key, tags.end());
    struct Case {
        int version;
        bool scriptObject;
        int renders;
    };
    int marker = 0;
    for (const Case& c : {Case{9, true, 0}, Case{10, false, 0}, Case{10, true, 1}}) {
        SObject* const node = attachedNode();
        node->character->area.video.videoFlags = 1;
        player->version().setRootSwfVersion(c.version);
        stream->m_script = c.scriptObject ? &marker : nullptr;
        stream->m_renders = 0;
        stream->m_appendMode = 1;
        resetAsLocalPlay(1'000);
        stream->m_paused = 1;
        buffer.enqueue(messageOf(*key), false);
        EXPECT_FALSE(stream->serviceVideo()) << "no seek yet";
        ASSERT_NE(buffer.head(1), nullptr);

        stream->m_byteStream.setFirstFrameFlags();
        clock.advance(250);
        stream->serviceVideo();
        EXPECT_EQ(buffer.head(1), nullptr) << c.version;
        EXPECT_FALSE(stream->m_byteStream.firstFrameFlag(0)) << c.version;
        EXPECT_FALSE(stream->m_byteStream.firstFrameFlag(1)) << c.version;
        EXPECT_EQ(buffer.m_wallBase, key->time) << c.version;
        EXPECT_EQ(buffer.m_wallStart, clock.now()) << c.version;
        EXPECT_EQ(stream->m_renders, c.renders) << c.version << c.scriptObject;
        EXPECT_EQ(node->character->area.video.videoFlags & 1, 1) << "smoothing kept";
        stream->removeVideoConsumer(timelines.back());
    }
    stream->m_script = nullptr;
}

} // namespace

