// AVM1Movie's compiled members: the callback table, `call` (the rest arguments as one
// AMF0 array in a ByteArray for the older engine, its answer read back; IllegalOperation
// 2014 while no channel joins the engines), `addCallback` (2014 likewise) and `_callAS3`,
// the older engine's entry into a registered callback (2133 for a name without one).
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display/AVM1MovieObject.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <vector>

namespace ovrik::playerglobal::compiled {

namespace {

constexpr uint32_t kAmf0 = 0;

PlayerToplevel* playerToplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

void checkInterop(MethodEnv* env, AVM1MovieObject* movie)
{
    if (!movie->get__interopAvailable())
        ErrorClass::throwError(playerToplevelOf(env)->getPlayerClass(cid::IllegalOperationError),
                               errors::kFeatureNotAvailable);
}

ByteArrayObject* newAmf0Bytes(MethodEnv* env)
{
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    bytes->set_objectEncoding(kAmf0);
    return bytes;
}

} // namespace

Atom AVM1Movie_iinit(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    storeSlotAtom(self, slot::AVM1Movie_callbackTable - 1, nullObjectAtom);
    storeSlotAtom(self, slot::AVM1Movie_callbackTable - 1,
                  env->toplevel()->objectClass()->createInstance()->atom());
    glue::constructSuper(env, self);
    // No channel to the older engine here: the native keeps no callback, so none is
    // made for it.
    static_cast<AVM1MovieObject*>(self)->_setCallAS3(nullptr);
    return undefinedAtom;
}

Atom AVM1Movie_call(ScriptObject* self, String* functionName, const Atom*, uint32_t, ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const movie = static_cast<AVM1MovieObject*>(self);
    checkInterop(env, movie);
    ByteArrayObject* const bytes = newAmf0Bytes(env);
    bytes->writeObject(rest ? rest->atom() : nullObjectAtom);
    movie->_callAS2(functionName, bytes);
    if (bytes->get_length() == 0)
        return nullObjectAtom;
    return bytes->readObject();
}

Atom AVM1Movie_addCallback(ScriptObject* self, String* functionName, ScriptObject* closure, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkInterop(env, static_cast<AVM1MovieObject*>(self));
    const Atom table = getSlotAtom(self, slot::AVM1Movie_callbackTable - 1);
    PlayerToplevel* const toplevel = playerToplevelOf(env);
    if (isObject(table))
        toplevel->setPublicProperty(atomPtr<ScriptObject>(table),
                                    functionName ? env->core()->internString(functionName)
                                                 : env->core()->internConstantString("null"),
                                    closure ? closure->atom() : nullObjectAtom);
    return undefinedAtom;
}

Atom AVM1Movie__callAS3(ScriptObject* self, String* functionName, ScriptObject* data, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevelOf(env);
    AvmCore* const core = env->core();
    String* const name = functionName ? core->internString(functionName) : core->internConstantString("null");
    const Atom table = getSlotAtom(self, slot::AVM1Movie_callbackTable - 1);
    const Atom found = isObject(table) ? toplevel->getPublicProperty(table, name) : undefinedAtom;
    auto* const callback = isObject(found) ? dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(found)) : nullptr;
    if (!callback)
        ErrorClass::throwError(toplevel->errorClass(), errors::kCallbackNotRegistered, name);
    auto* const bytes = dynamic_cast<ByteArrayObject*>(data);
    if (!bytes)
        ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullObject);
    const Atom arguments = bytes->readObject();
    const Atom result = callback->apply(nullObjectAtom, isObject(arguments) ? arguments : nullObjectAtom);
    bytes->set_position(0);
    bytes->set_length(0);
    bytes->writeObject(result);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
