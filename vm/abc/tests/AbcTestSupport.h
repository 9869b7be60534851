// Blocks written byte by byte, and a fixture with a collector, a core, a fake of the
// execution manager and the domain manager over a root domain, into which the built-in
// block has been read, for the reader's tests.
#pragma once

#include "testsupport/AbcBytes.h"
#include "testsupport/PlayerApiVersions.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Debugger.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"
#include "vm/core/Traits.h"

#include "vm/library/builtin_ids.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {

inline std::string utf8(const String* s)
{
    const Utf8StringHolder holder(s);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string("<null>");
}

// The execution manager: remembers how each method was bound.
class FakeBinder : public MethodBinder {
public:
    struct Bound {
        int32_t id = 0;
        bool hasEntry = false;
        MethodEntry entry;
    };
    void bindMethod(MethodInfo& method, const MethodEntry* entry) override
    {
        bound.push_back({method.methodId(), entry != nullptr, entry ? *entry : MethodEntry{}});
    }
    void signatureResolved(MethodInfo& method, const MethodSignature&) override { resolved.push_back(method.methodId()); }

    std::vector<Bound> bound;
    std::vector<int32_t> resolved;
};

// The outcome of reading a block: the pool, or the error with its arguments.
struct ReadResult {
    PoolObject* pool = nullptr;
    int32_t error = 0;
    std::vector<std::string> args;
};

// A debugger that remembers the blocks it is told of.
class RecordingDebugger final : public Debugger {
public:
    using Debugger::Debugger;
    int32_t reportException(ExceptionRecord*, bool) override { return 0; }
    void abcLoaded(PoolObject* pool, AbcBuffer* buffer) override { loaded.push_back({pool, buffer}); }

    std::vector<std::pair<PoolObject*, AbcBuffer*>> loaded;
};

// A core that makes a debugger when asked to.
class TestCore final : public AvmCore {
public:
    using AvmCore::AvmCore;
    Debugger* createDebugger(int32_t) override { return withDebugger ? new (gc()) RecordingDebugger(this) : nullptr; }
    std::unique_ptr<Sampler> createSampler() override { return withSampler ? std::make_unique<Sampler>(this) : nullptr; }

    bool withDebugger = false;
    bool withSampler = false;
};

// A core whose built-in types are not read yet.
class AbcCoreTest : public ::testing::Test {
protected:
    // The player's API versions; every block of the tests is read for the newest, as the
    // player's own are.
    static constexpr int32_t kApiFirstVersion = coretest::kApiFirstVersion;
    static constexpr int32_t kApiVersionCount = coretest::kApiVersionCount;
    static constexpr uint32_t kApiMask = coretest::kNewestApiMask;

    AbcCoreTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_core = std::make_unique<TestCore>(m_gc.get());
        coretest::setPlayerApiVersions(*m_core);
        m_core->console().setOutputStream(&consoleText);
        types = std::make_unique<DomainManager>(m_core.get());
        // The core's root keeps the domain alive.
        m_core->setBuiltinDomain(Domain::create(m_core.get(), nullptr));
        readDomain = m_core->builtinDomain();
        core.avmCore = m_core.get();
        core.gc = m_gc.get();
        core.strings = &m_core->strings();
        core.namespaces = &m_core->namespaces();
        core.binder = &binder;
        core.types = types.get();
        core.console = &m_core->console();
        core.apiFirstVersion = kApiFirstVersion;
        core.apiVersionCount = kApiVersionCount;
        core.currentApiMask = kApiMask;
        core.modules = {};
    }
    ~AbcCoreTest() override
    {
        m_core->console().setOutputStream(nullptr);
        types.reset();
        m_core.reset();
        m_enter.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    // The built-in block, with a native row for every method id.
    PoolObject* loadBuiltin()
    {
        static const uint8_t kRow = 0;
        m_nativeRows.assign(builtin::methodCount, reinterpret_cast<const NativeMethodEntry*>(&kRow));
        const PoolBindingInfo binding{.abcData = builtin::abcData,
                                      .abcLength = builtin::abcLength,
                                      .nativeMethods = m_nativeRows.data(),
                                      .nativeMethodCount = uint32_t(m_nativeRows.size())};
        return parseBuiltinAbc(core, binding, readDomain);
    }

    // Reads `bytes` (kept alive by the fixture) with `binding`, or with an empty binding
    // record when none is given; `stub` reads them without one.
    ReadResult read(const Bytes& bytes, const PoolBindingInfo* binding = nullptr, bool stub = false,
                    VerifyErrorThrower* toplevel = nullptr)
    {
        const Bytes& kept = m_blocks.emplace_back(bytes);
        AbcBuffer* buffer = new (m_gc.get()) AbcBuffer(kept.data(), kept.size());
        const PoolBindingInfo empty{};
        const PoolBindingInfo* record = stub ? nullptr : binding ? binding : &empty;
        ReadResult result;
        try {
            result.pool = parseAbcBlock(core, buffer, toplevel, readDomain, record, kApiMask);
        } catch (const AbcVerifyError& e) {
            result.error = e.errorId();
            for (const std::string& a : e.args())
                result.args.push_back(a);
        }
        return result;
    }

    PoolObject* readOk(const Bytes& bytes, const PoolBindingInfo* binding = nullptr)
    {
        ReadResult r = read(bytes, binding);
        EXPECT_EQ(r.error, 0) << (r.args.empty() ? "" : r.args[0]);
        return r.pool;
    }

    StringTable& strings() { return m_core->strings(); }
    TestCore& avmCore() { return *m_core; }
    // Gives the core its debugger.
    RecordingDebugger& addDebugger()
    {
        m_core->withDebugger = true;
        m_core->createTools(0);
        return *static_cast<RecordingDebugger*>(m_core->debugger());
    }
    String* interned(const char* text) { return m_core->internStringLatin1(text); }
    BuiltinTypeTable& builtins() { return *m_core->builtinTypes(); }
    Traits* builtinType(BuiltinType type) { return builtins().type(type); }
    // The public namespace every block of the tests defines its names in.
    Namespace* publicNamespace() { return m_core->namespaces().publicNamespaceForMask(kApiMask); }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<TestCore> m_core;
    std::deque<Bytes> m_blocks;
    std::vector<const NativeMethodEntry*> m_nativeRows;
    StringOutputStream consoleText;
    FakeBinder binder;
    std::unique_ptr<DomainManager> types;
    AbcReadContext core;
    PoolObject* builtinPool = nullptr;
    // The domain blocks are read into: the root domain unless a test sets another.
    Domain* readDomain = nullptr;
};

// A core that has read the built-in block.
class AbcTest : public AbcCoreTest {
protected:
    AbcTest()
    {
        builtinPool = loadBuiltin();
        binder.bound.clear();
        consoleText.clear();
    }
};

} // namespace ovrik::test
