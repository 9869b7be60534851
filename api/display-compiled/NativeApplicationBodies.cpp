// The compiled half of vello.desktop.NativeApplication (declared in
// playerglobal/desktop/NativeApplication.as3d): who may reach the one application object,
// the replay of every invoke event to a listener added late, the user's presence from
// the idle threshold, one "networkChange" two seconds after the last of a burst of
// changes, the key equivalents of the application's menus, and the window `activate`
// picks. Its natives are api/desktop/application/ApplicationObject.h's.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/desktop/application/ApplicationObject.h"
#include "api/events/EventObject.h"
#include "api/system/SecurityClass.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/Initialisers.h"

#include <climits>
#include <cstdint>
#include <iterator>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

constexpr double kNetworkChangeDelayMs = 2000;
constexpr int32_t kMinIdleThreshold = 5;
constexpr int32_t kMaxIdleThreshold = 86400;
constexpr int32_t kPresentPollMs = 500;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

ApplicationObject* applicationOf(ScriptObject* self)
{
    return static_cast<ApplicationObject*>(self);
}

// The method of dispatch id `dispId` of `self`, bound to it.
ScriptObject* boundMethod(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

ScriptObject* newTimer(MethodEnv* env, double delay, int32_t repeatCount)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Timer), "ni", delay, repeatCount);
}

void setTimerDelay(MethodEnv* env, ScriptObject* timer, double delay)
{
    const Atom value = doubleToAtom(env->core()->gc(), delay);
    callVirtual(timer, disp::Timer_set_delay, &value, 1);
}

void listenForTimer(MethodEnv* env, ScriptObject* timer, ScriptObject* listener)
{
    static_cast<EventDispatcherObject*>(timer)->addListener(constant(env, "timer"), listener, false, 0, false);
}

// `self.addEventListener(...)` through its own method table (an override included).
void addThroughTable(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                     bool weak)
{
    Atom argv[6] = {self->atom(), stringAtom(type), listener->atom(), booleanAtom(useCapture),
                    intToAtom(self->gc(), priority), booleanAtom(weak)};
    self->vtable()->methodEnv(disp::NativeApplication_addEventListener - 1)->invokeAtoms(5, argv);
}

// `value as Event` where the replay coerces: TypeError 1034 for anything else but null.
ScriptObject* coerceToEvent(MethodEnv* env, Atom value)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    if (isNullOrUndefined(value))
        return nullptr;
    if (!toplevel->isInstanceOfPlayerClass(value, cid::Event))
        toplevel->throwTypeError(errors::kCheckTypeFailed, env->core()->atomToString(value),
                                 env->core()->internConstantString("vello.events::Event"));
    return atomPtr<ScriptObject>(value);
}

bool isInvokeType(String* type)
{
    return type && (type->equalsLatin1("invoke") || type->equalsLatin1("browserInvoke"));
}

// The timers Object's key for `timer`: its string form.
String* timerKey(MethodEnv* env, ScriptObject* timer)
{
    return env->core()->internString(env->core()->atomToString(timer->atom()));
}

Atom getProperty(MethodEnv* env, Atom object, const char* name)
{
    if (!isObject(object))
        aotThrowNullObjectError(env->toplevel());
    return playerToplevel(env)->getPublicProperty(object, constant(env, name));
}

// `self.idleThreshold` and `self.timeSinceLastUserInput`, as the script reads them.
double readNumber(MethodEnv* env, ScriptObject* self, const char* name)
{
    return AvmCore::toNumber(getProperty(env, self->atom(), name));
}

void dispatchOwnEvent(MethodEnv* env, ScriptObject* self, const char* type)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const event = toplevel->constructObject(toplevel->getPlayerClass(cid::Event), "Sbb", constant(env, type), 0, 0);
    const Atom argument = event->atom();
    callVirtual(self, disp::NativeApplication_dispatchEvent, &argument, 1);
}

bool defaultPrevented(MethodEnv* env, ScriptObject* event)
{
    return AvmCore::toBoolean(playerToplevel(env)->callPublicMethod(event->atom(), constant(env, "isDefaultPrevented"), ""));
}

} // namespace

// --- The class ---

Atom NativeApplication_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* const cls = static_cast<ApplicationClass*>(self);
    cls->m_slots.kInvalidParamError = errors::kInvalidParameter;
    cls->m_slots._supportsMenu = cls->initSupportsMenu();
    cls->m_slots._supportsDockIcon = cls->initSupportsDockIcon();
    cls->m_slots._supportsSystemTrayIcon = cls->initSupportsSystemTrayIcon();
    storeReference(self, &cls->m_slots._thisApplicationPath, cls->initThisApplicationPath());
    return undefinedAtom;
}

