// The compiled members of the rest of the event catalogue: the data and input-method
// events (DataEvent, IMEEvent), the file, browser, HTML and video events, SQLErrorEvent,
// the window, invocation, location and media events, and the database, stream, shader
// and network events. None of them has native state beyond its base's: DataEvent and
// IMEEvent are TextEvent's native objects, SQLErrorEvent an ErrorEvent, the others plain
// events, and their variables are slots reached by their generated slot ids.
//
// Each constructor runs its base's, then stores its own values (some through their
// setters by name, so that a subclass's setter runs); each clone constructs a new event of
// the class from the values it reads back, sharing their objects; each toString prints
// the class's properties through formatToString. A class that keeps Event's clone copies
// to a plain Event, one that keeps Event's toString prints as an Event.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <limits>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

Atom intAtom(MethodEnv* env, std::int32_t value)
{
    return intToAtom(env->core()->gc(), value);
}

Atom publicProperty(MethodEnv* env, Atom object, uint32_t name)
{
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(moduleEntry.info, name), object);
}

} // namespace

// --- DataEvent ---

Atom DataEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(data)});
    return undefinedAtom;
}

// The data is the TextEvent text itself.
String* DataEvent_get_data(ScriptObject* self, MethodEnv* env)
{
    return TextEvent_get_text(self, env);
}

Atom DataEvent_set_data(ScriptObject* self, String* value, MethodEnv* env)
{
    return TextEvent_set_text(self, value, env);
}

ScriptObject* DataEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::DataEvent, "SbbS", base.type, base.bubbles, base.cancelable,
                            static_cast<TextEventObject*>(self)->m_slots.m_text);
}

String* DataEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "data"};
    return formatEvent(env, self, "DataEvent", kNames);
}

// --- IMEEvent ---

Atom IMEEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                    ScriptObject* imeClient, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(text)});
    storeSlot(self, slot::IMEEvent_m_imeClient, objectAtomOf(imeClient));
    return undefinedAtom;
}

ScriptObject* IMEEvent_get_imeClient(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::IMEEvent_m_imeClient);
}

Atom IMEEvent_set_imeClient(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::IMEEvent_m_imeClient, objectAtomOf(value));
}

ScriptObject* IMEEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    // The same client, not a copy of it.
    return constructEventOf(env, cid::IMEEvent, "SbbSo", base.type, base.bubbles, base.cancelable,
                            static_cast<TextEventObject*>(self)->m_slots.m_text,
                            objectOf(slotOf(self, slot::IMEEvent_m_imeClient)));
}

String* IMEEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text", "imeClient"};
    return formatEvent(env, self, "IMEEvent", kNames);
}

// --- FileListEvent ---

Atom FileListEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* files,
                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::FileListEvent_files, objectAtomOf(files));
    return undefinedAtom;
}

// --- StorageVolumeChangeEvent ---

Atom StorageVolumeChangeEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                    ScriptObject* rootDirectory, ScriptObject* storageVolume, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::StorageVolumeChangeEvent__rootDirectory, objectAtomOf(rootDirectory));
    storeSlot(self, slot::StorageVolumeChangeEvent__volume, objectAtomOf(storageVolume));
    return undefinedAtom;
}

ScriptObject* StorageVolumeChangeEvent_get_rootDirectory(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::StorageVolumeChangeEvent__rootDirectory);
}

ScriptObject* StorageVolumeChangeEvent_get_storageVolume(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::StorageVolumeChangeEvent__volume);
}

ScriptObject* StorageVolumeChangeEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::StorageVolumeChangeEvent, "Sbboo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::StorageVolumeChangeEvent__rootDirectory)),
                            objectOf(slotOf(self, slot::StorageVolumeChangeEvent__volume)));
}

String* StorageVolumeChangeEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "rootDirectory", "storageVolume"};
    return formatEvent(env, self, "StorageVolumeChangeEvent", kNames);
}

