// The class objects of Object and Class in the test block gluebase: like the library's,
// each records itself in its toplevel when made, Object with a prototype of its own and
// Class with a plain Object as prototype. Function's are the core's own.
#pragma once

#include "vm/builtins/FunctionClass.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/FunctionObject.h"

namespace ovrik::test {

class TestObjectClass : public ClassClosure {
public:
    explicit TestObjectClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        toplevel()->setObjectClass(this);
        setPrototypePtr(ScriptObject::create(gc(), ivtable(), nullptr));
    }
};

class TestClassClass : public ClassClosure {
public:
    explicit TestClassClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        toplevel()->setBuiltinClass(BuiltinClassId::Class, this);
        newPlainObject();
    }
};

} // namespace ovrik::test
