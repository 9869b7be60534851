// A core with an execution manager, the built-in block (its natives bound to a thunk
// that must not run), the test block `invoke` read with hand-written compiled bodies,
// and stand-ins for the classes invocation makes objects of.
//
// Every package function of the block belongs to its script type and runs in one
// environment over a global object of that type. Compiled bodies record what they were called with
// in `InvokeTest::calls`, so a test reads back the machine words a call delivered.
#pragma once

#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ListImpl.h"
#include "vm/core/Debugger.h"
#include "vm/core/Profiler.h"
#include "vm/core/Sampler.h"
#include "vm/core/Namespace.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/CompiledInvoker.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/tests/invoke_ids.h"
#include "vm/library/builtin_ids.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace invoketest {

using ovrik::ArgWord;
using ovrik::Atom;
using ovrik::BuiltinType;
using ovrik::MethodEnv;
using ovrik::ScriptObject;
using ovrik::Traits;

namespace mid = ovrik::invoke_block::mid;

// The simplest Array: a dense atom list and nothing else.
class TestArray final : public ScriptObject {
public:
    TestArray(ovrik::VTable* vtable, uint32_t capacity)
        : ScriptObject(vtable, nullptr)
        , m_list(gc(), capacity)
    {
    }

    Atom getUintProperty(uint32_t index) const override
    {
        return index < m_list.length() ? m_list.get(index) : ovrik::undefinedAtom;
    }

    ovrik::AtomList m_list;
};

// A method closure: what it was made over.
class TestClosure final : public ScriptObject {
public:
    TestClosure(ovrik::VTable* vtable, MethodEnv* env, Atom receiver)
        : ScriptObject(vtable, nullptr)
        , env(env)
        , receiver(receiver)
    {
    }

    MethodEnv* env;
    Atom receiver;
};

class StandInClasses final : public ovrik::ExecClasses {
public:
    ScriptObject* newArray(ovrik::Toplevel*, uint32_t capacity) override
    {
        ++arraysMade;
        return new (arrayVTable->traits()->core()->gc(), arrayVTable) TestArray(arrayVTable, capacity);
    }
    void pushArray(ScriptObject* array, Atom value) override { static_cast<TestArray*>(array)->m_list.add(value); }
    uint32_t arrayLength(ScriptObject* array) override { return static_cast<TestArray*>(array)->m_list.length(); }
    std::span<const Atom> denseElements(ScriptObject* array) override
    {
        const ovrik::AtomList& list = static_cast<TestArray*>(array)->m_list;
        return {list.data(), list.length()};
    }
    ScriptObject* newMethodClosure(ovrik::Toplevel*, MethodEnv* env, Atom receiver) override
    {
        return new (closureVTable->traits()->core()->gc(), closureVTable) TestClosure(closureVTable, env, receiver);
    }

    ovrik::VTable* arrayVTable = nullptr;
    ovrik::VTable* closureVTable = nullptr;
    int arraysMade = 0;
};

// Counts its method hooks, and records the depth of the innermost call-stack entry at
// each entry hook. While `reenter` is set, an entry hook at a depth below `reentryDepth`
// calls it, so calls nest inside calls.
class TestDebugger final : public ovrik::Debugger {
public:
    int32_t reportException(ovrik::ExceptionRecord*, bool) override { return 0; }
    void traceMethod(MethodEnv* env) override;
    void traceMethodExit() override { ++exits; }

    int entries = 0;
    int exits = 0;
    std::vector<int32_t> entryDepths;
    std::function<void()> reenter;
    int32_t reentryDepth = 0;
};

// Records the methods it is told of, by their names ("+name" an entry, "-" an exit, "!name"
// a catch); whether it wants data is fixed when it is made.
class TestProfiler final : public ovrik::Profiler {
public:
    explicit TestProfiler(bool wantsData) { m_profilingDataWanted = wantsData ? 1 : 0; }
    void sendString(ovrik::String*) override {}
    void sendLine(int32_t) override {}
    void setProfiling(bool) override {}
    void sendFunctionEnter(ovrik::MethodInfo* method) override;
    void sendFunctionExit() override { events.push_back("-"); }
    void sendCatch(ovrik::MethodInfo* method) override;
    void sendScriptUrl(const char*) override {}
    void sendTimedEvent77() override {}
    void sendTimedEvent78() override {}
    void sendTimedValue79(int32_t) override {}

