// The small natives of the player-global classes: each reads or writes one field of its
// native object, or calls its class's shared implementation with a fixed code, here
// through the real block's rows and the recording stand-ins of those implementations.
#include "api/display-compiled/tests/PlayerGlobalFixture.h"

#include "api/display/ContainerObject.h"
#include "api/display/MovieClipObject.h"
#include "api/display/SimpleButtonObject.h"
#include "api/events/EventObject.h"
#include "api/media/SoundObject.h"

#include "vm/core/AtomBoxing.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using SmallNativesTest = PlayerGlobalTest;

TEST_F(SmallNativesTest, SharedImplementationsAreCalledWithTheirCodes)
{
    auto* clip = make<MovieClipObject>(pg::cid::MovieClip);
    auto* button = make<SimpleButtonObject>(pg::cid::SimpleButton);
    struct Case {
        const char* what;
        ScriptObject* receiver;
        uint32_t method;
        std::vector<Atom> args;
        StandInCall expected;
    };
    const Case cases[] = {
        {"clip trackAsMenu = true", clip, pg::mid::MovieClip_set_trackAsMenu, {trueAtom},
         {"InteractiveObject::setFlagProperty", {"2", "true"}}},
        {"button enabled = false", button, pg::mid::SimpleButton_set_enabled, {falseAtom},
         {"InteractiveObject::setFlagProperty", {"1", "false"}}},
        {"button trackAsMenu = true", button, pg::mid::SimpleButton_set_trackAsMenu, {trueAtom},
         {"InteractiveObject::setFlagProperty", {"2", "true"}}},
    };
    for (const Case& c : cases) {
        core.standInCalls().clear();
        call(c.method, c.receiver, c.args);
        EXPECT_EQ(core.standInCalls(), std::vector<StandInCall>{c.expected}) << c.what;
    }
    call(pg::mid::SimpleButton_set_upState, button, {clip->atom()});
    EXPECT_EQ(atomPtr<ScriptObject>(call(pg::mid::SimpleButton_get_upState, button)), clip) << "the button's own setter stored it";
    EXPECT_EQ(call(pg::mid::SimpleButton_get_trackAsMenu, button), trueAtom) << "as set";
    EXPECT_EQ(call(pg::mid::SimpleButton_get_enabled, button), falseAtom) << "as set";
    EXPECT_EQ(call(pg::mid::SimpleButton_get_useHandCursor, button), trueAtom) << "never set";
}

TEST_F(SmallNativesTest, UseHandCursorClearsThePlayersCacheThenSetsTheFlag)
{
    auto* button = make<SimpleButtonObject>(pg::cid::SimpleButton);
    int node = 0;
    player.viewState().setHandCursorCache(&node);
    call(pg::mid::SimpleButton_set_useHandCursor, button, {trueAtom});
    EXPECT_EQ(player.viewState().handCursorCache(), nullptr);
    EXPECT_EQ(core.standInCalls(), (std::vector<StandInCall>{{"InteractiveObject::setFlagProperty", {"0", "true"}}}));
}

TEST_F(SmallNativesTest, EventNativesReadAndWriteTheirBytes)
{
    struct Case {
        const char* what;
        bool cancelable;
        uint32_t method;
        uint8_t stop;
        uint8_t immediate;
        bool prevented;
    };
    const Case cases[] = {
        {"preventDefault, not cancelable", false, pg::mid::Event_preventDefault, 0, 0, false},
        {"preventDefault, cancelable", true, pg::mid::Event_preventDefault, 0, 0, true},
        {"stopPropagation", true, pg::mid::Event_stopPropagation, 1, 0, false},
        {"stopImmediatePropagation", true, pg::mid::Event_stopImmediatePropagation, 0, 1, false},
    };
    for (const Case& c : cases) {
        auto* event = make<EventObject>(pg::cid::Event);
        event->m_cancelable = c.cancelable;
        call(c.method, event);
        EXPECT_EQ(event->m_stopPropagation, c.stop) << c.what;
        EXPECT_EQ(event->m_stopImmediatePropagation, c.immediate) << c.what;
        EXPECT_EQ(call(pg::mid::Event_isDefaultPrevented, event), c.prevented ? trueAtom : falseAtom) << c.what;
    }

    auto* event = make<EventObject>(pg::cid::Event);
    auto* target = make<EventObject>(pg::cid::Event);
    event->m_eventPhase = 2;
    event->m_bubbles = 1;
    event->setTarget(target);
    EXPECT_EQ(call(pg::mid::Event_get_target, event), target->atom());
    EXPECT_EQ(call(pg::mid::Event_get_currentTarget, event), nullObjectAtom) << "a null field is the null atom";
    EXPECT_EQ(call(pg::mid::Event_get_eventPhase, event), makeIntAtom(2));
    EXPECT_EQ(call(pg::mid::Event_get_bubbles, event), trueAtom);
    EXPECT_EQ(call(pg::mid::Event_get_cancelable, event), falseAtom);
    event->setTarget(nullptr);

    auto* mouse = make<MouseEventObject>(pg::cid::MouseEvent);
    call(pg::mid::MouseEvent_set_localX, mouse, {core.doubleToAtom(1.5)});
    call(pg::mid::MouseEvent_set_localY, mouse, {makeIntAtom(-2)});
    EXPECT_EQ(mouse->m_localX, 1.5);
    EXPECT_EQ(mouse->m_localY, -2);
    EXPECT_EQ(AvmCore::toNumber(call(pg::mid::MouseEvent_get_localX, mouse)), 1.5);
}

