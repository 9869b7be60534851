#include "vm/builtins/FunctionClass.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"

#include "platform/Assert.h"

namespace ovrik {

FunctionClass::FunctionClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    toplevel()->setBuiltinClass(BuiltinClassId::Function, this);
    ScriptObject* prototype = runEmptyConstructor(findEmptyConstructor());
    // Without a prototype the class keeps the lazy instance routine, which fetches one
    // on the first instantiation; the other objects' links do not need it.
    setPrototypePtr(prototype);
    linkEarlyDelegates(prototype);
}

Atom FunctionClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom FunctionClass::construct(int32_t argc, Atom*)
{
    if (argc > 0)
        toplevel()->throwEvalError(errors::kFunctionBodyNotSupported);
    ScriptObject* function = createEmptyFunction();
    return function ? function->atom() : nullObjectAtom;
}

ScriptObject* FunctionClass::createEmptyFunction()
{
    return runEmptyConstructor(findEmptyConstructor());
}

Binding FunctionClass::findEmptyConstructor() const
{
    const String* name = core()->constants().emptyCtor;
    for (const TraitsBindings* bindings = getTraitsBindings(*traits()); bindings; bindings = bindings->base()) {
        const BindingTable* table = bindings->table();
        for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
            const BindingTable::Entry& entry = table->entryAt(at);
            if (entry.name != name)
                continue;
            // The first entry of the name decides for its table; one without a binding
            // sends the search on to the base's.
            if (entry.value != kBindingNone)
                return entry.value;
            break;
        }
    }
    return kBindingNone;
}

ScriptObject* FunctionClass::runEmptyConstructor(Binding binding)
{
    // The index is the binding's upper bits, as a signed word; no binding calls index 0.
    const int32_t index = int32_t(binding) >> kBindingKindBits;
    MethodEnv* env = index >= 0 && uint32_t(index) < vtable()->methodCount() ? vtable()->methodEnv(uint32_t(index))
                                                                             : nullptr;
    if (!env)
        throwVerifyError(toplevel(), errors::kCorruptABC);
    Atom argv[1] = {atom()};
    const Atom result = env->invokeAtoms(0, argv);
    return isObject(result) ? atomPtr<ScriptObject>(result) : nullptr;
}

void FunctionClass::linkEarlyDelegates(ScriptObject* prototype)
{
    Toplevel* top = toplevel();
    ClassClosure* objectClass = top->objectClass();
    ClassClosure* classClass = top->classClass();
    TARMO_ASSERT(objectClass && classClass);
    ScriptObject* objectPrototype = objectClass->prototypePtr();
    if (prototype)
        prototype->setDelegate(objectPrototype);
    if (ScriptEnv* main = top->mainScriptEnv()) {
        if (ScriptObject* global = main->global())
            global->setDelegate(objectPrototype);
    }
    objectClass->setDelegate(classClass->prototypePtr());
}

} // namespace ovrik
