#include "vm/exec/glue/LazyResolvers.h"

#include "vm/exec/glue/ThunkSupport.h"

namespace ovrik {

std::uintptr_t aotPoolStringByIndex(MethodEnv* env, std::uintptr_t index)
{
    return reinterpret_cast<std::uintptr_t>(glue::poolString(env, std::uint32_t(index)));
}

} // namespace ovrik
