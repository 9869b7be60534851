// A core that has read the built-in block with its compiled module and native tables,
// and the domain and ABC environments a toplevel is made over.
#pragma once

#include "vm/core/tests/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BindingOperations.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Traits.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/TryFrame.h"

#include "vm/library/BuiltinBinding.h"
#include "vm/library/builtin_module.h"

namespace ovrik::test {

namespace b = ovrik::builtin;

class BuiltinToplevelTest : public coretest::HeapTest {
protected:
    BuiltinToplevelTest()
    {
        pool = core.initBuiltinPool(b::bindingInfo(), 0);
        domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        abcEnv = AbcEnv::create(&core, pool, new (gc()) CodeContext(domainEnv, nullptr));
    }

    ScriptEnv* scriptEnv(uint32_t script) const
    {
        return domainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init());
    }

    ExecCore core{gc()};
    PoolObject* pool = nullptr;
    DomainEnv* domainEnv = nullptr;
    AbcEnv* abcEnv = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
