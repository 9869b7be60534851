// A Video shown from a net stream through the player's own lookup of video producers
// (the camera factory's, `makePlayerCameras`): a NetStream made over the real stream
// dispatcher on a connection made to null, its core stream fed the Spark fixture's
// video as a transport hands it over and served on a clock moved by hand, each frame
// drawn into the Video's frame bitmap; and what the lookup answers for the objects of
// either engine.
#include "MediaApiTest.h"

#include "api/media/CameraObject.h"
#include "api/media/VideoObject.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamObject.h"

#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamCommandValues.h"
#include "media/stream/netstream/tests/FlvFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/display/ConsumerLists.h"
#include "player/display/SObject.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/script2/NativeTable.h"

#include "vm/core/AtomBoxing.h"

#include <set>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class VideoNetStreamTest : public MediaApiTest {
protected:
    VideoNetStreamTest()
    {
        movie->actionScript3 = true;
        player.version().setRootSwfVersion(10);
        player.version().setCurrentSwfVersion(10);
        player.security().setCurrentContext(&context);
        vello::installNetStreamCommands();
        cameras = makePlayerCameras(player);
    }
    ~VideoNetStreamTest() override
    {
        for (ScriptObject* object : held)
            Gelmo::RCObject::decrementRefOf(object);
        if (player.services().m_rtmpConnections) {
            player.services().m_rtmpConnections->shutdown();
            player.services().m_rtmpConnections.reset();
        }
        destroyPlayerCameras(cameras);
        vello::NativeDispatchTable::install(2101, nullptr);
        vello::installNetConnectionNatives();
        player.security().setCurrentContext(nullptr);
    }

    void keep(ScriptObject* object)
    {
        Gelmo::RCObject::incrementRefOf(object);
        held.push_back(object);
    }
    void run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        EXPECT_EQ(asMovie([&] { callMethod(method, receiver, args); }), nullptr) << "method " << method;
    }
    // `new NetStream(connection)` over a connection made to null.
    NetStreamObject* streamOnNullConnection()
    {
        auto* const connection = dynamic_cast<NetConnectionObject*>(construct(pg::cid::NetConnection));
        if (!connection)
            return nullptr;
        keep(connection);
        run(pg::mid::NetConnection_connect, connection, {nullObjectAtom});
        NetStreamObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      Atom argv[] = {nullObjectAtom, connection->atom()};
                      const Atom answer = toplevel->getPlayerClass(pg::cid::NetStream)->construct(1, argv);
                      made = dynamic_cast<NetStreamObject*>(atomPtr<ScriptObject>(answer));
                  }),
                  nullptr);
        if (made)
            keep(made);
        return made;
    }
    VideoObject* video()
    {
        auto* const made = dynamic_cast<VideoObject*>(construct(pg::cid::Video));
        if (made)
            keep(made);
        return made;
    }

    vello::CameraInstanceManager* cameras = nullptr;
    std::vector<ScriptObject*> held;
};

std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}

