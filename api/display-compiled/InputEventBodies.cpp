// The compiled members of the input events: MouseEvent with the mouse events of drag and
// drop and of the screen (NativeDragEvent, ScreenMouseEvent), TextEvent, FocusEvent,
// KeyboardEvent, SoftKeyboardEvent, ContextMenuEvent, and the touch and gesture events
// (TouchEvent, GestureEvent, PressAndTapGestureEvent, TransformGestureEvent). Each
// constructor runs its base's with the values the base takes, then stores its own values,
// some through their setters by name so that a subclass's setter runs; each clone
// constructs a new event of the class from the values it reads back (the inaccessible
// flags are not carried over, a drag's button follows from its type again), and each
// toString prints the class's properties through formatToString. The stage positions are
// NaN while either local coordinate is; only a pair of numbers asks the native.
//
// MouseEvent, TextEvent, KeyboardEvent, SoftKeyboardEvent and the touch and gesture events
// keep their variables in their native objects' slot structs; FocusEvent,
// ContextMenuEvent and the two mouse subclasses' own variables are reached by slot.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
#include "api/events/TouchEventObject.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

// The slot struct of the receiver's native object of class T.
template <class T>
using SlotsOf = decltype(T::m_slots);

// A variable of the receiver's slot struct, and its store.
template <class T, class V>
V fieldOf(ScriptObject* self, MethodEnv* env, V SlotsOf<T>::*field)
{
    CompiledMethodFrame frame(env);
    return receiver<T>(env, self)->m_slots.*field;
}

template <class T, class V>
Atom setFieldOf(ScriptObject* self, std::type_identity_t<V> value, MethodEnv* env, V SlotsOf<T>::*field)
{
    CompiledMethodFrame frame(env);
    receiver<T>(env, self)->m_slots.*field = value;
    return undefinedAtom;
}

// A Boolean variable (a 32-bit word).
template <class T>
bool flagOf(ScriptObject* self, MethodEnv* env, std::uint32_t SlotsOf<T>::*flag)
{
    return fieldOf<T>(self, env, flag) != 0;
}

template <class T>
Atom setFlagOf(ScriptObject* self, bool value, MethodEnv* env, std::uint32_t SlotsOf<T>::*flag)
{
    return setFieldOf<T>(self, value ? 1u : 0u, env, flag);
}

// A reference variable, stored counted.
template <class T, class V>
Atom setReferenceOf(ScriptObject* self, V* value, MethodEnv* env, V* SlotsOf<T>::*field)
{
    CompiledMethodFrame frame(env);
    return storeReference(self, &(receiver<T>(env, self)->m_slots.*field), value);
}

// NaN while either local coordinate is NaN (x asked first); otherwise the stage position
// the native gives.
double stageCoordinate(ScriptObject* self, MethodEnv* env, bool wantX)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<LocalPointEventObject>(env, self);
    if (std::isnan(event->get_localX()) || std::isnan(event->get_localY()))
        return std::numeric_limits<double>::quiet_NaN();
    return wantX ? event->getStageX() : event->getStageY();
}

} // namespace

