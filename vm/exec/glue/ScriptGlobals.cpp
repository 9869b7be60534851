#include "vm/exec/glue/ScriptGlobals.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/AvmCore.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

ScriptEnv* findScriptEnv(MethodEnv* env, const Multiname* name)
{
    AbcEnv* abcEnv = env->scope()->abcEnv();
    DomainManager* lookup = env->core()->domainMgr();
    TARMO_ASSERT(abcEnv && abcEnv->domainEnv() && lookup);
    ScriptEnv* script = abcEnv->domainEnv()->findScriptEnv(*lookup, abcEnv, *name);
    if (!script)
        env->toplevel()->throwReferenceErrorWithName(errors::kUndefinedVariable, name);
    if (isAmbiguous(script))
        env->toplevel()->throwReferenceErrorWithName(errors::kAmbiguousBinding, name);
    return script;
}

} // namespace

ScriptObject* aotFindDefinition(MethodEnv* env, const Multiname* name)
{
    return runScriptOnce(findScriptEnv(env, name));
}

ScriptObject* aotInitScriptGlobal(ScriptEnv* script)
{
    return initScriptGlobal(script);
}

} // namespace ovrik
