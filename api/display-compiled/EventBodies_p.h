// What the compiled bodies of the event classes (and of the other plain value classes)
// share: the base constructors they run, the variables of plain events reached by their
// generated slot ids, the clones built by class id and signature, and toString as
// formatToString over the class's name and property names, given as C texts.
#pragma once

#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/events/EventObject.h"
#include "api/system/SecurityClass.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace ovrik::playerglobal::compiled::detail {

// The method of dispatch id `dispId` of the receiver's own table, called with up to
// three arguments, as a call from script would go (a subclass's override included).
inline Atom callVirtual(ScriptObject* self, uint32_t dispId, const Atom* args = nullptr, int32_t argc = 0)
{
    Atom argv[4] = {self->atom(), undefinedAtom, undefinedAtom, undefinedAtom};
    for (int32_t i = 0; i < argc && i < 3; ++i)
        argv[i + 1] = args[i];
    return self->vtable()->methodEnv(dispId - 1)->invokeAtoms(argc, argv);
}

// The interned constant String of a C text.
inline String* constant(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

// SecurityError 3205 unless the running code's sandbox type (Security.sandboxType) is
// "application".
inline void checkApplicationSandbox(MethodEnv* env)
{
    auto* security = static_cast<SecurityClass*>(
        static_cast<PlayerToplevel*>(env->toplevel())->getPlayerClass(playerglobal::cid::Security));
    String* type = security->get_sandboxType();
    if (!type || !type->equalsLatin1("application"))
        ErrorClass::throwError(env->toplevel()->securityErrorClass(), errors::kApplicationSandboxOnly);
}

// A String value; null for a null String.
inline Atom stringAtomOrNull(String* s)
{
    return s ? stringAtom(s) : nullStringAtom;
}

inline ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

inline Atom objectAtomOf(ScriptObject* object)
{
    return object ? object->atom() : nullObjectAtom;
}

inline String* stringOf(Atom value)
{
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

// The base class's constructor on `self` with `arguments`; those left out take their
// defaults.
inline void constructBase(MethodEnv* env, ScriptObject* self, std::initializer_list<Atom> arguments)
{
    glue::constructSuper(env, self->atom(), std::span<const Atom>(arguments.begin(), arguments.size()));
}

// The base constructor with the three values every event class takes first.
inline void constructEvent(MethodEnv* env, ScriptObject* self, String* type, bool bubbles, bool cancelable)
{
    constructBase(env, self, {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable)});
}

// `self[name] = value` in the public namespace, as a script's assignment: a setter runs,
// a subclass's override among them.
inline void assignByName(MethodEnv* env, ScriptObject* self, uint32_t name, Atom value)
{
    aotSetPropertyOnAtom(env->toplevel(), aotNameRecord(moduleEntry.info, name), self->atom(), value);
}

// A new object of the player class `classIndex` from `signature` and the values (see
// PlayerToplevel::constructObject).
ScriptObject* constructEventOf(MethodEnv* env, uint32_t classIndex, const char* signature, auto... values)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(classIndex), signature, values...);
}

// The receiver as its native object: TypeError 1009 for null.
template <class T>
T* receiver(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<T*>(self);
}

// A counted reference field of a native object's slot struct.
template <class T>
Atom storeReference(ScriptObject* self, T** field, T* value)
{
    Gelmo::GC::writeBarrierRC(self->gc(), self, field, value);
    return undefinedAtom;
}

// A variable of an event, by its generated slot id.
inline Atom slotOf(ScriptObject* self, uint32_t slotId)
{
    return getSlotAtom(self, slotId - 1);
}

inline void storeSlot(ScriptObject* self, uint32_t slotId, Atom value)
{
    storeSlotAtom(self, slotId - 1, value);
}

// A getter and a setter of one variable.
inline Atom readSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return slotOf(self, slotId);
}

inline Atom writeSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, Atom value)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slotId, value);
    return undefinedAtom;
}

inline ScriptObject* objectSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    return objectOf(readSlot(env, self, slotId));
}

inline String* stringSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    return stringOf(readSlot(env, self, slotId));
}

inline double numberSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId)
{
    return AvmCore::toNumber(readSlot(env, self, slotId));
}

inline Atom setNumberSlot(MethodEnv* env, ScriptObject* self, uint32_t slotId, double value)
{
    return writeSlot(env, self, slotId, env->core()->doubleToAtom(value));
}

// The three values every clone passes first, read through Event's getters.
struct BaseValues {
    String* type;
    int bubbles;
    int cancelable;
};

inline BaseValues baseOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    auto* event = static_cast<EventObject*>(self);
    return {event->get_type(), int(event->get_bubbles()), int(event->get_cancelable())};
}

template <std::size_t N>
String* formatWithNames(ScriptObject* self, const char* className, const char* const (&names)[N], MethodEnv* env)
{
    AvmCore* core = env->core();
    Atom atoms[N];
    for (std::size_t i = 0; i < N; ++i)
        atoms[i] = stringAtom(core->internConstantString(names[i]));
    return Event_formatToString(self, core->internConstantString(className), atoms, uint32_t(N), nullptr, env);
}

// A toString body: formatToString with the class's name and property names.
template <std::size_t N>
String* formatEvent(MethodEnv* env, ScriptObject* self, const char* className, const char* const (&names)[N])
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return formatWithNames(self, className, names, env);
}

} // namespace ovrik::playerglobal::compiled::detail