// The getter and setter of a Boolean of a native object's slot struct, and of a value of
// another type.
#define TARMO_FLAG_PROPERTY(Class, Object, name)                                                             \
    bool Class##_get_##name(ScriptObject* self, MethodEnv* env)                                             \
    {                                                                                                        \
        return flagOf<Object>(self, env, &slots::Class##_instance::m_##name);                                \
    }                                                                                                        \
    Atom Class##_set_##name(ScriptObject* self, bool value, MethodEnv* env)                                  \
    {                                                                                                        \
        return setFlagOf<Object>(self, value, env, &slots::Class##_instance::m_##name);                      \
    }

#define TARMO_FIELD_PROPERTY(Class, Object, Type, name)                                                      \
    Type Class##_get_##name(ScriptObject* self, MethodEnv* env)                                             \
    {                                                                                                        \
        return fieldOf<Object>(self, env, &slots::Class##_instance::m_##name);                               \
    }                                                                                                        \
    Atom Class##_set_##name(ScriptObject* self, Type value, MethodEnv* env)                                  \
    {                                                                                                        \
        return setFieldOf<Object>(self, value, env, &slots::Class##_instance::m_##name);                     \
    }

// --- MouseEvent ---

Atom MouseEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double localX, double localY,
                      ScriptObject* relatedObject, bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown,
                      std::int32_t delta, bool commandKey, bool controlKey, std::int32_t clickCount, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* mouse = receiver<MouseEventObject>(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    AvmCore* core = env->core();
    assignByName(env, self, mn::localX, core->doubleToAtom(localX));
    assignByName(env, self, mn::localY, core->doubleToAtom(localY));
    slots::MouseEvent_instance& slots = mouse->m_slots;
    storeReference(self, &slots.m_relatedObject, relatedObject);
    slots.m_ctrlKey = ctrlKey;
    slots.m_altKey = altKey;
    slots.m_shiftKey = shiftKey;
    slots.m_buttonDown = buttonDown;
    slots.m_delta = delta;
    slots.m_commandKey = commandKey;
    slots.m_controlKey = controlKey;
    slots.m_clickCount = clickCount;
    return undefinedAtom;
}

double MouseEvent_get_stageX(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, true);
}

double MouseEvent_get_stageY(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, false);
}

ScriptObject* MouseEvent_get_relatedObject(ScriptObject* self, MethodEnv* env)
{
    return fieldOf<MouseEventObject>(self, env, &slots::MouseEvent_instance::m_relatedObject);
}

Atom MouseEvent_set_relatedObject(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return setReferenceOf<MouseEventObject>(self, value, env, &slots::MouseEvent_instance::m_relatedObject);
}

TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, ctrlKey)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, altKey)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, shiftKey)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, buttonDown)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, commandKey)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, controlKey)
TARMO_FLAG_PROPERTY(MouseEvent, MouseEventObject, isRelatedObjectInaccessible)

TARMO_FIELD_PROPERTY(MouseEvent, MouseEventObject, std::int32_t, delta)

std::int32_t MouseEvent_get_clickCount(ScriptObject* self, MethodEnv* env)
{
    return fieldOf<MouseEventObject>(self, env, &slots::MouseEvent_instance::m_clickCount);
}

ScriptObject* MouseEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* mouse = receiver<MouseEventObject>(env, self);
    const slots::MouseEvent_instance& s = mouse->m_slots;
    return constructEventOf(env, cid::MouseEvent, "Sbbnnobbbbibbi", mouse->get_type(), int(mouse->get_bubbles()),
                            int(mouse->get_cancelable()), mouse->get_localX(), mouse->get_localY(),
                            s.m_relatedObject, int(s.m_ctrlKey != 0), int(s.m_altKey != 0), int(s.m_shiftKey != 0),
                            int(s.m_buttonDown != 0), s.m_delta, int(s.m_commandKey != 0), int(s.m_controlKey != 0),
                            s.m_clickCount);
}

String* MouseEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",       "bubbles",   "cancelable", "eventPhase",    "localX",
                                             "localY",     "stageX",    "stageY",     "relatedObject", "ctrlKey",
                                             "altKey",     "shiftKey",  "buttonDown", "delta",         "commandKey",
                                             "controlKey", "clickCount"};
    return formatEvent(env, self, "MouseEvent", kNames);
}

// --- TextEvent ---

Atom TextEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* text, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<TextEventObject>(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeReference(self, &event->m_slots.m_text, text);
    return undefinedAtom;
}

String* TextEvent_get_text(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<TextEventObject>(env, self)->m_slots.m_text;
}

Atom TextEvent_set_text(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return storeReference(self, &receiver<TextEventObject>(env, self)->m_slots.m_text, value);
}

ScriptObject* TextEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<TextEventObject>(env, self);
    auto* copy = static_cast<TextEventObject*>(constructEventOf(env, cid::TextEvent, "SbbS", event->get_type(),
                                                                int(event->get_bubbles()),
                                                                int(event->get_cancelable()), event->m_slots.m_text));
    copy->copyNativeData(event);
    return copy;
}

String* TextEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text"};
    return formatEvent(env, self, "TextEvent", kNames);
}

// --- FocusEvent ---

Atom FocusEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                      bool shiftKey, std::uint32_t keyCode, String* direction, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlotAtom(self, slot::FocusEvent_m_relatedObject - 1, objectAtomOf(relatedObject));
    storeSlotAtom(self, slot::FocusEvent_m_shiftKey - 1, booleanAtom(shiftKey));
    storeSlotAtom(self, slot::FocusEvent_m_keyCode - 1, env->core()->doubleToAtom(keyCode));
    storeSlotAtom(self, slot::FocusEvent_m_direction - 1, stringAtom(direction));
    return undefinedAtom;
}

