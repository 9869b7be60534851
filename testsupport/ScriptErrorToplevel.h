// A running program's toplevel for tests whose error classes are not built: every error
// is thrown as a coretest::ScriptError named after its class.
#pragma once

#include "testsupport/CoreTestSupport.h"

#include "vm/exec/ExecToplevel.h"

namespace ovrik::test {

class ScriptErrorToplevel final : public ExecToplevel {
public:
    using ExecToplevel::ExecToplevel;

protected:
    void raise(BuiltinClassId id, int32_t errorId, String* a1, String* a2, String*) override
    {
        const char* kind = id == BuiltinClassId::TypeError        ? "TypeError"
                           : id == BuiltinClassId::ReferenceError ? "ReferenceError"
                           : id == BuiltinClassId::VerifyError    ? "VerifyError"
                           : id == BuiltinClassId::RangeError     ? "RangeError"
                           : id == BuiltinClassId::Error          ? "Error"
                                                                  : "other error";
        throw coretest::ScriptError{kind, errorId, a1 ? coretest::text(a1) : "", a2 ? coretest::text(a2) : ""};
    }
};

} // namespace ovrik::test
