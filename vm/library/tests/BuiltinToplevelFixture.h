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
#include "vm/exec/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/TryFrame.h"

#include "vm/library/builtin_module.h"

#include <vector>

namespace ovrik::test {

namespace b = ovrik::builtin;

class BuiltinToplevelTest : public coretest::HeapTest {
protected:
    BuiltinToplevelTest()
    {
        for (const NativeMethodEntry* row = b::nativeMethods; row->methodId != -1; ++row)
            methodRows.at(size_t(row->methodId)) = row;
        for (const NativeClassEntry* row = b::nativeClasses; row->classId != -1; ++row)
            classRows.at(size_t(row->classId)) = row;
        pool = core.initBuiltinPool(PoolBindingInfo{.abcData = b::abcData,
                                                    .abcLength = b::abcLength,
                                                    .nativeMethods = methodRows.data(),
                                                    .nativeClasses = classRows.data(),
                                                    .nativeMethodCount = uint32_t(methodRows.size()),
                                                    .nativeClassCount = uint32_t(classRows.size()),
                                                    .module = &b::moduleEntry,
                                                    .methodTable = b::moduleEntry.info.methodTable,
                                                    .methodCount = b::moduleEntry.info.methodCount},
                                    0);
        domainEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        abcEnv = AbcEnv::create(&core, pool, new (gc()) CodeContext(domainEnv, nullptr));
    }

    ScriptEnv* scriptEnv(uint32_t script) const
    {
        return domainEnv->scriptEnvOf(pool->scriptTraitsAt(script)->init());
    }

    ExecCore core{gc()};
    std::vector<const NativeMethodEntry*> methodRows = std::vector<const NativeMethodEntry*>(b::methodCount);
    std::vector<const NativeClassEntry*> classRows = std::vector<const NativeClassEntry*>(b::classCount);
    PoolObject* pool = nullptr;
    DomainEnv* domainEnv = nullptr;
    AbcEnv* abcEnv = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

} // namespace ovrik::test
