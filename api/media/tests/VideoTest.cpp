// Video: the default and one-sided sizes, the character a script-made video draws from
// (shared below SWF 10, its own from 10), the size rule of each version, the video flags
// behind smoothing and deblocking, no frame before a source delivers one, the node's
// registrations with producers of the test's own as streams and cameras are attached, and
// an interface call of addEventListener on a Video; the constants of VideoStatus and
// StageVideoAvailability, and a StageVideo that keeps nothing.
#include "MediaApiTest.h"

#include "api/media/VideoObject.h"
#include "player/core/SCharacter.h"
#include "player/display/ConsumerLists.h"
#include "player/display/SObject.h"
#include "player/display/VideoFrames.h"

#include "vm/builtins/VectorObject.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/AotLateBound.h"

#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

// A producer of the test's own: it keeps its video consumers in a list and logs each
// registration and removal.
class TestVideoProducer : public vello::VideoConsumerThreadList {
public:
    TestVideoProducer(const char* name, int32_t type, std::vector<std::string>& log)
        : m_name(name)
        , m_type(type)
        , m_log(log)
    {
        vello::ThreadConsumerList::init(&list);
    }
    ~TestVideoProducer() override { vello::ThreadConsumerList::clear(&list); }

    void addVideoConsumer(vello::DisplayTimeline* timeline, void* slot, bool) override
    {
        m_log.push_back(std::string(m_name) + " add");
        vello::ThreadConsumerList::add(&list, timeline, slot);
    }
    void removeVideoConsumer(vello::DisplayTimeline* timeline) override
    {
        m_log.push_back(std::string(m_name) + " remove");
        vello::ThreadConsumerList::remove(&list, timeline);
    }
    int32_t getProducerType() override { return m_type; }

    int32_t size() const
    {
        int32_t count = 0;
        for (const vello::ThreadConsumerNode* node = list.head; node; node = node->next)
            ++count;
        return count;
    }

    vello::ThreadConsumerList list{};

private:
    const char* m_name;
    int32_t m_type;
    std::vector<std::string>& m_log;
};

// Answers the producers the test gives for the script objects it names.
class TestVideoSources : public vello::VideoSourceSeams {
public:
    vello::VideoConsumerThreadList* netStreamVideo(ScriptObject* object) override
    {
        return object == stream ? streamVideo : nullptr;
    }
    vello::VideoConsumerThreadList* cameraVideo(ScriptObject* object) override
    {
        return object == camera ? cameraVideoList : nullptr;
    }

    ScriptObject* stream = nullptr;
    vello::VideoConsumerThreadList* streamVideo = nullptr;
    ScriptObject* camera = nullptr;
    vello::VideoConsumerThreadList* cameraVideoList = nullptr;
};

class VideoTest : public MediaApiTest {
protected:
    // A movie whose code makes Videos is a script-3 one: its nodes are constructed by that
    // engine, never as the older engine's clips.
    VideoTest() { movie->actionScript3 = true; }

    VideoObject* video(int32_t width, int32_t height, int32_t* error = nullptr)
    {
        ScriptObject* made = nullptr;
        ExceptionRecord* thrown = asMovie([&] {
            made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Video), "ii", width, height);
        });
        if (error)
            *error = errorIdOf(thrown);
        else
            EXPECT_EQ(thrown, nullptr);
        return dynamic_cast<VideoObject*>(made);
    }
    VideoObject* defaultVideo()
    {
        return dynamic_cast<VideoObject*>(construct(pg::cid::Video));
    }
    ScriptObject* streamInstance()
    {
        ClassClosure* const streams = toplevel->getPlayerClass(pg::cid::NetStream);
        return streams->createInstance(streams->ivtable(), streams->prototypePtr());
    }
    Atom run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(method, receiver, args); }), nullptr) << "method " << method;
        return result;
    }
    static double number(Atom value) { return AvmCore::toNumber(value); }
    static vello::SCharacter* characterOf(VideoObject* made)
    {
        return made && made->node() ? made->node()->character : nullptr;
    }
    std::string text(Atom value)
    {
        if (!isString(value))
            return "(not a string)";
        const Utf8StringHolder holder(atomPtr<String>(value));
        return holder.c_str();
    }
};

TEST_F(VideoTest, TheDefaultSizeIsThreeTwentyByTwoFortyAndOneSideAloneIsIgnored)
{
    VideoObject* plain = defaultVideo();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width(), 320);
    EXPECT_EQ(plain->height(), 240);
    vello::SCharacter* character = characterOf(plain);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->type, vello::CharacterType::Video);
    EXPECT_EQ(character->bounds.xmax, 6400);
    EXPECT_EQ(character->bounds.ymax, 4800);

    VideoObject* oneSided = video(0, 100);
    ASSERT_NE(oneSided, nullptr);
    EXPECT_EQ(oneSided->width(), 320);
    EXPECT_EQ(oneSided->height(), 240);
    EXPECT_EQ(number(run(pg::mid::Video_get_videoWidth, plain)), 0) << "no frame yet";
    EXPECT_EQ(number(run(pg::mid::Video_get_videoHeight, plain)), 0);
}