ScriptObject* NativeApplication_static_get_nativeApplication(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    PlayerToplevel* const toplevel = playerToplevel(env);
    auto* const security = static_cast<SecurityClass*>(toplevel->getPlayerClass(cid::Security));
    String* const type = security->get_sandboxType();
    if (!type || !(type->equalsLatin1("application") || type->equalsLatin1("runtime"))) {
        ScriptObject* const error = toplevel->constructObject(
            toplevel->errorClass(), "s", "Only Application content can access the NativeApplication object.");
        env->core()->throwAtom(error->atom());
    }
    auto* const cls = static_cast<ApplicationClass*>(self);
    if (!cls->m_slots._instance)
        cls->_createSingleton();
    return cls->m_slots._instance;
}

bool NativeApplication_static_get_supportsMenu(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<ApplicationClass*>(self)->m_slots._supportsMenu != 0;
}

bool NativeApplication_static_get_supportsDockIcon(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<ApplicationClass*>(self)->m_slots._supportsDockIcon != 0;
}

bool NativeApplication_static_get_supportsSystemTrayIcon(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<ApplicationClass*>(self)->m_slots._supportsSystemTrayIcon != 0;
}

// --- Construction ---

Atom NativeApplication_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ApplicationObject* const application = applicationOf(self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    application->m_slots.nPresenceIdleThreshold = 300;
    storeReference(self, &application->m_slots.queuedEvents,
                   static_cast<ScriptObject*>(static_cast<ArrayClass*>(toplevel->arrayClass())->newArray()));
    ScriptObject* const timers = toplevel->constructObject(toplevel->objectClass(), "");
    atomWriteBarrier(self->gc(), self, &application->m_slots.timers, timers->atom());
    glue::constructSuper(env, self);
    application->registerClosures(boundMethod(env, self, disp::NativeApplication_onNetworkChange));
    addThroughTable(self, constant(env, "keyDown"), boundMethod(env, self, disp::NativeApplication__onKeyDownCapture),
                    true, INT_MIN, false);
    addThroughTable(self, constant(env, "keyDown"), boundMethod(env, self, disp::NativeApplication__onKeyDownBubble),
                    false, INT_MIN, false);
    return undefinedAtom;
}

// --- Events ---

Atom NativeApplication_addEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                                        std::int32_t priority, bool useWeakReference, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    if (isInvokeType(type)) {
        ScriptObject* const activation = aotNewActivation(env);
        ScriptObject* const timer = newTimer(env, 0, 1);
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_t - 1, timer->atom());
        ScriptObject* const queued = application->m_slots.queuedEvents;
        if (!queued)
            aotThrowNullObjectError(env->toplevel());
        // queuedEvents.concat(): a shallow copy.
        auto* const source = static_cast<ArrayObject*>(queued);
        ArrayObject* const events = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
        const uint32_t length = source->getLength();
        for (uint32_t i = 0; i < length; ++i)
            events->setUintProperty(i, source->getUintProperty(i));
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_events - 1, events->atom());
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_replayType - 1, stringAtomOrNull(type));
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_replayListener - 1, objectAtomOf(listener));
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_replayCapture - 1, booleanAtom(useCapture));
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_replayPriority - 1,
                      intToAtom(env->core()->gc(), priority));
        storeSlotAtom(activation, slot::NativeApplication_addEventListener_replayWeak - 1,
                      booleanAtom(useWeakReference));
        ScriptObject* const timers = objectOf(application->m_slots.timers);
        if (!timers)
            aotThrowNullObjectError(env->toplevel());
        playerToplevel(env)->setPublicProperty(timers, timerKey(env, timer), timer->atom());
        Traits** const scopeCells[] = {&cells::NativeApplication_instance,
                                       &activationTraits[mid::NativeApplication_addEventListener]};
        const Atom scopeValues[] = {self->atom(), activation->atom()};
        ScriptObject* const replay =
            aotNewFunction(env, &cells::NativeApplication_addEventListener_replay, scopeCells, std::size(scopeCells), 0,
                           scopeValues, mid::NativeApplication_addEventListener_replay);
        listenForTimer(env, timer, replay);
        callVirtual(timer, disp::Timer_start);
    }
    if (type && type->equalsLatin1("userIdle")) {
        if (application->m_slots.nPresenceListeners == 0) {
            ScriptObject* const timer = newTimer(env, double(application->m_slots.nPresenceIdleThreshold) * 1000.0, 0);
            storeReference(self, &application->m_slots.presenceChangeTimer, timer);
            listenForTimer(env, timer, boundMethod(env, self, disp::NativeApplication_onCheckForPresenceChange));
            callVirtual(timer, disp::Timer_start);
        }
        ++application->m_slots.nPresenceListeners;
    }
    application->addListener(type, listener, useCapture, priority, useWeakReference);
    return undefinedAtom;
}

