// The compiled members of the device, status and progress events (ActivityEvent,
// AccelerometerEvent, GeolocationEvent, StageOrientationEvent, ProgressEvent, StatusEvent,
// NetStatusEvent, HTTPStatusEvent, SyncEvent; TimerEvent's are with Event's), of
// FullScreenEvent and of the error events (ErrorEvent, IOErrorEvent, SecurityErrorEvent,
// AsyncErrorEvent, UncaughtErrorEvent). None of them has native state beyond its base's:
// their variables are slots of the instance, reached by their generated slot ids. Each constructor runs
// its base's with the values the base takes, then stores its own; each clone constructs
// a new event of the class from the values it reads back; each toString prints the
// class's properties through formatToString.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

TextEventObject* textEvent(ScriptObject* self)
{
    return static_cast<TextEventObject*>(self);
}

} // namespace

// --- ActivityEvent ---

Atom ActivityEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, bool activating,
                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::ActivityEvent_m_activating, booleanAtom(activating));
    return undefinedAtom;
}

bool ActivityEvent_get_activating(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(readSlot(env, self, slot::ActivityEvent_m_activating));
}

Atom ActivityEvent_set_activating(ScriptObject* self, bool value, MethodEnv* env)
{
    return writeSlot(env, self, slot::ActivityEvent_m_activating, booleanAtom(value));
}

ScriptObject* ActivityEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::ActivityEvent, "Sbbb", base.type, base.bubbles, base.cancelable,
                            int(ActivityEvent_get_activating(self, env)));
}

String* ActivityEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "activating"};
    return formatEvent(env, self, "ActivityEvent", kNames);
}

// --- FullScreenEvent ---

Atom FullScreenEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, bool fullScreen,
                           MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // ActivityEvent's with the three base values: activating keeps its default.
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::FullScreenEvent_m_fullScreen, booleanAtom(fullScreen));
    return undefinedAtom;
}

bool FullScreenEvent_get_fullScreen(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(readSlot(env, self, slot::FullScreenEvent_m_fullScreen));
}

ScriptObject* FullScreenEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::FullScreenEvent, "Sbbb", base.type, base.bubbles, base.cancelable,
                            int(FullScreenEvent_get_fullScreen(self, env)));
}

String* FullScreenEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "fullScreen"};
    return formatEvent(env, self, "FullScreenEvent", kNames);
}

// --- AccelerometerEvent ---

Atom AccelerometerEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double timestamp,
                              double accelerationX, double accelerationY, double accelerationZ, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    AvmCore* core = env->core();
    storeSlot(self, slot::AccelerometerEvent_m_timestamp, core->doubleToAtom(timestamp));
    storeSlot(self, slot::AccelerometerEvent_m_accelerationX, core->doubleToAtom(accelerationX));
    storeSlot(self, slot::AccelerometerEvent_m_accelerationY, core->doubleToAtom(accelerationY));
    storeSlot(self, slot::AccelerometerEvent_m_accelerationZ, core->doubleToAtom(accelerationZ));
    return undefinedAtom;
}

#define TARMO_NUMBER_PROPERTY(Class, name)                                                                    \
    double Class##_get_##name(ScriptObject* self, MethodEnv* env)                                           \
    {                                                                                                        \
        return numberSlot(env, self, slot::Class##_m_##name);                                                \
    }                                                                                                        \
    Atom Class##_set_##name(ScriptObject* self, double value, MethodEnv* env)                                \
    {                                                                                                        \
        return setNumberSlot(env, self, slot::Class##_m_##name, value);                                      \
    }

TARMO_NUMBER_PROPERTY(AccelerometerEvent, accelerationX)
TARMO_NUMBER_PROPERTY(AccelerometerEvent, accelerationY)
TARMO_NUMBER_PROPERTY(AccelerometerEvent, accelerationZ)
TARMO_NUMBER_PROPERTY(AccelerometerEvent, timestamp)

ScriptObject* AccelerometerEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    const auto at = [self](uint32_t slotId) { return AvmCore::toNumber(slotOf(self, slotId)); };
    return constructEventOf(env, cid::AccelerometerEvent, "Sbbnnnn", base.type, base.bubbles, base.cancelable,
                            at(slot::AccelerometerEvent_m_timestamp), at(slot::AccelerometerEvent_m_accelerationX),
                            at(slot::AccelerometerEvent_m_accelerationY), at(slot::AccelerometerEvent_m_accelerationZ));
}

String* AccelerometerEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",          "bubbles",       "cancelable",   "timestamp",
                                             "accelerationX", "accelerationY", "accelerationZ"};
    return formatEvent(env, self, "AccelerometerEvent", kNames);
}

