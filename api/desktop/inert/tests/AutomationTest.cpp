// The automation classes as a script sees them: the action records' values, the capture
// event's copy and text, the generator and the capture object that do nothing, and the
// configuration text of the globals.
#include "api/desktop/inert/AutomationObjects.h"
#include "player/host/CoreGlobals.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <cstring>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class AutomationTest : public PlayerApiTest {
protected:
    ClassClosure* playerClass(uint32_t cid)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(cid); }), nullptr);
        return cls;
    }
    Atom read(Atom object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object, str(name)); }), nullptr) << name;
        return value;
    }
    Atom read(ScriptObject* object, const char* name) { return read(object->atom(), name); }
    void write(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    std::string textOf(Atom value)
    {
        if (value == undefinedAtom)
            return "(undefined)";
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    ScriptObject* newArray() { return static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(); }
    Atom run(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(id, receiver, args); }), nullptr) << id;
        return result;
    }
};

TEST_F(AutomationTest, ActionsHoldTheirTypeAndValues)
{
    ScriptObject* const action = construct(pg::cid::AutomationAction);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(isString(read(action, "type")));
    EXPECT_EQ(textOf(read(action, "type")), "");

    ScriptObject* const mouse = constructWith(pg::cid::MouseAutomationAction, "S", str("mouseDown"));
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(textOf(read(mouse, "type")), "mouseDown");
    for (const char* name : {"stageX", "stageY", "delta"})
        EXPECT_EQ(AvmCore::toNumber(read(mouse, name)), 0.0) << name;
    ScriptObject* const wheel =
        constructWith(pg::cid::MouseAutomationAction, "Snni", str("mouseWheel"), 2.5, -3.0, int32_t(-4));
    EXPECT_EQ(AvmCore::toNumber(read(wheel, "stageX")), 2.5);
    EXPECT_EQ(AvmCore::toNumber(read(wheel, "stageY")), -3.0);
    EXPECT_EQ(AvmCore::toNumber(read(wheel, "delta")), -4.0);

    ScriptObject* const key = constructWith(pg::cid::KeyboardAutomationAction, "Su", str("keyDown"), uint32_t(65));
    EXPECT_EQ(textOf(read(key, "type")), "keyDown");
    EXPECT_EQ(AvmCore::toNumber(read(key, "keyCode")), 65.0);

    const struct {
        uint32_t cid;
        const char* name;
        const char* value;
    } constants[] = {
        {pg::cid::MouseAutomationAction, "MOUSE_DOWN", "mouseDown"},
        {pg::cid::MouseAutomationAction, "MIDDLE_MOUSE_UP", "middleMouseUp"},
        {pg::cid::MouseAutomationAction, "RIGHT_MOUSE_UP", "rightMouseUp"},
        {pg::cid::KeyboardAutomationAction, "KEY_UP", "keyUp"},
        {pg::cid::StageCaptureEvent, "CAPTURE", "capture"},
        {pg::cid::StageCapture, "CURRENT", "current"},
        {pg::cid::StageCapture, "NEXT", "next"},
        {pg::cid::StageCapture, "MULTIPLE", "multiple"},
    };
    for (const auto& c : constants)
        EXPECT_EQ(textOf(read(playerClass(c.cid)->atom(), c.name)), c.value) << c.name;
}

