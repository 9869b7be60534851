// Recording stand-ins for the support of generated initialisers, so that tests see which
// of them a generated body calls. They replace the library's own when linked.
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/tests/StandIns.h"

namespace ovrik::glue {

void initSlots(MethodEnv* env, ScriptObject* object)
{
    test::supportCalls.emplace_back("initSlots", env, object);
}

void constructSuper(MethodEnv* env, ScriptObject* self)
{
    test::supportCalls.emplace_back("constructSuper", env, self);
}

} // namespace ovrik::glue
