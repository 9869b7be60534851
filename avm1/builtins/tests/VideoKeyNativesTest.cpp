// Video objects (id 667), the keyboard (id 800) and the redraw-region switch (id 1021)
// through the native table over a generated movie with a placed video: the source a video
// consumes from, its size and settings, the last key's character and code, the key-state
// queries, and the redraw outline colour of every display list.
#include "avm1/builtins/VideoKeyNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/ConsumerLists.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/display/VideoFrames.h"
#include "player/host/CorePlayer.h"
#include "player/script2/ScriptLookup.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kVideo = 667;
constexpr uint32_t kKey = 800;
constexpr uint32_t kRedraw = 1021;

const char* const kMovie = R"(movie version=8 width=200 height=100 rate=12
video screen frames=1 width=8 height=6 flags=0 codec=2
place screen depth=1 name=v
frame
)";

// A producer of the test's own, which logs each registration and removal.
class TestProducer : public VideoConsumerThreadList {
public:
    TestProducer(const char* name, std::vector<std::string>& log)
        : m_name(name)
        , m_log(log)
    {
        ThreadConsumerList::init(&list);
    }
    ~TestProducer() override { ThreadConsumerList::clear(&list); }
    void addVideoConsumer(DisplayTimeline* timeline, void* slot, bool newer) override
    {
        m_log.push_back(m_name + (newer ? " add newer" : " add older"));
        ThreadConsumerList::add(&list, timeline, slot);
    }
    void removeVideoConsumer(DisplayTimeline* timeline) override
    {
        m_log.push_back(m_name + " remove");
        ThreadConsumerList::remove(&list, timeline);
    }
    int32_t getProducerType() override { return kNetStream; }

    ThreadConsumerList list{};

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class TestSources : public VideoSourceSeams {
public:
    VideoConsumerThreadList* olderNetStreamVideo(ScriptObject* object) override
    {
        return object == stream ? streamVideo : nullptr;
    }
    VideoConsumerThreadList* olderCameraVideo(ScriptObject* object) override
    {
        return object == camera ? cameraVideoList : nullptr;
    }
    ScriptObject* stream = nullptr;
    VideoConsumerThreadList* streamVideo = nullptr;
    ScriptObject* camera = nullptr;
    VideoConsumerThreadList* cameraVideoList = nullptr;
};

class VideoKeyNativesTest : public test::ClipMovieCalls {
protected:
    VideoKeyNativesTest()
        : ClipMovieCalls(kMovie)
    {
        installVideoKeyNatives();
        video = childNamed("v");
        videoObject = player().clipObjectOf(video);
        // As the class a script registers for the video gives it.
        videoObject->setPrototype(object(player().newScriptObject()), 0);
        player().videoSourceSeams().install(&sources);
    }
    ~VideoKeyNativesTest() override
    {
        if (VideoFrames* const frames = framesOf())
            frames->detach();
        player().videoSourceSeams().install(nullptr);
    }

    VideoFrames* framesOf() { return dynamic_cast<VideoFrames*>(video->attr().videoDisplay.get()); }
    // The video's constructor, as new runs it on the placed video's object.
    void construct()
    {
        NativeCallInfo call;
        call.m_player = &player();
        call.m_construct = 1;
        call.m_this = object(videoObject);
        call.m_index = 0;
        dispatcherOf(kVideo)(&call);
    }
    ScriptAtom onVideo(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kVideo, index, clip(video), args);
    }
    // A member of the video's object read as a script reads it.
    ScriptAtom member(const char* memberName)
    {
        ScriptAtom value;
        player().scriptLookup().getMember(videoObject, name(memberName), value, 0, nullptr);
        return value;
    }
    ScriptAtom key(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kKey, index, ScriptAtom(), args);
    }
    std::string shown(const ScriptAtom& value) { return calls.textOf(value); }
    static ScriptAtom nullValue()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }

    SObject* video = nullptr;
    ScriptObject* videoObject = nullptr;
    TestSources sources;
};