// --- HTMLUncaughtScriptExceptionEvent ---

Atom HTMLUncaughtScriptExceptionEvent_iinit(ScriptObject* self, Atom exceptionValue, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_exceptionValue, undefinedAtom);
    // The type is the class's constant, whatever the exception.
    ClassClosure* cls = toplevel->getPlayerClass(cid::HTMLUncaughtScriptExceptionEvent);
    constructBase(env, self,
                  {slotOf(cls, slot::HTMLUncaughtScriptExceptionEvent_static_UNCAUGHT_SCRIPT_EXCEPTION), falseAtom,
                   trueAtom});
    storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_exceptionValue, exceptionValue);
    // The `in` test: TypeError 1009 for null and 1010 for undefined.
    const Atom name = stringAtom(env->core()->internConstantString("stackTrace"));
    if (toplevel->inOperator(name, exceptionValue) == trueAtom) {
        // Copied on the first read; 1034 when it is no Array.
        ScriptObject* trace = aotCoerceToGlobalType(env, publicProperty(env, exceptionValue, mn::stackTrace));
        storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTraceToCopy, objectAtomOf(trace));
        storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTrace, nullObjectAtom);
    } else {
        assignByName(env, self, mn::stackTrace, nullObjectAtom);
    }
    return undefinedAtom;
}

ScriptObject* HTMLUncaughtScriptExceptionEvent_get_stackTrace(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Atom source = slotOf(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTraceToCopy);
    if (isObject(source)) {
        // The exception's own Array, copied value by value once, in enumeration order.
        storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTraceToCopy, nullObjectAtom);
        ArrayObject* copy = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
        storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTrace, copy->atom());
        int32_t index = 0;
        while (aotHasNext2(env, source, index, &index, &source)) {
            const Atom value = aotNextValue(env, source, index);
            copy->push(&value, 1);
        }
    }
    return objectOf(slotOf(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTrace));
}

Atom HTMLUncaughtScriptExceptionEvent_set_stackTrace(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // A pending copy is dropped.
    storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTrace, objectAtomOf(value));
    storeSlot(self, slot::HTMLUncaughtScriptExceptionEvent_m_stackTraceToCopy, nullObjectAtom);
    return undefinedAtom;
}

ScriptObject* HTMLUncaughtScriptExceptionEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The copy takes its stack trace from the exception again.
    return constructEventOf(env, cid::HTMLUncaughtScriptExceptionEvent, "a",
                            slotOf(self, slot::HTMLUncaughtScriptExceptionEvent_exceptionValue));
}

// --- BrowserInvokeEvent ---

Atom BrowserInvokeEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* arguments,
                              String* sandboxType, String* securityDomain, bool isHTTPS, bool isUserEvent,
                              MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::BrowserInvokeEvent_m_arguments, objectAtomOf(arguments));
    storeSlot(self, slot::BrowserInvokeEvent_m_sandboxType, stringAtom(sandboxType));
    storeSlot(self, slot::BrowserInvokeEvent_m_securityDomain, stringAtom(securityDomain));
    storeSlot(self, slot::BrowserInvokeEvent_m_isHTTPS, booleanAtom(isHTTPS));
    storeSlot(self, slot::BrowserInvokeEvent_m_isUserEvent, booleanAtom(isUserEvent));
    return undefinedAtom;
}

ScriptObject* BrowserInvokeEvent_get_arguments(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::BrowserInvokeEvent_m_arguments);
}

String* BrowserInvokeEvent_get_sandboxType(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::BrowserInvokeEvent_m_sandboxType);
}

String* BrowserInvokeEvent_get_securityDomain(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::BrowserInvokeEvent_m_securityDomain);
}

bool BrowserInvokeEvent_get_isHTTPS(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(readSlot(env, self, slot::BrowserInvokeEvent_m_isHTTPS));
}

bool BrowserInvokeEvent_get_isUserEvent(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(readSlot(env, self, slot::BrowserInvokeEvent_m_isUserEvent));
}

