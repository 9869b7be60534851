// The class object of Boolean: `Boolean(x)` and `new Boolean(x)` are x's truth value,
// false without an argument.
#pragma once

#include "vm/builtins/CoreClasses.h"

namespace ovrik {

class BooleanClass : public RegisteredClass<BuiltinClassId::Boolean, builtin::slots::Boolean_class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;
};

} // namespace ovrik
