#include "vm/library/tests/ClassCreationStandIns.h"

#include "vm/core/AvmCore.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include "platform/Assert.h"

namespace ovrik::test {

Atom classCreationThrows = 0;

} // namespace ovrik::test

namespace ovrik {

ScriptObject* aotFindDefinition(MethodEnv*, const Multiname*)
{
    TARMO_FATAL("the entry script looked a definition up");
}

} // namespace ovrik

namespace ovrik::glue {

void defineScriptClasses(MethodEnv* env, ScriptObject*, std::span<const ScriptClass>)
{
    env->core()->throwAtom(test::classCreationThrows);
}

} // namespace ovrik::glue
