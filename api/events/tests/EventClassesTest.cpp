// The input event classes as scripts meet them: constructed with `new` (their defaults
// filled by the caller), read back by name, copied by clone and printed by toString; a
// TextEvent's native record, and the three updateAfterEvent requests.
#include "api/events/tests/EventClassesFixture.h"

#include "vm/core/String.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class EventClassesTest : public EventClassesFixture {};

TEST_F(EventClassesTest, AMouseEventMadeWithItsTypeAloneHasItsDefaults)
{
    ScriptObject* mouse = make(pg::cid::MouseEvent, "s", "click");
    ASSERT_NE(dynamic_cast<MouseEventObject*>(mouse), nullptr);
    struct Property {
        const char* name;
        const char* value;
    };
    const Property properties[] = {
        {"bubbles", "true"},      {"cancelable", "false"}, {"localX", "NaN"},      {"localY", "NaN"},
        {"stageX", "NaN"},        {"stageY", "NaN"},       {"relatedObject", "null"}, {"ctrlKey", "false"},
        {"altKey", "false"},      {"shiftKey", "false"},   {"buttonDown", "false"}, {"delta", "0"},
        {"commandKey", "false"},  {"controlKey", "false"}, {"clickCount", "0"},
        {"isRelatedObjectInaccessible", "false"},
    };
    for (const Property& p : properties)
        EXPECT_EQ(get(mouse, p.name), p.value) << p.name;
}

TEST_F(EventClassesTest, AMouseEventsLocalPointReachesItsNativeFieldsAndOnlyANumberPairAsksTheStage)
{
    auto* mouse = dynamic_cast<MouseEventObject*>(make(pg::cid::MouseEvent, "sbbnn", "click", 1, 0, 1.5, -2.0));
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->m_localX, 1.5);
    EXPECT_EQ(mouse->m_localY, -2.0);
    EXPECT_EQ(get(mouse, "stageX"), "0") << "no interactive target";
    ScriptObject* half = make(pg::cid::MouseEvent, "sbbn", "click", 1, 0, 4.0);
    EXPECT_EQ(get(half, "stageX"), "NaN") << "localY is NaN";
    EXPECT_EQ(get(half, "stageY"), "NaN");
}

TEST_F(EventClassesTest, EachClassPrintsItsPropertiesInItsOrder)
{
    struct Case {
        const char* what;
        std::function<ScriptObject*()> make;
        const char* text;
    };
    const Case cases[] = {
        {"MouseEvent", [&] { return make(pg::cid::MouseEvent, "sbbnn", "click", 1, 0, 1.0, 2.0); },
         "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=1 localY=2 stageX=0 "
         "stageY=0 relatedObject=null ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0 "
         "commandKey=false controlKey=false clickCount=0]"},
        {"FocusEvent", [&] { return make(pg::cid::FocusEvent, "s", "focusIn"); },
         "[FocusEvent type=\"focusIn\" bubbles=true cancelable=false eventPhase=2 relatedObject=null "
         "shiftKey=false keyCode=0 direction=\"none\"]"},
        {"KeyboardEvent", [&] { return make(pg::cid::KeyboardEvent, "sbbuu", "keyDown", 1, 0, 65u, 65u); },
         "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=65 keyCode=65 "
         "keyLocation=0 ctrlKey=false altKey=false shiftKey=false controlKey=false commandKey=false]"},
        {"TextEvent", [&] { return make(pg::cid::TextEvent, "s", "link"); },
         "[TextEvent type=\"link\" bubbles=false cancelable=false eventPhase=2 text=\"\"]"},
        {"SoftKeyboardEvent",
         [&] {
             return make(pg::cid::SoftKeyboardEvent, "sbbos", "softKeyboardActivate", 1, 0, nullptr,
                         "contentTriggered");
         },
         "[SoftKeyboardEvent type=\"softKeyboardActivate\" bubbles=true cancelable=false relatedObject=null "
         "triggerType=\"contentTriggered\"]"},
        {"ContextMenuEvent", [&] { return make(pg::cid::ContextMenuEvent, "s", "menuSelect"); },
         "[ContextMenuEvent type=\"menuSelect\" bubbles=false cancelable=false eventPhase=2 mouseTarget=null "
         "contextMenuOwner=null]"},
        {"TimerEvent", [&] { return make(pg::cid::TimerEvent, "s", "timer"); },
         "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]"},
    };
    for (const Case& c : cases) {
        ScriptObject* event = c.make();
        ASSERT_NE(event, nullptr) << c.what;
        EXPECT_EQ(printed(event), c.text) << c.what;
    }
}

TEST_F(EventClassesTest, AKeyboardEventsValuesLandInItsNativeFieldsAndVariables)
{
    auto* key = dynamic_cast<KeyboardEventObject*>(
        make(pg::cid::KeyboardEvent, "sbbuuubbbbb", "keyDown", 1, 0, 65u, 66u, 2u, 1, 0, 1, 1, 0));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_charCode, 65u);
    EXPECT_EQ(key->m_ctrlKey, 1);
    EXPECT_EQ(key->m_altKey, 0);
    EXPECT_EQ(key->m_shiftKey, 1);
    EXPECT_EQ(key->m_commandKey, 0);
    EXPECT_EQ(key->m_slots.m_keyCode, 66u);
    EXPECT_EQ(key->m_slots.m_keyLocation, 2u);
    EXPECT_EQ(key->m_slots.m_controlKey, 1u);
    set(key, "charCode", makeIntAtom(97));
    set(key, "altKey", trueAtom);
    EXPECT_EQ(key->m_charCode, 97u) << "the native setter";
    EXPECT_EQ(key->m_altKey, 1);
}