// The replay of the invoke events queued before the listener came, through a dispatcher
// of its own whose target is the application object.
Atom NativeApplication_addEventListener_replay(Atom, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* const activation = aotScopeObject<ScriptObject>(env, 0);
    ScriptObject* const self = aotScopeObject<ScriptObject>(env, 1);
    ApplicationObject* const application = applicationOf(self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    auto slotOf = [&](uint32_t id) { return getSlotAtom(activation, id - 1); };
    String* const type = stringOf(slotOf(slot::NativeApplication_addEventListener_replayType));
    ScriptObject* const listener = objectOf(slotOf(slot::NativeApplication_addEventListener_replayListener));
    const bool useCapture = AvmCore::toBoolean(slotOf(slot::NativeApplication_addEventListener_replayCapture));
    const int32_t priority = AvmCore::toInt32(slotOf(slot::NativeApplication_addEventListener_replayPriority));
    const bool weak = AvmCore::toBoolean(slotOf(slot::NativeApplication_addEventListener_replayWeak));
    // The timer's call comes without a security context: the replay registers and
    // dispatches as the application's own code, and what a listener throws goes on.
    auto* const core = static_cast<PlayerAvmCore*>(env->core());
    EventDispatcherObject* dispatcher = nullptr;
    ExceptionRecord* const escaped = core->callInFrame(application->ownCodeContext(), [&] {
        dispatcher = static_cast<EventDispatcherObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(cid::EventDispatcher), "o", self));
        dispatcher->addListener(type, listener, useCapture, priority, weak);
        ScriptObject* const events = objectOf(slotOf(slot::NativeApplication_addEventListener_events));
        if (!events)
            aotThrowNullObjectError(env->toplevel());
        const uint32_t count = uint32_t(AvmCore::toUint32(getProperty(env, events->atom(), "length")));
        for (uint32_t i = 0; i < count; ++i) {
            application->m_slots.inDispatchInvokeEvent = 1;
            // finally: the flag is cleared on the way out of a listener's exception too.
            TryFrame guard(env->core());
            guard.setCatchKind(CatchKind::Rethrows);
            try {
                const Atom argument = objectAtomOf(coerceToEvent(env, events->getUintProperty(i)));
                callVirtual(dispatcher, disp::EventDispatcher_dispatchEvent, &argument, 1);
            } catch (const ScriptException&) {
                ExceptionRecord* const thrown = guard.restoreForScriptCatch();
                application->m_slots.inDispatchInvokeEvent = 0;
                env->core()->throwException(thrown);
            }
            guard.leave();
            application->m_slots.inDispatchInvokeEvent = 0;
        }
        dispatcher->removeListener(type, listener, useCapture);
    });
    if (escaped)
        core->throwException(escaped);
    ScriptObject* const timer = objectOf(slotOf(slot::NativeApplication_addEventListener_t));
    ScriptObject* const timers = objectOf(application->m_slots.timers);
    if (timer && timers)
        toplevel->setPublicProperty(timers, timerKey(env, timer), nullObjectAtom);
    return undefinedAtom;
}

Atom NativeApplication_removeEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                                           MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    if (type && type->equalsLatin1("userIdle")) {
        if (--application->m_slots.nPresenceListeners == 0) {
            if (ScriptObject* const timer = application->m_slots.presenceChangeTimer)
                callVirtual(timer, disp::Timer_stop);
            else
                aotThrowNullObjectError(env->toplevel());
            storeReference(self, &application->m_slots.presenceChangeTimer, static_cast<ScriptObject*>(nullptr));
        }
    }
    application->removeListener(type, listener, useCapture);
    return undefinedAtom;
}

bool NativeApplication_dispatchEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    if (!application->m_slots.inDispatchInvokeEvent) {
        String* const type = stringOf(getProperty(env, objectAtomOf(event), "type"));
        if (isInvokeType(type)) {
            ScriptObject* const queued = application->m_slots.queuedEvents;
            if (!queued)
                aotThrowNullObjectError(env->toplevel());
            const Atom element = objectAtomOf(event);
            static_cast<ArrayObject*>(queued)->push(&element, 1);
        }
    }
    return EventDispatcher_dispatchEvent(self, event, env);
}

Atom NativeApplication_onNetworkChange(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    if (ScriptObject* const pending = application->m_slots.networkChangeTimer) {
        setTimerDelay(env, pending, kNetworkChangeDelayMs);
        return undefinedAtom;
    }
    ScriptObject* const timer = newTimer(env, kNetworkChangeDelayMs, 1);
    storeReference(self, &application->m_slots.networkChangeTimer, timer);
    listenForTimer(env, timer, boundMethod(env, self, disp::NativeApplication_onNetworkChangeTimer));
    callVirtual(timer, disp::Timer_start);
    return undefinedAtom;
}

