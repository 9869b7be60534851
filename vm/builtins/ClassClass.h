// The class object of Class: calling it coerces like any class, but nothing constructs
// a Class (TypeError 1115).
#pragma once

#include "vm/builtins/CoreClasses.h"

namespace ovrik {

class ClassClass : public RegisteredClass<BuiltinClassId::Class, builtin::slots::Class_class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom construct(int32_t argc, Atom* argv) override;
};

} // namespace ovrik
