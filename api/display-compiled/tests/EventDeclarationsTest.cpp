// The event classes as the block declares them, read back from the loaded block: each
// class's base chain, flags and type constants (their slots, names and the values the
// class initialiser stores), the constructors' parameters and defaults, and MouseEvent's
// variables in its native object's slot struct.
#include "api/display-compiled/tests/PlayerGlobalFixture.h"

#include "api/events/EventObject.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class EventDeclarationsTest : public PlayerGlobalTest {
protected:
    std::string nameOf(uint32_t cid) const { return coretest::text(instanceTraits(cid)->name()); }

    // The class object, made by running the script that defines the class.
    ClassClosure* classObject(uint32_t cid)
    {
        Traits* itraits = instanceTraits(cid);
        const Multiname name(itraits->ns(), itraits->name());
        ScriptEnv* script = playerEnv->scriptEnvOf(pool->scriptTraitsAt(pg::entryScript)->init());
        ScriptObject* global = aotFindDefinition(script, &name);
        if (!global)
            return nullptr;
        const Binding binding =
            getTraitsBindings(*global->vtable()->traits())->findBinding(itraits->name(), itraits->ns());
        return isSlotBinding(binding) ? atomPtr<ClassClosure>(getSlotAtom(global, bindingIndex(binding))) : nullptr;
    }

    // The name of the constant with slot id `slotId` among the class's own statics;
    // empty when there is none (a variable there is none).
    std::string staticSlotName(uint32_t cid, uint32_t slotId) const
    {
        const BindingTable* table = getTraitsBindings(*pool->classTraitsAt(cid))->table();
        for (uint32_t i = table ? table->nextIndex(0) : 0; i != 0; i = table->nextIndex(i)) {
            const BindingTable::Entry& e = table->entryAt(i);
            if (e.name && bindingKind(e.value) == BindingKind::Const && bindingIndex(e.value) + 1 == slotId)
                return coretest::text(e.name);
        }
        return "";
    }

    // A value as the tables below write it: a String quoted, anything else as its text.
    std::string describe(Atom value)
    {
        return isString(value) ? "\"" + coretest::text(atomPtr<String>(value)) + "\""
                               : coretest::text(core.atomToString(value));
    }
};

struct Constant {
    uint32_t slotId;
    const char* name;
    const char* value;
};

struct ClassShape {
    uint32_t cid;
    // From the direct base up to, not including, Object.
    std::vector<uint32_t> bases;
    bool isInterface;
    // The class's own static slots, all of them type constants; first and last by slot.
    uint32_t constantCount;
    Constant first;
    Constant last;
};

