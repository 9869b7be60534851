#include "vm/abc/VTableLinking.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Traits.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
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
    TraitsBindings* baseBindings = base->traits()->getTraitsBindings();
    return i < baseBindings->methodCount() && baseBindings->methodAt(i) == bindings->methodAt(i);
}

void resolveForLinking(VTable* vtable, ScopeChain* scope)
{
    Traits* traits = vtable->traits();
    if (traits->isResolved())
        return;
    ToplevelVerifyErrors thrower(vtable->toplevel());
    traits->resolveSignatures(&thrower);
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
    TraitsBindings* bindings = traits->getTraitsBindings();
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
    return MethodEnv::create(scope->toplevel()->core()->gc(), method, scope);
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
