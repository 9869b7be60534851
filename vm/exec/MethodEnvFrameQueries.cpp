#include "vm/exec/MethodEnvFrameQueries.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik {

const MethodEnvFrameQueries* MethodEnvFrameQueries::instance()
{
    static const MethodEnvFrameQueries queries;
    return &queries;
}

CodeContext* MethodEnvFrameQueries::codeContext(const MethodEnv* env) const
{
    return env->codeContext();
}

bool MethodEnvFrameQueries::isLibraryCode(const MethodEnv* env) const
{
    return env->method()->pool()->isNative();
}

uint32_t MethodEnvFrameQueries::apiMask(const MethodEnv* env) const
{
    return env->method()->pool()->apiMask();
}

Atom MethodEnvFrameQueries::invoke(MethodEnv* env, int32_t argc, Atom* argv) const
{
    return env->invokeAtoms(argc, argv);
}

void MethodEnvFrameQueries::formatMethodName(MethodInfo* method, OutputStream& out) const
{
    method->formatName(out);
}

} // namespace ovrik