ScriptObject* FocusEvent_get_relatedObject(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectOf(readSlot(env, self, slot::FocusEvent_m_relatedObject));
}

Atom FocusEvent_set_relatedObject(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::FocusEvent_m_relatedObject, objectAtomOf(value));
}

bool FocusEvent_get_shiftKey(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return atomGetBoolean(readSlot(env, self, slot::FocusEvent_m_shiftKey));
}

Atom FocusEvent_set_shiftKey(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::FocusEvent_m_shiftKey, booleanAtom(value));
}

std::uint32_t FocusEvent_get_keyCode(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toUint32(readSlot(env, self, slot::FocusEvent_m_keyCode));
}

Atom FocusEvent_set_keyCode(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::FocusEvent_m_keyCode, env->core()->doubleToAtom(value));
}

bool FocusEvent_get_isRelatedObjectInaccessible(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return atomGetBoolean(readSlot(env, self, slot::FocusEvent_m_isRelatedObjectInaccessible));
}

Atom FocusEvent_set_isRelatedObjectInaccessible(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::FocusEvent_m_isRelatedObjectInaccessible, booleanAtom(value));
}

String* FocusEvent_get_direction(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringOf(readSlot(env, self, slot::FocusEvent_m_direction));
}

Atom FocusEvent_set_direction(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::FocusEvent_m_direction, stringAtom(value));
}

ScriptObject* FocusEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<EventObject>(env, self);
    const auto at = [self](uint32_t slotId) { return getSlotAtom(self, slotId - 1); };
    return constructEventOf(env, cid::FocusEvent, "SbbobuS", event->get_type(), int(event->get_bubbles()),
                            int(event->get_cancelable()), objectOf(at(slot::FocusEvent_m_relatedObject)),
                            int(atomGetBoolean(at(slot::FocusEvent_m_shiftKey))),
                            AvmCore::toUint32(at(slot::FocusEvent_m_keyCode)),
                            stringOf(at(slot::FocusEvent_m_direction)));
}

String* FocusEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",          "bubbles",  "cancelable", "eventPhase",
                                             "relatedObject", "shiftKey", "keyCode",    "direction"};
    return formatEvent(env, self, "FocusEvent", kNames);
}

// --- KeyboardEvent ---

Atom KeyboardEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, std::uint32_t charCode,
                         std::uint32_t keyCode, std::uint32_t keyLocation, bool ctrlKey, bool altKey, bool shiftKey,
                         bool controlKey, bool commandKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    AvmCore* core = env->core();
    assignByName(env, self, mn::charCode, core->doubleToAtom(charCode));
    assignByName(env, self, mn::keyCode, core->doubleToAtom(keyCode));
    assignByName(env, self, mn::keyLocation, core->doubleToAtom(keyLocation));
    assignByName(env, self, mn::ctrlKey, booleanAtom(ctrlKey));
    assignByName(env, self, mn::altKey, booleanAtom(altKey));
    assignByName(env, self, mn::shiftKey, booleanAtom(shiftKey));
    assignByName(env, self, mn::controlKey, booleanAtom(controlKey));
    assignByName(env, self, mn::commandKey, booleanAtom(commandKey));
    return undefinedAtom;
}

std::uint32_t KeyboardEvent_get_keyCode(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<KeyboardEventObject>(env, self)->m_slots.m_keyCode;
}

Atom KeyboardEvent_set_keyCode(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    receiver<KeyboardEventObject>(env, self)->m_slots.m_keyCode = value;
    return undefinedAtom;
}

std::uint32_t KeyboardEvent_get_keyLocation(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<KeyboardEventObject>(env, self)->m_slots.m_keyLocation;
}

Atom KeyboardEvent_set_keyLocation(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    receiver<KeyboardEventObject>(env, self)->m_slots.m_keyLocation = value;
    return undefinedAtom;
}

bool KeyboardEvent_get_controlKey(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<KeyboardEventObject>(env, self)->m_slots.m_controlKey != 0;
}

Atom KeyboardEvent_set_controlKey(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    receiver<KeyboardEventObject>(env, self)->m_slots.m_controlKey = value;
    return undefinedAtom;
}

ScriptObject* KeyboardEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* key = receiver<KeyboardEventObject>(env, self);
    const slots::KeyboardEvent_instance& s = key->m_slots;
    return constructEventOf(env, cid::KeyboardEvent, "Sbbuuubbbbb", key->get_type(), int(key->get_bubbles()),
                            int(key->get_cancelable()), key->get_charCode(), s.m_keyCode, s.m_keyLocation,
                            int(key->get_ctrlKey()), int(key->get_altKey()), int(key->get_shiftKey()),
                            int(s.m_controlKey != 0), int(key->get_commandKey()));
}

String* KeyboardEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",        "bubbles", "cancelable", "eventPhase",
                                             "charCode",    "keyCode", "keyLocation", "ctrlKey",
                                             "altKey",      "shiftKey", "controlKey", "commandKey"};
    return formatEvent(env, self, "KeyboardEvent", kNames);
}

// --- SoftKeyboardEvent ---

Atom SoftKeyboardEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable,
                             ScriptObject* relatedObject, String* triggerType, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<SoftKeyboardEventObject>(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    assignByName(env, self, mn::relatedObject, objectAtomOf(relatedObject));
    storeReference(self, &event->m_slots.m_triggerType, triggerType);
    return undefinedAtom;
}

String* SoftKeyboardEvent_get_triggerType(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<SoftKeyboardEventObject>(env, self)->m_slots.m_triggerType;
}

ScriptObject* SoftKeyboardEvent_get_relatedObject(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<SoftKeyboardEventObject>(env, self)->m_slots.m_relatedObject;
}

Atom SoftKeyboardEvent_set_relatedObject(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return storeReference(self, &receiver<SoftKeyboardEventObject>(env, self)->m_slots.m_relatedObject, value);
}

ScriptObject* SoftKeyboardEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<SoftKeyboardEventObject>(env, self);
    return constructEventOf(env, cid::SoftKeyboardEvent, "SbboS", event->get_type(), int(event->get_bubbles()),
                            int(event->get_cancelable()), event->m_slots.m_relatedObject,
                            event->m_slots.m_triggerType);
}

String* SoftKeyboardEvent_toString(ScriptObject* self, MethodEnv* env)
{
    // The one event of these without its phase.
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "relatedObject", "triggerType"};
    return formatEvent(env, self, "SoftKeyboardEvent", kNames);
}

// --- ContextMenuEvent ---

Atom ContextMenuEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, ScriptObject* mouseTarget,
                            ScriptObject* contextMenuOwner, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    storeSlotAtom(self, slot::ContextMenuEvent_m_mouseTarget - 1, objectAtomOf(mouseTarget));
    storeSlotAtom(self, slot::ContextMenuEvent_m_contextMenuOwner - 1, objectAtomOf(contextMenuOwner));
    return undefinedAtom;
}

ScriptObject* ContextMenuEvent_get_mouseTarget(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectOf(readSlot(env, self, slot::ContextMenuEvent_m_mouseTarget));
}

Atom ContextMenuEvent_set_mouseTarget(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::ContextMenuEvent_m_mouseTarget, objectAtomOf(value));
}

ScriptObject* ContextMenuEvent_get_contextMenuOwner(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectOf(readSlot(env, self, slot::ContextMenuEvent_m_contextMenuOwner));
}

Atom ContextMenuEvent_set_contextMenuOwner(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::ContextMenuEvent_m_contextMenuOwner, objectAtomOf(value));
}

bool ContextMenuEvent_get_isMouseTargetInaccessible(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return atomGetBoolean(readSlot(env, self, slot::ContextMenuEvent_m_isMouseTargetInaccessible));
}

Atom ContextMenuEvent_set_isMouseTargetInaccessible(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return writeSlot(env, self, slot::ContextMenuEvent_m_isMouseTargetInaccessible, booleanAtom(value));
}

ScriptObject* ContextMenuEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* event = receiver<EventObject>(env, self);
    return constructEventOf(env, cid::ContextMenuEvent, "Sbboo", event->get_type(), int(event->get_bubbles()),
                            int(event->get_cancelable()),
                            objectOf(getSlotAtom(self, slot::ContextMenuEvent_m_mouseTarget - 1)),
                            objectOf(getSlotAtom(self, slot::ContextMenuEvent_m_contextMenuOwner - 1)));
}

String* ContextMenuEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",       "bubbles",     "cancelable",
                                             "eventPhase", "mouseTarget", "contextMenuOwner"};
    return formatEvent(env, self, "ContextMenuEvent", kNames);
}

// --- TouchEvent ---

