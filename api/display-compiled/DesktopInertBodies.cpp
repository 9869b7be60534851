// The compiled members of the desktop classes this platform has nothing behind: the native
// drag classes (playerglobal/desktop/NativeDragOptions.as3d), the invoke reasons and the
// desktop updater (playerglobal/desktop/Updater.as3d) and the HTML content classes
// (playerglobal/html.as3d). There is no drag between applications, no self-updater and no
// HTML engine here: the operations do nothing, the queries read fixed neutral values and
// the value classes keep what they are given. With them, the compiled half of the
// automation classes (playerglobal/automation.as3d): the action records, the generator's
// one-action form and the capture event; and the icons' compiled half
// (playerglobal/desktop/Icon.as3d): Icon's bitmaps and the refusals of the abstract
// InteractiveIcon.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
#include "api/system/SystemClass.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ovrik::playerglobal::compiled {

using namespace detail;

// --- The native drag classes ---

Atom NativeDragOptions_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::NativeDragOptions_allowCopy, trueAtom);
    storeSlot(self, slot::NativeDragOptions_allowMove, trueAtom);
    storeSlot(self, slot::NativeDragOptions_allowLink, trueAtom);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* NativeDragOptions_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    const auto flag = [&](uint32_t slotId) {
        return constant(env, readSlot(env, self, slotId) == trueAtom ? "true" : "false");
    };
    String* text = constant(env, "[NativeDragOptions allowCopy=");
    text = core->concatStrings(text, flag(slot::NativeDragOptions_allowCopy));
    text = core->concatStrings(text, constant(env, ",allowMove="));
    text = core->concatStrings(text, flag(slot::NativeDragOptions_allowMove));
    text = core->concatStrings(text, constant(env, ",allowLink="));
    text = core->concatStrings(text, flag(slot::NativeDragOptions_allowLink));
    return core->concatStrings(text, constant(env, "]"));
}

Atom NativeDragManager_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    env->toplevel()->throwArgumentError(errors::kCantInstantiate, constant(env, "NativeDragManager"));
}

bool NativeDragManager_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

