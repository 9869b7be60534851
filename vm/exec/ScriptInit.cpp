#include "vm/exec/ScriptInit.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/VTableLinking.h"

#include "memory/WriteBarrier.h"

namespace ovrik {
namespace {

// The global object is as large as its resolved type says.
void resolveScriptType(Toplevel* toplevel, Traits* type, ScopeChain* scope)
{
    if (type->isResolved())
        return;
    ToplevelVerifyErrors thrower(toplevel);
    resolveSignatures(*type, &thrower);
    if (!type->m_declaringScope)
        Gelmo::GC::writeBarrierInfer(&type->m_declaringScope, const_cast<ScopeTypeChain*>(scope->scopeTraits()));
}

} // namespace

ScriptObject* initScriptGlobal(ScriptEnv* script)
{
    if (ScriptObject* global = script->global())
        return global;
    ScopeChain* scope = script->scope();
    VTable* vtable = scope->vtable();
    Toplevel* toplevel = script->toplevel();
    resolveScriptType(toplevel, vtable->traits(), scope);
    // A global inherits Object's methods. The built-in script makes Object itself: its
    // table is linked when Object exists, and its global has no prototype.
    if (!vtable->base() && vtable->traits()->base() && toplevel->objectIVTable())
        vtable->setBase(toplevel->objectIVTable());
    if (vtable->base() || !vtable->traits()->base())
        linkMethods(vtable, scope);
    ClassClosure* objectClass = toplevel->objectClass();
    ScriptObject* global =
        ScriptObject::create(script->core()->gc(), vtable, objectClass ? objectClass->prototypePtr() : nullptr);
    script->setGlobal(global);
    return global;
}

ScriptObject* runScriptOnce(ScriptEnv* script)
{
    if (ScriptObject* global = script->global())
        return global;
    ScriptObject* global = initScriptGlobal(script);
    Atom argv[1] = {global->atom()};
    script->invokeAtoms(0, argv);
    return global;
}

} // namespace ovrik