TEST_F(VideoKeyNativesTest, OnlyAConstructedVideoAnswersAndItsPrototypeTakesTheAccessorsOnce)
{
    EXPECT_TRUE(onVideo(36).isUndefined()) << "not yet a video object";
    construct();
    EXPECT_EQ(videoObject->type(), kVideoObjectType);
    ScriptObject* const prototype = videoObject->getPrototype();
    ASSERT_NE(prototype, nullptr);
    for (const char* accessor : {"width", "height", "smoothing", "deblocking"})
        EXPECT_NE(prototype->findMemberByName(accessor), nullptr) << accessor;
    EXPECT_EQ(shown(onVideo(36)), "false");
}

TEST_F(VideoKeyNativesTest, SmoothingSwitchesBothWaysAndDeblockingIsClampedAndTruncated)
{
    construct();
    onVideo(37, {calls.number(1)});
    EXPECT_EQ(shown(onVideo(36)), "true");
    onVideo(37, {calls.number(0)});
    EXPECT_EQ(shown(onVideo(36)), "false");
    onVideo(37, {text("yes")});
    EXPECT_EQ(shown(member("smoothing")), "true") << "through the prototype's accessor";

    const struct {
        double given;
        const char* read;
    } cases[] = {{9, "7"}, {-2, "0"}, {3.9, "3"}, {7, "7"}, {0, "0"}};
    for (const auto& c : cases) {
        onVideo(39, {calls.number(c.given)});
        EXPECT_EQ(shown(onVideo(38)), c.read) << c.given;
    }
    EXPECT_EQ(video->character->area.video.videoFlags & 1, 1) << "smoothing kept beside the deblocking bits";
}

TEST_F(VideoKeyNativesTest, TheSizeIsTheFramesAndCannotBeSet)
{
    construct();
    EXPECT_TRUE(onVideo(32).isUndefined()) << "no frame yet";
    VideoFrames* const frames = framesOf();
    ASSERT_NE(frames, nullptr);
    ASSERT_TRUE(frames->bitmap.allocPixels(SBitmapCore::kArgb32, 8, 6, nullptr, true, true));
    EXPECT_EQ(shown(onVideo(32)), "8");
    EXPECT_EQ(shown(onVideo(34)), "6");
    onVideo(33, {calls.number(100)});
    onVideo(35, {calls.number(100)});
    EXPECT_EQ(shown(member("width")), "8");
    EXPECT_EQ(shown(member("height")), "6");

    video->flags &= ~uint32_t(kNodeChanged);
    onVideo(2);
    EXPECT_NE(video->flags & kNodeChanged, 0u) << "clear marks the node changed";
}

TEST_F(VideoKeyNativesTest, AttachVideoTakesASourceOnceAndNullDetachesIt)
{
    construct();
    std::vector<std::string> log;
    TestProducer stream("stream", log);
    TestProducer camera("camera", log);
    ScriptObject* const streamObject = player().newScriptObject();
    streamObject->setType(16);
    ScriptObject* const cameraObject = player().newScriptObject();
    sources.stream = streamObject;
    sources.streamVideo = &stream;
    sources.camera = cameraObject;
    sources.cameraVideoList = &camera;
    VideoFrames* const frames = framesOf();
    ASSERT_NE(frames, nullptr);

    onVideo(1, {object(streamObject)});
    onVideo(1, {object(streamObject)});
    EXPECT_EQ(log, (std::vector<std::string>{"stream add newer"})) << "the same source twice attaches once";
    EXPECT_EQ(frames->source, &stream);
    EXPECT_NE(frames->flags & VideoFrames::kNetStreamSource, 0u);

    setVersion(7);
    onVideo(1, {object(cameraObject)});
    EXPECT_EQ(log, (std::vector<std::string>{"stream add newer", "stream remove", "camera add older"}));
    EXPECT_EQ(frames->flags & VideoFrames::kNetStreamSource, 0u);

    onVideo(1, {nullValue()});
    EXPECT_EQ(log.back(), "camera remove");
    EXPECT_EQ(frames->source, nullptr);

    onVideo(1, {object(player().newScriptObject())});
    EXPECT_EQ(log.size(), 4u) << "an object with no producer changes nothing";
}

