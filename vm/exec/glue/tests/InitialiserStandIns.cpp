// Recording stand-ins for the support of generated initialisers, so that tests see which
// of them a generated body calls. They replace the library's own when linked.
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/tests/StandIns.h"

namespace ovrik::glue {

void initSlots(MethodEnv* env, ScriptObject* object)
{
    test::supportCalls.push_back({"initSlots", env, object, {}, 0});
}

void constructSuper(MethodEnv* env, ScriptObject* self)
{
    test::supportCalls.push_back({"constructSuper", env, self, {}, 0});
}

} // namespace ovrik::glue
