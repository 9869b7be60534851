#include "vm/builtins/BooleanClass.h"

#include "vm/core/AvmCore.h"

namespace ovrik {

Atom BooleanClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom BooleanClass::construct(int32_t argc, Atom* argv)
{
    return argc >= 1 && AvmCore::toBoolean(argv[1]) ? trueAtom : falseAtom;
}

} // namespace ovrik