// --- GeolocationEvent ---

Atom GeolocationEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double latitude,
                            double longitude, double altitude, double horizontalAccuracy, double verticalAccuracy,
                            double speed, double heading, double timestamp, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    AvmCore* core = env->core();
    storeSlot(self, slot::GeolocationEvent_m_latitude, core->doubleToAtom(latitude));
    storeSlot(self, slot::GeolocationEvent_m_longitude, core->doubleToAtom(longitude));
    storeSlot(self, slot::GeolocationEvent_m_altitude, core->doubleToAtom(altitude));
    storeSlot(self, slot::GeolocationEvent_m_horizontalAccuracy, core->doubleToAtom(horizontalAccuracy));
    storeSlot(self, slot::GeolocationEvent_m_verticalAccuracy, core->doubleToAtom(verticalAccuracy));
    storeSlot(self, slot::GeolocationEvent_m_speed, core->doubleToAtom(speed));
    storeSlot(self, slot::GeolocationEvent_m_heading, core->doubleToAtom(heading));
    storeSlot(self, slot::GeolocationEvent_m_timestamp, core->doubleToAtom(timestamp));
    return undefinedAtom;
}

TARMO_NUMBER_PROPERTY(GeolocationEvent, latitude)
TARMO_NUMBER_PROPERTY(GeolocationEvent, longitude)
TARMO_NUMBER_PROPERTY(GeolocationEvent, altitude)
TARMO_NUMBER_PROPERTY(GeolocationEvent, horizontalAccuracy)
TARMO_NUMBER_PROPERTY(GeolocationEvent, verticalAccuracy)
TARMO_NUMBER_PROPERTY(GeolocationEvent, speed)
TARMO_NUMBER_PROPERTY(GeolocationEvent, heading)
TARMO_NUMBER_PROPERTY(GeolocationEvent, timestamp)

ScriptObject* GeolocationEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    const auto at = [self](uint32_t slotId) { return AvmCore::toNumber(slotOf(self, slotId)); };
    return constructEventOf(env, cid::GeolocationEvent, "Sbbnnnnnnnn", base.type, base.bubbles, base.cancelable,
                            at(slot::GeolocationEvent_m_latitude), at(slot::GeolocationEvent_m_longitude),
                            at(slot::GeolocationEvent_m_altitude), at(slot::GeolocationEvent_m_horizontalAccuracy),
                            at(slot::GeolocationEvent_m_verticalAccuracy), at(slot::GeolocationEvent_m_speed),
                            at(slot::GeolocationEvent_m_heading), at(slot::GeolocationEvent_m_timestamp));
}

String* GeolocationEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",     "bubbles",  "cancelable",         "latitude",
                                             "longitude", "altitude", "horizontalAccuracy", "verticalAccuracy",
                                             "speed",     "heading",  "timestamp"};
    return formatEvent(env, self, "GeolocationEvent", kNames);
}

// --- StageOrientationEvent ---

Atom StageOrientationEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                                 String* beforeOrientation, String* afterOrientation, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::StageOrientationEvent_m_beforeOrientation, stringAtom(beforeOrientation));
    storeSlot(self, slot::StageOrientationEvent_m_afterOrientation, stringAtom(afterOrientation));
    return undefinedAtom;
}

String* StageOrientationEvent_get_beforeOrientation(ScriptObject* self, MethodEnv* env)
{
    return stringOf(readSlot(env, self, slot::StageOrientationEvent_m_beforeOrientation));
}

String* StageOrientationEvent_get_afterOrientation(ScriptObject* self, MethodEnv* env)
{
    return stringOf(readSlot(env, self, slot::StageOrientationEvent_m_afterOrientation));
}

ScriptObject* StageOrientationEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::StageOrientationEvent, "SbbSS", base.type, base.bubbles, base.cancelable,
                            stringOf(slotOf(self, slot::StageOrientationEvent_m_beforeOrientation)),
                            stringOf(slotOf(self, slot::StageOrientationEvent_m_afterOrientation)));
}

String* StageOrientationEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "beforeOrientation",
                                             "afterOrientation"};
    return formatEvent(env, self, "StageOrientationEvent", kNames);
}

// --- ProgressEvent ---

Atom ProgressEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double bytesLoaded,
                         double bytesTotal, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::ProgressEvent_m_bytesLoaded, env->core()->doubleToAtom(bytesLoaded));
    storeSlot(self, slot::ProgressEvent_m_bytesTotal, env->core()->doubleToAtom(bytesTotal));
    return undefinedAtom;
}