TEST_F(VideoNetStreamTest, AnAttachedVideoDrawsTheFramesOfTheStreamsFlv)
{
    NetStreamObject* const stream = streamOnNullConnection();
    ASSERT_TRUE(stream && stream->coreStream()) << "the real dispatcher made the core stream";
    vello::NetStream* const core = stream->coreStream();
    VideoObject* const shown = video();
    ASSERT_TRUE(shown && shown->node());
    auto* const frames = dynamic_cast<vello::VideoFrames*>(shown->node()->attr().videoDisplay.get());
    ASSERT_NE(frames, nullptr);

    run(pg::mid::Video_attachNetStream, shown, {stream->atom()});
    EXPECT_EQ(frames->source, static_cast<vello::VideoConsumerThreadList*>(core)) << "the core stream is the source";
    EXPECT_EQ(frames->flags & vello::VideoFrames::kNetStreamSource, vello::VideoFrames::kNetStreamSource);
    EXPECT_EQ(shown->get_videoWidth(), 0) << "no frame before the stream delivers one";

    // The file's video as the transport hands it over, all of it before the clock runs.
    vello::test::VirtualClock clock;
    const std::vector<vello::test::Tag> tags = vello::test::flvTags(vello::test::readFile(fixture("spark-mp3.flv")));
    core->m_mode = vello::NetStream::kPlaying;
    core->m_bufferTime = 100;
    core->applyBufferTime(100, true);
    core->m_playback.reset(false, false);
    {
        Gelmo::CriticalSectionGuard guard(core->m_playback.lock());
        core->m_playback.m_bufferManaged = 1;
    }
    core->setClientSeekState(0);
    size_t pictures = 0;
    for (const vello::test::Tag& tag : tags) {
        if (tag.type != 9)
            continue;
        core->m_playback.enqueue(vello::test::tagMessage(tag), false);
        ++pictures;
    }
    ASSERT_GT(pictures, 10u);
    core->m_playback.markDataEnded();

    // Served a tick of 33 ms at a time: the decoder is the node's, and the bitmap takes
    // the pictures' size and changes as they come.
    std::set<uint64_t> seen;
    int32_t decoded = 0;
    for (int tick = 0; tick < 400 && decoded < int32_t(pictures); ++tick) {
        core->serviceVideo();
        vello::VideoDecompressor* const decoder = core->m_videoDecoder;
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(shown->node()->attr().videoSource, decoder);
        decoded = decoder->decodedFrames();
        if (const media::YuvFrame* frame = decoder->getFrame()) {
            uint64_t digest = 1469598103934665603ull;
            for (int32_t y = 0; y < frame->height; ++y)
                for (int32_t x = 0; x < frame->width; ++x)
                    digest = (digest ^ frame->y[ptrdiff_t(y) * frame->yStride + x]) * 1099511628211ull;
            seen.insert(digest);
        }
        clock.advance(33);
    }
    EXPECT_EQ(decoded, int32_t(pictures)) << "every frame drawn";
    EXPECT_GT(seen.size(), pictures / 2) << "the pictures change as the stream plays";
    EXPECT_EQ(shown->get_videoWidth(), 160);
    EXPECT_EQ(shown->get_videoHeight(), 120);
    ASSERT_NE(vello::videoBitmapOf(shown->node()), nullptr);
    EXPECT_EQ(vello::videoBitmapOf(shown->node())->m_width, 160) << "the node's own bitmap";

    // A null stream detaches the node.
    run(pg::mid::Video_attachNetStream, shown, {nullObjectAtom});
    EXPECT_EQ(frames->source, nullptr);
}

// The lookup answers the core stream behind a NetStream of either engine: the newer
// engine's object, and the older engine's object of type 16 (the newer one's peer is
// such an object); anything else, or a stream without its core, has none.
TEST_F(VideoNetStreamTest, TheLookupFindsTheCoreStreamBehindEitherEnginesObject)
{
    NetStreamObject* const stream = streamOnNullConnection();
    ASSERT_TRUE(stream && stream->coreStream() && stream->peer());
    vello::VideoSourceSeams& sources = player.videoSourceSeams().get();
    vello::VideoConsumerThreadList* const core = stream->coreStream();
    ClassClosure* const streams = toplevel->getPlayerClass(pg::cid::NetStream);
    ScriptObject* const unmade = streams->createInstance(streams->ivtable(), streams->prototypePtr());
    keep(unmade);
    vello::ScriptObject* const plain = player.newScriptObject();
    vello::ScriptObject* const emptyStream = player.newScriptObject();
    emptyStream->setType(vello::streamcommands::kStreamObjectType);

    struct Case {
        const char* label;
        vello::VideoConsumerThreadList* answer;
        vello::VideoConsumerThreadList* expected;
    };
    const Case cases[] = {
        {"a NetStream", sources.netStreamVideo(stream), core},
        {"a NetStream never constructed", sources.netStreamVideo(unmade), nullptr},
        {"a Video", sources.netStreamVideo(video()), nullptr},
        {"no object", sources.netStreamVideo(nullptr), nullptr},
        {"an older stream object", sources.olderNetStreamVideo(stream->peer()), core},
        {"an older object of another type", sources.olderNetStreamVideo(plain), nullptr},
        {"an older stream object without a stream", sources.olderNetStreamVideo(emptyStream), nullptr},
        {"no older object", sources.olderNetStreamVideo(nullptr), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.label;
    EXPECT_EQ(core->getProducerType(), vello::VideoConsumerThreadList::kNetStream);
}

} // namespace
} // namespace ovrik::test