    std::vector<std::string> events;
};

// A core that makes a debugger, a profiler and a sampler when asked to.
class DebuggableCore final : public ovrik::AvmCore {
public:
    using AvmCore::AvmCore;
    ovrik::Debugger* createDebugger(int32_t) override { return withDebugger ? new (gc()) TestDebugger() : nullptr; }
    ovrik::Profiler* createProfiler() override
    {
        return withProfiler ? new (gc(), Gelmo::GCAllocFlags::Finalize) TestProfiler(profilerWantsData) : nullptr;
    }
    std::unique_ptr<ovrik::Sampler> createSampler() override
    {
        return withSampler ? std::make_unique<ovrik::Sampler>(this) : nullptr;
    }

    bool withDebugger = false;
    bool withProfiler = false;
    bool profilerWantsData = false;
    bool withSampler = false;
};

// One call of a compiled body: the words it received after the receiver, its
// receiver and its environment.
struct Call {
    int method = -1;
    Atom receiverWord = 0;
    std::vector<ArgWord> words;
    MethodEnv* env = nullptr;
    // The depth of the core's innermost call-stack entry during the call, 0 for none.
    int32_t depth = 0;
    // The environment of the core's innermost method frame during the call.
    MethodEnv* frameEnv = nullptr;
    // The collector's scratch top during the call.
    void* scratchTop = nullptr;
};

// The calls compiled bodies recorded, in order.
std::vector<Call>& recordedCalls();
// What the result-returning bodies (asInt, asUint, ...) return: a raw word.
ArgWord& nextResult();

class InvokeTest : public coretest::HeapTest {
public:
    InvokeTest();
    ~InvokeTest() override;

    // The environment of a package function of the block.
    MethodEnv* env(uint32_t methodId);
    ovrik::MethodInfo* method(uint32_t methodId) { return pool->methodAt(methodId); }

    // Calls through the atom invoker with the global object as receiver.
    Atom callAtoms(uint32_t methodId, std::vector<Atom> args);
    // Calls through the environment's typed entry; `args` are machine words.
    ArgWord callTyped(uint32_t methodId, std::vector<ArgWord> args);

    // The error a call raises, "" when it returns.
    static coretest::ScriptError errorOf(const std::function<void()>& call);

    Atom intAtom(int32_t v) { return ovrik::makeIntAtom(v); }
    Atom doubleAtom(double d) { return ovrik::allocDoubleAtom(gc(), d); }
    Atom stringAtom(const char* s) { return ovrik::stringAtom(str(s)); }
    ovrik::String* str(const char* s) { return core.internStringLatin1(s); }

    // A built-in type by its name, or a class of the test block.
    Traits* type(const char* name);
    ScriptObject* newThing(const char* typeName);
    // A plain Object.
    ScriptObject* newObject() { return ScriptObject::create(gc(), objectVTable, nullptr); }

    DebuggableCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    ovrik::VTable* objectVTable = nullptr;

    ovrik::DomainManager types{&core};
    StandInClasses classes;
    ovrik::BaseExecMgr* execMgr = nullptr;
    ovrik::AbcReadContext context;
    ovrik::PoolObject* pool = nullptr;
    ovrik::PoolObject* builtinPool = nullptr;
    Traits* globalTraits = nullptr;
    ovrik::VTable* globalVTable = nullptr;
    ovrik::ScopeChain* scope = nullptr;
    ScriptObject* global = nullptr;
    ovrik::StringOutputStream console;
    // Collected objects the fixture holds live in its own words, which are a root.
    MethodEnv* envs[ovrik::invoke_block::methodCount] = {};
    Traits* standInTypes[2] = {};
    const ovrik::NativeMethodEntry* nativeRows[ovrik::builtin::methodCount] = {};
    ovrik::AbcVerifyErrorThrower readErrors;
    Gelmo::GCRoot m_invokeRoot{gc(), this, sizeof(*this)};

private:
    ovrik::PoolObject* read(const ovrik::PoolBindingInfo& binding);
    // A dynamic type of the test block's pool for objects of `nativeSize` bytes.
    Traits* standInType(const char* name, size_t nativeSize);
};

} // namespace invoketest
