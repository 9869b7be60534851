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

namespace errors {
inline constexpr int32_t kAmbiguousBinding = 1008;         // "%1 is ambiguous; Found more than one matching binding."
inline constexpr int32_t kClassNotFound = 1014;            // "Class %1 could not be found."
inline constexpr int32_t kVoidNotAllowed = 1022;           // "Type void may only be used as a function return type."
inline constexpr int32_t kMethodInfoExceedsCount = 1027;   // "Method_info %1 exceeds method_count=%2."
inline constexpr int32_t kCpoolIndexOutOfRange = 1032;     // "Cpool index %1 is out of range %2."
inline constexpr int32_t kCpoolEntryWrongType = 1033;      // "Cpool entry %1 is wrong type."
inline constexpr int32_t kNotAnAbcFile = 1042;             // "Not an ABC file.  major_version=%1 minor_version=%2."
inline constexpr int32_t kInvalidCodeLength = 1043;        // "Invalid code_length=%1."
inline constexpr int32_t kUnsupportedTraitsKind = 1045;    // "Unsupported traits kind=%1."
inline constexpr int32_t kMethodInfoBeforeDefinition = 1046; // "MethodInfo-%1 referenced before definition."
inline constexpr int32_t kClassInfoBeforeDefinition = 1059; // "ClassInfo-%1 is referenced before definition."
inline constexpr int32_t kClassInfoExceedsCount = 1060;    // "ClassInfo %1 exceeds class_count=%2."
inline constexpr int32_t kIllegalNativeMethodBody = 1067;  // "Native method %1 has illegal method body."
inline constexpr int32_t kAlreadyBound = 1071;             // "Function %1 has already been bound to %2."
inline constexpr int32_t kNativeMethodsNotAllowed = 1079;  // "Native methods are not allowed in loaded code."
inline constexpr int32_t kIllegalNamespaceValue = 1080;    // "Illegal value for namespace."
inline constexpr int32_t kIllegalDefaultValue = 1102;      // "Illegal default value for type %1."
inline constexpr int32_t kCannotExtendFinalClass = 1103;   // "Class %1 cannot extend final base class."
inline constexpr int32_t kCannotExtend = 1110;             // "%1 cannot extend %2."
inline constexpr int32_t kCannotImplement = 1111;          // "%1 cannot implement %2."
inline constexpr int32_t kDuplicateMethodBody = 1121;      // "Method %1 has a duplicate method body."
inline constexpr int32_t kIllegalInterfaceMethodBody = 1122; // "Interface method %1 has illegal method body."
} // namespace errors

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
