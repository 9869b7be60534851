// The one header hand-written compiled C++ includes: the routines compiled code calls
// (values and coercion, property access by name and by index, class, function and
// script-global creation, lazy values, initialisers), the frame link of a compiled
// body, and the conventions every body follows on top of them (below).
//
// A compiled body opens its CompiledMethodFrame first, then checks its receiver: an
// object pointer with aotCheckReceiver (TypeError 1009 for null), an atom with
// aotNullCheckAtom (1009 for null, 1010 for undefined); primitive receivers are not
// checked. Natives are called as the C++ member functions the generated thunks call,
// without an environment; a compiled callee known statically is called directly, with
// its own environment from aotCalleeEnv as the last argument.
#pragma once

#include "vm/abc/AbcEnv.h"
#include "vm/abc/AotModule.h"
#include "vm/core/Atom.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/TypedValueLists.h"
#include "vm/exec/glue/AotCalls.h"
#include "vm/exec/glue/AotIndexAccess.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/AotPropertyAccess.h"
#include "vm/exec/glue/AotValues.h"
#include "vm/exec/glue/ClassCreation.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/LazyResolvers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class Multiname;
class String;

// --- Receivers and the objects compiled code calls on ---

// A receiver held as an object pointer: TypeError 1009 when it is null.
inline void aotCheckReceiver(MethodEnv* env, const void* receiver)
{
    if (!receiver) [[unlikely]]
        aotThrowNullObjectError(env->toplevel());
}

// A value used as a scope entry or as the object of a call: the object, TypeError 1009
// when the value is not one.
template <class T = ScriptObject>
T* aotCheckedObject(MethodEnv* env, Atom value)
{
    if (!isObject(value)) [[unlikely]]
        aotThrowNullObjectError(env->toplevel());
    return atomPtr<T>(value);
}

// The object in slot `slotId` (a generated `slot::` id, counted from 1) of `holder`, a
// global object or a class, checked as aotCheckedObject checks.
template <class T = ScriptObject>
T* aotSlotObject(MethodEnv* env, ScriptObject* holder, uint32_t slotId)
{
    TARMO_ASSERT(slotId > 0);
    return aotCheckedObject<T>(env, getSlotAtom(holder, slotId - 1));
}

// The object of the running method's declared scopes `depth` entries out from the
// innermost (0): a class method's own class, a closure's class, checked as
// aotCheckedObject checks.
template <class T = ScriptObject>
T* aotScopeObject(MethodEnv* env, int32_t depth)
{
    const ScopeChain* scope = env->scope();
    const int32_t index = scope->scopeTraits()->size() - 1 - depth;
    TARMO_ASSERT(index >= 0);
    return aotCheckedObject<T>(env, scope->scope(index));
}

// --- The module's lazy values and name records, by generated id ---

// The String of a `str::` value.
inline String* aotLazyString(MethodEnv* env, const AotModuleInfo& module, uint32_t value)
{
    return reinterpret_cast<String*>(readLazyValue(env, module, value));
}

// The global object of a `def::` value: that of the script defining the name, run on
// first use.
inline ScriptObject* aotLazyGlobal(MethodEnv* env, const AotModuleInfo& module, uint32_t value)
{
    return reinterpret_cast<ScriptObject*>(readLazyValue(env, module, value));
}

// The definition itself: slot `slotId` of the `def::` value's global object, checked as
// aotCheckedObject checks.
template <class T = ScriptObject>
T* aotLazyDefinition(MethodEnv* env, const AotModuleInfo& module, uint32_t value, uint32_t slotId)
{
    return aotSlotObject<T>(env, aotLazyGlobal(env, module, value), slotId);
}

// The name record of an `mn::` id.
inline const Multiname* aotNameRecord(const AotModuleInfo& module, uint32_t id)
{
    TARMO_ASSERT(module.staticMultinames && module.staticMultinames[id]);
    return module.staticMultinames[id];
}

// --- Calls ---

// The environment method `methodId` of the caller's block is called with: the one the
// caller's ABC environment keeps under the id.
inline MethodEnv* aotCalleeEnv(MethodEnv* caller, uint32_t methodId)
{
    MethodEnv* env = caller->scope()->abcEnv()->methodEnvAt(methodId);
    TARMO_ASSERT(env);
    return env;
}

// The environment method `methodId` of another block (a library the caller's block
// builds on) is called with: the one that block's first ABC environment, kept in its
// module's `environmentCell`, keeps under the id. Null while the block has no
// environment, or no class or script that holds the method has been made yet.
inline MethodEnv* aotModuleCalleeEnv(const AotModuleInfo& module, uint32_t methodId)
{
    AbcEnv* abcEnv = module.environmentCell ? *module.environmentCell : nullptr;
    return abcEnv && methodId < abcEnv->methodEnvCount() ? abcEnv->methodEnvAt(methodId) : nullptr;
}

// `cls.prototype[name] = value`: the prototype is read through the class's `prototype`
// getter for each store; TypeError 1009 when the class has none.
void aotSetPrototypeProperty(MethodEnv* env, ClassClosure* cls, const Multiname* name, Atom value);

} // namespace ovrik