TEST_F(EventDeclarationsTest, EachClassHasItsBaseChainFlagsAndTypeConstantsInOrder)
{
    namespace cid = pg::cid;
    const std::vector<uint32_t> event = {cid::Event};
    const std::vector<uint32_t> errorEvent = {cid::ErrorEvent, cid::TextEvent, cid::Event};
    const std::vector<uint32_t> textEvent = {cid::TextEvent, cid::Event};
    const std::vector<uint32_t> mouseEvent = {cid::MouseEvent, cid::Event};
    const std::vector<uint32_t> gestureEvent = {cid::GestureEvent, cid::Event};
    const ClassShape shapes[] = {
        {cid::IEventDispatcher, {}, true, 0, {}, {}},
        {cid::WeakMethodClosure, {}, false, 0, {}, {}},
        {cid::WeakFunctionClosure, {}, false, 0, {}, {}},
        {cid::EventDispatcher, {}, false, 0, {}, {}},
        {cid::UncaughtErrorEvents, {cid::EventDispatcher}, false, 0, {}, {}},
        {cid::Event, {}, false, 48, {1, "ACTIVATE", "\"activate\""}, {48, "LOCATION_CHANGE", "\"locationChange\""}},
        {cid::EventPhase, {}, false, 3, {1, "CAPTURING_PHASE", "1"}, {3, "BUBBLING_PHASE", "3"}},
        {cid::MouseEvent, event, false, 17, {1, "CLICK", "\"click\""}, {17, "CONTEXT_MENU", "\"contextMenu\""}},
        {cid::TextEvent, event, false, 2, {1, "LINK", "\"link\""}, {2, "TEXT_INPUT", "\"textInput\""}},
        {cid::FocusEvent, event, false, 4, {1, "FOCUS_IN", "\"focusIn\""},
         {4, "MOUSE_FOCUS_CHANGE", "\"mouseFocusChange\""}},
        {cid::KeyboardEvent, event, false, 2, {1, "KEY_DOWN", "\"keyDown\""}, {2, "KEY_UP", "\"keyUp\""}},
        {cid::SoftKeyboardEvent, event, false, 3, {1, "SOFT_KEYBOARD_ACTIVATE", "\"softKeyboardActivate\""},
         {3, "SOFT_KEYBOARD_ACTIVATING", "\"softKeyboardActivating\""}},
        {cid::ContextMenuEvent, event, false, 2, {1, "MENU_ITEM_SELECT", "\"menuItemSelect\""},
         {2, "MENU_SELECT", "\"menuSelect\""}},
        {cid::ActivityEvent, event, false, 1, {1, "ACTIVITY", "\"activity\""}, {1, "ACTIVITY", "\"activity\""}},
        {cid::AccelerometerEvent, event, false, 1, {1, "UPDATE", "\"update\""}, {1, "UPDATE", "\"update\""}},
        {cid::GeolocationEvent, event, false, 1, {1, "UPDATE", "\"update\""}, {1, "UPDATE", "\"update\""}},
        {cid::StageOrientationEvent, event, false, 2, {1, "ORIENTATION_CHANGING", "\"orientationChanging\""},
         {2, "ORIENTATION_CHANGE", "\"orientationChange\""}},
        {cid::ProgressEvent, event, false, 5, {1, "PROGRESS", "\"progress\""},
         {5, "STANDARD_INPUT_PROGRESS", "\"standardInputProgress\""}},
        {cid::StatusEvent, event, false, 1, {1, "STATUS", "\"status\""}, {1, "STATUS", "\"status\""}},
        {cid::NetStatusEvent, event, false, 1, {1, "NET_STATUS", "\"netStatus\""},
         {1, "NET_STATUS", "\"netStatus\""}},
        {cid::HTTPStatusEvent, event, false, 2, {1, "HTTP_STATUS", "\"httpStatus\""},
         {2, "HTTP_RESPONSE_STATUS", "\"httpResponseStatus\""}},
        {cid::SyncEvent, event, false, 1, {1, "SYNC", "\"sync\""}, {1, "SYNC", "\"sync\""}},
        {cid::TimerEvent, event, false, 2, {1, "TIMER", "\"timer\""}, {2, "TIMER_COMPLETE", "\"timerComplete\""}},
        {cid::ErrorEvent, {cid::TextEvent, cid::Event}, false, 1, {1, "ERROR", "\"error\""},
         {1, "ERROR", "\"error\""}},
        {cid::FullScreenEvent, {cid::ActivityEvent, cid::Event}, false, 1, {1, "FULL_SCREEN", "\"fullScreen\""},
         {1, "FULL_SCREEN", "\"fullScreen\""}},
        {cid::IOErrorEvent, errorEvent, false, 7, {1, "IO_ERROR", "\"ioError\""},
         {7, "STANDARD_ERROR_IO_ERROR", "\"standardErrorIoError\""}},
        {cid::SecurityErrorEvent, errorEvent, false, 1, {1, "SECURITY_ERROR", "\"securityError\""},
         {1, "SECURITY_ERROR", "\"securityError\""}},
        {cid::AsyncErrorEvent, errorEvent, false, 1, {1, "ASYNC_ERROR", "\"asyncError\""},
         {1, "ASYNC_ERROR", "\"asyncError\""}},
        {cid::UncaughtErrorEvent, errorEvent, false, 1, {1, "UNCAUGHT_ERROR", "\"uncaughtError\""},
         {1, "UNCAUGHT_ERROR", "\"uncaughtError\""}},
        {cid::DataEvent, textEvent, false, 2, {1, "DATA", "\"data\""},
         {2, "UPLOAD_COMPLETE_DATA", "\"uploadCompleteData\""}},
        {cid::IMEEvent, textEvent, false, 2, {1, "IME_COMPOSITION", "\"imeComposition\""},
         {2, "IME_START_COMPOSITION", "\"imeStartComposition\""}},
        {cid::NativeDragEvent, mouseEvent, false, 7, {1, "NATIVE_DRAG_ENTER", "\"nativeDragEnter\""},
         {7, "NATIVE_DRAG_COMPLETE", "\"nativeDragComplete\""}},
        {cid::ScreenMouseEvent, mouseEvent, false, 6, {1, "CLICK", "\"click\""},
         {6, "RIGHT_MOUSE_UP", "\"rightMouseUp\""}},
        {cid::TouchEvent, event, false, 8, {1, "TOUCH_BEGIN", "\"touchBegin\""},
         {8, "TOUCH_TAP", "\"touchTap\""}},
        {cid::GestureEvent, event, false, 1, {1, "GESTURE_TWO_FINGER_TAP", "\"gestureTwoFingerTap\""},
         {1, "GESTURE_TWO_FINGER_TAP", "\"gestureTwoFingerTap\""}},
        {cid::PressAndTapGestureEvent, gestureEvent, false, 1, {1, "GESTURE_PRESS_AND_TAP", "\"gesturePressAndTap\""},
         {1, "GESTURE_PRESS_AND_TAP", "\"gesturePressAndTap\""}},
        {cid::TransformGestureEvent, gestureEvent, false, 4, {1, "GESTURE_ZOOM", "\"gestureZoom\""},
         {4, "GESTURE_SWIPE", "\"gestureSwipe\""}},
        {cid::FileListEvent, event, false, 2, {1, "DIRECTORY_LISTING", "\"directoryListing\""},
         {2, "SELECT_MULTIPLE", "\"selectMultiple\""}},
        {cid::StorageVolumeChangeEvent, event, false, 2, {1, "STORAGE_VOLUME_MOUNT", "\"storageVolumeMount\""},
         {2, "STORAGE_VOLUME_UNMOUNT", "\"storageVolumeUnmount\""}},
        {cid::HTMLUncaughtScriptExceptionEvent, event, false, 1, {1, "UNCAUGHT_SCRIPT_EXCEPTION", "\"uncaughtScriptException\""},
         {1, "UNCAUGHT_SCRIPT_EXCEPTION", "\"uncaughtScriptException\""}},
        {cid::BrowserInvokeEvent, event, false, 1, {1, "BROWSER_INVOKE", "\"browserInvoke\""},
         {1, "BROWSER_INVOKE", "\"browserInvoke\""}},
        {cid::NetFilterEvent, event, false, 0, {}, {}},
        {cid::VideoEvent, event, false, 4, {1, "RENDER_STATE", "\"renderState\""},
         {4, "RENDER_STATUS_ACCELERATED", "\"accelerated\""}},
        {cid::SQLErrorEvent, errorEvent, false, 1, {1, "ERROR", "\"error\""},
         {1, "ERROR", "\"error\""}},
        {cid::InvokeEvent, event, false, 1, {1, "INVOKE", "\"invoke\""},
         {1, "INVOKE", "\"invoke\""}},
        {cid::NativeWindowBoundsEvent, event, false, 4, {1, "MOVING", "\"moving\""},
         {4, "RESIZE", "\"resize\""}},
        {cid::NativeWindowDisplayStateEvent, event, false, 2, {1, "DISPLAY_STATE_CHANGING", "\"displayStateChanging\""},
         {2, "DISPLAY_STATE_CHANGE", "\"displayStateChange\""}},
        {cid::LocationChangeEvent, event, false, 2, {1, "LOCATION_CHANGE", "\"locationChange\""},
         {2, "LOCATION_CHANGING", "\"locationChanging\""}},
        {cid::StageVideoEvent, event, false, 4, {1, "RENDER_STATE", "\"renderState\""},
         {4, "RENDER_STATUS_ACCELERATED", "\"accelerated\""}},
        {cid::StageVideoAvailabilityEvent, event, false, 1, {1, "STAGE_VIDEO_AVAILABILITY", "\"stageVideoAvailability\""},
         {1, "STAGE_VIDEO_AVAILABILITY", "\"stageVideoAvailability\""}},
        {cid::MediaEvent, event, false, 2, {1, "COMPLETE", "\"complete\""},
         {2, "SELECT", "\"select\""}},
        {cid::SQLEvent, event, false, 17, {1, "ANALYZE", "\"analyze\""},
         {17, "SET_SAVEPOINT", "\"setSavepoint\""}},
        {cid::SQLUpdateEvent, event, false, 3, {1, "UPDATE", "\"update\""},
         {3, "DELETE", "\"delete\""}},
        {cid::OutputProgressEvent, event, false, 1, {1, "OUTPUT_PROGRESS", "\"outputProgress\""},
         {1, "OUTPUT_PROGRESS", "\"outputProgress\""}},
        {cid::ShaderEvent, event, false, 1, {1, "COMPLETE", "\"complete\""},
         {1, "COMPLETE", "\"complete\""}},
        {cid::SampleDataEvent, event, false, 1, {1, "SAMPLE_DATA", "\"sampleData\""},
         {1, "SAMPLE_DATA", "\"sampleData\""}},
        {cid::DatagramSocketDataEvent, event, false, 1, {1, "DATA", "\"data\""},
         {1, "DATA", "\"data\""}},
        {cid::ServerSocketConnectEvent, event, false, 1, {1, "CONNECT", "\"connect\""},
         {1, "CONNECT", "\"connect\""}},
        {cid::DNSResolverEvent, event, false, 1, {1, "LOOKUP", "\"lookup\""},
         {1, "LOOKUP", "\"lookup\""}},
        {cid::NativeProcessExitEvent, event, false, 1, {1, "EXIT", "\"exit\""},
         {1, "EXIT", "\"exit\""}},
    };
    Traits* object = core.builtinTypes()->type(BuiltinType::Object);
    for (const ClassShape& s : shapes) {
        const std::string what = nameOf(s.cid);
        Traits* itraits = instanceTraits(s.cid);
        EXPECT_EQ(coretest::text(itraits->ns()->getURI()), "vello.events") << what;
        EXPECT_EQ(itraits->isInterface(), s.isInterface) << what;
        EXPECT_FALSE(itraits->isDynamic()) << what << " is sealed";
        EXPECT_FALSE(itraits->isFinal()) << what;

        Traits* base = itraits->base();
        for (uint32_t expected : s.bases) {
            ASSERT_NE(base, nullptr) << what << " ends before " << nameOf(expected);
            EXPECT_EQ(base, instanceTraits(expected)) << what << ": " << coretest::text(base->name()) << " for "
                                                      << nameOf(expected);
            base = base->base();
        }
        EXPECT_EQ(base, s.isInterface ? nullptr : object) << what << " has a longer chain";

        ClassClosure* cls = classObject(s.cid);
        ASSERT_NE(cls, nullptr) << what;
        TraitsBindings* statics = getTraitsBindings(*cls->vtable()->traits());
        ASSERT_EQ(statics->slotCount(), s.constantCount) << what;
        if (s.constantCount == 0)
            continue;
        for (const Constant& c : {s.first, s.last}) {
            EXPECT_EQ(staticSlotName(s.cid, c.slotId), c.name) << what << " slot " << c.slotId;
            EXPECT_EQ(describe(getSlotAtom(cls, c.slotId - 1)), c.value) << what << "." << c.name;
        }
    }

    // Event's table read column by column: the second column starts at slot 25.
    ClassClosure* eventClass = classObject(pg::cid::Event);
    for (const Constant& c : {Constant{24, "RESIZE", "\"resize\""}, Constant{25, "SCROLL", "\"scroll\""}}) {
        EXPECT_EQ(staticSlotName(pg::cid::Event, c.slotId), c.name);
        EXPECT_EQ(describe(getSlotAtom(eventClass, c.slotId - 1)), c.value) << "Event." << c.name;
    }
}