ScriptObject* BrowserInvokeEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    const auto at = [self](uint32_t slotId) { return slotOf(self, slotId); };
    return constructEventOf(env, cid::BrowserInvokeEvent, "SbboSSbb", base.type, base.bubbles, base.cancelable,
                            objectOf(at(slot::BrowserInvokeEvent_m_arguments)),
                            stringOf(at(slot::BrowserInvokeEvent_m_sandboxType)),
                            stringOf(at(slot::BrowserInvokeEvent_m_securityDomain)),
                            int(atomGetBoolean(at(slot::BrowserInvokeEvent_m_isHTTPS))),
                            int(atomGetBoolean(at(slot::BrowserInvokeEvent_m_isUserEvent))));
}

// --- NetFilterEvent ---

Atom NetFilterEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* header,
                          ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::NetFilterEvent_data, objectAtomOf(data));
    storeSlot(self, slot::NetFilterEvent_header, objectAtomOf(header));
    return undefinedAtom;
}

ScriptObject* NetFilterEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::NetFilterEvent, "Sbboo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::NetFilterEvent_header)),
                            objectOf(slotOf(self, slot::NetFilterEvent_data)));
}

String* NetFilterEvent_toString(ScriptObject* self, MethodEnv* env)
{
    // Printed under the name the class had before.
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "header", "data"};
    return formatEvent(env, self, "NetTransformEvent", kNames);
}

// --- VideoEvent ---

Atom VideoEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* status, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::VideoEvent_m_status, stringAtom(status));
    return undefinedAtom;
}

String* VideoEvent_get_status(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::VideoEvent_m_status);
}

// --- SQLErrorEvent ---

Atom SQLErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* error,
                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The error's message and number, read by name; a missing message is a null text.
    Atom text = stringAtom(env->core()->constants().empty);
    std::int32_t id = 0;
    if (error) {
        const Atom message = publicProperty(env, error->atom(), mn::message);
        text = isNullOrUndefined(message) ? nullStringAtom : stringAtom(env->core()->atomToString(message));
        id = AvmCore::toInt32(publicProperty(env, error->atom(), mn::errorID));
    }
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), text, intAtom(env, id)});
    storeSlot(self, slot::SQLErrorEvent__error, objectAtomOf(error));
    return undefinedAtom;
}

ScriptObject* SQLErrorEvent_get_error(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLErrorEvent__error);
}

ScriptObject* SQLErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    // Text and number are the error's again.
    return constructEventOf(env, cid::SQLErrorEvent, "Sbbo", base.type, base.bubbles, base.cancelable,
                            SQLErrorEvent_get_error(self, env));
}

String* SQLErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "error"};
    return formatEvent(env, self, "SQLErrorEvent", kNames);
}

// --- InvokeEvent ---

Atom InvokeEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* dir,
                       ScriptObject* argv, String* reason, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::InvokeEvent_m_dir, objectAtomOf(dir));
    storeSlot(self, slot::InvokeEvent_m_argv, objectAtomOf(argv));
    storeSlot(self, slot::InvokeEvent_m_reason, stringAtom(reason));
    return undefinedAtom;
}

ScriptObject* InvokeEvent_get_currentDirectory(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::InvokeEvent_m_dir);
}

ScriptObject* InvokeEvent_get_arguments(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::InvokeEvent_m_argv);
}

String* InvokeEvent_get_reason(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::InvokeEvent_m_reason);
}

ScriptObject* InvokeEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::InvokeEvent, "SbbooS", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::InvokeEvent_m_dir)),
                            objectOf(slotOf(self, slot::InvokeEvent_m_argv)),
                            stringOf(slotOf(self, slot::InvokeEvent_m_reason)));
}

// --- NativeWindowBoundsEvent ---

