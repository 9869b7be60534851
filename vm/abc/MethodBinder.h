// The execution manager as the block reader sees it.
//
// While the reader reads a method record it decides how the method runs (its native
// row, its compiled code, or neither) and hands the method and that entry to the
// execution manager, which installs the method's entry points. Signatures resolved
// later are reported the same way.
#pragma once

#include "vm/abc/AotModule.h"

#include <cstdint>

namespace ovrik {

class AbcEnv;
class MethodInfo;
class MethodSignature;

// The invoker a compiled method is reached through when it is called with an argument
// vector: the double form for methods whose declared result is Number.
enum class CompiledInvoker : uint8_t {
    Atom,
    Double,
};

// The native-style entry of a method that does not run as bytecode: either its row of
// a native method table or its compiled code.
struct MethodEntry {
    const NativeMethodEntry* nativeRow = nullptr;
    AotMethodCode compiledCode = nullptr;
    CompiledInvoker invoker = CompiledInvoker::Atom;

    bool isCompiled() const { return compiledCode != nullptr; }
};

class MethodBinder {
public:
    virtual ~MethodBinder() = default;

    // `entry` is null for a method that has neither a native row nor compiled code.
    virtual void bindMethod(MethodInfo& method, const MethodEntry* entry) = 0;

    // The method's types are resolved and its signature checked.
    virtual void signatureResolved(MethodInfo& method, const MethodSignature& signature) = 0;

    // An ABC environment of a pool bound to a compiled module is made: the module's
    // code may run in the environment's core from now on.
    virtual void moduleEnvironmentMade(AbcEnv&) {}
};

} // namespace ovrik