bool NativeDragManager_static_get_isDragging(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

ScriptObject* NativeDragManager_static_get_dragInitiator(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

String* NativeDragManager_static_get_dropAction(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return constant(env, "none");
}

Atom NativeDragManager_static_set_dropAction(ScriptObject*, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom NativeDragManager_static_acceptDragDrop(ScriptObject*, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom NativeDragManager_static_doDrag(ScriptObject*, ScriptObject*, ScriptObject*, ScriptObject*, ScriptObject*,
                                     ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

// --- The desktop updater ---

bool Updater_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom Updater_update(ScriptObject* self, ScriptObject*, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ScriptObject* const error =
        toplevel->constructObject(toplevel->getPlayerClass(cid::IllegalOperationError), "Si",
                                  constant(env, "This method is not supported in this profile."), 0);
    env->core()->throwAtom(error->atom());
}

// --- The HTML content classes ---

Atom HTMLHost_iinit(ScriptObject* self, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

ScriptObject* HTMLHost_get_htmlLoader(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

ScriptObject* HTMLHost_get_windowRect(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

ScriptObject* HTMLHost_createWindow(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

namespace {

// A member that does nothing but check its receiver.
Atom ignore(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

} // namespace

Atom HTMLHost_set_windowRect(ScriptObject* self, ScriptObject*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_windowFocus(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_windowBlur(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_updateLocation(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_updateStatus(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_updateTitle(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLHost_windowClose(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }

Atom HTMLHistoryItem_iinit(ScriptObject* self, String* url, String* originalUrl, bool isPost, String* title,
                           MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlot(self, slot::HTMLHistoryItem__url, stringAtomOrNull(url));
    storeSlot(self, slot::HTMLHistoryItem__originalUrl, stringAtomOrNull(originalUrl));
    storeSlot(self, slot::HTMLHistoryItem__isPost, isPost ? trueAtom : falseAtom);
    storeSlot(self, slot::HTMLHistoryItem__title, stringAtomOrNull(title));
    return undefinedAtom;
}

String* HTMLHistoryItem_get_url(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringSlot(env, self, slot::HTMLHistoryItem__url);
}

String* HTMLHistoryItem_get_originalUrl(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringSlot(env, self, slot::HTMLHistoryItem__originalUrl);
}

bool HTMLHistoryItem_get_isPost(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return readSlot(env, self, slot::HTMLHistoryItem__isPost) == trueAtom;
}

String* HTMLHistoryItem_get_title(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringSlot(env, self, slot::HTMLHistoryItem__title);
}

Atom HTMLWindowCreateOptions_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Gelmo::GC* const gc = env->core()->gc();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    storeSlot(self, slot::HTMLWindowCreateOptions_x, doubleToAtom(gc, nan));
    storeSlot(self, slot::HTMLWindowCreateOptions_y, doubleToAtom(gc, nan));
    storeSlot(self, slot::HTMLWindowCreateOptions_width, doubleToAtom(gc, nan));
    storeSlot(self, slot::HTMLWindowCreateOptions_height, doubleToAtom(gc, nan));
    storeSlot(self, slot::HTMLWindowCreateOptions_scrollBarsVisible, trueAtom);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

ScriptObject* HTMLLoader_static_createRootWindow(ScriptObject*, bool, ScriptObject*, bool, ScriptObject*,
                                                 MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

std::int32_t HTMLLoader_static_get_pdfCapability(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return 3201; // HTMLPDFCapability.ERROR_INSTALLED_READER_NOT_FOUND: no reader is installed
}

std::int32_t HTMLLoader_static_get_swfCapability(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return 3221; // HTMLSWFCapability.ERROR_INSTALLED_PLAYER_NOT_FOUND: no plug-in player
}

namespace {

template <class T>
T fixed(ScriptObject* self, MethodEnv* env, T value)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return value;
}

} // namespace

Atom HTMLLoader_load(ScriptObject* self, ScriptObject*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_loadString(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_reload(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_cancelLoad(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_historyBack(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_historyForward(ScriptObject* self, MethodEnv* env) { return ignore(self, env); }
Atom HTMLLoader_historyGo(ScriptObject* self, std::int32_t, MethodEnv* env) { return ignore(self, env); }
ScriptObject* HTMLLoader_getHistoryAt(ScriptObject* self, std::uint32_t, MethodEnv* env)
{
    return fixed<ScriptObject*>(self, env, nullptr);
}
bool HTMLLoader_get_loaded(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
String* HTMLLoader_get_location(ScriptObject* self, MethodEnv* env) { return fixed<String*>(self, env, nullptr); }
Atom HTMLLoader_get_window(ScriptObject* self, MethodEnv* env) { return fixed(self, env, nullObjectAtom); }
double HTMLLoader_get_contentWidth(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
double HTMLLoader_get_contentHeight(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
std::uint32_t HTMLLoader_get_historyLength(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0u); }
std::uint32_t HTMLLoader_get_historyPosition(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0u); }
Atom HTMLLoader_set_historyPosition(ScriptObject* self, std::uint32_t, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_hasFocusableContent(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
double HTMLLoader_get_width(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
Atom HTMLLoader_set_width(ScriptObject* self, double, MethodEnv* env) { return ignore(self, env); }
double HTMLLoader_get_height(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
Atom HTMLLoader_set_height(ScriptObject* self, double, MethodEnv* env) { return ignore(self, env); }
double HTMLLoader_get_scrollH(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
Atom HTMLLoader_set_scrollH(ScriptObject* self, double, MethodEnv* env) { return ignore(self, env); }
double HTMLLoader_get_scrollV(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
Atom HTMLLoader_set_scrollV(ScriptObject* self, double, MethodEnv* env) { return ignore(self, env); }
ScriptObject* HTMLLoader_get_runtimeApplicationDomain(ScriptObject* self, MethodEnv* env)
{
    return fixed<ScriptObject*>(self, env, nullptr);
}
Atom HTMLLoader_set_runtimeApplicationDomain(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    return ignore(self, env);
}
String* HTMLLoader_get_userAgent(ScriptObject* self, MethodEnv* env) { return fixed<String*>(self, env, nullptr); }
Atom HTMLLoader_set_userAgent(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_manageCookies(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_manageCookies(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_useCache(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_useCache(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_cacheResponse(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_cacheResponse(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }
double HTMLLoader_get_idleTimeout(ScriptObject* self, MethodEnv* env) { return fixed(self, env, 0.0); }
Atom HTMLLoader_set_idleTimeout(ScriptObject* self, double, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_authenticate(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_authenticate(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_placeLoadStringContentInApplicationSandbox(ScriptObject* self, MethodEnv* env)
{
    return fixed(self, env, false);
}
Atom HTMLLoader_set_placeLoadStringContentInApplicationSandbox(ScriptObject* self, bool, MethodEnv* env)
{
    return ignore(self, env);
}
bool HTMLLoader_get_paintsDefaultBackground(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_paintsDefaultBackground(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }
String* HTMLLoader_get_textEncodingOverride(ScriptObject* self, MethodEnv* env)
{
    return fixed<String*>(self, env, nullptr);
}
Atom HTMLLoader_set_textEncodingOverride(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
String* HTMLLoader_get_textEncodingFallback(ScriptObject* self, MethodEnv* env)
{
    return fixed<String*>(self, env, nullptr);
}
Atom HTMLLoader_set_textEncodingFallback(ScriptObject* self, String*, MethodEnv* env) { return ignore(self, env); }
ScriptObject* HTMLLoader_get_htmlHost(ScriptObject* self, MethodEnv* env) { return fixed<ScriptObject*>(self, env, nullptr); }
Atom HTMLLoader_set_htmlHost(ScriptObject* self, ScriptObject*, MethodEnv* env) { return ignore(self, env); }
bool HTMLLoader_get_navigateInSystemBrowser(ScriptObject* self, MethodEnv* env) { return fixed(self, env, false); }
Atom HTMLLoader_set_navigateInSystemBrowser(ScriptObject* self, bool, MethodEnv* env) { return ignore(self, env); }

// --- The automation classes ---

Atom AutomationAction_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::AutomationAction__type, stringAtom(env->core()->strings().emptyString()));
    glue::constructSuper(env, self);
    return undefinedAtom;
}

String* AutomationAction_get_type(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringSlot(env, self, slot::AutomationAction__type);
}

Atom AutomationAction_set_type(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::AutomationAction__type, stringAtomOrNull(value));
}

Atom MouseAutomationAction_iinit(ScriptObject* self, String* type, double stageX, double stageY, std::int32_t delta,
                                 MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Gelmo::GC* const gc = env->core()->gc();
    storeSlot(self, slot::AutomationAction__type, stringAtomOrNull(type));
    storeSlot(self, slot::MouseAutomationAction__stageX, doubleToAtom(gc, stageX));
    storeSlot(self, slot::MouseAutomationAction__stageY, doubleToAtom(gc, stageY));
    storeSlot(self, slot::MouseAutomationAction__delta, intToAtom(gc, delta));
    return undefinedAtom;
}

double MouseAutomationAction_get_stageX(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return numberSlot(env, self, slot::MouseAutomationAction__stageX);
}

Atom MouseAutomationAction_set_stageX(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return setNumberSlot(env, self, slot::MouseAutomationAction__stageX, value);
}

double MouseAutomationAction_get_stageY(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return numberSlot(env, self, slot::MouseAutomationAction__stageY);
}

Atom MouseAutomationAction_set_stageY(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return setNumberSlot(env, self, slot::MouseAutomationAction__stageY, value);
}

std::int32_t MouseAutomationAction_get_delta(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toInt32(readSlot(env, self, slot::MouseAutomationAction__delta));
}

Atom MouseAutomationAction_set_delta(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::MouseAutomationAction__delta, intToAtom(env->core()->gc(), value));
}

Atom KeyboardAutomationAction_iinit(ScriptObject* self, String* type, std::uint32_t keyCode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlot(self, slot::AutomationAction__type, stringAtomOrNull(type));
    storeSlot(self, slot::KeyboardAutomationAction__keyCode, uintToAtom(env->core()->gc(), keyCode));
    return undefinedAtom;
}

std::uint32_t KeyboardAutomationAction_get_keyCode(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toUint32(readSlot(env, self, slot::KeyboardAutomationAction__keyCode));
}

Atom KeyboardAutomationAction_set_keyCode(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::KeyboardAutomationAction__keyCode, uintToAtom(env->core()->gc(), value));
}

Atom ActionGenerator_generateAction(ScriptObject* self, ScriptObject* action, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ArrayObject* const actions = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    actions->setUintProperty(0, objectAtomOf(action));
    const Atom arguments[] = {actions->atom()};
    callVirtual(self, disp::ActionGenerator_generateActions, arguments, 1);
    return undefinedAtom;
}

Atom StageCaptureEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* url,
                             std::uint32_t checksum, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {stringAtomOrNull(type), booleanAtom(bubbles), booleanAtom(cancelable)};
    glue::constructSuper(env, self->atom(), arguments);
    storeSlot(self, slot::StageCaptureEvent_m_url, stringAtomOrNull(url));
    storeSlot(self, slot::StageCaptureEvent_m_checksum, uintToAtom(env->core()->gc(), checksum));
    return undefinedAtom;
}

String* StageCaptureEvent_get_url(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringSlot(env, self, slot::StageCaptureEvent_m_url);
}

std::uint32_t StageCaptureEvent_get_checksum(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toUint32(readSlot(env, self, slot::StageCaptureEvent_m_checksum));
}

// The copy reads the five values through the getters, so a subclass's overrides count.
ScriptObject* StageCaptureEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    String* const type = stringOf(callVirtual(self, disp::Event_get_type));
    const bool bubbles = callVirtual(self, disp::Event_get_bubbles) == trueAtom;
    const bool cancelable = callVirtual(self, disp::Event_get_cancelable) == trueAtom;
    String* const url = stringOf(callVirtual(self, disp::StageCaptureEvent_get_url));
    const std::uint32_t checksum = AvmCore::toUint32(callVirtual(self, disp::StageCaptureEvent_get_checksum));
    return toplevel->constructObject(toplevel->getPlayerClass(cid::StageCaptureEvent), "SbbSu", type, int(bubbles),
                                     int(cancelable), url, checksum);
}

String* StageCaptureEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "url", "checksum"};
    return formatEvent(env, self, "StageCaptureEvent", kNames);
}

// --- The icons ---

Atom Icon_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

ScriptObject* Icon_get_bitmaps(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectSlot(env, self, slot::Icon__bitmaps);
}

Atom Icon_set_bitmaps(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::Icon__bitmaps, objectAtomOf(value));
}

// Only the runtime makes interactive icons: a script's construction stops here.
Atom InteractiveIcon_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    static_cast<SystemClass*>(toplevel->getPlayerClass(cid::System))->nativeConstructionOnly(self->atom());
    return undefinedAtom;
}

namespace {

// The abstract accessors: IllegalOperationError 2071, whose text names the Stage.
[[noreturn]] void throwNotImplemented(MethodEnv* env)
{
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ErrorClass::throwError(toplevel->getPlayerClass(cid::IllegalOperationError), errors::kStageMemberNotImplemented);
}

} // namespace

ScriptObject* InteractiveIcon_get_bitmaps(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom InteractiveIcon_set_bitmaps(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

std::int32_t InteractiveIcon_get_width(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

std::int32_t InteractiveIcon_get_height(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom DockIcon_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom SystemTrayIcon_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom NativeWindowIcon_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