TEST_F(VideoTest, BelowTenEveryVideoSharesTheFirstCharacterAndFromTenEachHasItsOwn)
{
    for (const int32_t version : {10, 9}) {
        movie->swfVersion = version;
        VideoObject* first = video(320, 240);
        VideoObject* second = video(100, 100);
        ASSERT_NE(characterOf(first), nullptr) << version;
        ASSERT_NE(characterOf(second), nullptr) << version;
        EXPECT_EQ(second->width(), 100) << version;
        if (version < 10) {
            EXPECT_EQ(characterOf(first), characterOf(second));
            EXPECT_EQ(characterOf(second)->bounds.xmax, 6400);
        } else {
            EXPECT_NE(characterOf(first), characterOf(second));
            EXPECT_EQ(characterOf(second)->bounds.xmax, 2000);
            EXPECT_EQ(characterOf(second)->id, VideoObject::kOwnVideoCharacterId);
        }
    }
}

TEST_F(VideoTest, SizesThePlayerRefusesThrowRangeError)
{
    struct Case {
        int32_t version;
        int32_t width;
        int32_t height;
        int32_t error;
    };
    const Case cases[] = {
        {10, 9000, 10, 2006}, {10, 8191, 10, 0}, {9, 3000, 10, 2006}, {9, 2880, 10, 0}, {10, -1, 10, 2006},
    };
    for (const Case& c : cases) {
        movie->swfVersion = c.version;
        int32_t error = -2;
        video(c.width, c.height, &error);
        EXPECT_EQ(error, c.error) << c.version << ": " << c.width << " x " << c.height;
    }
}

TEST_F(VideoTest, DeblockingIsClampedAndSmoothingReadsBackWhatWasAsked)
{
    VideoObject* made = defaultVideo();
    ASSERT_NE(made, nullptr);
    const std::pair<int32_t, int32_t> deblocking[] = {{9, 7}, {-3, 0}, {4, 4}};
    for (const auto& [given, read] : deblocking) {
        run(pg::mid::Video_set_deblocking, made, {makeIntAtom(given)});
        EXPECT_EQ(number(run(pg::mid::Video_get_deblocking, made)), read) << given;
    }
    run(pg::mid::Video_set_smoothing, made, {trueAtom});
    EXPECT_EQ(run(pg::mid::Video_get_smoothing, made), trueAtom);
    EXPECT_EQ(characterOf(made)->area.video.videoFlags, 0x09) << "bit 0 beside the deblocking field";
    run(pg::mid::Video_set_smoothing, made, {falseAtom});
    EXPECT_EQ(run(pg::mid::Video_get_smoothing, made), falseAtom);
    EXPECT_EQ(characterOf(made)->area.video.videoFlags, 0x08);
    run(pg::mid::Video_clear, made);
}

TEST_F(VideoTest, TheStatusClassesCarryTheirStrings)
{
    ClassClosure* status = nullptr;
    ClassClosure* availability = nullptr;
    ASSERT_EQ(asMovie([&] {
                  status = toplevel->getPlayerClass(pg::cid::VideoStatus);
                  availability = toplevel->getPlayerClass(pg::cid::StageVideoAvailability);
              }),
              nullptr);
    EXPECT_EQ(text(getSlotAtom(status, pg::slot::VideoStatus_static_ACCELERATED - 1)), "accelerated");
    EXPECT_EQ(text(getSlotAtom(status, pg::slot::VideoStatus_static_SOFTWARE - 1)), "software");
    EXPECT_EQ(text(getSlotAtom(status, pg::slot::VideoStatus_static_UNAVAILABLE - 1)), "unavailable");
    EXPECT_EQ(text(getSlotAtom(availability, pg::slot::StageVideoAvailability_static_AVAILABLE - 1)), "available");
    EXPECT_EQ(text(getSlotAtom(availability, pg::slot::StageVideoAvailability_static_UNAVAILABLE - 1)),
              "unavailable");
}

TEST_F(VideoTest, AStageVideoKeepsNothingAndAnswersFreshZeroValues)
{
    ScriptObject* stageVideo = construct(pg::cid::StageVideo);
    ASSERT_NE(stageVideo, nullptr);
    ScriptObject* area = nullptr;
    ASSERT_EQ(asMovie([&] {
                  area = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Rectangle), "nnnn", 0.0, 0.0, 100.0,
                                                   100.0);
              }),
              nullptr);
    run(pg::mid::StageVideo_set_viewPort, stageVideo, {area->atom()});
    const Atom first = run(pg::mid::StageVideo_get_viewPort, stageVideo);
    const Atom second = run(pg::mid::StageVideo_get_viewPort, stageVideo);
    ASSERT_TRUE(isObject(first));
    EXPECT_NE(first, second) << "a new rectangle on every read";
    EXPECT_NE(first, area->atom());
    EXPECT_EQ(number(getSlotAtom(atomPtr<ScriptObject>(first), pg::slot::Rectangle_width - 1)), 0);
    EXPECT_NE(run(pg::mid::StageVideo_get_pan, stageVideo), run(pg::mid::StageVideo_get_pan, stageVideo));
    run(pg::mid::StageVideo_set_depth, stageVideo, {makeIntAtom(5)});
    EXPECT_EQ(number(run(pg::mid::StageVideo_get_depth, stageVideo)), 0);
    EXPECT_EQ(number(run(pg::mid::StageVideo_get_videoWidth, stageVideo)), 0);
    const Atom spaces = run(pg::mid::StageVideo_get_colorSpaces, stageVideo);
    auto* vector = isObject(spaces) ? dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(spaces)) : nullptr;
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->length(), 0u);
    run(pg::mid::StageVideo_attachNetStream, stageVideo, {nullObjectAtom});
}

