// Seeks and steps inside the buffer of a stream that plays the Spark video of an FLV file
// of Debian's ffmpeg, fed as network messages on a connection that allows in-buffer
// seeking: what goes to the server, the events, and the picture after each seek as ffmpeg
// decodes it.
#include "media/stream/netstream/tests/SeekFixture.h"
#include "media/stream/netstream/tests/FlvFixture.h"

#include "player/display/VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/movie/ScriptThread.h"
#include "vm/core/ScriptObject.h"

#include "memory/GCAutoEnter.h"
#include "memory/SystemAlloc.h"

#include <cmath>
#include <fstream>

using namespace vello;
using namespace vello::test;

namespace {

using test::Tag;
using test::flvTags;
using test::readFile;

media::QKMessage* messageOf(const Tag& tag)
{
    return test::tagMessage(tag, 1);
}

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}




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

class DescribingStream : public RecordingStream {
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

class SparkSeekTest : public StreamFixture {
protected:
    SparkSeekTest()
        : entered(std::make_unique<Gelmo::GCAutoEnter>(gc.get()))
        , connection(makeConnection())
        , stream(std::make_unique<DescribingStream>(player.get(), connection, 0))
        , buffer(stream->m_playback)
    {
        player->viewState().m_screenPixelWidth = 400;
        player->viewState().m_screenPixelHeight = 400;
        player->version().setRootSwfVersion(10);
        connection->setFlags(connection->flags() | NetConnection::kFlagInBufferSeek);
        stream->m_streamId = 1;
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = 1'000;
        stream->applyBufferTime(1'000, true);
        buffer.reset(false, false);
        stream->setInBufferSeek(true);
    }
    ~SparkSeekTest() override
    {
        if (node) {
            node->storeVideoDecompressor(nullptr);
            node->setVideoDisplay(nullptr);
        }
        stream.reset();
        delete connection;
        if (record)
            Gelmo::systemFree(record);
        entered.reset();
    }

    void attachVideo()
    {
        record = allocCharacter(1, nullptr);
        record->type = CharacterType::Video;
        record->area.video.codec = 2;
        record->bounds = {0, 3200, 0, 2400};
        node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(record);
        node->setVideoDisplay(new VideoFrames());
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        timeline = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread();
        timeline->rootObject = node;
        slot = std::make_unique<void*>(stream.get());
        stream->addVideoConsumer(timeline, slot.get(), false);
    }

    // Serves ticks of 33 ms until the playback clock reaches `until`.
    void playUntil(int32_t until)
    {
        for (int tick = 0; tick < 400; ++tick) {
            stream->serviceVideo();
            if (!buffer.m_buffering && stream->playbackClock(buffer) >= until)
                return;
            clock.advance(33);
        }
        FAIL() << "the clock never reached " << until;
    }

    // The index of the golden picture the decoder shows, -1 for none near enough.
    int32_t shownPicture()
    {
        const media::YuvFrame* const frame = stream->m_videoDecoder ? stream->m_videoDecoder->getFrame() : nullptr;
        if (!frame)
            return -1;
        int32_t best = -1;
        double bestPsnr = 40;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const double value = psnr(pictures[i], *frame);
            if (value > bestPsnr) {
                bestPsnr = value;
                best = int32_t(i);
            }
        }
        return best;
    }

    VirtualClock clock;
    std::unique_ptr<Gelmo::GCAutoEnter> entered;
    ScriptNetConnection* connection;
    std::unique_ptr<DescribingStream> stream;
    PlaybackBuffer& buffer;
    SCharacter* record = nullptr;
    SObject* node = nullptr;
    ScriptThread* timeline = nullptr;
    std::unique_ptr<void*> slot;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint32_t> times;
};

TEST_F(SparkSeekTest, SeeksBackAndForwardInsideTheBufferShowTheirTargetsFrames)
{
    pictures = lumaPlanes(readFile(fixture("spark-frames.y4m")), 160, 120);
    for (const Tag& tag : flvTags(readFile(fixture("spark-mp3.flv")))) {
        if (tag.type == 9) {
            times.push_back(tag.time);
            buffer.enqueue(messageOf(tag), false);
        }
    }
    ASSERT_EQ(pictures.size(), times.size());
    attachVideo();
    playUntil(3'400);
    const int32_t before = shownPicture();
    ASSERT_GE(before, 0);
    EXPECT_GE(times[size_t(before)], 3'300u);

    struct Seek {
        uint32_t target;
        bool forward;
    };
    for (const Seek& seek : {Seek{400, false}, Seek{2'400, true}}) {
        clock.advance(200);
        buffer.deliverEvents(*stream);
        stream->m_statuses.clear();
        stream->m_descriptions.clear();
        takeCommandNames(*stream->m_channels[2]);
        ASSERT_TRUE(stream->seekInBuffer(seek.target, nullptr, seek.forward, false)) << seek.target;
        EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), std::vector<std::string>{"seekRaw"}) << seek.target;
        // The replayed run is decoded out of sight within a few passes.
        for (int pass = 0; pass < 6 && buffer.hasSeekEnd(); ++pass) {
            stream->serviceVideo();
            clock.advance(33);
        }
        EXPECT_FALSE(buffer.hasSeekEnd()) << seek.target;
        clock.advance(200);
        buffer.deliverEvents(*stream);
        ASSERT_GE(stream->m_statuses.size(), 2u) << seek.target;
        EXPECT_EQ(stream->m_statuses[0], "NetStream.Seek.Notify") << seek.target;
        EXPECT_EQ(stream->m_descriptions[0], "Seeking " + std::to_string(seek.target) + ";client-inBufferSeek");
        EXPECT_EQ(stream->m_statuses[1], "NetStream.Play.Start") << seek.target;
        // The frame at or just before the target, decoded from its key frame on.
        size_t expected = 0;
        while (expected + 1 < times.size() && times[expected + 1] <= seek.target)
            ++expected;
        EXPECT_EQ(shownPicture(), int32_t(expected)) << seek.target;
    }

    // A step of one frame from there: the queue's next frame, reported as a step.
    for (int pass = 0; pass < 3; ++pass) {
        stream->serviceVideo();
        clock.advance(33);
    }
    const int32_t shown = shownPicture();
    ASSERT_GE(shown, 0);
    const media::QKMessage* const next = buffer.head(1);
    ASSERT_NE(next, nullptr);
    const uint32_t nextTime = next->timestamp();
    clock.advance(200);
    buffer.deliverEvents(*stream);
    stream->m_statuses.clear();
    stream->step(1, nullptr);
    EXPECT_EQ(stream->m_pauseStartTime, nextTime);
    EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), std::vector<std::string>{"seekRaw"});
    for (int pass = 0; pass < 6 && buffer.hasSeekEnd(); ++pass) {
        stream->serviceVideo();
        clock.advance(33);
    }
    clock.advance(200);
    buffer.deliverEvents(*stream);
    ASSERT_GE(stream->m_statuses.size(), 2u);
    EXPECT_EQ(stream->m_statuses[0], "NetStream.Step.Notify");
    EXPECT_EQ(stream->m_statuses[1], "NetStream.Play.Start");
    const size_t stepped = size_t(std::find(times.begin(), times.end(), nextTime) - times.begin());
    EXPECT_EQ(stepped, size_t(shown) + 1);
    EXPECT_EQ(shownPicture(), int32_t(stepped)) << "the frame after " << shown;
}

} // namespace
