#include "vm/exec/glue/Initialisers.h"

#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

namespace ovrik::glue {

void initSlots(MethodEnv* env, ScriptObject* object)
{
    BaseExecMgr::initObj(env, object);
}

void constructSuper(MethodEnv* env, ScriptObject* self)
{
    // The constructor runs on its class's instance VTable; the base's comes next.
    VTable* base = env->scope()->vtable()->base();
    TARMO_ASSERT(base && base->init());
    Atom receiver = self->atom();
    base->init()->invokeAtoms(0, &receiver);
}

} // namespace ovrik::glue
