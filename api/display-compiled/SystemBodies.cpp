// vello.system's compiled code: the inert IME (nothing reaches an input method here)
// with the permission setter the player's one construction goes through, System's
// `ime` and `totalMemory`, the package function fscommand, and the default bodies of
// Proxy's vello_proxy methods, each refusing with its IllegalOperationError.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/system/FSCommandClass.h"
#include "api/system/IMEObject.h"
#include "api/system/SystemClass.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"

#include <cmath>
#include <cstdint>

namespace ovrik::playerglobal::compiled {

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    // Every toplevel of the player's classes is the player's.
    return static_cast<PlayerToplevel*>(env->toplevel());
}

// The `constructOK` setter's store into the IME class object's permission: TypeError
// NullObject without the class object.
void storeConstructOK(Toplevel* toplevel, ScriptObject* ime, bool allowed)
{
    if (!ime)
        toplevel->throwTypeError(errors::kNullObject);
    static_cast<IMEClass*>(ime)->setConstructionAllowed(allowed);
}

} // namespace

// --- IME: no input method is reachable, so nothing is supported and nothing changes ---

bool IME_static_get_enabled(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom IME_static_set_enabled(ScriptObject*, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

String* IME_static_get_conversionMode(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

Atom IME_static_set_conversionMode(ScriptObject*, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom IME_static_setCompositionString(ScriptObject*, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom IME_static_doConversion(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom IME_static_compositionSelectionChanged(ScriptObject*, std::int32_t, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

Atom IME_static_compositionAbandoned(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

bool IME_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom IME_static_set_constructOK(ScriptObject* self, bool construct, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeConstructOK(env->toplevel(), self, construct);
    return undefinedAtom;
}

// --- System ---

// The one IME object, made on the first read with a permission of one construction.
ScriptObject* System_static_get_ime(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* const system = static_cast<SystemClass*>(self);
    if (ScriptObject* const ime = system->m_slots.theIME)
        return ime;
    PlayerToplevel* const toplevel = playerToplevel(env);
    ClassClosure* const imeClass = toplevel->getPlayerClass(cid::IME);
    storeConstructOK(toplevel, imeClass, true);
    ScriptObject* const ime = toplevel->constructObject(imeClass, "");
    storeSlotAtom(self, slot::System_static_theIME - 1, ime ? ime->atom() : nullObjectAtom);
    storeConstructOK(toplevel, imeClass, false);
    return system->m_slots.theIME;
}

// `totalMemoryNumber as uint`: the figure when it is a uint, else 0.
std::uint32_t System_static_get_totalMemory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const double bytes = static_cast<SystemClass*>(self)->get_totalMemoryNumber();
    const bool isUint = bytes >= 0 && bytes <= double(UINT32_MAX) && std::trunc(bytes) == bytes;
    return isUint ? std::uint32_t(bytes) : 0;
}

// --- fscommand ---

Atom fscommand(ScriptObject*, String* command, String* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    PlayerToplevel* const toplevel = playerToplevel(env);
    auto* const fsCommand = static_cast<FSCommandClass*>(toplevel->getPlayerClass(cid::FSCommand));
    if (!fsCommand)
        toplevel->throwTypeError(errors::kNullObject);
    fsCommand->_fscommand(command, args);
    return undefinedAtom;
}

// --- Proxy ---

namespace {

// What a vello_proxy method a subclass did not override raises.
[[noreturn]] void refuseProxyMethod(MethodEnv* env, int32_t errorId)
{
    ErrorClass::throwError(playerToplevel(env)->getPlayerClass(cid::IllegalOperationError), errorId);
}

} // namespace

Atom Proxy_getProperty(ScriptObject*, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyGetPropertyNotImplemented);
}

Atom Proxy_setProperty(ScriptObject*, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxySetPropertyNotImplemented);
}

Atom Proxy_callProperty(ScriptObject*, Atom, const Atom*, uint32_t, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyCallPropertyNotImplemented);
}

bool Proxy_hasProperty(ScriptObject*, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyHasPropertyNotImplemented);
}

bool Proxy_deleteProperty(ScriptObject*, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyDeletePropertyNotImplemented);
}

Atom Proxy_getDescendants(ScriptObject*, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyGetDescendantsNotImplemented);
}

int32_t Proxy_nextNameIndex(ScriptObject*, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyNextNameIndexNotImplemented);
}

String* Proxy_nextName(ScriptObject*, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyNextNameNotImplemented);
}

Atom Proxy_nextValue(ScriptObject*, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    refuseProxyMethod(env, errors::kProxyNextValueNotImplemented);
}

} // namespace ovrik::playerglobal::compiled