TEST_F(EventClassesTest, ASoftKeyboardEventNeedsAllFiveArguments)
{
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::SoftKeyboardEvent);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(cls, "sbbo", "softKeyboardActivate", 1, 0, nullptr); })),
              1063);
    ScriptObject* sprite = construct(pg::cid::Sprite);
    ScriptObject* event = make(pg::cid::SoftKeyboardEvent, "sbbos", "softKeyboardActivate", 1, 0, sprite, "user");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(get(event, "triggerType"), "user");
    EXPECT_EQ(get(event, "relatedObject"), "[object Sprite]");
}

TEST_F(EventClassesTest, ACloneCarriesEveryValueButTheInaccessibleFlag)
{
    ScriptObject* sprite = construct(pg::cid::Sprite);
    ASSERT_NE(sprite, nullptr);
    struct Case {
        const char* what;
        std::function<ScriptObject*()> make;
        // The flag clone leaves false; null for a class without one.
        const char* inaccessible;
    };
    const Case cases[] = {
        {"MouseEvent",
         [&] {
             return make(pg::cid::MouseEvent, "sbbnnobbbbibbi", "mouseDown", 0, 1, 3.0, 4.0, sprite, 1, 0, 1, 1, -3,
                         1, 1, 2);
         },
         "isRelatedObjectInaccessible"},
        {"FocusEvent",
         [&] { return make(pg::cid::FocusEvent, "sbbobus", "focusOut", 0, 1, sprite, 1, 9u, "top"); },
         "isRelatedObjectInaccessible"},
        {"KeyboardEvent",
         [&] { return make(pg::cid::KeyboardEvent, "sbbuuubbbbb", "keyUp", 0, 1, 65u, 65u, 1u, 1, 1, 0, 1, 1); },
         nullptr},
        {"TextEvent", [&] { return make(pg::cid::TextEvent, "sbbs", "textInput", 1, 1, "abc"); }, nullptr},
        {"SoftKeyboardEvent",
         [&] { return make(pg::cid::SoftKeyboardEvent, "sbbos", "softKeyboardDeactivate", 0, 0, sprite, "user"); },
         nullptr},
        {"ContextMenuEvent",
         [&] { return make(pg::cid::ContextMenuEvent, "sbboo", "menuItemSelect", 1, 0, sprite, sprite); },
         "isMouseTargetInaccessible"},
        {"TimerEvent", [&] { return make(pg::cid::TimerEvent, "sbb", "timerComplete", 1, 1); }, nullptr},
    };
    for (const Case& c : cases) {
        ScriptObject* original = c.make();
        ASSERT_NE(original, nullptr) << c.what;
        if (c.inaccessible)
            set(original, c.inaccessible, trueAtom);
        ScriptObject* copy = call(original, "clone");
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_NE(copy, original) << c.what;
        EXPECT_EQ(copy->traits(), original->traits()) << c.what << ": of the same class";
        EXPECT_EQ(printed(copy), printed(original)) << c.what;
        if (c.inaccessible) {
            EXPECT_EQ(get(original, c.inaccessible), "true") << c.what;
            EXPECT_EQ(get(copy, c.inaccessible), "false") << c.what;
        }
    }
}

TEST_F(EventClassesTest, ATextEventCloneOwnsACopyOfItsRecordWithTheSixthWordCleared)
{
    auto* original = dynamic_cast<TextEventObject*>(make(pg::cid::TextEvent, "sbbs", "textInput", 1, 0, "a"));
    ASSERT_NE(original, nullptr);
    auto* plain = dynamic_cast<TextEventObject*>(call(original, "clone"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->nativeData(), nullptr) << "nothing to copy";

    original->setNativeData(TextEventNativeData{{1, 2, 3, 4, 5, 6}});
    ASSERT_NE(original->nativeData(), nullptr);
    EXPECT_EQ(original->nativeData()->m_words[5], 0u) << "a record set from outside is a copy too";
    auto* copy = dynamic_cast<TextEventObject*>(call(original, "clone"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->nativeData(), nullptr);
    EXPECT_NE(copy->nativeData(), original->nativeData()) << "a record of its own";
    original->setNativeData(TextEventNativeData{{9, 9, 9, 9, 9, 9}});
    const std::vector<uint32_t> words(copy->nativeData()->m_words, copy->nativeData()->m_words + 6);
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0})) << "untouched by the source's new record";
    EXPECT_EQ(get(copy, "text"), "a");

    copy->copyNativeData(plain);
    EXPECT_EQ(copy->nativeData()->m_words[0], 1u) << "a source without a record changes nothing";
}

TEST_F(EventClassesTest, UpdateAfterEventOnlyAsksForARedraw)
{
    for (const uint32_t cid : {pg::cid::MouseEvent, pg::cid::KeyboardEvent, pg::cid::TimerEvent}) {
        ScriptObject* event = bare(cid);
        ASSERT_NE(dynamic_cast<EventObject*>(event), nullptr) << cid;
        player.pointer().m_updateAfterEvent = false;
        call(event, "updateAfterEvent");
        EXPECT_TRUE(player.pointer().m_updateAfterEvent) << cid;
    }
    EXPECT_NE(dynamic_cast<TimerEventObject*>(bare(pg::cid::TimerEvent)), nullptr);
    EXPECT_NE(dynamic_cast<SoftKeyboardEventObject*>(bare(pg::cid::SoftKeyboardEvent)), nullptr);
}

} // namespace
} // namespace ovrik::test
