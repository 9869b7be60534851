// A compiled module's lazy-value tables built by hand, with routines that log what
// they compute, over the object model tests' heap and collector.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/exec/LazyValueTable.h"

#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ovrik::test {

// What the routines of the current test do: `compute(argument, env)` answers the value;
// each call is logged by its argument and environment first.
struct LazyRoutineScript {
    std::function<uintptr_t(uintptr_t argument, MethodEnv* env)> compute;
    std::vector<uintptr_t> computed;
    std::vector<MethodEnv*> environments;
};

inline LazyRoutineScript*& currentScript()
{
    static LazyRoutineScript* script = nullptr;
    return script;
}

inline uintptr_t scriptedRoutine(MethodEnv* env, uintptr_t argument)
{
    LazyRoutineScript* script = currentScript();
    script->computed.push_back(argument);
    script->environments.push_back(env);
    return script->compute(argument, env);
}

// The module's static storage: one record per value, computed by `scriptedRoutine`
// with the value's index as its argument, in the environment of method id
// `index % methodCount`.
struct LazyModule {
    explicit LazyModule(uint32_t count, uint32_t methodCount = 1)
        : records(count)
        , pointers(count, nullptr)
        , values(count, 0)
    {
        for (uint32_t i = 0; i < count; ++i)
            records[i] = {i % methodCount, reinterpret_cast<void*>(&scriptedRoutine), i};
        info.lazyEvalTable = records.data();
        info.lazyEvalPointers = pointers.data();
        info.lazyEvalValues = values.data();
        info.lazyEvalCount = count;
        info.environmentCell = &cell;
    }
    ~LazyModule() { releaseLazyValues(info); }
    LazyModule(const LazyModule&) = delete;
    LazyModule& operator=(const LazyModule&) = delete;

    std::vector<AotLazyEvalRecord> records;
    std::vector<void*> pointers;
    std::vector<uintptr_t> values;
    // The environment the module's own words serve: the first its core made.
    AbcEnv* cell = nullptr;
    AotModuleInfo info;
};

// Value i is 10 i + 7 unless a test scripts otherwise.
class LazyValueTest : public CollectorTest {
protected:
    LazyValueTest()
    {
        currentScript() = &m_script;
        m_script.compute = [](uintptr_t argument, MethodEnv*) { return argument * 10 + 7; };
    }
    ~LazyValueTest() override { currentScript() = nullptr; }

    LazyRoutineScript m_script;
};

} // namespace ovrik::test
