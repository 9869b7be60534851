// The input classes as scripts meet them, on a player of the base class (no host of its
// own): Keyboard's constants and natives, Mouse's cursor and MouseCursorData, Multitouch's
// input mode and gestures, and the stage positions of touch and gesture events.
#include "testsupport/PlayerApiTest.h"

#include "api/display/DisplayObject.h"
#include "api/events/KeyboardClass.h"
#include "api/events/MouseClass.h"
#include "api/events/MultitouchClass.h"
#include "api/events/TouchEventObject.h"
#include "player/display/DisplayList.h"
#include "player/display/StageState.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/BindingOperations.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class InputClassesTest : public PlayerApiTest {
protected:
    ~InputClassesTest() override { delete list; }

    ClassClosure* cls(uint32_t cid) { return toplevel->getPlayerClass(cid); }
    // `object.name` as its text ("null" for null), read as the movie's code.
    std::string get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return text(value);
    }
    // `object.name = value` as the movie's code: what it threw.
    ExceptionRecord* set(ScriptObject* object, const char* name, Atom value)
    {
        return asMovie([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    Atom call(ScriptObject* object, const char* method, const char* signature = "", Atom argument = undefinedAtom)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str(method), signature, argument); }),
                  nullptr)
            << method;
        return result;
    }
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    std::string messageOf(ExceptionRecord* thrown)
    {
        return thrown && isObject(thrown->atom()) ? text(toplevel->getPublicProperty(thrown->atom(), str("message")))
                                                  : "";
    }
    Atom slot(ScriptObject* holder, uint32_t slotId) { return getSlotAtom(holder, slotId - 1); }

    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
};

TEST_F(InputClassesTest, TheStaticClassesCannotBeConstructed)
{
    const std::pair<uint32_t, const char*> classes[] = {
        {pg::cid::Keyboard, "Keyboard"}, {pg::cid::Mouse, "Mouse"}, {pg::cid::Multitouch, "Multitouch"}};
    for (const auto& [cid, name] : classes) {
        ExceptionRecord* thrown = asMovie([&] { toplevel->constructObject(cls(cid), ""); });
        EXPECT_EQ(errorIdOf(thrown), 2012) << name;
        EXPECT_NE(messageOf(thrown).find(std::string(name) + " class cannot be instantiated."), std::string::npos)
            << messageOf(thrown);
    }
}

TEST_F(InputClassesTest, KeyboardHoldsItsConstantsAndAnswersForTheDevice)
{
    ClassClosure* keyboard = cls(pg::cid::Keyboard);
    ASSERT_NE(dynamic_cast<KeyboardClass*>(keyboard), nullptr);
    struct Constant {
        uint32_t slotId;
        const char* text;
    };
    const Constant constants[] = {
        {pg::slot::Keyboard_static_NUMBER_0, "48"},
        {pg::slot::Keyboard_static_A, "65"},
        {pg::slot::Keyboard_static_NUMPAD, "21"},
        {pg::slot::Keyboard_static_DELETE, "46"},
        {pg::slot::Keyboard_static_RED, "16777216"},
        {pg::slot::Keyboard_static_SEARCH, "16777247"},
        {pg::slot::Keyboard_static_KEYNAME_UPARROW, "Up"},
        {pg::slot::Keyboard_static_KEYNAME_F35, "F35"},
        {pg::slot::Keyboard_static_KEYNAME_MODESWITCH, "ModeSw"},
        {pg::slot::Keyboard_static_STRING_UPARROW, "\xEF\x9C\x80"},
        {pg::slot::Keyboard_static_STRING_MODESWITCH, "\xEF\x9D\x87"},
    };
    for (const Constant& c : constants)
        EXPECT_EQ(text(slot(keyboard, c.slotId)), c.text) << c.slotId;
    auto* strings = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(
        slot(keyboard, pg::slot::Keyboard_static_CharCodeStrings)));
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->getLength(), 72u);
    EXPECT_EQ(strings->getUintProperty(0), slot(keyboard, pg::slot::Keyboard_static_KEYNAME_UPARROW));
    EXPECT_EQ(strings->getUintProperty(71), slot(keyboard, pg::slot::Keyboard_static_KEYNAME_MODESWITCH));

    // A player without a host has no on-screen keyboard to report.
    EXPECT_EQ(get(keyboard, "hasVirtualKeyboard"), "false");
    EXPECT_EQ(get(keyboard, "physicalKeyboardType"), "none");
    EXPECT_EQ(get(keyboard, "capsLock"), "false");
    EXPECT_EQ(get(keyboard, "numLock"), "false");
}

