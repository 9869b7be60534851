#include "vm/exec/glue/ClassCreation.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "vm/abc/AotModule.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/MethodEnv.h"

#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <vector>

namespace ovrik {
namespace {

void storeClassEntry(const PoolObject* pool, Traits* itraits, uint32_t classIndex)
{
    const AotModuleEntry* module = pool->module();
    if (!module || !module->info.classEntries)
        return;
    TARMO_ASSERT(classIndex < module->info.classCount);
    itraits->m_classEntry = module->info.classEntries[classIndex];
}

// The class side closes over the running method's scopes and the given ones; the
// instance side over those and the class object.
void setUpDeclaringScopes(MethodEnv* env, Traits* ctraits, Traits** const* scopeCells, uint32_t scopeCount)
{
    Gelmo::GC* gc = env->core()->gc();
    std::vector<Traits*> scopeTypes(scopeCount);
    for (uint32_t i = 0; i < scopeCount; ++i)
        scopeTypes[i] = *scopeCells[i];
    Traits* itraits = ctraits->itraits();
    ScopeTypeChain* classChain =
        ScopeTypeChain::createWithScopes(gc, ctraits, env->scope()->scopeTraits(), scopeTypes, 0, nullptr, nullptr);
    ScopeTypeChain* instanceChain = ScopeTypeChain::create(gc, itraits, classChain, {}, ctraits, nullptr);

    ToplevelVerifyErrors thrower(env->toplevel());
    resolveSignatures(*ctraits, &thrower);
    resolveSignatures(*itraits, &thrower);
    Gelmo::GC::writeBarrierInfer(&ctraits->m_declaringScope, classChain);
    Gelmo::GC::writeBarrierInfer(&itraits->m_declaringScope, instanceChain);
}

// An interface is defined once its script has run, which the lookup guarantees.
void initialiseInterfaceScripts(MethodEnv* env, const Traits* itraits)
{
    for (Traits* const* type = itraits->secondarySupertypes(); type && *type; ++type) {
        if (!(*type)->isInterface())
            continue;
        const Multiname name((*type)->ns(), (*type)->name());
        aotFindDefinition(env, &name);
    }
}

void setUpClassTypes(MethodEnv* env, Traits* ctraits, Traits** classTraitsCell, Traits** instanceTraitsCell,
                     Traits** const* scopeCells, uint32_t scopeCount, uint32_t classIndex)
{
    Traits* itraits = ctraits->itraits();
    storeClassEntry(ctraits->pool(), itraits, classIndex);
    setUpDeclaringScopes(env, ctraits, scopeCells, scopeCount);
    *classTraitsCell = ctraits;
    *instanceTraitsCell = itraits;
    prepareActivations(*ctraits);
    prepareActivations(*itraits);
    initialiseInterfaceScripts(env, itraits);
}

ClassClosure* toBaseClass(MethodEnv* env, uintptr_t baseClass)
{
    if (!baseClass)
        return nullptr;
    AvmCore* core = env->core();
    Traits* classType = core->builtinTypes()->type(BuiltinType::Class);
    const Atom coerced = env->toplevel()->coerce(Atom(baseClass | kObjectType), classType);
    return atomPtr<ClassClosure>(coerced);
}

// The class a base of a script's class names: the lazy value finds the script that
// defines it, whose global object holds it in the base's slot; 0 while that slot is
// empty.
uintptr_t baseClassWord(MethodEnv* env, const AotModuleInfo& module, const glue::ClassBase& base)
{
    auto* global = reinterpret_cast<ScriptObject*>(readLazyValue(env, module, base.lazyValue));
    TARMO_ASSERT(global && base.slotId > 0);
    const Atom value = getSlotAtom(global, base.slotId - 1);
    return isObject(value) ? reinterpret_cast<uintptr_t>(atomPtr<ScriptObject>(value)) : 0;
}

} // namespace

ClassClosure* aotNewClass(MethodEnv* env, Traits** classTraitsCell, Traits** instanceTraitsCell,
                          Traits** const* scopeCells, uint32_t scopeCount, const Atom* scopeValues,
                          uintptr_t baseClass, uint32_t classIndex)
{
    Traits* ctraits = env->method()->pool()->classTraitsAt(classIndex);
    TARMO_ASSERT(ctraits);
    // A type is set up once, by its first creation. The cells alone cannot tell: they
    // are static storage of the module and may hold a type of an earlier core's pool.
    if (!ctraits->m_declaringScope)
        setUpClassTypes(env, ctraits, classTraitsCell, instanceTraitsCell, scopeCells, scopeCount, classIndex);
    return env->newClass(ctraits, toBaseClass(env, baseClass), env->scope(), scopeValues);
}

namespace glue {

void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes)
{
    // The classes are the script's constants, which only its initialiser may store.
    TARMO_ASSERT(env->method() == global->traits()->init());
    const AotModuleEntry* module = env->method()->pool()->module();
    TARMO_ASSERT(module);
    std::vector<Atom> scopes;
    for (const ScriptClass& c : classes) {
        TARMO_ASSERT(c.scopeCount == c.baseCount + 1);
        scopes.assign(1, global->atom());
        uintptr_t base = 0;
        for (uint32_t i = 0; i < c.baseCount; ++i) {
            base = baseClassWord(env, module->info, c.bases[i]);
            scopes.push_back(base ? Atom(base | kObjectType) : nullObjectAtom);
        }
        ClassClosure* cls = aotNewClass(env, c.classTraitsCell, c.instanceTraitsCell, c.scopeCells, c.scopeCount,
                                        scopes.data(), base, c.classIndex);
        storeSlotAtom(global, c.slotId - 1, cls->atom());
    }
}

} // namespace glue
} // namespace ovrik