TEST_F(VideoKeyNativesTest, TheLastKeysCharacterAndCode)
{
    const struct {
        VelloKey key;
        const char* character;
        const char* code;
    } cases[] = {
        {VelloKey(18, true, false, false, false, false, false, false, true, 0), "9", "9"},
        {VelloKey('a', false, false, false, false, false, false, false, true, 0), "97", "65"},
        {VelloKey(6, true, false, false, false, false, false, false, true, 0), "127", "46"},
        {VelloKey(1, true, false, false, false, false, false, false, true, 0), "0", "37"},
    };
    for (const auto& c : cases) {
        player().pointer().m_lastKey = c.key;
        EXPECT_EQ(shown(key(0)), c.character) << c.key.keyValue;
        EXPECT_EQ(shown(key(1)), c.code) << c.key.keyValue;
    }
    EXPECT_EQ(shown(key(4)), "true");
    EXPECT_TRUE(key(5).isUndefined());
}

TEST_F(VideoKeyNativesTest, NoKeyIsDownOrToggledHere)
{
    for (int32_t code : {0, 9, 16, 20, 65, 144, 255})
        for (uint32_t index : {2u, 3u})
            EXPECT_EQ(shown(key(index, {calls.number(code)})), "false") << index << " " << code;
    EXPECT_EQ(shown(key(2)), "false") << "no argument";
}

TEST_F(VideoKeyNativesTest, AKeyOfAMovieTheScriptMayNotReachReadsZero)
{
    test::TestSecurityContexts contexts(player());
    player().pointer().m_lastKey = VelloKey('a', false, false, false, false, false, false, false, true, 0);
    player().pointer().m_lastKey.m_movie = movie->getHandle();
    EXPECT_EQ(shown(key(0)), "97") << "the key's own movie";
    player().security().setCurrentContext(contexts.make(kSandboxRemote, 10, "elsewhere"));
    EXPECT_EQ(shown(key(0)), "0");
    EXPECT_EQ(shown(key(1)), "0");
    EXPECT_EQ(shown(key(4)), "false");
    player().security().setCurrentContext(nullptr);
    EXPECT_EQ(shown(key(0)), "0") << "no running context";
    player().security().setCurrentContext(context);
    player().pointer().m_lastKey = VelloKey();
}

TEST_F(VideoKeyNativesTest, RedrawRegionsAreOutlinedInOpaqueRedOrTheColourGiven)
{
    DisplayList* const list = movie->display;
    player().m_displayLists.make({[](CorePlayer& p) {
                                      return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(p.gc());
                                  },
                                  [](DisplayListManager* manager) { delete manager; }},
                                 player());
    player().m_displayLists->add(list);
    list->outlineColour = 0;
    run(kRedraw, 1, ScriptAtom(), {calls.number(1)});
    EXPECT_TRUE(player().stage().redrawRegionsShown());
    EXPECT_EQ(list->outlineColour, 0xFFFF0000u);
    run(kRedraw, 1, ScriptAtom(), {calls.number(0), calls.number(double(0x12345678))});
    EXPECT_FALSE(player().stage().redrawRegionsShown());
    EXPECT_EQ(list->outlineColour, 0xFF345678u);

    run(kRedraw, 0, ScriptAtom(), {calls.number(1)});
    run(kRedraw, 1, ScriptAtom(), {});
    EXPECT_FALSE(player().stage().redrawRegionsShown()) << "another index, or no argument";
    player().stage().m_redrawRegionsAvailable = false;
    run(kRedraw, 1, ScriptAtom(), {calls.number(1)});
    EXPECT_FALSE(player().stage().redrawRegionsShown()) << "the feature is off";
    player().m_displayLists->remove(list);
    player().m_displayLists.reset();
}

} // namespace
} // namespace vello