TEST_F(VideoTest, AnInterfaceCallOfAddEventListenerRegistersOnAVideo)
{
    VideoObject* made = defaultVideo();
    ASSERT_NE(made, nullptr);
    RecordingFunction* listener = function("complete");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, made), made,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("complete")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(made->hasEventListener(str("complete")));
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

TEST_F(VideoTest, AttachingAStreamTwiceAddsOnceAndACameraTakesTheNodeFromTheStreamFirst)
{
    std::vector<std::string> log;
    TestVideoProducer stream("stream", vello::VideoConsumerThreadList::kNetStream, log);
    TestVideoProducer camera("camera", vello::VideoConsumerThreadList::kCamera, log);
    TestVideoSources sources;
    // Instances without their constructor, which wants a connected connection: the video
    // only asks the seams for a stream's producer.
    sources.stream = streamInstance();
    sources.streamVideo = &stream;
    sources.camera = construct(pg::cid::Camera);
    sources.cameraVideoList = &camera;
    ScriptObject* silentStream = streamInstance();
    ASSERT_NE(sources.stream, nullptr);
    ASSERT_NE(sources.camera, nullptr);
    player.videoSourceSeams().install(&sources);

    VideoObject* made = defaultVideo();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->node(), nullptr);
    vello::DisplayTimeline* const timeline = made->node()->timeline.value();
    ASSERT_NE(timeline, nullptr) << "a video node has a timeline of its own to register";
    auto* const frames = dynamic_cast<vello::VideoFrames*>(made->node()->attr().videoDisplay.get());
    ASSERT_NE(frames, nullptr);

    run(pg::mid::Video_attachNetStream, made, {sources.stream->atom()});
    run(pg::mid::Video_attachNetStream, made, {sources.stream->atom()});
    EXPECT_EQ(log, (std::vector<std::string>{"stream add"})) << "the second attach changes nothing";
    ASSERT_EQ(stream.size(), 1);
    EXPECT_EQ(vello::ThreadConsumerNode::target(stream.list.head), timeline);
    EXPECT_EQ(stream.list.head->producerSlot, static_cast<void*>(&frames->source));
    EXPECT_EQ(frames->source, &stream);
    EXPECT_EQ(frames->flags & vello::VideoFrames::kNetStreamSource, vello::VideoFrames::kNetStreamSource);
    EXPECT_EQ(made->source(), sources.stream);

    // A stream without video keeps the node where it is; only the kept source changes.
    run(pg::mid::Video_attachNetStream, made, {silentStream->atom()});
    EXPECT_EQ(frames->source, &stream);
    EXPECT_EQ(made->source(), silentStream);

    log.clear();
    run(pg::mid::Video_attachCamera, made, {sources.camera->atom()});
    EXPECT_EQ(log, (std::vector<std::string>{"stream remove", "camera add"}));
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(camera.size(), 1);
    EXPECT_EQ(frames->source, &camera);
    EXPECT_EQ(frames->flags & vello::VideoFrames::kNetStreamSource, 0u) << "a camera is no net stream";
    EXPECT_EQ(made->source(), sources.camera);

    log.clear();
    run(pg::mid::Video_attachCamera, made, {nullObjectAtom});
    EXPECT_EQ(log, (std::vector<std::string>{"camera remove"}));
    EXPECT_EQ(camera.size(), 0);
    EXPECT_EQ(frames->source, nullptr) << "the removal zeroes the record's source link";
    EXPECT_EQ(made->source(), nullptr);

    // Without a producer installed a camera has no capture instance: nothing is attached.
    player.videoSourceSeams().install(nullptr);
    run(pg::mid::Video_attachCamera, made, {sources.camera->atom()});
    EXPECT_EQ(frames->source, nullptr);
    EXPECT_EQ(made->source(), sources.camera);

    // A node still attached when its producer goes reads as attached to none.
    player.videoSourceSeams().install(&sources);
    {
        TestVideoProducer shortLived("short", vello::VideoConsumerThreadList::kNetStream, log);
        sources.streamVideo = &shortLived;
        run(pg::mid::Video_attachNetStream, made, {sources.stream->atom()});
        EXPECT_EQ(frames->source, &shortLived);
    }
    EXPECT_EQ(frames->source, nullptr);
    player.videoSourceSeams().install(nullptr);
}

} // namespace
} // namespace ovrik::test
