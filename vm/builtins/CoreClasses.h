// The class objects of the core classes the built-in entry script creates (Object,
// Class, Boolean, Number, int, uint, Namespace, String, Math, Array and the vector
// classes have their own files): the other value classes; and those of the classes of
// the other built-in scripts whose families have no code: Date (RegExp, XML, XMLList,
// QName and ByteArray have their own files).
//
// Each holds the struct of its class's ActionScript slots right after the class-object
// part, and the ones the toplevel must find without a lookup register themselves there
// when they are made. The families these classes head bring the rest of their natives;
// until they do, construction is all a class object here knows.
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

// A class object with a plain prototype and the class's slots.
template <class Slots>
class PrototypedClass : public ClassClosure {
public:
    explicit PrototypedClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }

    Slots m_slots;
};

class DateClass : public PrototypedClass<builtin::slots::Date_class> {
public:
    using PrototypedClass::PrototypedClass;
};

} // namespace ovrik
