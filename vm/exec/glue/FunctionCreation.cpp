#include "vm/exec/glue/FunctionCreation.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/AotModule.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/VTableLinking.h"

#include "platform/Assert.h"

#include <vector>

namespace ovrik {
namespace {

const AotMethodSlotInfo* methodSlotInfoOf(const MethodInfo* method)
{
    const AotModuleEntry* module = method->pool()->module();
    const int32_t id = method->methodId();
    if (!module || !module->info.methodSlotInfo || id < 0 || uint32_t(id) >= module->info.methodSlotInfoCount)
        return nullptr;
    return &module->info.methodSlotInfo[id];
}

// The function's scopes are the running method's, extended by the given types.
ScopeTypeChain* functionScopeTypes(MethodEnv* env, Traits** const* scopeCells, uint32_t scopeCount,
                                   uint32_t withCount)
{
    TARMO_ASSERT(withCount <= scopeCount);
    AvmCore* core = env->core();
    std::vector<Traits*> scopeTypes(scopeCount);
    for (uint32_t i = 0; i < scopeCount; ++i)
        scopeTypes[i] = scopeCells[i] ? *scopeCells[i] : nullptr;
    Traits* functionType = core->builtinTypes()->type(BuiltinType::Function);
    return ScopeTypeChain::createWithScopes(core->gc(), functionType, env->scope()->scopeTraits(), scopeTypes,
                                            int32_t(withCount), nullptr, nullptr);
}

void recordActivationType(MethodInfo* method, uint32_t methodIndex)
{
    const uintptr_t word = method->activation();
    if (!method->hasFlag(method_flag::kNeedActivation) || word == 0)
        return;
    const AotModuleEntry* module = method->pool()->module();
    if (!module || !module->info.activationTraits)
        return;
    auto* activation = (word & 1) ? reinterpret_cast<ScopeTypeChain*>(word & ~uintptr_t(1))->traits()
                                  : reinterpret_cast<Traits*>(word);
    module->info.activationTraits[methodIndex] = activation;
}

void setUpFunctionTypes(MethodEnv* env, MethodInfo* method, uintptr_t* declaringTypeCell, Traits** const* scopeCells,
                        uint32_t scopeCount, uint32_t withCount, uint32_t methodIndex)
{
    ScopeTypeChain* chain = functionScopeTypes(env, scopeCells, scopeCount, withCount);
    ToplevelVerifyErrors thrower(env->toplevel());
    method->bindAsFunctionExpression(chain, &thrower);
    *declaringTypeCell = method->declarer();
    recordActivationType(method, methodIndex);
    prepareActivation(method, chain);
}

// Compiled code reaches the initialiser through the ABC environment, under the id its
// module names.
void registerActivationInit(MethodEnv* env, MethodEnv* init)
{
    const AotMethodSlotInfo* pair = methodSlotInfoOf(env->method());
    AbcEnv* abcEnv = env->scope()->abcEnv();
    if (!pair || pair->envSlot < 0 || !abcEnv || uint64_t(pair->envSlot) >= abcEnv->methodEnvCount())
        return;
    abcEnv->setMethodEnv(uint32_t(pair->envSlot), init);
}

} // namespace

FunctionObject* aotNewFunction(MethodEnv* env, uintptr_t* declaringTypeCell, Traits** const* scopeCells,
                               uint32_t scopeCount, uint32_t withCount, const Atom* scopeValues,
                               uint32_t methodIndex)
{
    PoolObject* pool = env->method()->pool();
    TARMO_ASSERT(methodIndex < pool->methodCount());
    MethodInfo* method = pool->methodAt(methodIndex);
    // The method is set up once, by its first function. The cell alone cannot tell: it
    // is static storage of the module and may hold a word of an earlier core's pool.
    if (!method->isBound())
        setUpFunctionTypes(env, method, declaringTypeCell, scopeCells, scopeCount, withCount, methodIndex);
    return env->newFunction(method, env->scope(), scopeValues);
}

ScriptObject* aotNewActivation(MethodEnv* env)
{
    ScriptObject* activation = env->newActivation();
    if (MethodEnv* init = activation->vtable()->init()) {
        registerActivationInit(env, init);
        Atom argv[1] = {activation->atom()};
        init->invokeAtoms(0, argv);
    }
    return activation;
}

ScriptObject* aotNewCatchScope(MethodEnv* env, Traits* catchTraits)
{
    Toplevel* toplevel = env->toplevel();
    AvmCore* core = env->core();
    if (catchTraits == core->builtinTypes()->type(BuiltinType::Object)) {
        ClassClosure* objectClass = toplevel->objectClass();
        TARMO_ASSERT(objectClass);
        return objectClass->createInstance();
    }
    VTable* vtable = newVTable(core, catchTraits, nullptr, toplevel);
    const ScopeTypeChain* types = catchTraits->m_declaringScope;
    if (!types)
        types = ScopeTypeChain::create(core->gc(), catchTraits, env->scope()->scopeTraits(), {}, nullptr, nullptr);
    ScopeChain* scope = env->scope()->createExtending(core->gc(), vtable, env->scope()->abcEnv(), types);
    linkMethods(vtable, scope);
    return ScriptObject::create(core->gc(), vtable, nullptr);
}

} // namespace ovrik
