// The errors the execution side raises, through the toplevel of the running code.
#pragma once

#include "vm/abc/VerifyErrors.h"
#include "vm/core/Atom.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace ovrik {

class MethodInfo;
class String;
class Toplevel;
class Traits;

// The VerifyErrors of reading and resolving, raised through a toplevel.
class ToplevelVerifyErrors final : public VerifyErrorThrower {
public:
    explicit ToplevelVerifyErrors(Toplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) override;
    // ReferenceError 1008, as running code raises it for the same name.
    [[noreturn]] void throwAmbiguousName(std::string_view printedName) override;
    // TypeError 1008, as running code's binding lookup raises it.
    [[noreturn]] void throwAmbiguousBinding(std::string_view printedName) override;
    // The toplevel's VerifyError class, made on demand, exists.
    bool canRaiseVerifyError() override;
    // The core's stack check, which raises the toplevel's Error 1023.
    void checkNativeStack() override;

private:
    Toplevel* m_toplevel;
};

[[noreturn]] void throwVerifyError(Toplevel* toplevel, int32_t errorId);

// The method's name as error messages print it.
String* methodErrorName(Toplevel* toplevel, MethodInfo* method);

// VerifyError `errorId` with the method's name as %1.
[[noreturn]] void throwMethodVerifyError(Toplevel* toplevel, int32_t errorId, MethodInfo* method);
// ArgumentError 1063: `expected` required parameters, `got` arguments.
[[noreturn]] void throwArgumentCountError(Toplevel* toplevel, MethodInfo* method, uint32_t expected, int32_t got);
// TypeError 1034 for `value` and `type`.
[[noreturn]] void throwCoercionError(Toplevel* toplevel, Atom value, Traits* type);

} // namespace ovrik