Atom TouchEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, std::int32_t touchPointID,
                      bool isPrimaryTouchPoint, double localX, double localY, double sizeX, double sizeY,
                      double pressure, ScriptObject* relatedObject, bool ctrlKey, bool altKey, bool shiftKey,
                      bool commandKey, bool controlKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* touch = receiver<TouchEventObject>(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    slots::TouchEvent_instance& slots = touch->m_slots;
    slots.m_touchPointID = touchPointID;
    slots.m_isPrimaryTouchPoint = isPrimaryTouchPoint;
    AvmCore* core = env->core();
    assignByName(env, self, mn::localX, core->doubleToAtom(localX));
    assignByName(env, self, mn::localY, core->doubleToAtom(localY));
    slots.m_sizeX = sizeX;
    slots.m_sizeY = sizeY;
    slots.m_pressure = pressure;
    storeReference(self, &slots.m_relatedObject, relatedObject);
    slots.m_ctrlKey = ctrlKey;
    slots.m_altKey = altKey;
    slots.m_shiftKey = shiftKey;
    slots.m_commandKey = commandKey;
    slots.m_controlKey = controlKey;
    return undefinedAtom;
}

TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, isPrimaryTouchPoint)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, isRelatedObjectInaccessible)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, ctrlKey)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, altKey)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, shiftKey)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, commandKey)
TARMO_FLAG_PROPERTY(TouchEvent, TouchEventObject, controlKey)
TARMO_FIELD_PROPERTY(TouchEvent, TouchEventObject, std::int32_t, touchPointID)
TARMO_FIELD_PROPERTY(TouchEvent, TouchEventObject, double, sizeX)
TARMO_FIELD_PROPERTY(TouchEvent, TouchEventObject, double, sizeY)
TARMO_FIELD_PROPERTY(TouchEvent, TouchEventObject, double, pressure)

ScriptObject* TouchEvent_get_relatedObject(ScriptObject* self, MethodEnv* env)
{
    return fieldOf<TouchEventObject>(self, env, &slots::TouchEvent_instance::m_relatedObject);
}

Atom TouchEvent_set_relatedObject(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    return setReferenceOf<TouchEventObject>(self, value, env, &slots::TouchEvent_instance::m_relatedObject);
}

double TouchEvent_get_stageX(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, true);
}

double TouchEvent_get_stageY(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, false);
}

ScriptObject* TouchEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* touch = receiver<TouchEventObject>(env, self);
    const slots::TouchEvent_instance& s = touch->m_slots;
    // A TouchEvent also for a subclass that keeps this clone; the inaccessible flag stays
    // behind.
    return constructEventOf(env, cid::TouchEvent, "Sbbibnnnnnobbbbb", touch->get_type(), int(touch->get_bubbles()),
                            int(touch->get_cancelable()), s.m_touchPointID, int(s.m_isPrimaryTouchPoint != 0),
                            touch->get_localX(), touch->get_localY(), s.m_sizeX, s.m_sizeY, s.m_pressure,
                            s.m_relatedObject, int(s.m_ctrlKey != 0), int(s.m_altKey != 0), int(s.m_shiftKey != 0),
                            int(s.m_commandKey != 0), int(s.m_controlKey != 0));
}

String* TouchEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {
        "type",   "bubbles", "cancelable", "eventPhase", "touchPointID",  "isPrimaryTouchPoint", "localX",
        "localY", "stageX",  "stageY",     "sizeX",      "sizeY",         "pressure",            "relatedObject",
        "ctrlKey", "altKey", "shiftKey",   "commandKey", "controlKey"};
    return formatEvent(env, self, "TouchEvent", kNames);
}

// --- GestureEvent ---

Atom GestureEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* phase, double localX,
                        double localY, bool ctrlKey, bool altKey, bool shiftKey, bool commandKey, bool controlKey,
                        MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<GestureEventObject>(env, self);
    constructEvent(env, self, type, bubbles, cancelable);
    slots::GestureEvent_instance& slots = gesture->m_slots;
    storeReference(self, &slots.m_phase, phase);
    AvmCore* core = env->core();
    assignByName(env, self, mn::localX, core->doubleToAtom(localX));
    assignByName(env, self, mn::localY, core->doubleToAtom(localY));
    slots.m_ctrlKey = ctrlKey;
    slots.m_altKey = altKey;
    slots.m_shiftKey = shiftKey;
    slots.m_commandKey = commandKey;
    slots.m_controlKey = controlKey;
    return undefinedAtom;
}

