// The class object of the built-in class Error.
//
// Its prototype is itself an Error instance (with a stack trace when the core has a
// debugger) and its instances are ErrorObjects. Calling the class constructs, as `new`
// does. Every error raised by number goes through `throwError`.
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class String;

class ErrorClass : public ClassClosure {
public:
    explicit ErrorClass(VTable* cvtable);

    // A new ErrorObject (see `createErrorInstance`).
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // `Error(...)` is `new Error(...)`.
    Atom call(int32_t argc, Atom* argv) override;

    // Raises error `errorId` as an instance of `errorClass`, its message the catalogue's
    // template for the number with "%1" to "%3" replaced by the arguments (a null one
    // writes nothing). Never returns.
    [[noreturn]] static void throwError(ClassClosure* errorClass, int32_t errorId, String* arg1 = nullptr,
                                        String* arg2 = nullptr, String* arg3 = nullptr);

    // --- Natives ---

    // The message template of error `index`, its placeholders left as they are.
    String* getErrorMessage(int32_t index);

    builtin::slots::Error_class m_slots;
};

} // namespace ovrik
