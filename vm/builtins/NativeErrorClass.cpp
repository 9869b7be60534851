#include "vm/builtins/NativeErrorClass.h"

namespace ovrik {

NativeErrorClass::NativeErrorClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
}

} // namespace ovrik
