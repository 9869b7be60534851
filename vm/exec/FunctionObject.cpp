#include "vm/exec/FunctionObject.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/Traits.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik {

FunctionObject::FunctionObject(VTable* vtable, ScriptObject* delegate, MethodEnv* call)
    : ClassClosure(vtable)
    , m_call(call)
{
    setDelegate(delegate);
}

FunctionObject::~FunctionObject()
{
    m_call = nullptr;
}

Atom FunctionObject::coerceThis(Atom thisArg) const
{
    if (isNullOrUndefined(thisArg)) {
        const ScopeChain* scope = m_call->scope();
        return scope->capacity() > 0 ? scope->scope(0) : thisArg;
    }
    Traits* receiverType = m_call->method()->signature()->receiverType();
    return receiverType ? toplevel()->coerce(thisArg, receiverType) : thisArg;
}

Atom FunctionObject::call(int32_t argc, Atom* argv)
{
    argv[0] = coerceThis(argv[0]);
    return m_call->invokeAtoms(argc, argv);
}

Atom FunctionObject::construct(int32_t argc, Atom* argv)
{
    VTable* ivtable = this->ivtable();
    CreateInstanceProc createInstance = ivtable->createInstanceProc();
    ScriptObject* instance = (createInstance ? createInstance : directCreateInstance)(this, ivtable);
    argv[0] = instance->atom();
    const Atom result = m_call->invokeAtoms(argc, argv);
    // A constructor function that returns null makes `new` yield null.
    if (isObject(result) || isNull(result))
        return result;
    return instance->atom();
}

String* FunctionObject::objectDescription() const
{
    AvmCore* core = this->core();
    String* description = core->concatStrings(core->newStringLatin1("[object Function-"),
                                              core->intToString(m_call->method()->methodId()));
    return core->concatStrings(description, core->oneCharString(u']'));
}

CodeContext* FunctionObject::getFunctionCodeContext() const
{
    return m_call->codeContext();
}

int32_t FunctionObject::get_length()
{
    MethodSignature* signature = m_call->method()->signature();
    return signature ? int32_t(signature->paramCount()) : 0;
}

Atom FunctionObject::callWithArguments(Atom thisArg, const Atom* args, uint32_t argc)
{
    return core()->execMgr()->callArgs(m_call, coerceThis(thisArg), int32_t(argc), args);
}

Atom FunctionObject::apply(Atom thisArg, Atom argArray)
{
    const Atom receiver = coerceThis(thisArg);
    if (isNullOrUndefined(argArray))
        return core()->execMgr()->callArgs(m_call, receiver, 0, nullptr);
    if (isObject(argArray)) {
        ScriptObject* array = atomPtr<ScriptObject>(argArray);
        for (const Traits* t = array->traits(); t; t = t->base()) {
            if (t->builtinType() == BuiltinType::Array)
                return core()->execMgr()->applyArray(m_call, receiver, array);
        }
    }
    toplevel()->throwTypeError(errors::kApplyNeedsArray);
}

} // namespace ovrik