TEST_F(AutomationTest, TheCaptureEventCopiesAndWritesItsValues)
{
    ScriptObject* const event = constructWith(pg::cid::StageCaptureEvent, "SbbSu", str("capture"), 1, 0,
                                              str("file:///shot.png"), uint32_t(7));
    ASSERT_NE(event, nullptr);
    EXPECT_NE(dynamic_cast<StageCaptureEventObject*>(event), nullptr);
    EXPECT_EQ(textOf(read(event, "url")), "file:///shot.png");
    EXPECT_EQ(AvmCore::toNumber(read(event, "checksum")), 7.0);
    EXPECT_EQ(textOf(run(pg::mid::StageCaptureEvent_toString, event)),
              "[StageCaptureEvent type=\"capture\" bubbles=true cancelable=false eventPhase=2 "
              "url=\"file:///shot.png\" checksum=7]");

    const Atom copied = run(pg::mid::StageCaptureEvent_clone, event);
    ASSERT_TRUE(isObject(copied));
    ScriptObject* const copy = atomPtr<ScriptObject>(copied);
    EXPECT_NE(copy, event);
    EXPECT_NE(dynamic_cast<StageCaptureEventObject*>(copy), nullptr);
    for (const char* name : {"type", "bubbles", "cancelable", "url", "checksum"})
        EXPECT_EQ(textOf(read(copy, name)), textOf(read(event, name))) << name;

    ScriptObject* const plain = constructWith(pg::cid::StageCaptureEvent, "S", str("capture"));
    EXPECT_EQ(textOf(read(plain, "url")), "");
    EXPECT_EQ(AvmCore::toNumber(read(plain, "checksum")), 0.0);
}

TEST_F(AutomationTest, TheGeneratorAndTheCaptureDoNothing)
{
    ScriptObject* const generator = construct(pg::cid::ActionGenerator);
    ASSERT_NE(dynamic_cast<ActionGeneratorObject*>(generator), nullptr);
    ScriptObject* const full = newArray();
    full->setUintProperty(0, constructWith(pg::cid::MouseAutomationAction, "S", str("mouseDown"))->atom());
    run(pg::mid::ActionGenerator_generateActions, generator, {newArray()->atom()});
    run(pg::mid::ActionGenerator_generateActions, generator, {full->atom()});
    run(pg::mid::ActionGenerator_generateAction, generator,
        {constructWith(pg::cid::KeyboardAutomationAction, "S", str("keyDown"))->atom()});
    run(pg::mid::ActionGenerator_generateAction, generator, {nullObjectAtom});

    auto* const capture = dynamic_cast<StageCaptureObject*>(construct(pg::cid::StageCapture));
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(AvmCore::istype(capture->atom(), toplevel->getPlayerClassTraits(pg::cid::IEventDispatcher)));
    RecordingFunction* const listener = function("capture");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, capture), capture,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("capture")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(capture->hasEventListener(str("capture")));
    run(pg::mid::StageCapture_capture, capture, {stringAtom(str("current"))});
    run(pg::mid::StageCapture_capture, capture, {nullObjectAtom});
    run(pg::mid::StageCapture_cancel, capture);
    EXPECT_TRUE(calls.empty());

    write(capture, "fileNameBase", stringAtom(str("shot")));
    write(capture, "clipRect", construct(pg::cid::Rectangle)->atom());
    EXPECT_TRUE(isNull(read(capture, "fileNameBase")));
    EXPECT_TRUE(isNull(read(capture, "clipRect")));
}

TEST_F(AutomationTest, TheConfigurationIsTheGlobalsTextAndHasNoInstances)
{
    ClassClosure* const configuration = playerClass(pg::cid::Configuration);
    const Atom unset = read(configuration, "testAutomationConfiguration");
    EXPECT_TRUE(isString(unset));
    EXPECT_EQ(textOf(unset), "");

    vello::CoreGlobals globals;
    player.testAutomationGlobals = &globals;
    EXPECT_EQ(textOf(read(configuration, "testAutomationConfiguration")), "");
    const char text[] = "mode=replay\xC3\xA9";
    globals.testAutomationConfiguration = std::make_unique<char[]>(sizeof text);
    std::memcpy(globals.testAutomationConfiguration.get(), text, sizeof text);
    const Atom first = read(configuration, "testAutomationConfiguration");
    EXPECT_EQ(textOf(first), text);
    EXPECT_EQ(read(configuration, "testAutomationConfiguration"), first);

    ExceptionRecord* const thrown = asMovie([&] { toplevel->constructObject(configuration, ""); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    EXPECT_EQ(textOf(read(thrown->atom(), "message")),
              "Error #2012: vello.automation::Configuration class cannot be instantiated.");
    player.testAutomationGlobals = nullptr;
}

} // namespace
} // namespace ovrik::test