TARMO_NUMBER_PROPERTY(ProgressEvent, bytesLoaded)
TARMO_NUMBER_PROPERTY(ProgressEvent, bytesTotal)

#undef TARMO_NUMBER_PROPERTY

ScriptObject* ProgressEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::ProgressEvent, "Sbbnn", base.type, base.bubbles, base.cancelable,
                            AvmCore::toNumber(slotOf(self, slot::ProgressEvent_m_bytesLoaded)),
                            AvmCore::toNumber(slotOf(self, slot::ProgressEvent_m_bytesTotal)));
}

String* ProgressEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "bytesLoaded",
                                             "bytesTotal"};
    return formatEvent(env, self, "ProgressEvent", kNames);
}

// --- StatusEvent ---

Atom StatusEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* code, String* level,
                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::StatusEvent_m_code, stringAtom(code));
    storeSlot(self, slot::StatusEvent_m_level, stringAtom(level));
    return undefinedAtom;
}

String* StatusEvent_get_code(ScriptObject* self, MethodEnv* env)
{
    return stringOf(readSlot(env, self, slot::StatusEvent_m_code));
}

Atom StatusEvent_set_code(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::StatusEvent_m_code, stringAtom(value));
}

String* StatusEvent_get_level(ScriptObject* self, MethodEnv* env)
{
    return stringOf(readSlot(env, self, slot::StatusEvent_m_level));
}

Atom StatusEvent_set_level(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::StatusEvent_m_level, stringAtom(value));
}

ScriptObject* StatusEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::StatusEvent, "SbbSS", base.type, base.bubbles, base.cancelable,
                            stringOf(slotOf(self, slot::StatusEvent_m_code)),
                            stringOf(slotOf(self, slot::StatusEvent_m_level)));
}

String* StatusEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "code", "level"};
    return formatEvent(env, self, "StatusEvent", kNames);
}

// --- NetStatusEvent ---

Atom NetStatusEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, Atom info, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::NetStatusEvent_m_info, info);
    return undefinedAtom;
}

Atom NetStatusEvent_get_info(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::NetStatusEvent_m_info);
}

Atom NetStatusEvent_set_info(ScriptObject* self, Atom value, MethodEnv* env)
{
    return writeSlot(env, self, slot::NetStatusEvent_m_info, value);
}

ScriptObject* NetStatusEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    // The same info object, not a copy.
    return constructEventOf(env, cid::NetStatusEvent, "Sbba", base.type, base.bubbles, base.cancelable,
                            slotOf(self, slot::NetStatusEvent_m_info));
}

String* NetStatusEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "info"};
    return formatEvent(env, self, "NetStatusEvent", kNames);
}

// --- HTTPStatusEvent ---

Atom HTTPStatusEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, std::int32_t status,
                           MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::HTTPStatusEvent_m_status, intToAtom(env->core()->gc(), status));
    ArrayObject* headers = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    storeSlot(self, slot::HTTPStatusEvent_m_responseHeaders, headers->atom());
    return undefinedAtom;
}

std::int32_t HTTPStatusEvent_get_status(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toInt32(readSlot(env, self, slot::HTTPStatusEvent_m_status));
}

String* HTTPStatusEvent_get_responseURL(ScriptObject* self, MethodEnv* env)
{
    return stringOf(readSlot(env, self, slot::HTTPStatusEvent_m_responseUrl));
}

Atom HTTPStatusEvent_set_responseURL(ScriptObject* self, String* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::HTTPStatusEvent_m_responseUrl, stringAtom(value));
}

ScriptObject* HTTPStatusEvent_get_responseHeaders(ScriptObject* self, MethodEnv* env)
{
    return objectOf(readSlot(env, self, slot::HTTPStatusEvent_m_responseHeaders));
}

Atom HTTPStatusEvent_set_responseHeaders(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::HTTPStatusEvent_m_responseHeaders, objectAtomOf(value));
}

ScriptObject* HTTPStatusEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    ScriptObject* copy = constructEventOf(env, cid::HTTPStatusEvent, "Sbbi", base.type, base.bubbles,
                                          base.cancelable, HTTPStatusEvent_get_status(self, env));
    if (!copy)
        return nullptr;
    HTTPStatusEvent_set_responseURL(copy, HTTPStatusEvent_get_responseURL(self, env), env);
    // The copy shares the headers Array.
    HTTPStatusEvent_set_responseHeaders(copy, HTTPStatusEvent_get_responseHeaders(self, env), env);
    return copy;
}

String* HTTPStatusEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "status", "responseURL"};
    return formatEvent(env, self, "HTTPStatusEvent", kNames);
}

// --- SyncEvent ---

