// The execution side's answers to the method-frame chain and the core: a method frame's
// environment names its code context through its scope's abc environment, and its
// method's pool tells whether it is library code and which API versions it runs under;
// an environment runs through its method's invoker, and a method prints its own name.
#pragma once

#include "vm/core/MethodFrame.h"

namespace ovrik {

class MethodEnvFrameQueries final : public MethodEnvQueries {
public:
    // The one instance; it holds no state, so every core shares it.
    static const MethodEnvFrameQueries* instance();

    CodeContext* codeContext(const MethodEnv* env) const override;
    bool isLibraryCode(const MethodEnv* env) const override;
    uint32_t apiMask(const MethodEnv* env) const override;
    Atom invoke(MethodEnv* env, int32_t argc, Atom* argv) const override;
    void formatMethodName(MethodInfo* method, OutputStream& out) const override;
};

} // namespace ovrik