Atom NativeWindowBoundsEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                   ScriptObject* beforeBounds, ScriptObject* afterBounds, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    // The rectangles themselves, not copies.
    storeSlot(self, slot::NativeWindowBoundsEvent_m_beforeBounds, objectAtomOf(beforeBounds));
    storeSlot(self, slot::NativeWindowBoundsEvent_m_afterBounds, objectAtomOf(afterBounds));
    return undefinedAtom;
}

ScriptObject* NativeWindowBoundsEvent_get_beforeBounds(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::NativeWindowBoundsEvent_m_beforeBounds);
}

ScriptObject* NativeWindowBoundsEvent_get_afterBounds(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::NativeWindowBoundsEvent_m_afterBounds);
}

ScriptObject* NativeWindowBoundsEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::NativeWindowBoundsEvent, "Sbboo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::NativeWindowBoundsEvent_m_beforeBounds)),
                            objectOf(slotOf(self, slot::NativeWindowBoundsEvent_m_afterBounds)));
}

String* NativeWindowBoundsEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "beforeBounds", "afterBounds"};
    return formatEvent(env, self, "NativeWindowBoundsEvent", kNames);
}

// --- NativeWindowDisplayStateEvent ---

Atom NativeWindowDisplayStateEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                         String* beforeDisplayState, String* afterDisplayState, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::NativeWindowDisplayStateEvent_m_beforeDisplayState, stringAtom(beforeDisplayState));
    storeSlot(self, slot::NativeWindowDisplayStateEvent_m_afterDisplayState, stringAtom(afterDisplayState));
    return undefinedAtom;
}

String* NativeWindowDisplayStateEvent_get_beforeDisplayState(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::NativeWindowDisplayStateEvent_m_beforeDisplayState);
}

String* NativeWindowDisplayStateEvent_get_afterDisplayState(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::NativeWindowDisplayStateEvent_m_afterDisplayState);
}

ScriptObject* NativeWindowDisplayStateEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::NativeWindowDisplayStateEvent, "SbbSS", base.type, base.bubbles,
                            base.cancelable,
                            stringOf(slotOf(self, slot::NativeWindowDisplayStateEvent_m_beforeDisplayState)),
                            stringOf(slotOf(self, slot::NativeWindowDisplayStateEvent_m_afterDisplayState)));
}

String* NativeWindowDisplayStateEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "beforeDisplayState",
                                             "afterDisplayState"};
    return formatEvent(env, self, "NativeWindowDisplayStateEvent", kNames);
}

// --- LocationChangeEvent ---

Atom LocationChangeEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* location,
                               MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::LocationChangeEvent_m_location, stringAtom(location));
    return undefinedAtom;
}

String* LocationChangeEvent_get_location(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::LocationChangeEvent_m_location);
}

Atom LocationChangeEvent_set_location(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::LocationChangeEvent_m_location, stringAtom(value));
}

ScriptObject* LocationChangeEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::LocationChangeEvent, "SbbS", base.type, base.bubbles, base.cancelable,
                            stringOf(slotOf(self, slot::LocationChangeEvent_m_location)));
}

String* LocationChangeEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "location"};
    return formatEvent(env, self, "LocationChangeEvent", kNames);
}

// --- StageVideoEvent ---

Atom StageVideoEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* status,
                           String* colorSpace, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::StageVideoEvent_m_status, stringAtom(status));
    storeSlot(self, slot::StageVideoEvent_m_colorSpace, stringAtom(colorSpace));
    return undefinedAtom;
}

String* StageVideoEvent_get_status(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::StageVideoEvent_m_status);
}

String* StageVideoEvent_get_colorSpace(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::StageVideoEvent_m_colorSpace);
}

// --- StageVideoAvailabilityEvent ---

Atom StageVideoAvailabilityEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                       String* availability, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::StageVideoAvailabilityEvent_m_availability, stringAtom(availability));
    return undefinedAtom;
}

String* StageVideoAvailabilityEvent_get_availability(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::StageVideoAvailabilityEvent_m_availability);
}

// --- MediaEvent ---

