// The class object of the built-in class Error.
//
// Its instances are ErrorObjects. Until Error's own constructor is written, making the
// class object is all it does: the class-object part and a plain prototype.
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

namespace ovrik {

class ErrorClass : public ClassClosure {
public:
    explicit ErrorClass(VTable* cvtable);

    // A new ErrorObject (see `createErrorInstance`).
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    builtin::slots::Error_class m_slots;
};

} // namespace ovrik
