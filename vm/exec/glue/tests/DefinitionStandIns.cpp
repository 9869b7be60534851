// Stand-ins for the support routines that generated modules call and that come with the
// class-creation and name-resolution support of compiled code: they record their calls.
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/LazyResolvers.h"
#include "vm/exec/glue/tests/StandIns.h"

namespace ovrik::test {

std::vector<SupportCall> supportCalls;

} // namespace ovrik::test

namespace ovrik {

std::uintptr_t aotFindDefinitionByIndex(MethodEnv* env, std::uintptr_t index)
{
    test::supportCalls.push_back({"findDefinition", env, nullptr, {}, index});
    return 0;
}

} // namespace ovrik

namespace ovrik::glue {

void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes)
{
    test::supportCalls.push_back({"defineScriptClasses", env, global, classes, 0});
}

} // namespace ovrik::glue