TEST_F(InputClassesTest, IsAccessibleFollowsTheAccessRuleTowardsTheLastKeysContext)
{
    ClassClosure* keyboard = cls(pg::cid::Keyboard);
    EXPECT_EQ(text(call(keyboard, "isAccessible")), "true") << "no key yet";

    vello::SecurityContext& other = *vello::test::newTestContext(player, "http://other.example/movie.swf", 10);
    vello::SecurityContext& sameDomain = *vello::test::newTestContext(player, "http://movie.example/field.swf", 10);
    struct Case {
        const char* what;
        vello::SecurityContext* keyContext;
        const char* accessible;
    };
    const Case cases[] = {
        {"a key while another domain's field held the capture", &other, "false"},
        {"a key while a field of the movie's own domain held it", &sameDomain, "true"},
        {"a key that carried no context", nullptr, "true"},
    };
    for (const Case& c : cases) {
        auto* keyMovie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(&player);
        keyMovie->securityContext = c.keyContext;
        // What the view records for the key (ViewTest covers the recording).
        player.pointer().m_lastKey.m_movie = keyMovie->getHandle();
        EXPECT_EQ(text(call(keyboard, "isAccessible")), c.accessible) << c.what;
        keyMovie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(keyMovie);
        EXPECT_EQ(text(call(keyboard, "isAccessible")), "true") << c.what << ": its movie is gone";
    }

    // Without a movie's code running there is no context to decide for.
    auto* noMovie = new (gc()) PlayerCodeContext(libraryEnv, toplevel, nullptr);
    ExceptionRecord* thrown = core.callInFrame(
        noMovie, [&] { toplevel->callPublicMethod(keyboard->atom(), str("isAccessible"), ""); });
    EXPECT_EQ(errorIdOf(thrown), 2000);
}

TEST_F(InputClassesTest, MouseKeepsTheCursorAScriptChoseThroughHidingAndShowing)
{
    ClassClosure* mouse = cls(pg::cid::Mouse);
    EXPECT_EQ(get(mouse, "cursor"), "auto");
    EXPECT_EQ(get(mouse, "supportsCursor"), "false");
    EXPECT_EQ(get(mouse, "supportsNativeCursor"), "false");
    struct Step {
        const char* what;
        Atom value;
        int32_t error;
        const char* message;
        const char* after;
    };
    const Step steps[] = {
        {"hand", stringAtom(str("hand")), 0, "", "hand"},
        {"another case", stringAtom(str("Hand")), 2008, "Parameter cursor must be one of the accepted values.",
         "hand"},
        {"the empty text", stringAtom(str("")), 2008, "Parameter cursor must be one of the accepted values.",
         "hand"},
        {"null", nullStringAtom, 2007, "Parameter cursor must be non-null.", "hand"},
        {"ibeam", stringAtom(str("ibeam")), 0, "", "ibeam"},
    };
    for (const Step& s : steps) {
        ExceptionRecord* thrown = set(mouse, "cursor", s.value);
        EXPECT_EQ(errorIdOf(thrown), s.error) << s.what;
        EXPECT_NE(messageOf(thrown).find(s.message), std::string::npos) << s.what << ": " << messageOf(thrown);
        EXPECT_EQ(get(mouse, "cursor"), s.after) << s.what;
    }
    EXPECT_EQ(player.cursorKind(), vello::CursorKind::IBeam);

    call(mouse, "hide");
    EXPECT_TRUE(player.viewState().m_cursorHidden);
    call(mouse, "show");
    EXPECT_FALSE(player.viewState().m_cursorHidden);
    EXPECT_EQ(get(mouse, "cursor"), "ibeam") << "hiding and showing keep the choice";
    Atom nothing = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  nothing = toplevel->callPublicMethod(mouse->atom(), str("registerCursor"), "so", "x",
                                                      static_cast<ScriptObject*>(nullptr));
                  toplevel->callPublicMethod(mouse->atom(), str("unregisterCursor"), "S", static_cast<String*>(nullptr));
              }),
              nullptr);
    EXPECT_EQ(nothing, undefinedAtom);
}

