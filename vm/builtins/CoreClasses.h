// The class objects of the core classes the built-in entry script creates (Object,
// Class, Boolean, Number, int, uint, Namespace, String, Math, Array and the vector
// classes have their own files): the other value classes. The classes of the other
// built-in scripts (RegExp, Date, XML, XMLList, QName, ByteArray) have their own files.
//
// Each holds the struct of its class's ActionScript slots right after the class-object
// part, and the ones the toplevel must find without a lookup register themselves there
// when they are made.
#pragma once

#include "vm/builtins/FunctionClass.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class String;

// A class object that registers itself as built-in class `Id` of its toplevel and
// starts with a plain prototype.
template <BuiltinClassId Id, class Slots>
class RegisteredClass : public ClassClosure {
public:
    explicit RegisteredClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        toplevel()->setBuiltinClass(Id, this);
        newPlainObject();
    }

    Slots m_slots;
};

// Function's class object of the built-in block: the core's Function class with the
// class's slots.
class BuiltinFunctionClass : public FunctionClass {
public:
    using FunctionClass::FunctionClass;

    builtin::slots::Function_class m_slots;
};

} // namespace ovrik