Atom MediaEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* data,
                      MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::MediaEvent_m_data, objectAtomOf(data));
    return undefinedAtom;
}

ScriptObject* MediaEvent_get_data(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::MediaEvent_m_data);
}

ScriptObject* MediaEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::MediaEvent, "Sbbo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::MediaEvent_m_data)));
}

String* MediaEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "data"};
    return formatEvent(env, self, "MediaEvent", kNames);
}

// --- SQLEvent ---

Atom SQLEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    return undefinedAtom;
}

ScriptObject* SQLEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::SQLEvent, "Sbb", base.type, base.bubbles, base.cancelable);
}

// --- SQLUpdateEvent ---

Atom SQLUpdateEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* table,
                          double rowID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::SQLUpdateEvent__table, stringAtom(table));
    storeSlot(self, slot::SQLUpdateEvent__rowID, env->core()->doubleToAtom(rowID));
    return undefinedAtom;
}

String* SQLUpdateEvent_get_table(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLUpdateEvent__table);
}

double SQLUpdateEvent_get_rowID(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::SQLUpdateEvent__rowID);
}

ScriptObject* SQLUpdateEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::SQLUpdateEvent, "SbbSn", base.type, base.bubbles, base.cancelable,
                            SQLUpdateEvent_get_table(self, env), SQLUpdateEvent_get_rowID(self, env));
}

// --- OutputProgressEvent ---

Atom OutputProgressEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double bytesPending,
                               double bytesTotal, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::OutputProgressEvent_m_bytesPending, env->core()->doubleToAtom(bytesPending));
    storeSlot(self, slot::OutputProgressEvent_m_bytesTotal, env->core()->doubleToAtom(bytesTotal));
    return undefinedAtom;
}

double OutputProgressEvent_get_bytesPending(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::OutputProgressEvent_m_bytesPending);
}

Atom OutputProgressEvent_set_bytesPending(ScriptObject* self, double value, MethodEnv* env)
{
    return setNumberSlot(env, self, slot::OutputProgressEvent_m_bytesPending, value);
}

double OutputProgressEvent_get_bytesTotal(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::OutputProgressEvent_m_bytesTotal);
}

Atom OutputProgressEvent_set_bytesTotal(ScriptObject* self, double value, MethodEnv* env)
{
    return setNumberSlot(env, self, slot::OutputProgressEvent_m_bytesTotal, value);
}

ScriptObject* OutputProgressEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::OutputProgressEvent, "Sbbnn", base.type, base.bubbles, base.cancelable,
                            AvmCore::toNumber(slotOf(self, slot::OutputProgressEvent_m_bytesPending)),
                            AvmCore::toNumber(slotOf(self, slot::OutputProgressEvent_m_bytesTotal)));
}

String* OutputProgressEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "bytesPending",
                                             "bytesTotal"};
    return formatEvent(env, self, "OutputProgressEvent", kNames);
}

// --- ShaderEvent ---

Atom ShaderEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* bitmap,
                       ScriptObject* array, ScriptObject* vector, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    // The job's own objects, not copies.
    storeSlot(self, slot::ShaderEvent_m_bitmapData, objectAtomOf(bitmap));
    storeSlot(self, slot::ShaderEvent_m_byteArray, objectAtomOf(array));
    storeSlot(self, slot::ShaderEvent_m_vector, objectAtomOf(vector));
    return undefinedAtom;
}

ScriptObject* ShaderEvent_get_bitmapData(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::ShaderEvent_m_bitmapData);
}

Atom ShaderEvent_set_bitmapData(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::ShaderEvent_m_bitmapData, objectAtomOf(value));
}

ScriptObject* ShaderEvent_get_byteArray(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::ShaderEvent_m_byteArray);
}

Atom ShaderEvent_set_byteArray(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::ShaderEvent_m_byteArray, objectAtomOf(value));
}

ScriptObject* ShaderEvent_get_vector(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::ShaderEvent_m_vector);
}