String* GestureEvent_get_phase(ScriptObject* self, MethodEnv* env)
{
    return fieldOf<GestureEventObject>(self, env, &slots::GestureEvent_instance::m_phase);
}

Atom GestureEvent_set_phase(ScriptObject* self, String* value, MethodEnv* env)
{
    // Any text is kept: the phase names of GesturePhase are not insisted on.
    return setReferenceOf<GestureEventObject>(self, value, env, &slots::GestureEvent_instance::m_phase);
}

TARMO_FLAG_PROPERTY(GestureEvent, GestureEventObject, ctrlKey)
TARMO_FLAG_PROPERTY(GestureEvent, GestureEventObject, altKey)
TARMO_FLAG_PROPERTY(GestureEvent, GestureEventObject, shiftKey)
TARMO_FLAG_PROPERTY(GestureEvent, GestureEventObject, commandKey)
TARMO_FLAG_PROPERTY(GestureEvent, GestureEventObject, controlKey)

double GestureEvent_get_stageX(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, true);
}

double GestureEvent_get_stageY(ScriptObject* self, MethodEnv* env)
{
    return stageCoordinate(self, env, false);
}

namespace {

// The phase and the five keys every gesture event passes after its type and flags.
struct GestureValues {
    String* phase;
    int ctrlKey;
    int altKey;
    int shiftKey;
    int commandKey;
    int controlKey;
};

GestureValues gestureValuesOf(GestureEventObject* gesture)
{
    const slots::GestureEvent_instance& s = gesture->m_slots;
    return {s.m_phase, int(s.m_ctrlKey != 0), int(s.m_altKey != 0), int(s.m_shiftKey != 0), int(s.m_commandKey != 0),
            int(s.m_controlKey != 0)};
}

} // namespace

ScriptObject* GestureEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<GestureEventObject>(env, self);
    const GestureValues g = gestureValuesOf(gesture);
    return constructEventOf(env, cid::GestureEvent, "SbbSnnbbbbb", gesture->get_type(), int(gesture->get_bubbles()),
                            int(gesture->get_cancelable()), g.phase, gesture->get_localX(), gesture->get_localY(),
                            g.ctrlKey, g.altKey, g.shiftKey, g.commandKey, g.controlKey);
}

String* GestureEvent_toString(ScriptObject* self, MethodEnv* env)
{
    // The gesture's phase, not the event's.
    static constexpr const char* kNames[] = {"type",   "bubbles", "cancelable", "phase",    "localX",
                                             "localY", "stageX",  "stageY",     "ctrlKey",  "altKey",
                                             "shiftKey", "commandKey", "controlKey"};
    return formatEvent(env, self, "GestureEvent", kNames);
}

namespace {

// GestureEvent's constructor on `self` with its eleven values.
void constructGestureEvent(MethodEnv* env, ScriptObject* self, String* type, bool bubbles, bool cancelable,
                           String* phase, double localX, double localY, bool ctrlKey, bool altKey, bool shiftKey,
                           bool commandKey, bool controlKey)
{
    AvmCore* core = env->core();
    constructBase(env, self,
                  {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), stringAtom(phase),
                   core->doubleToAtom(localX), core->doubleToAtom(localY), booleanAtom(ctrlKey), booleanAtom(altKey),
                   booleanAtom(shiftKey), booleanAtom(commandKey), booleanAtom(controlKey)});
}

} // namespace

// --- PressAndTapGestureEvent ---

Atom PressAndTapGestureEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* phase,
                                   double localX, double localY, double tapLocalX, double tapLocalY, bool ctrlKey,
                                   bool altKey, bool shiftKey, bool commandKey, bool controlKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<PressAndTapGestureEventObject>(env, self);
    constructGestureEvent(env, self, type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey,
                          commandKey, controlKey);
    gesture->set_tapLocalX(tapLocalX);
    gesture->set_tapLocalY(tapLocalY);
    return undefinedAtom;
}

namespace {

// NaN while either tap coordinate is NaN (x asked first); the native's answer otherwise.
double tapStageCoordinate(ScriptObject* self, MethodEnv* env, bool wantX)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<PressAndTapGestureEventObject>(env, self);
    if (std::isnan(gesture->get_tapLocalX()) || std::isnan(gesture->get_tapLocalY()))
        return std::numeric_limits<double>::quiet_NaN();
    return wantX ? gesture->getTapStageX() : gesture->getTapStageY();
}

} // namespace

double PressAndTapGestureEvent_get_tapStageX(ScriptObject* self, MethodEnv* env)
{
    return tapStageCoordinate(self, env, true);
}

