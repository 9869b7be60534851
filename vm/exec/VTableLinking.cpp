#include "vm/exec/VTableLinking.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

bool tracesTraits(const PoolObject* pool)
{
    return pool && (pool->verboseFlags() & kVerboseTraits) != 0;
}

// Whether index `i` of `vtable` holds the very method its base table's type holds
// there, so that the two tables share the environment.
bool inheritsUnchanged(const VTable* vtable, TraitsBindings* bindings, uint32_t i)
{
    const VTable* base = vtable->base();
    if (!base)
        return false;
    TraitsBindings* baseBindings = getTraitsBindings(*base->traits());
    return i < baseBindings->methodCount() && baseBindings->methodAt(i) == bindings->methodAt(i);
}

void resolveForLinking(VTable* vtable, ScopeChain* scope)
{
    Traits* traits = vtable->traits();
    if (traits->isResolved())
        return;
    ToplevelVerifyErrors thrower(vtable->toplevel());
    resolveSignatures(*traits, &thrower);
    traits->m_declaringScope = const_cast<ScopeTypeChain*>(scope->scopeTraits());
}

void warnEmptyIndex(Traits* traits, uint32_t index)
{
    PrintWriter& console = traits->core()->console();
    console.writeCString("WARNING: empty disp_id ");
    console.writeUInt(index);
    console.writeCString(" on ");
    traits->print(console);
    console.writeCString("\n");
}

void fillMethods(VTable* vtable, ScopeChain* scope)
{
    Traits* traits = vtable->traits();
    TraitsBindings* bindings = getTraitsBindings(*traits);
    TARMO_ASSERT(bindings->methodCount() == vtable->methodCount());
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        if (inheritsUnchanged(vtable, bindings, i)) {
            vtable->setMethodEnv(i, vtable->base()->methodEnv(i));
        } else if (MethodInfo* method = bindings->methodAt(i)) {
            vtable->setMethodEnv(i, makeMethodEnv(vtable, method, scope));
        } else if (tracesTraits(traits->pool())) {
            // No trait defines the index; a call through it is refused by the caller.
            warnEmptyIndex(traits, i);
        }
    }
}

// The class side of a specialisation: a run-time type shaped like Vector.<*>'s class
// side, named `name` in Vector's namespace, whose instance type is Vector applied to
// `parameter`. The pool keeps it under its name for the next request.
Traits* newParameterizedClassType(VTable* vectorVTable, const VTable* classTemplate, Traits* parameter, String* name)
{
    Traits* vectorType = vectorVTable->traits();
    PoolObject* pool = vectorType->pool();
    const Traits* shape = classTemplate->traits();
    Traits* classType = newTraits(vectorType->core(), shape->pool(), shape->base(), shape->m_sizeofInstance,
                                          shape->m_slotOffset, nullptr, TraitsKind::RunTime);
    classType->m_flags |= shape->m_flags & kTraitsDynamic;
    classType->m_ns = vectorType->ns();
    classType->m_name = name;
    ToplevelVerifyErrors thrower(vectorVTable->toplevel());
    getTraitsBindings(*classType, &thrower, false);
    AbcTypeSystem* types = pool->core().types;
    classType->m_itraits = types->applyTypeParameter(vectorVTable->ivtable()->traits(), parameter, &thrower);
    types->addNamedType(*pool, name, classType->m_ns, classType);
    return classType;
}

// A copy of a template's scope chain for a specialisation's table.
ScopeChain* specialisedScope(const ScopeChain* templateScope, VTable* vtable)
{
    Gelmo::GC* gc = vtable->traits()->core()->gc();
    return ScopeChain::create(gc, vtable, templateScope->abcEnv(),
                              templateScope->scopeTraits()->cloneWithNewTraits(gc, vtable->traits()), templateScope,
                              templateScope->defaultXmlNamespace());
}

