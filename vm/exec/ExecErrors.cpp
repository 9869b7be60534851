#include "vm/exec/ExecErrors.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

namespace ovrik {

void ToplevelVerifyErrors::throwAmbiguousName(std::string_view printedName)
{
    AvmCore* core = m_toplevel->core();
    m_toplevel->throwReferenceErrorWithArg(errors::kAmbiguousBinding,
                                           core->newStringUTF8(printedName.data(), int32_t(printedName.size())));
}

void ToplevelVerifyErrors::throwAmbiguousBinding(std::string_view printedName)
{
    AvmCore* core = m_toplevel->core();
    m_toplevel->throwTypeError(errors::kAmbiguousBinding,
                               core->newStringUTF8(printedName.data(), int32_t(printedName.size())));
}

bool ToplevelVerifyErrors::canRaiseVerifyError()
{
    return m_toplevel->verifyErrorClass() != nullptr;
}

void ToplevelVerifyErrors::checkNativeStack()
{
    m_toplevel->core()->stackCheck(m_toplevel);
}

void ToplevelVerifyErrors::throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args)
{
    AvmCore* core = m_toplevel->core();
    String* strings[3] = {};
    for (size_t i = 0; i < args.size() && i < 3; ++i)
        strings[i] = core->newStringUTF8(args[i].data(), int32_t(args[i].size()));
    if (args.empty())
        ovrik::throwVerifyError(m_toplevel, errorId);
    else if (args.size() == 1)
        m_toplevel->throwVerifyErrorWith1(errorId, strings[0]);
    else if (args.size() == 2)
        m_toplevel->throwVerifyErrorWith2(errorId, strings[0], strings[1]);
    else
        m_toplevel->throwVerifyErrorWith3(errorId, strings[0], strings[1], strings[2]);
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
    toplevel->throwVerifyErrorWith1(errorId, methodErrorName(toplevel, method));
}

void throwArgumentCountError(Toplevel* toplevel, MethodInfo* method, uint32_t expected, int32_t got)
{
    AvmCore* core = toplevel->core();
    String* name = methodErrorName(toplevel, method);
    String* expectedText = core->uintToString(expected);
    // The toplevel's ArgumentError thrower takes two message arguments; this message
    // has three.
    if (ClassClosure* argumentError = toplevel->builtinClass(BuiltinClassId::ArgumentError))
        core->throwErrorV(argumentError, errors::kWrongArgumentCount, name, expectedText, core->intToString(got));
    toplevel->throwArgumentError(errors::kWrongArgumentCount, name, expectedText);
}

void throwCoercionError(Toplevel* toplevel, Atom value, Traits* type)
{
    AvmCore* core = toplevel->core();
    toplevel->throwTypeError(errors::kCheckTypeFailed, core->atomToDebugString(value), core->traitsToErrorString(type));
}

} // namespace ovrik