Atom NativeApplication_onNetworkChangeTimer(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeReference(self, &applicationOf(self)->m_slots.networkChangeTimer, static_cast<ScriptObject*>(nullptr));
    dispatchOwnEvent(env, self, "networkChange");
    return undefinedAtom;
}

Atom NativeApplication_onCheckForPresenceChange(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    const double threshold = readNumber(env, self, "idleThreshold");
    const double idleFor = readNumber(env, self, "timeSinceLastUserInput");
    int32_t nextDelay = AvmCore::doubleToInt32((threshold - idleFor) * 1000);
    if (application->m_slots.bPresenceUserIsIdle && idleFor < threshold) {
        application->m_slots.bPresenceUserIsIdle = 0;
        dispatchOwnEvent(env, self, "userPresent");
    } else if (!application->m_slots.bPresenceUserIsIdle && idleFor >= threshold) {
        application->m_slots.bPresenceUserIsIdle = 1;
        dispatchOwnEvent(env, self, "userIdle");
    }
    if (application->m_slots.bPresenceUserIsIdle)
        nextDelay = kPresentPollMs;
    if (ScriptObject* const timer = application->m_slots.presenceChangeTimer) {
        if (nextDelay < 0)
            nextDelay = AvmCore::doubleToInt32(readNumber(env, self, "idleThreshold") * 1000);
        setTimerDelay(env, timer, double(nextDelay));
    }
    return undefinedAtom;
}

Atom NativeApplication__onKeyDownCapture(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!event)
        aotThrowNullObjectError(env->toplevel());
    if (defaultPrevented(env, event))
        return undefinedAtom;
    auto* const cls = static_cast<ApplicationClass*>(playerToplevel(env)->getPlayerClass(cid::NativeApplication));
    ScriptObject* menu = nullptr;
    if (cls->m_slots._supportsMenu) {
        menu = objectOf(getProperty(env, self->atom(), "menu"));
    } else {
        const Atom window = getProperty(env, self->atom(), "activeWindow");
        ScriptObject* const windows = playerToplevel(env)->getPlayerClass(cid::NativeWindow);
        if (isObject(window) && AvmCore::toBoolean(getProperty(env, windows->atom(), "supportsMenu")))
            menu = objectOf(getProperty(env, window, "menu"));
    }
    if (menu && applicationOf(self)->_menuPerformKeyEquivalent(menu, event)) {
        playerToplevel(env)->callPublicMethod(event->atom(), constant(env, "preventDefault"), "");
        playerToplevel(env)->callPublicMethod(event->atom(), constant(env, "stopPropagation"), "");
    }
    return undefinedAtom;
}

Atom NativeApplication__onKeyDownBubble(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!event)
        aotThrowNullObjectError(env->toplevel());
    if (!defaultPrevented(env, event))
        playerToplevel(env)->callPublicMethod(self->atom(), constant(env, "performKeyEquivalent"), "o", event);
    return undefinedAtom;
}

// --- Windows, presence and default applications ---

Atom NativeApplication_activate(ScriptObject* self, ScriptObject* window, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ApplicationObject* const application = applicationOf(self);
    ScriptObject* const windows = objectOf(getProperty(env, self->atom(), "openedWindows"));
    if (!windows)
        return undefinedAtom;
    if (!window) {
        const uint32_t count = uint32_t(AvmCore::toUint32(getProperty(env, windows->atom(), "length")));
        for (uint32_t i = count; i > 0; --i) {
            const Atom candidate = windows->getUintProperty(i - 1);
            if (AvmCore::toBoolean(getProperty(env, candidate, "visible"))) {
                window = objectOf(candidate);
                break;
            }
        }
    }
    application->_activate(window);
    return undefinedAtom;
}

std::int32_t NativeApplication_get_idleThreshold(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return applicationOf(self)->m_slots.nPresenceIdleThreshold;
}

Atom NativeApplication_set_idleThreshold(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (value < kMinIdleThreshold || value > kMaxIdleThreshold)
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
    applicationOf(self)->m_slots.nPresenceIdleThreshold = value;
    return undefinedAtom;
}

// Default applications: this platform supports none, so the extension is not examined.
String* NativeApplication_getDefaultApplication(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

bool NativeApplication_isSetAsDefaultApplication(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

Atom NativeApplication_setAsDefaultApplication(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

Atom NativeApplication_removeAsDefaultApplication(ScriptObject* self, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
