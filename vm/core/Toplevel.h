// A global environment, as the object model uses it.
//
// Every VTable names its toplevel; script objects reach their errors, the full
// property lookup and the Object class through it. This header holds what the object
// model asks of a toplevel: the Object class, the numbered error throwers and the
// operations that look past an object's dynamic properties into its type. The throwers
// never return: an ActionScript error unwinds as a C++ exception to the innermost try
// frame.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ErrorThrower.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class ClassClosure;
class Multiname;
class String;
class Traits;
class VTable;

class Toplevel : public ErrorThrower {
public:
    explicit Toplevel(AvmCore* core)
        : m_core(core)
    {
    }

    AvmCore* core() const { return m_core; }

    // The class object of Object; its prototype ends every prototype chain.
    ClassClosure* objectClass() const { return m_objectClass; }
    void setObjectClass(ClassClosure* objectClass) { m_objectClass = objectClass; }

    // --- Errors ---
    // Each raises the error of that class with the message template of `errorId` and
    // up to two arguments (null for none).

    [[noreturn]] void throwTypeError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        raiseTypeError(errorId, arg1, arg2);
        throwerReturned();
    }
    // %1 is `name`, qualified by the public namespace.
    [[noreturn]] void throwTypeErrorWithName(int32_t errorId, const char* name)
    {
        raiseTypeErrorWithName(errorId, name);
        throwerReturned();
    }
    [[noreturn]] void throwArgumentError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        raiseArgumentError(errorId, arg1, arg2);
        throwerReturned();
    }
    // %1 is `name` in the public namespace, %2 the printed type.
    [[noreturn]] void throwReferenceError(int32_t errorId, String* name, const Traits* traits)
    {
        raiseReferenceError(errorId, name, traits);
        throwerReturned();
    }
    [[noreturn]] void throwError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr)
    {
        raiseError(errorId, arg1, arg2);
        throwerReturned();
    }

    // --- Lookup through types ---

    // `value` converted to `type`; TypeError 1034 when it cannot be.
    virtual Atom coerce(Atom value, Traits* type) = 0;
    // Calls the property `name` of `receiver`, whose VTable is `vtable`: a method or
    // getter of its type first, then its dynamic properties. argv[0] is the receiver.
    virtual Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) = 0;

protected:
    // The throwers of the toplevel: each unwinds and never returns.
    virtual void raiseTypeError(int32_t errorId, String* arg1, String* arg2) = 0;
    virtual void raiseTypeErrorWithName(int32_t errorId, const char* name) = 0;
    virtual void raiseArgumentError(int32_t errorId, String* arg1, String* arg2) = 0;
    virtual void raiseReferenceError(int32_t errorId, String* name, const Traits* traits) = 0;
    virtual void raiseError(int32_t errorId, String* arg1, String* arg2) = 0;

private:
    [[noreturn]] static void throwerReturned() { TARMO_FATAL("a toplevel's error thrower returned"); }

    AvmCore* m_core;
    ClassClosure* m_objectClass = nullptr;
};

} // namespace ovrik