double PressAndTapGestureEvent_get_tapStageY(ScriptObject* self, MethodEnv* env)
{
    return tapStageCoordinate(self, env, false);
}

ScriptObject* PressAndTapGestureEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<PressAndTapGestureEventObject>(env, self);
    const GestureValues g = gestureValuesOf(gesture);
    return constructEventOf(env, cid::PressAndTapGestureEvent, "SbbSnnnnbbbbb", gesture->get_type(),
                            int(gesture->get_bubbles()), int(gesture->get_cancelable()), g.phase,
                            gesture->get_localX(), gesture->get_localY(), gesture->get_tapLocalX(),
                            gesture->get_tapLocalY(), g.ctrlKey, g.altKey, g.shiftKey, g.commandKey, g.controlKey);
}

String* PressAndTapGestureEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",      "bubbles",   "cancelable", "phase",   "localX",
                                             "localY",    "tapLocalX", "tapLocalY",  "ctrlKey", "altKey",
                                             "shiftKey",  "commandKey", "controlKey"};
    return formatEvent(env, self, "PressAndTapGestureEvent", kNames);
}

// --- TransformGestureEvent ---

Atom TransformGestureEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, String* phase,
                                 double localX, double localY, double scaleX, double scaleY, double rotation,
                                 double offsetX, double offsetY, bool ctrlKey, bool altKey, bool shiftKey,
                                 bool commandKey, bool controlKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    slots::TransformGestureEvent_instance& slots = receiver<TransformGestureEventObject>(env, self)->m_slots;
    // NaN while GestureEvent's constructor runs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    slots = {nan, nan, nan, nan, nan};
    constructGestureEvent(env, self, type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey,
                          commandKey, controlKey);
    slots = {scaleX, scaleY, rotation, offsetX, offsetY};
    return undefinedAtom;
}

TARMO_FIELD_PROPERTY(TransformGestureEvent, TransformGestureEventObject, double, scaleX)
TARMO_FIELD_PROPERTY(TransformGestureEvent, TransformGestureEventObject, double, scaleY)
TARMO_FIELD_PROPERTY(TransformGestureEvent, TransformGestureEventObject, double, rotation)
TARMO_FIELD_PROPERTY(TransformGestureEvent, TransformGestureEventObject, double, offsetX)
TARMO_FIELD_PROPERTY(TransformGestureEvent, TransformGestureEventObject, double, offsetY)

ScriptObject* TransformGestureEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* gesture = receiver<TransformGestureEventObject>(env, self);
    const GestureValues g = gestureValuesOf(gesture);
    const slots::TransformGestureEvent_instance& t = gesture->m_slots;
    return constructEventOf(env, cid::TransformGestureEvent, "SbbSnnnnnnnbbbbb", gesture->get_type(),
                            int(gesture->get_bubbles()), int(gesture->get_cancelable()), g.phase,
                            gesture->get_localX(), gesture->get_localY(), t.m_scaleX, t.m_scaleY, t.m_rotation,
                            t.m_offsetX, t.m_offsetY, g.ctrlKey, g.altKey, g.shiftKey, g.commandKey, g.controlKey);
}

String* TransformGestureEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",    "bubbles",  "cancelable", "phase",    "localX",
                                             "localY",  "stageX",   "stageY",     "scaleX",   "scaleY",
                                             "rotation", "offsetX", "offsetY",    "ctrlKey",  "altKey",
                                             "shiftKey", "commandKey", "controlKey"};
    return formatEvent(env, self, "TransformGestureEvent", kNames);
}

// --- NativeDragEvent ---

Atom NativeDragEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double localX,
                           double localY, ScriptObject* relatedObject, ScriptObject* clipboard,
                           ScriptObject* allowedActions, String* dropAction, bool controlKey, bool altKey,
                           bool shiftKey, bool commandKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    constructBase(env, self,
                  {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), core->doubleToAtom(localX),
                   core->doubleToAtom(localY), objectAtomOf(relatedObject)});
    // The button is down while the drag goes on, up once it dropped or ended.
    const bool ended = type && (type->equalsLatin1("nativeDragDrop") || type->equalsLatin1("nativeDragComplete"));
    assignByName(env, self, mn::buttonDown, booleanAtom(!ended));
    storeSlot(self, slot::NativeDragEvent_clipboard, objectAtomOf(clipboard));
    storeSlot(self, slot::NativeDragEvent_allowedActions, objectAtomOf(allowedActions));
    storeSlot(self, slot::NativeDragEvent_dropAction, stringAtom(dropAction));
    assignByName(env, self, mn::controlKey, booleanAtom(controlKey));
    assignByName(env, self, mn::altKey, booleanAtom(altKey));
    assignByName(env, self, mn::shiftKey, booleanAtom(shiftKey));
    assignByName(env, self, mn::commandKey, booleanAtom(commandKey));
    return undefinedAtom;
}

