// Stand-ins for the support routines that generated modules call and that come with the
// class-creation and name-resolution support of compiled code: they record their calls.
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"
#include "vm/exec/glue/tests/StandIns.h"

#include "vm/core/Multiname.h"
#include "testsupport/CoreTestSupport.h"

namespace ovrik::test {

std::vector<SupportCall> supportCalls;
ScriptObject* definitionFound = nullptr;

} // namespace ovrik::test

namespace ovrik {

ScriptObject* aotFindDefinition(MethodEnv* env, const Multiname* name)
{
    test::SupportCall call("findDefinition", env);
    call.definitionName = coretest::text(name->getName());
    call.qualified = name->hasSingleNamespace();
    test::supportCalls.push_back(call);
    return test::definitionFound;
}

} // namespace ovrik

namespace ovrik::glue {

void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes)
{
    test::supportCalls.emplace_back("defineScriptClasses", env, global, classes);
}

} // namespace ovrik::glue
