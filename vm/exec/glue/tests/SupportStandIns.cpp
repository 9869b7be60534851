// Stand-ins for the runtime services the generated code calls and these tests do not
// exercise for real: the definition resolver of lazy values, the support of generated
// initialisers (which record their calls here).
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/LazyResolvers.h"
#include "vm/exec/glue/tests/SupportStandIns.h"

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

void initSlots(MethodEnv* env, ScriptObject* object)
{
    test::supportCalls.push_back({"initSlots", env, object, {}, 0});
}

void constructSuper(MethodEnv* env, ScriptObject* self)
{
    test::supportCalls.push_back({"constructSuper", env, self, {}, 0});
}

void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes)
{
    test::supportCalls.push_back({"defineScriptClasses", env, global, classes, 0});
}

} // namespace ovrik::glue