ScriptObject* NativeDragEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* mouse = receiver<MouseEventObject>(env, self);
    const slots::MouseEvent_instance& s = mouse->m_slots;
    // The copy's button follows from its type again.
    return constructEventOf(env, cid::NativeDragEvent, "SbbnnoooSbbbb", mouse->get_type(), int(mouse->get_bubbles()),
                            int(mouse->get_cancelable()), mouse->get_localX(), mouse->get_localY(), s.m_relatedObject,
                            objectOf(slotOf(self, slot::NativeDragEvent_clipboard)),
                            objectOf(slotOf(self, slot::NativeDragEvent_allowedActions)),
                            stringOf(slotOf(self, slot::NativeDragEvent_dropAction)), int(s.m_controlKey != 0),
                            int(s.m_altKey != 0), int(s.m_shiftKey != 0), int(s.m_commandKey != 0));
}

String* NativeDragEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",          "bubbles",   "cancelable",     "localX",
                                             "localY",        "stageX",    "stageY",         "relatedObject",
                                             "clipboard",     "allowedActions", "dropAction", "controlKey",
                                             "altKey",        "shiftKey",  "commandKey"};
    return formatEvent(env, self, "NativeDragEvent", kNames);
}

// --- ScreenMouseEvent ---

Atom ScreenMouseEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, double screenX,
                            double screenY, bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown,
                            bool commandKey, bool controlKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    const Atom nan = core->doubleToAtom(std::numeric_limits<double>::quiet_NaN());
    storeSlot(self, slot::ScreenMouseEvent_m_screenX, nan);
    storeSlot(self, slot::ScreenMouseEvent_m_screenY, nan);
    // A screen point: the local point is (0, 0), with no related object, delta or clicks.
    const Atom zero = makeIntAtom(0);
    constructBase(env, self,
                  {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable), zero, zero, nullObjectAtom,
                   booleanAtom(ctrlKey), booleanAtom(altKey), booleanAtom(shiftKey), booleanAtom(buttonDown), zero,
                   booleanAtom(commandKey), booleanAtom(controlKey), zero});
    storeSlot(self, slot::ScreenMouseEvent_m_screenX, core->doubleToAtom(screenX));
    storeSlot(self, slot::ScreenMouseEvent_m_screenY, core->doubleToAtom(screenY));
    return undefinedAtom;
}

double ScreenMouseEvent_get_screenX(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::ScreenMouseEvent_m_screenX);
}

double ScreenMouseEvent_get_screenY(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::ScreenMouseEvent_m_screenY);
}

ScriptObject* ScreenMouseEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* mouse = receiver<MouseEventObject>(env, self);
    const slots::MouseEvent_instance& s = mouse->m_slots;
    return constructEventOf(env, cid::ScreenMouseEvent, "Sbbnnbbbbbb", mouse->get_type(), int(mouse->get_bubbles()),
                            int(mouse->get_cancelable()),
                            AvmCore::toNumber(slotOf(self, slot::ScreenMouseEvent_m_screenX)),
                            AvmCore::toNumber(slotOf(self, slot::ScreenMouseEvent_m_screenY)), int(s.m_ctrlKey != 0),
                            int(s.m_altKey != 0), int(s.m_shiftKey != 0), int(s.m_buttonDown != 0),
                            int(s.m_commandKey != 0), int(s.m_controlKey != 0));
}

String* ScreenMouseEvent_toString(ScriptObject* self, MethodEnv* env)
{
    static constexpr const char* kNames[] = {"type",       "bubbles",  "cancelable", "screenX",    "screenY",
                                             "ctrlKey",    "altKey",   "shiftKey",   "buttonDown", "commandKey",
                                             "controlKey"};
    return formatEvent(env, self, "ScreenMouseEvent", kNames);
}

#undef TARMO_FIELD_PROPERTY
#undef TARMO_FLAG_PROPERTY

} // namespace ovrik::playerglobal::compiled
