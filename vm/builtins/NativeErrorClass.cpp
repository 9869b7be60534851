#include "vm/builtins/NativeErrorClass.h"

namespace ovrik {

NativeErrorClass::NativeErrorClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
}

Atom NativeErrorClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

} // namespace ovrik
