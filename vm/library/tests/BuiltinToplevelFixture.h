// A core that has read the built-in block with its compiled module and native tables,
// and the domain and ABC environments a toplevel is made over.
#pragma once

#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ScriptEnv.h"

#include "vm/library/BuiltinStartup.h"
#include "vm/library/builtin_module.h"

namespace ovrik::test {

namespace b = ovrik::builtin;

// Over a core of class `Core`, an `ExecCore` or one derived from it.
template <class Core>
class BuiltinToplevelTestOver : public coretest::HeapTest {
protected:
    BuiltinToplevelTestOver()
    {
        const BuiltinStartup start = prepareBuiltinLibrary(core);
        pool = start.pool;
        domainEnv = start.domainEnv;
        abcEnv = start.abcEnv;
    }

    ScriptEnv* scriptEnv(uint32_t script) const
    {
        return domainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init());
    }

    Core core{gc()};
    PoolObject* pool = nullptr;
    DomainEnv* domainEnv = nullptr;
    AbcEnv* abcEnv = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

using BuiltinToplevelTest = BuiltinToplevelTestOver<ExecCore>;

} // namespace ovrik::test
