// The code of the type description blocks: the describecheck block's one compiled body,
// C's constructor (which stores the slot defaults and runs B's), the describeold block's
// describe, and the describenative block's one native.
#include "vm/library/tests/describecheck_compiled.h"
#include "vm/library/tests/describecheck_module.h"
#include "vm/library/tests/describenative_module.h"
#include "vm/library/tests/describeold_compiled.h"
#include "vm/library/tests/describeold_module.h"

#include "vm/core/AvmCore.h"

#include "vm/builtins/TypeDescription.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::describecheck::compiled {

Atom C_iinit(ScriptObject* self, std::int32_t, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::describecheck::compiled

namespace ovrik::describeold::compiled {

Atom describe(ScriptObject* self, Atom value, Atom flags, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return describeTypeJSON(self, value, AvmCore::toUint32(flags));
}

} // namespace ovrik::describeold::compiled

namespace ovrik::describenative::natives {

std::int32_t probe(ScriptObject*)
{
    return 0;
}

} // namespace ovrik::describenative::natives