TEST_F(InputClassesTest, MouseCursorDataKeepsItsHotSpotAsCoordinates)
{
    ScriptObject* data = construct(pg::cid::MouseCursorData);
    ASSERT_NE(dynamic_cast<MouseCursorDataObject*>(data), nullptr);
    EXPECT_EQ(get(data, "frameRate"), "0");
    EXPECT_EQ(get(data, "data"), "null");
    Atom first = undefinedAtom;
    Atom second = undefinedAtom;
    ASSERT_EQ(asMovie([&] {
                  first = toplevel->getPublicProperty(data->atom(), str("hotSpot"));
                  second = toplevel->getPublicProperty(data->atom(), str("hotSpot"));
              }),
              nullptr);
    ASSERT_TRUE(isObject(first) && isObject(second));
    EXPECT_NE(first, second) << "a new Point each time";
    EXPECT_EQ(get(atomPtr<ScriptObject>(first), "x"), "0");
    EXPECT_EQ(get(atomPtr<ScriptObject>(first), "y"), "0");

    ScriptObject* point = toplevel->createPoint(3.5, -2);
    EXPECT_EQ(set(data, "hotSpot", point->atom()), nullptr);
    EXPECT_EQ(set(point, "x", makeIntAtom(9)), nullptr);
    Atom read = undefinedAtom;
    ASSERT_EQ(asMovie([&] { read = toplevel->getPublicProperty(data->atom(), str("hotSpot")); }), nullptr);
    EXPECT_EQ(get(atomPtr<ScriptObject>(read), "x"), "3.5") << "the Point is copied, not kept";
    EXPECT_EQ(get(atomPtr<ScriptObject>(read), "y"), "-2");

    ExceptionRecord* thrown = set(data, "hotSpot", nullObjectAtom);
    EXPECT_EQ(errorIdOf(thrown), 2007);
    EXPECT_NE(messageOf(thrown).find("Parameter hotSpot must be non-null."), std::string::npos) << messageOf(thrown);
    EXPECT_EQ(set(data, "frameRate", core.doubleToAtom(12.5)), nullptr);
    EXPECT_EQ(get(data, "frameRate"), "12.5");
}

TEST_F(InputClassesTest, MultitouchTakesOnlyTheModesTheDeviceOffers)
{
    ClassClosure* multitouch = cls(pg::cid::Multitouch);
    EXPECT_EQ(get(multitouch, "inputMode"), "none") << "a player of the base class starts without touch input";
    EXPECT_EQ(get(multitouch, "maxTouchPoints"), "0");
    EXPECT_EQ(get(multitouch, "supportsTouchEvents"), "true");
    EXPECT_EQ(get(multitouch, "supportsGestureEvents"), "true");
    // The Linux host starts in the gesture mode (LinuxPlayerTest): the same read then.
    player.setInputMode(2);
    EXPECT_EQ(get(multitouch, "inputMode"), "gesture");

    struct Step {
        const char* what;
        Atom value;
        int32_t error;
        const char* after;
    };
    const Step steps[] = {
        {"touchPoint", stringAtom(str("touchPoint")), 0, "touchPoint"},
        {"the same again", stringAtom(str("touchPoint")), 0, "touchPoint"},
        {"gesture", stringAtom(str("gesture")), 0, "gesture"},
        {"another case", stringAtom(str("Gesture")), 2008, "gesture"},
        {"null", nullStringAtom, 2007, "gesture"},
        {"none", stringAtom(str("none")), 0, "none"},
    };
    for (const Step& s : steps) {
        ExceptionRecord* thrown = set(multitouch, "inputMode", s.value);
        EXPECT_EQ(errorIdOf(thrown), s.error) << s.what;
        if (s.error) {
            EXPECT_NE(messageOf(thrown).find("inputMode"), std::string::npos) << messageOf(thrown);
        }
        EXPECT_EQ(get(multitouch, "inputMode"), s.after) << s.what;
    }

    player.stage().setDisplayCapabilities(0);
    EXPECT_EQ(set(multitouch, "inputMode", stringAtom(str("gesture"))), nullptr) << "refused without an error";
    EXPECT_EQ(get(multitouch, "inputMode"), "none");
    EXPECT_EQ(get(multitouch, "supportsTouchEvents"), "false");
    EXPECT_EQ(get(multitouch, "supportedGestures"), "null");
}

