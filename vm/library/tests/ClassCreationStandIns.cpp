#include "vm/library/tests/ClassCreationStandIns.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BindingOperations.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Traits.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/NativeClassEntry.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/LazyResolvers.h"

#include "vm/library/builtin_ids.h"

namespace ovrik::test {

std::vector<ClassCreation> classCreations;
int definitionLookups = 0;
Atom classCreationThrows = 0;

namespace {

// Object's class object through its native factory, with the environments of the
// static methods the entry script calls.
void makeObjectClass(MethodEnv* env, ScriptObject* global, const glue::ScriptClass& entry)
{
    AvmCore* core = env->core();
    Toplevel* toplevel = env->toplevel();
    Traits* ctraits = env->method()->pool()->classTraitsAt(entry.classIndex);
    Traits* itraits = ctraits->itraits();
    ToplevelVerifyErrors thrower(toplevel);
    itraits->resolveSignatures(&thrower);
    ctraits->resolveSignatures(&thrower);
    VTable* ivtable = core->newVTable(itraits, nullptr, toplevel);
    VTable* cvtable = core->newVTable(ctraits, nullptr, toplevel);
    cvtable->setIVTable(ivtable);
    Gelmo::GC* gc = core->gc();
    ScopeChain* scope = ScopeChain::create(gc, cvtable, env->scope()->abcEnv(),
                                           ScopeTypeChain::createEmpty(gc, ctraits), nullptr, nullptr);
    // The static methods the entry script calls, where compiled code finds them.
    AbcEnv* abcEnv = env->scope()->abcEnv();
    for (const uint32_t id : {builtin::mid::Object_static__init, builtin::mid::Object_static__dontEnumPrototype})
        abcEnv->setMethodEnv(id, MethodEnv::create(gc, abcEnv->pool()->methodAt(id), scope));
    ClassClosure* cls = reinterpret_cast<ClassFactory>(ctraits->m_nativeClassFactory)(cvtable);
    storeSlotAtom(global, entry.slotId - 1, cls->atom());
}

} // namespace

} // namespace ovrik::test

namespace ovrik {

ScriptObject* aotFindDefinition(MethodEnv*, const Multiname*)
{
    ++test::definitionLookups;
    return nullptr;
}

} // namespace ovrik

namespace ovrik::glue {

void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes)
{
    test::ClassCreation creation;
    for (const ScriptClass& entry : classes)
        creation.classIndices.push_back(entry.classIndex);
    test::classCreations.push_back(creation);
    if (test::classCreationThrows)
        env->core()->throwAtom(test::classCreationThrows);
    for (const ScriptClass& entry : classes) {
        if (entry.classIndex == builtin::cid::Object)
            test::makeObjectClass(env, global, entry);
    }
}

} // namespace ovrik::glue
