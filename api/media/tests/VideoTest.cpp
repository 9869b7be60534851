// Video: the default and one-sided sizes, the character a script-made video draws from
// (shared below SWF 10, its own from 10), the size rule of each version, the video flags
// behind smoothing and deblocking, no frame before a source delivers one, and an interface
// call of addEventListener on a Video; the constants of VideoStatus and
// StageVideoAvailability, and a StageVideo that keeps nothing.
#include "MediaApiTest.h"

#include "api/media/VideoObject.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"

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

class VideoTest : public MediaApiTest {
protected:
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
