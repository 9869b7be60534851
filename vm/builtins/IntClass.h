// The class objects of int and uint: `int(x)`, `uint(x)` and their `new` forms convert
// x to a 32-bit integer (0 without an argument); the result is an int atom when it fits
// one, else a Number of the same value.
#pragma once

#include "vm/builtins/CoreClasses.h"

namespace ovrik {

class IntClass : public RegisteredClass<BuiltinClassId::Int, builtin::slots::int__class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;
};

class UIntClass : public RegisteredClass<BuiltinClassId::Uint, builtin::slots::uint_class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;
};

} // namespace ovrik