TEST_F(SmallNativesTest, InteractiveFlagsAreBitsOfOneWord)
{
    auto* container = make<ContainerObject>(pg::cid::DisplayObjectContainer);
    container->m_displayFlags = InteractiveObject::kMouseEnabled | InteractiveObject::kMouseChildren |
                         InteractiveObject::kDoubleClickEnabled;
    call(pg::mid::InteractiveObject_set_doubleClickEnabled, container, {falseAtom});
    EXPECT_EQ(container->m_displayFlags, InteractiveObject::kMouseEnabled | InteractiveObject::kMouseChildren)
        << "only 0x40 cleared";
    EXPECT_EQ(call(pg::mid::InteractiveObject_get_doubleClickEnabled, container), falseAtom);
    EXPECT_EQ(call(pg::mid::InteractiveObject_get_mouseEnabled, container), trueAtom);
    EXPECT_EQ(call(pg::mid::DisplayObjectContainer_get_mouseChildren, container), trueAtom);
    EXPECT_EQ(call(pg::mid::InteractiveObject_get_needsSoftKeyboard, container), falseAtom);

    call(pg::mid::InteractiveObject_set_doubleClickEnabled, container, {trueAtom});
    container->m_displayFlags &= ~InteractiveObject::kMouseChildren;
    EXPECT_EQ(call(pg::mid::InteractiveObject_get_doubleClickEnabled, container), trueAtom);
    EXPECT_EQ(call(pg::mid::DisplayObjectContainer_get_mouseChildren, container), falseAtom);
}

TEST_F(SmallNativesTest, SoundFieldsAreReadAndWrittenAsTheyAre)
{
    auto* transform = make<SoundTransformObject>(pg::cid::SoundTransform);
    struct Case {
        const char* what;
        uint32_t getter;
        uint32_t setter;
        double* field;
    };
    const Case cases[] = {
        {"volume", pg::mid::SoundTransform_get_volume, pg::mid::SoundTransform_set_volume, &transform->m_volume},
        {"leftToLeft", pg::mid::SoundTransform_get_leftToLeft, pg::mid::SoundTransform_set_leftToLeft,
         &transform->m_leftToLeft},
        {"leftToRight", pg::mid::SoundTransform_get_leftToRight, pg::mid::SoundTransform_set_leftToRight,
         &transform->m_leftToRight},
        {"rightToRight", pg::mid::SoundTransform_get_rightToRight, pg::mid::SoundTransform_set_rightToRight,
         &transform->m_rightToRight},
        {"rightToLeft", pg::mid::SoundTransform_get_rightToLeft, pg::mid::SoundTransform_set_rightToLeft,
         &transform->m_rightToLeft},
    };
    double value = 0.25;
    for (const Case& c : cases) {
        call(c.setter, transform, {core.doubleToAtom(value)});
        EXPECT_EQ(*c.field, value) << c.what;
        EXPECT_EQ(AvmCore::toNumber(call(c.getter, transform)), value) << c.what;
        value += 0.125;
    }

    auto* sound = make<SoundObject>(pg::cid::Sound, nullptr, nullptr);
    sound->m_bytesLoaded = 4000000000u;
    sound->m_bytesTotal = -1;
    EXPECT_EQ(AvmCore::toNumber(call(pg::mid::Sound_get_bytesLoaded, sound)), 4000000000.0);
    EXPECT_EQ(AvmCore::toNumber(call(pg::mid::Sound_get_bytesTotal, sound)), -1);
}

} // namespace
} // namespace ovrik::test