struct Constructor {
    uint32_t cid;
    uint32_t paramCount;
    uint32_t optionalCount;
    // The defaults of the optional parameters, in order.
    std::vector<const char*> defaults;
};

TEST_F(EventDeclarationsTest, ConstructorsTakeTheirParametersWithTheirDefaults)
{
    namespace cid = pg::cid;
    const Constructor constructors[] = {
        {cid::EventDispatcher, 1, 1, {"null"}},
        {cid::Event, 3, 2, {"false", "false"}},
        {cid::MouseEvent,
         14,
         13,
         {"true", "false", "NaN", "NaN", "null", "false", "false", "false", "false", "0", "false", "false", "0"}},
        {cid::KeyboardEvent, 11, 10, {"true", "false", "0", "0", "0", "false", "false", "false", "false", "false"}},
        {cid::FocusEvent, 7, 6, {"true", "false", "null", "false", "0", "\"none\""}},
        {cid::SoftKeyboardEvent, 5, 0, {}},
        {cid::TextEvent, 4, 3, {"false", "false", "\"\""}},
        {cid::ContextMenuEvent, 5, 4, {"false", "false", "null", "null"}},
        {cid::AccelerometerEvent, 7, 6, {"false", "false", "0", "0", "0", "0"}},
        {cid::GeolocationEvent, 11, 10, {"false", "false", "0", "0", "0", "0", "0", "0", "0", "0"}},
        {cid::StatusEvent, 5, 4, {"false", "false", "\"\"", "\"\""}},
        {cid::StageOrientationEvent, 5, 4, {"false", "false", "null", "null"}},
        {cid::HTTPStatusEvent, 4, 3, {"false", "false", "0"}},
        {cid::ErrorEvent, 5, 4, {"false", "false", "\"\"", "0"}},
        {cid::AsyncErrorEvent, 5, 4, {"false", "false", "\"\"", "null"}},
        {cid::UncaughtErrorEvent, 4, 4, {"\"uncaughtError\"", "true", "true", "null"}},
        {cid::FullScreenEvent, 4, 3, {"false", "false", "false"}},
    };
    for (const Constructor& c : constructors) {
        const std::string what = nameOf(c.cid);
        ToplevelVerifyErrors thrower(toplevel);
        MethodInfo* init = instanceTraits(c.cid)->init();
        ASSERT_NE(init, nullptr) << what;
        init->resolveTypes(&thrower);
        const MethodSignature* signature = init->signature();
        ASSERT_NE(signature, nullptr) << what;
        EXPECT_EQ(signature->paramCount(), c.paramCount) << what;
        ASSERT_EQ(signature->optionalCount(), c.optionalCount) << what;
        ASSERT_EQ(c.defaults.size(), c.optionalCount) << what;
        for (uint32_t i = 0; i < c.optionalCount; ++i)
            EXPECT_EQ(describe(signature->defaultValue(i)), c.defaults[i]) << what << " default " << i;
    }
}

