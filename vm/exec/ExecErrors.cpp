#include "vm/exec/ExecErrors.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

namespace ovrik {

void ToplevelVerifyErrors::throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args)
{
    // The toplevel's VerifyError carries the message of the number alone.
    static_cast<void>(args);
    ovrik::throwVerifyError(m_toplevel, errorId);
}

void throwVerifyError(Toplevel* toplevel, int32_t errorId)
{
    toplevel->throwVerifyError(errorId);
    TARMO_FATAL("a toplevel's VerifyError thrower returned");
}

String* methodErrorName(Toplevel* toplevel, MethodInfo* method)
{
    String* name = method ? method->getName() : nullptr;
    return name ? name : toplevel->core()->constants().null;
}

void throwMethodVerifyError(Toplevel* toplevel, int32_t errorId, MethodInfo* method)
{
    static_cast<void>(method);
    throwVerifyError(toplevel, errorId);
}

void throwArgumentCountError(Toplevel* toplevel, MethodInfo* method, uint32_t expected, int32_t got)
{
    AvmCore* core = toplevel->core();
    static_cast<void>(got);
    toplevel->throwArgumentError(errors::kWrongArgumentCount, methodErrorName(toplevel, method),
                                 core->uintToString(expected));
}

void throwCoercionError(Toplevel* toplevel, Atom value, Traits* type)
{
    AvmCore* core = toplevel->core();
    toplevel->throwTypeError(errors::kCheckTypeFailed, core->atomToDebugString(value), core->traitsToErrorString(type));
}

} // namespace ovrik
