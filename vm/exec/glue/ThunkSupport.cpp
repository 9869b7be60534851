#include "vm/exec/glue/ThunkSupport.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik::glue {

String* poolString(MethodEnv* env, std::uint32_t index)
{
    return env->method()->pool()->getStringAt(index);
}

Atom poolStringAtom(MethodEnv* env, std::uint32_t index)
{
    return stringAtom(poolString(env, index));
}

AvmCore* coreOf(MethodEnv* env)
{
    return env->core();
}

} // namespace ovrik::glue