Atom ShaderEvent_set_vector(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::ShaderEvent_m_vector, objectAtomOf(value));
}

ScriptObject* ShaderEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::ShaderEvent, "Sbbooo", base.type, base.bubbles, base.cancelable,
                            ShaderEvent_get_bitmapData(self, env), ShaderEvent_get_byteArray(self, env),
                            ShaderEvent_get_vector(self, env));
}

String* ShaderEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",       "bubbles",   "cancelable", "eventPhase",
                                             "bitmapData", "byteArray", "vector"};
    return formatEvent(env, self, "ShaderEvent", kNames);
}

// --- SampleDataEvent ---

Atom SampleDataEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double position,
                           ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::SampleDataEvent_m_position, env->core()->doubleToAtom(position));
    storeSlot(self, slot::SampleDataEvent_m_data, objectAtomOf(data));
    return undefinedAtom;
}

double SampleDataEvent_get_position(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::SampleDataEvent_m_position);
}

Atom SampleDataEvent_set_position(ScriptObject* self, double value, MethodEnv* env)
{
    return setNumberSlot(env, self, slot::SampleDataEvent_m_position, value);
}

ScriptObject* SampleDataEvent_get_data(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SampleDataEvent_m_data);
}

Atom SampleDataEvent_set_data(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::SampleDataEvent_m_data, objectAtomOf(value));
}

ScriptObject* SampleDataEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    // The same ByteArray: what a listener writes into it the source sees.
    return constructEventOf(env, cid::SampleDataEvent, "Sbbno", base.type, base.bubbles, base.cancelable,
                            SampleDataEvent_get_position(self, env), SampleDataEvent_get_data(self, env));
}

String* SampleDataEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "position", "data"};
    return formatEvent(env, self, "SampleDataEvent", kNames);
}

// --- DatagramSocketDataEvent ---

Atom DatagramSocketDataEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* srcAddress,
                                   std::int32_t srcPort, String* dstAddress, std::int32_t dstPort, ScriptObject* data,
                                   MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom empty = stringAtom(env->core()->constants().empty);
    storeSlot(self, slot::DatagramSocketDataEvent__srcAddress, empty);
    storeSlot(self, slot::DatagramSocketDataEvent__dstAddress, empty);
    constructEvent(env, self, type, bubbles, cancelable);
    assignByName(env, self, mn::srcAddress, stringAtom(srcAddress));
    assignByName(env, self, mn::srcPort, intAtom(env, srcPort));
    assignByName(env, self, mn::dstAddress, stringAtom(dstAddress));
    assignByName(env, self, mn::dstPort, intAtom(env, dstPort));
    assignByName(env, self, mn::data, objectAtomOf(data));
    return undefinedAtom;
}

String* DatagramSocketDataEvent_get_srcAddress(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::DatagramSocketDataEvent__srcAddress);
}

Atom DatagramSocketDataEvent_set_srcAddress(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DatagramSocketDataEvent__srcAddress, stringAtom(value));
}

std::int32_t DatagramSocketDataEvent_get_srcPort(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toInt32(readSlot(env, self, slot::DatagramSocketDataEvent__srcPort));
}

Atom DatagramSocketDataEvent_set_srcPort(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DatagramSocketDataEvent__srcPort, intAtom(env, value));
}

String* DatagramSocketDataEvent_get_dstAddress(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::DatagramSocketDataEvent__dstAddress);
}

Atom DatagramSocketDataEvent_set_dstAddress(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DatagramSocketDataEvent__dstAddress, stringAtom(value));
}

std::int32_t DatagramSocketDataEvent_get_dstPort(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toInt32(readSlot(env, self, slot::DatagramSocketDataEvent__dstPort));
}

Atom DatagramSocketDataEvent_set_dstPort(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DatagramSocketDataEvent__dstPort, intAtom(env, value));
}

ScriptObject* DatagramSocketDataEvent_get_data(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::DatagramSocketDataEvent__data);
}