TEST_F(InputClassesTest, EachReadOfTheSupportedGesturesIsANewCopyOfTheFive)
{
    ClassClosure* multitouch = cls(pg::cid::Multitouch);
    Atom first = undefinedAtom;
    Atom second = undefinedAtom;
    ASSERT_EQ(asMovie([&] {
                  first = toplevel->getPublicProperty(multitouch->atom(), str("supportedGestures"));
                  second = toplevel->getPublicProperty(multitouch->atom(), str("supportedGestures"));
              }),
              nullptr);
    ASSERT_TRUE(isObject(first) && isObject(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(text(first), "gestureZoom,gesturePan,gestureRotate,gestureTwoFingerTap,gestureSwipe");
    EXPECT_EQ(text(second), text(first));
    auto* copy = dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(first));
    ASSERT_NE(copy, nullptr) << "a Vector.<String>";
    EXPECT_EQ(copy->elementType(), toplevel->stringClass());
    copy->setUintProperty(0, stringAtom(str("changed")));
    EXPECT_EQ(get(multitouch, "supportedGestures"),
              "gestureZoom,gesturePan,gestureRotate,gestureTwoFingerTap,gestureSwipe")
        << "a change of a copy is the copy's";
}

TEST_F(InputClassesTest, TouchAndGestureStagePositionsGoThroughWholeTwipsOfTheTarget)
{
    auto* sprite = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
    ASSERT_NE(sprite, nullptr);
    sprite->bindNode(list->root.value());
    ASSERT_EQ(set(sprite, "x", makeIntAtom(100)), nullptr);
    ASSERT_EQ(set(sprite, "y", makeIntAtom(50)), nullptr);
    // Events made by the class objects alone: their constructors come with the event
    // catalogue.
    auto bare = [&](uint32_t cid) {
        ClassClosure* c = cls(cid);
        return dynamic_cast<LocalPointEventObject*>(c->createInstance(c->ivtable(), c->prototypePtr()));
    };
    struct Case {
        const char* what;
        ScriptObject* target;
        double localX, localY;
        double stageX, stageY;
    };
    const Case cases[] = {
        {"no target", nullptr, 10.5, 2, 0, 0},
        {"a sprite at (100, 50)", sprite, 10.5, 2, 110.5, 52},
        {"a twentieth lost, truncated", sprite, 0.04, -0.06, 100, 49.95},
    };
    for (const uint32_t cid : {pg::cid::TouchEvent, pg::cid::GestureEvent, pg::cid::PressAndTapGestureEvent,
                               pg::cid::TransformGestureEvent}) {
        LocalPointEventObject* event = bare(cid);
        ASSERT_NE(event, nullptr) << cid;
        for (const Case& c : cases) {
            event->setTarget(c.target);
            ASSERT_EQ(set(event, "localX", core.doubleToAtom(c.localX)), nullptr);
            ASSERT_EQ(set(event, "localY", core.doubleToAtom(c.localY)), nullptr);
            EXPECT_EQ(event->getStageX(), c.stageX) << cid << ": " << c.what;
            EXPECT_EQ(event->getStageY(), c.stageY) << cid << ": " << c.what;
        }
        player.pointer().m_updateAfterEvent = false;
        if (cid == pg::cid::TouchEvent || cid == pg::cid::GestureEvent) {
            call(event, "updateAfterEvent");
            EXPECT_TRUE(player.pointer().m_updateAfterEvent) << cid;
        }
    }
    auto* tap = dynamic_cast<PressAndTapGestureEventObject*>(bare(pg::cid::PressAndTapGestureEvent));
    ASSERT_NE(tap, nullptr);
    tap->setTarget(sprite);
    ASSERT_EQ(set(tap, "tapLocalX", core.doubleToAtom(-1.5)), nullptr);
    ASSERT_EQ(set(tap, "tapLocalY", core.doubleToAtom(7)), nullptr);
    EXPECT_EQ(get(tap, "tapLocalX"), "-1.5");
    EXPECT_EQ(tap->getTapStageX(), 98.5);
    EXPECT_EQ(tap->getTapStageY(), 57);
    EXPECT_NE(dynamic_cast<TransformGestureEventObject*>(bare(pg::cid::TransformGestureEvent)), nullptr);
}

} // namespace
} // namespace ovrik::test