// Compiled code calls a method of its pool through the environment its ABC environment
// keeps under the method's id: the first one made for the id.
void registerMethodEnv(AbcEnv* abcEnv, MethodInfo* method, MethodEnv* env, AvmCore* core)
{
    const int32_t id = method->methodId();
    if (!abcEnv || abcEnv->pool() != method->pool() || id < 0 || uint32_t(id) >= abcEnv->methodEnvCount())
        return;
    if (!abcEnv->methodEnvAt(uint32_t(id))) {
        abcEnv->setMethodEnv(uint32_t(id), env);
        return;
    }
    if (!tracesTraits(method->pool()))
        return;
    StringOutputStream name;
    method->formatName(name);
    PrintWriter& console = core->console();
    console.writeCString("WARNING: tried to re-register global MethodEnv for ");
    console.writeBytes(name.c_str(), name.length());
    console.writeCString("\n");
}

} // namespace

void linkMethods(VTable* vtable, ScopeChain* scope)
{
    if (vtable->isLinked())
        return;
    vtable->setLinked();

    resolveForLinking(vtable, scope);
    Traits* traits = vtable->traits();
    if (traits->init() && !vtable->init())
        vtable->setInit(makeMethodEnv(vtable, traits->init(), scope));
    fillMethods(vtable, scope);

    // A base whose objects keep their property table through a pointer makes its
    // subclasses' objects do the same: the base's code reads the table that way.
    if (vtable->base() && vtable->base()->traits()->isTableThroughPointer())
        traits->m_flags |= kTraitsTableThroughPointer;
    if (ExecMgr* execMgr = traits->core()->execMgr())
        execMgr->vtableResolved(vtable);
}

MethodEnv* makeMethodEnv(VTable* vtable, MethodInfo* method, ScopeChain* scope)
{
    (void)vtable;
    AvmCore* core = scope->toplevel()->core();
    MethodEnv* env = MethodEnv::create(core->gc(), method, scope);
    registerMethodEnv(scope->abcEnv(), method, env, core);
    return env;
}

VTable* newParameterizedVTables(VTable* vectorVTable, Traits* parameter, String* instanceName)
{
    Toplevel* toplevel = vectorVTable->toplevel();
    AvmCore* core = toplevel->core();
    ClassClosure* vectorObjectClass = toplevel->vectorObjectClass();
    TARMO_ASSERT(vectorObjectClass && toplevel->vectorObjectClassScope() && toplevel->vectorObjectInstanceScope());
    VTable* classTemplate = vectorObjectClass->vtable();
    VTable* instanceTemplate = classTemplate->ivtable();

    String* name = core->internString(core->concatStrings(instanceName, core->oneCharString(u'$')));
    Traits* vectorType = vectorVTable->traits();
    Traits* classType = vectorType->pool()->namedType(name, vectorType->ns());
    if (!classType)
        classType = newParameterizedClassType(vectorVTable, classTemplate, parameter, name);

    VTable* cvtable = newVTable(core, classType, classTemplate->base(), toplevel);
    VTable* ivtable = newVTable(core, classType->itraits(), instanceTemplate, toplevel);
    cvtable->setIVTable(ivtable);
    ivtable->setInit(instanceTemplate->init());
    linkMethods(cvtable, specialisedScope(toplevel->vectorObjectClassScope(), cvtable));
    linkMethods(ivtable, specialisedScope(toplevel->vectorObjectInstanceScope(), ivtable));
    return cvtable;
}

uint64_t vtableBytesUsed(const VTable* vtable)
{
    uint64_t bytes = vtable->ivtable() ? vtableBytesUsed(vtable->ivtable()) : 0;
    bytes += sizeof(VTable) + uint64_t(vtable->methodCount()) * sizeof(MethodEnv*);
    const VTable* base = vtable->base();
    for (uint32_t i = 0; i < vtable->methodCount(); ++i) {
        MethodEnv* env = vtable->methodEnv(i);
        if (!env || (base && i < base->methodCount() && base->methodEnv(i) == env))
            continue;
        // The environment and the parameter part of its method's signature: a type and
        // a default value per parameter.
        bytes += sizeof(MethodEnv);
        bytes += uint64_t(env->method()->signature()->paramCount()) * (sizeof(Traits*) + sizeof(Atom));
    }
    return bytes;
}

} // namespace ovrik