Atom SyncEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* changeList,
                     MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlot(self, slot::SyncEvent_m_changeList, objectAtomOf(changeList));
    return undefinedAtom;
}

ScriptObject* SyncEvent_get_changeList(ScriptObject* self, MethodEnv* env)
{
    return objectOf(readSlot(env, self, slot::SyncEvent_m_changeList));
}

Atom SyncEvent_set_changeList(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return writeSlot(env, self, slot::SyncEvent_m_changeList, objectAtomOf(value));
}

ScriptObject* SyncEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::SyncEvent, "Sbbo", base.type, base.bubbles, base.cancelable,
                            objectOf(slotOf(self, slot::SyncEvent_m_changeList)));
}

String* SyncEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "changeList"};
    return formatEvent(env, self, "SyncEvent", kNames);
}

// --- ErrorEvent and the error events ---

Atom ErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                      std::int32_t errorID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(text)});
    storeSlot(self, slot::ErrorEvent_m_errorID, intToAtom(env->core()->gc(), errorID));
    return undefinedAtom;
}

std::int32_t ErrorEvent_get_errorID(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toInt32(readSlot(env, self, slot::ErrorEvent_m_errorID));
}

namespace {

// A new error event of `classIndex` with this one's type, flags, text and number.
ScriptObject* cloneErrorEvent(ScriptObject* self, MethodEnv* env, uint32_t classIndex)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, classIndex, "SbbSi", base.type, base.bubbles, base.cancelable,
                            textEvent(self)->m_slots.m_text, AvmCore::toInt32(slotOf(self, slot::ErrorEvent_m_errorID)));
}

// The constructor of an error event that adds nothing: ErrorEvent's with all five values.
Atom constructErrorEvent(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                         std::int32_t id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self,
                  {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(text),
                   intToAtom(env->core()->gc(), id)});
    return undefinedAtom;
}

} // namespace

ScriptObject* ErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneErrorEvent(self, env, cid::ErrorEvent);
}

String* ErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"};
    return formatEvent(env, self, "ErrorEvent", kNames);
}

Atom IOErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                        std::int32_t id, MethodEnv* env)
{
    return constructErrorEvent(self, type, bubbles, cancelable, text, id, env);
}

ScriptObject* IOErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneErrorEvent(self, env, cid::IOErrorEvent);
}

String* IOErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"};
    return formatEvent(env, self, "IOErrorEvent", kNames);
}

Atom SecurityErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                              std::int32_t id, MethodEnv* env)
{
    return constructErrorEvent(self, type, bubbles, cancelable, text, id, env);
}

ScriptObject* SecurityErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    return cloneErrorEvent(self, env, cid::SecurityErrorEvent);
}

String* SecurityErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"};
    return formatEvent(env, self, "SecurityErrorEvent", kNames);
}

Atom AsyncErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text,
                           ScriptObject* error, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The error is kept before the base constructor runs; its number is read once.
    storeSlot(self, slot::AsyncErrorEvent_error, objectAtomOf(error));
    std::int32_t id = 0;
    if (error) {
        auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
        id = AvmCore::toInt32(toplevel->getPublicProperty(error->atom(), env->core()->internConstantString("errorID")));
    }
    constructBase(env, self,
                  {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(text),
                   intToAtom(env->core()->gc(), id)});
    return undefinedAtom;
}

ScriptObject* AsyncErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::AsyncErrorEvent, "SbbSo", base.type, base.bubbles, base.cancelable,
                            textEvent(self)->m_slots.m_text, objectOf(slotOf(self, slot::AsyncErrorEvent_error)));
}

String* AsyncErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase",
                                             "text", "error",   "errorID"};
    return formatEvent(env, self, "AsyncErrorEvent", kNames);
}

Atom UncaughtErrorEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, Atom error,
                              MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::UncaughtErrorEvent__error, undefinedAtom);
    // ErrorEvent's with the three base values: the text stays "" and the number 0.
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable)});
    storeSlot(self, slot::UncaughtErrorEvent__error, error);
    return undefinedAtom;
}

Atom UncaughtErrorEvent_get_error(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::UncaughtErrorEvent__error);
}

ScriptObject* UncaughtErrorEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const BaseValues base = baseOf(env, self);
    return constructEventOf(env, cid::UncaughtErrorEvent, "Sbba", base.type, base.bubbles, base.cancelable,
                            slotOf(self, slot::UncaughtErrorEvent__error));
}

String* UncaughtErrorEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase"};
    return formatEvent(env, self, "UncaughtErrorEvent", kNames);
}

} // namespace ovrik::playerglobal::compiled
