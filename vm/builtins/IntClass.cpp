#include "vm/builtins/IntClass.h"

#include "vm/core/AvmCore.h"

namespace ovrik {

Atom IntClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom IntClass::construct(int32_t argc, Atom* argv)
{
    return core()->doubleToAtom(argc >= 1 ? AvmCore::toInt32(argv[1]) : 0);
}

Atom UIntClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom UIntClass::construct(int32_t argc, Atom* argv)
{
    return core()->doubleToAtom(argc >= 1 ? AvmCore::toUint32(argv[1]) : 0);
}

} // namespace ovrik
