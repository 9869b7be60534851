// The compiled members of the stage web view's classes. StageWebViewImpl, the placement
// sprite only the runtime makes, keeps the keyboard focus on itself while the web view
// has it: a tab never moves the focus away, focus moving inside the sprite is pulled
// back, and focus moving out tells the platform view. Its key listeners sit at the
// highest priority and end the propagation at once; the device keys (back, menu,
// search) reach the stage only through one explicit dispatch, and on key down a stage
// listener's cancellation is copied onto the received event, as it is for a sprite on
// no stage. StageWebView's constructor builds the dispatcher, then the native half.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/system/SystemClass.h"
#include "device/webview/StageWebViewObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/exec/MethodClosure.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <limits>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

// The device keys, by their Keyboard codes.
constexpr uint32_t kMenuKey = 16777234;
constexpr uint32_t kBackKey = 16777238;
constexpr uint32_t kSearchKey = 16777247;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

String* constant(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

// `event.name`, TypeError 1009 for a null event.
Atom readProperty(MethodEnv* env, ScriptObject* event, const char* name)
{
    aotCheckReceiver(env, event);
    return playerToplevel(env)->getPublicProperty(event->atom(), constant(env, name));
}

Atom callOn(MethodEnv* env, ScriptObject* object, const char* name)
{
    aotCheckReceiver(env, object);
    return playerToplevel(env)->callPublicMethod(object->atom(), constant(env, name), "");
}

bool isDeviceKey(MethodEnv* env, ScriptObject* event)
{
    const Atom code = readProperty(env, event, "keyCode");
    const uint32_t key = AvmCore::toUint32(code);
    return key == kBackKey || key == kMenuKey || key == kSearchKey;
}

// `self.addEventListener(type, self[method], false, priority, false)` through its own
// method table.
void listenToSelf(MethodEnv* env, ScriptObject* self, const char* type, uint32_t methodDisp, int32_t priority)
{
    ScriptObject* listener = MethodClosureClass::create(env->toplevel()->methodClosureClass(),
                                                        self->vtable()->methodEnv(methodDisp - 1), self->atom());
    Atom argv[6] = {self->atom(), stringAtom(constant(env, type)), listener->atom(), falseAtom,
                    intToAtom(self->gc(), priority), falseAtom};
    self->vtable()->methodEnv(disp::EventDispatcher_addEventListener - 1)->invokeAtoms(5, argv);
}

// `stage.dispatchEvent(event)` through the stage's public method.
bool dispatchOnStage(MethodEnv* env, ScriptObject* stage, ScriptObject* event)
{
    const Atom result =
        playerToplevel(env)->callPublicMethod(stage->atom(), constant(env, "dispatchEvent"), "o", event);
    return result == trueAtom;
}

} // namespace

Atom StageWebViewImpl_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructSuper(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    static_cast<SystemClass*>(toplevel->getPlayerClass(cid::System))->nativeConstructionOnly(self->atom());
    auto* sprite = static_cast<InteractiveObject*>(self);
    sprite->set_focusRect(falseAtom);
    sprite->set_tabIndex(-1);
    sprite->set_tabEnabled(true);
    constexpr int32_t kFirst = std::numeric_limits<int32_t>::max();
    listenToSelf(env, self, "keyFocusChange", disp::StageWebViewImpl_onKeyFocusChange, 0);
    listenToSelf(env, self, "focusOut", disp::StageWebViewImpl_onFocusOut, 0);
    listenToSelf(env, self, "keyDown", disp::StageWebViewImpl_onKeyDown, kFirst);
    listenToSelf(env, self, "keyUp", disp::StageWebViewImpl_onKeyUp, kFirst);
    return undefinedAtom;
}

Atom StageWebViewImpl_onKeyFocusChange(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callOn(env, event, "preventDefault");
    return undefinedAtom;
}

Atom StageWebViewImpl_onFocusOut(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom related = readProperty(env, event, "relatedObject");
    auto* sprite = static_cast<StageWebViewImplObject*>(self);
    auto* relatedObject = isObject(related) ? dynamic_cast<DisplayObject*>(atomPtr<ScriptObject>(related)) : nullptr;
    if (relatedObject && sprite->contains(relatedObject)) {
        if (ScriptObject* stage = sprite->get_stage())
            playerToplevel(env)->setPublicProperty(stage, constant(env, "focus"), self->atom());
        return undefinedAtom;
    }
    sprite->onNativeFocusOut();
    return undefinedAtom;
}

Atom StageWebViewImpl_onKeyUp(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isDeviceKey(env, event))
        return undefinedAtom;
    if (ScriptObject* stage = static_cast<DisplayObject*>(self)->get_stage())
        dispatchOnStage(env, stage, event);
    callOn(env, event, "stopImmediatePropagation");
    return undefinedAtom;
}

Atom StageWebViewImpl_onKeyDown(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isDeviceKey(env, event))
        return undefinedAtom;
    ScriptObject* stage = static_cast<DisplayObject*>(self)->get_stage();
    const bool result = stage ? dispatchOnStage(env, stage, event) : false;
    callOn(env, event, "stopImmediatePropagation");
    if (!result)
        callOn(env, event, "preventDefault");
    return undefinedAtom;
}

Atom StageWebView_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructSuper(env, self);
    static_cast<StageWebViewObject*>(self)->init();
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
