// The eleven error classes the machine raises by number, DefinitionError to
// ArgumentError, and the classes of their instances.
//
// Each class object is made with a plain prototype and registers nowhere: the toplevel
// finds these classes through its resolver when it first raises one. Calling a class
// constructs, as `new` does. Each makes instances of its own
// object class, an ErrorObject that adds nothing but its type.
#pragma once

#include "vm/builtins/ErrorObject.h"
#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

namespace ovrik {

// The class-object part of the eleven, with a plain prototype.
class NativeErrorClass : public ClassClosure {
public:
    explicit NativeErrorClass(VTable* cvtable);

    // `TypeError(...)` is `new TypeError(...)`.
    Atom call(int32_t argc, Atom* argv) override;
};

// One of the eleven: its class slots, and instances of `Object`.
template <class Slots, class Object>
class NativeErrorClassOf : public NativeErrorClass {
public:
    using NativeErrorClass::NativeErrorClass;

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override
    {
        return createErrorInstance<Object>(ivtable, prototype);
    }
    using ClassClosure::createInstance;

    Slots m_slots;
};

// X(Name): the eleven, in class order.
#define TARMO_NATIVE_ERRORS(X) \
    X(DefinitionError)         \
    X(EvalError)               \
    X(RangeError)              \
    X(ReferenceError)          \
    X(SecurityError)           \
    X(SyntaxError)             \
    X(TypeError)               \
    X(URIError)                \
    X(VerifyError)             \
    X(UninitializedError)      \
    X(ArgumentError)

// RangeErrorObject and RangeErrorClass, and so on.
#define TARMO_DECLARE_NATIVE_ERROR(Name)                                                         \
    class Name##Object : public ErrorObject {                                                    \
    public:                                                                                      \
        using ErrorObject::ErrorObject;                                                          \
    };                                                                                           \
    class Name##Class : public NativeErrorClassOf<builtin::slots::Name##_class, Name##Object> { \
    public:                                                                                      \
        using NativeErrorClassOf::NativeErrorClassOf;                                            \
    };
TARMO_NATIVE_ERRORS(TARMO_DECLARE_NATIVE_ERROR)
#undef TARMO_DECLARE_NATIVE_ERROR

} // namespace ovrik
