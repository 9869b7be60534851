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

    // TypeError `errorId` with up to two message arguments (null for none).
    [[noreturn]] virtual void throwTypeError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr) = 0;
    // TypeError `errorId` whose %1 is `name`, qualified by the public namespace.
    [[noreturn]] virtual void throwTypeErrorWithName(int32_t errorId, const char* name) = 0;
    // ArgumentError `errorId` with up to two message arguments.
    [[noreturn]] virtual void throwArgumentError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr) = 0;
    // ReferenceError `errorId` with the printed name and the printed type.
    [[noreturn]] virtual void throwReferenceError(int32_t errorId, const Multiname* name, const Traits* traits) = 0;
    // Error `errorId` with up to two message arguments.
    [[noreturn]] virtual void throwError(int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr) = 0;

    // --- Lookup through types ---

    // `value` converted to `type`; TypeError 1034 when it cannot be.
    virtual Atom coerce(Atom value, Traits* type) = 0;
    // Calls the property `name` of `receiver`, whose VTable is `vtable`: a method or
    // getter of its type first, then its dynamic properties. argv[0] is the receiver.
    virtual Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) = 0;

private:
    AvmCore* m_core;
    ClassClosure* m_objectClass = nullptr;
};

} // namespace ovrik
