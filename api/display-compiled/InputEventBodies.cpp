// The compiled members of the input events: MouseEvent, TextEvent, FocusEvent,
// KeyboardEvent, SoftKeyboardEvent and ContextMenuEvent. Each constructor runs Event's
// with the type and the two flags, then stores its own values, some through their
// setters by name so that a subclass's setter runs; each clone constructs a new event of
// the class from the values it reads back (the inaccessible flags are not carried
// over), and each toString prints the class's properties through formatToString.
//
// MouseEvent, TextEvent, KeyboardEvent and SoftKeyboardEvent keep their variables in
// their native objects' slot structs; FocusEvent and ContextMenuEvent are plain events,
// whose variables are reached by slot.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventObject.h"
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

namespace ovrik::playerglobal::compiled {

namespace {

Atom objectAtomOf(ScriptObject* object)
{
    return object ? object->atom() : nullObjectAtom;
}

ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

String* stringOf(Atom value)
{
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

// Event's constructor on `self` with the three arguments every event class takes first.
void constructEvent(MethodEnv* env, ScriptObject* self, String* type, bool bubbles, bool cancelable)
{
    const Atom arguments[] = {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable)};
    glue::constructSuper(env, self->atom(), arguments);
}

// `self[name] = value` in the public namespace, as a script's assignment: a setter runs.
void assignByName(MethodEnv* env, ScriptObject* self, uint32_t name, Atom value)
{
    aotSetPropertyOnAtom(env->toplevel(), aotNameRecord(moduleEntry.info, name), self->atom(), value);
}

ScriptObject* constructEventOf(MethodEnv* env, uint32_t classIndex, const char* signature, auto... values)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(classIndex), signature, values...);
}

template <class T>
T* receiver(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<T*>(self);
}

// A variable of a plain event, by its generated slot id.
Atom readSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    aotCheckReceiver(env, self);
    return getSlotAtom(self, slotId - 1);
}

Atom writeSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, Atom value)
{
    aotCheckReceiver(env, self);
    storeSlotAtom(self, slotId - 1, value);
    return undefinedAtom;
}

template <class T>
Atom storeReference(ScriptObject* self, T** field, T* value)
{
    Gelmo::GC::writeBarrierRC(self->gc(), self, field, value);
    return undefinedAtom;
}

} // namespace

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

namespace {

// NaN while either local coordinate is NaN; the native's answer otherwise.
double stageCoordinate(ScriptObject* self, MethodEnv* env, bool wantX)
{
    CompiledMethodFrame frame(env);
    auto* mouse = receiver<MouseEventObject>(env, self);
    if (std::isnan(mouse->get_localX()) || std::isnan(mouse->get_localY()))
        return std::numeric_limits<double>::quiet_NaN();
    return wantX ? mouse->getStageX() : mouse->getStageY();
}

} // namespace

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
    CompiledMethodFrame frame(env);
    return receiver<MouseEventObject>(env, self)->m_slots.m_relatedObject;
}

Atom MouseEvent_set_relatedObject(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return storeReference(self, &receiver<MouseEventObject>(env, self)->m_slots.m_relatedObject, value);
}

namespace {

using MouseFlag = std::uint32_t slots::MouseEvent_instance::*;

bool mouseFlag(ScriptObject* self, MethodEnv* env, MouseFlag flag)
{
    CompiledMethodFrame frame(env);
    return receiver<MouseEventObject>(env, self)->m_slots.*flag != 0;
}

Atom setMouseFlag(ScriptObject* self, bool value, MethodEnv* env, MouseFlag flag)
{
    CompiledMethodFrame frame(env);
    receiver<MouseEventObject>(env, self)->m_slots.*flag = value;
    return undefinedAtom;
}

} // namespace

bool MouseEvent_get_ctrlKey(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_ctrlKey);
}

Atom MouseEvent_set_ctrlKey(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_ctrlKey);
}

bool MouseEvent_get_altKey(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_altKey);
}

Atom MouseEvent_set_altKey(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_altKey);
}

bool MouseEvent_get_shiftKey(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_shiftKey);
}

Atom MouseEvent_set_shiftKey(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_shiftKey);
}

bool MouseEvent_get_buttonDown(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_buttonDown);
}

Atom MouseEvent_set_buttonDown(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_buttonDown);
}

bool MouseEvent_get_commandKey(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_commandKey);
}

Atom MouseEvent_set_commandKey(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_commandKey);
}

bool MouseEvent_get_controlKey(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_controlKey);
}

Atom MouseEvent_set_controlKey(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_controlKey);
}

bool MouseEvent_get_isRelatedObjectInaccessible(ScriptObject* self, MethodEnv* env)
{
    return mouseFlag(self, env, &slots::MouseEvent_instance::m_isRelatedObjectInaccessible);
}

Atom MouseEvent_set_isRelatedObjectInaccessible(ScriptObject* self, bool value, MethodEnv* env)
{
    return setMouseFlag(self, value, env, &slots::MouseEvent_instance::m_isRelatedObjectInaccessible);
}

std::int32_t MouseEvent_get_delta(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<MouseEventObject>(env, self)->m_slots.m_delta;
}

Atom MouseEvent_set_delta(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    receiver<MouseEventObject>(env, self)->m_slots.m_delta = value;
    return undefinedAtom;
}

std::int32_t MouseEvent_get_clickCount(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return receiver<MouseEventObject>(env, self)->m_slots.m_clickCount;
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type",       "bubbles",   "cancelable", "eventPhase",    "localX",
                                             "localY",     "stageX",    "stageY",     "relatedObject", "ctrlKey",
                                             "altKey",     "shiftKey",  "buttonDown", "delta",         "commandKey",
                                             "controlKey", "clickCount"};
    return detail::formatWithNames(self, "MouseEvent", kNames, env);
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase", "text"};
    return detail::formatWithNames(self, "TextEvent", kNames, env);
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type",          "bubbles",  "cancelable", "eventPhase",
                                             "relatedObject", "shiftKey", "keyCode",    "direction"};
    return detail::formatWithNames(self, "FocusEvent", kNames, env);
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type",        "bubbles", "cancelable", "eventPhase",
                                             "charCode",    "keyCode", "keyLocation", "ctrlKey",
                                             "altKey",      "shiftKey", "controlKey", "commandKey"};
    return detail::formatWithNames(self, "KeyboardEvent", kNames, env);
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // The one event of these without its phase.
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "relatedObject", "triggerType"};
    return detail::formatWithNames(self, "SoftKeyboardEvent", kNames, env);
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
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type",       "bubbles",     "cancelable",
                                             "eventPhase", "mouseTarget", "contextMenuOwner"};
    return detail::formatWithNames(self, "ContextMenuEvent", kNames, env);
}

} // namespace ovrik::playerglobal::compiled
