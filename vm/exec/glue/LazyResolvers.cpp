#include "vm/exec/glue/LazyResolvers.h"

#include "vm/exec/glue/ScriptGlobals.h"
#include "vm/exec/glue/ThunkSupport.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/Multiname.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

namespace ovrik {

std::uintptr_t aotPoolStringByIndex(MethodEnv* env, std::uintptr_t index)
{
    return reinterpret_cast<std::uintptr_t>(glue::poolString(env, std::uint32_t(index)));
}

std::uintptr_t aotFindDefinitionByIndex(MethodEnv* env, std::uintptr_t index)
{
    PoolObject* pool = env->method()->pool();
    // The module and its block are generated together: the index names a multiname of
    // the block.
    TARMO_ASSERT(index != 0 && index < pool->multinameCount());
    Multiname name;
    pool->makeMultiname(std::uint32_t(index), name);
    return reinterpret_cast<std::uintptr_t>(aotFindDefinition(env, &name));
}

} // namespace ovrik