Atom DatagramSocketDataEvent_set_data(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DatagramSocketDataEvent__data, objectAtomOf(value));
}

ScriptObject* DatagramSocketDataEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::DatagramSocketDataEvent, "SbbSiSio", base.type, base.bubbles, base.cancelable,
                            DatagramSocketDataEvent_get_srcAddress(self, env),
                            DatagramSocketDataEvent_get_srcPort(self, env),
                            DatagramSocketDataEvent_get_dstAddress(self, env),
                            DatagramSocketDataEvent_get_dstPort(self, env), DatagramSocketDataEvent_get_data(self, env));
}

String* DatagramSocketDataEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",    "bubbles",    "cancelable", "srcAddress",
                                             "srcPort", "dstAddress", "dstPort",    "data"};
    return formatEvent(env, self, "DatagramSocketDataEvent", kNames);
}

// --- ServerSocketConnectEvent ---

Atom ServerSocketConnectEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                    ScriptObject* socket, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    assignByName(env, self, mn::socket, objectAtomOf(socket));
    return undefinedAtom;
}

ScriptObject* ServerSocketConnectEvent_get_socket(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::ServerSocketConnectEvent__socket);
}

Atom ServerSocketConnectEvent_set_socket(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::ServerSocketConnectEvent__socket, objectAtomOf(value));
}

ScriptObject* ServerSocketConnectEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::ServerSocketConnectEvent, "Sbbo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::ServerSocketConnectEvent__socket)));
}

String* ServerSocketConnectEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "socket"};
    return formatEvent(env, self, "ServerSocketConnectEvent", kNames);
}

// --- DNSResolverEvent ---

Atom DNSResolverEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* host,
                            ScriptObject* resourceRecords, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::DNSResolverEvent__host, stringAtom(env->core()->constants().empty));
    constructEvent(env, self, type, bubbles, cancelable);
    assignByName(env, self, mn::host, stringAtom(host));
    assignByName(env, self, mn::resourceRecords, objectAtomOf(resourceRecords));
    return undefinedAtom;
}

String* DNSResolverEvent_get_host(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::DNSResolverEvent__host);
}

Atom DNSResolverEvent_set_host(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DNSResolverEvent__host, stringAtom(value));
}

ScriptObject* DNSResolverEvent_get_resourceRecords(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::DNSResolverEvent__resourceRecords);
}

Atom DNSResolverEvent_set_resourceRecords(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::DNSResolverEvent__resourceRecords, objectAtomOf(value));
}

ScriptObject* DNSResolverEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::DNSResolverEvent, "SbbSo", base.type, base.bubbles, base.cancelable,
                            stringOf(slotOf(self, slot::DNSResolverEvent__host)),
                            objectOf(slotOf(self, slot::DNSResolverEvent__resourceRecords)));
}

String* DNSResolverEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "host", "resourceRecords"};
    return formatEvent(env, self, "DNSResolverEvent", kNames);
}

// --- NativeProcessExitEvent ---

Atom NativeProcessExitEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double exitCode,
                                  MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    assignByName(env, self, mn::exitCode, env->core()->doubleToAtom(exitCode));
    return undefinedAtom;
}

double NativeProcessExitEvent_get_exitCode(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NativeProcessExitEvent__exitCode);
}

Atom NativeProcessExitEvent_set_exitCode(ScriptObject* self, double value, MethodEnv* env)
{
    return setNumberSlot(env, self, slot::NativeProcessExitEvent__exitCode, value);
}

ScriptObject* NativeProcessExitEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::NativeProcessExitEvent, "Sbbn", base.type, base.bubbles, base.cancelable,
                            AvmCore::toNumber(slotOf(self, slot::NativeProcessExitEvent__exitCode)));
}

String* NativeProcessExitEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "exitCode"};
    return formatEvent(env, self, "NativeProcessExitEvent", kNames);
}

} // namespace ovrik::playerglobal::compiled
