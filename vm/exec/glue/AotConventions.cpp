#include "vm/exec/glue/Aot.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

void aotSetPrototypeProperty(MethodEnv* env, ClassClosure* cls, const Multiname* name, Atom value)
{
    aotCheckReceiver(env, cls);
    const Atom prototype = cls->get_prototype();
    aotSetPropertyOnAtom(env->toplevel(), name, aotCheckedObject(env, prototype)->atom(), value);
}

} // namespace ovrik
