#include "vm/builtins/ErrorClass.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Toplevel.h"

namespace ovrik {

ErrorClass::ErrorClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass);
    setPrototypePtr(createErrorInstance<ErrorObject>(ivtable(), objectClass->prototypePtr()));
}

ScriptObject* ErrorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return createErrorInstance<ErrorObject>(ivtable, prototype);
}

Atom ErrorClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

void ErrorClass::throwError(ClassClosure* errorClass, int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    errorClass->core()->throwErrorV(errorClass, errorId, arg1, arg2, arg3);
}

String* ErrorClass::getErrorMessage(int32_t index)
{
    return core()->getErrorMessage(index);
}

} // namespace ovrik
