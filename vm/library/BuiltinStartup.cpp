#include "vm/library/BuiltinStartup.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecMgr.h"
#include "vm/library/BuiltinBinding.h"

#include "memory/GC.h"

namespace ovrik {

BuiltinStartup prepareBuiltinLibrary(ExecCore& core)
{
    BuiltinStartup start;
    start.pool = core.initBuiltinPool(builtin::bindingInfo(), 0);
    // Invocation makes rest and `arguments` arrays and method closures through these.
    core.execMgr()->setClasses(&builtinExecClasses());
    start.domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
    start.codeContext = new (core.gc()) CodeContext(start.domainEnv, nullptr);
    start.abcEnv = AbcEnv::create(&core, start.pool, start.codeContext);
    return start;
}

BuiltinStartup startBuiltinLibrary(ExecCore& core)
{
    BuiltinStartup start = prepareBuiltinLibrary(core);
    start.toplevel = core.createToplevel(start.abcEnv);
    return start;
}

} // namespace ovrik
