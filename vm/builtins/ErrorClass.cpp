#include "vm/builtins/ErrorClass.h"

#include "vm/builtins/ErrorObject.h"

namespace ovrik {

ErrorClass::ErrorClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
}

ScriptObject* ErrorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return createErrorInstance<ErrorObject>(ivtable, prototype);
}

} // namespace ovrik
