// How the block reader and the pool raise VerifyErrors.
//
// Every defect of an ABC block is a VerifyError with a number and up to three message
// arguments. The toplevel implements `VerifyErrorThrower` with its own error objects;
// `AbcVerifyErrorThrower` raises a plain C++ exception for callers that have no
// toplevel (the start-up blocks, tests, the fuzz target). Neither ever returns.
#pragma once

#include "vm/core/ErrorMessages.h"
#include "vm/core/ErrorThrower.h"

#include "platform/Assert.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace ovrik {

class VerifyErrorThrower : public ErrorThrower {
public:
    // Raises VerifyError `errorId` with `args` in place of "%1" to "%3".
    [[noreturn]] virtual void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) = 0;

    [[noreturn]] void throwVerifyError(int32_t errorId) override
    {
        throwVerifyErrorWithArgs(errorId, {});
        TARMO_FATAL("a VerifyError thrower returned");
    }

    [[noreturn]] void verifyError(int32_t errorId, std::initializer_list<std::string_view> args)
    {
        throwVerifyErrorWithArgs(errorId, std::span<const std::string_view>(args.begin(), args.size()));
        TARMO_FATAL("a VerifyError thrower returned");
    }

    // Error 1008 for a type name that two namespaces of its set resolve to different
    // types, with the printed name. A toplevel raises it as the ReferenceError it is;
    // throwers without one raise it as they raise everything else.
    [[noreturn]] virtual void throwAmbiguousName(std::string_view printedName)
    {
        verifyError(errors::kAmbiguousBinding, {printedName});
    }
    // Whether raising a VerifyError will reach the code that asked: a toplevel cannot
    // while it has no VerifyError class yet.
    virtual bool canRaiseVerifyError() { return true; }
    // Stops a recursion over nested type names before the native stack runs out: a
    // toplevel raises its stack-overflow error; throwers without one check nothing.
    virtual void checkNativeStack() {}

    // Error 1008 for a name that a type binds more than once, with the printed name. A
    // toplevel raises it as the TypeError running code raises for the same lookup;
    // throwers without one raise it as they raise everything else.
    [[noreturn]] virtual void throwAmbiguousBinding(std::string_view printedName)
    {
        verifyError(errors::kAmbiguousBinding, {printedName});
    }
};

// The exception `AbcVerifyErrorThrower` raises: the number, the arguments as given and
// the formatted message ("Error #1042: Not an ABC file. ...").
class AbcVerifyError : public std::exception {
public:
    AbcVerifyError(int32_t errorId, std::span<const std::string_view> args);

    int32_t errorId() const { return m_errorId; }
    std::span<const std::string> args() const { return {m_args, m_argCount}; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int32_t m_errorId = 0;
    std::string m_args[3];
    size_t m_argCount = 0;
    std::string m_message;
};

class AbcVerifyErrorThrower final : public VerifyErrorThrower {
public:
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) override;
};

} // namespace ovrik