TEST_F(EventDeclarationsTest, MouseEventsVariablesLiveInItsNativeObjectsSlotStruct)
{
    auto* event = make<MouseEventObject>(pg::cid::MouseEvent);
    TraitsBindings* bindings = getTraitsBindings(*event->vtable()->traits());
    if (!bindings->isFull())
        bindings = getTraitsBindings(*event->vtable()->traits(), nullptr, true);
    // Where the struct's members lie in the object.
    const auto at = [event](const void* member) {
        return size_t(static_cast<const char*>(member) - reinterpret_cast<const char*>(event));
    };
    const pg::slots::MouseEvent_instance& slots = event->m_slots;
    struct Slot {
        const char* name;
        uint32_t id;
        size_t offset;
    };
    const Slot cases[] = {
        {"m_ctrlKey", pg::slot::MouseEvent_m_ctrlKey, at(&slots.m_ctrlKey)},
        {"m_delta", pg::slot::MouseEvent_m_delta, at(&slots.m_delta)},
        {"m_clickCount", pg::slot::MouseEvent_m_clickCount, at(&slots.m_clickCount)},
        {"m_relatedObject", pg::slot::MouseEvent_m_relatedObject, at(&slots.m_relatedObject)},
    };
    for (const Slot& s : cases)
        EXPECT_EQ(bindings->slotOffset(s.id - 1), s.offset) << s.name;
}

} // namespace
} // namespace ovrik::test
