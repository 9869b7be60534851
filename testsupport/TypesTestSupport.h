// A core and a block reader's context for the length of one test,
// and the types of generated blocks as the block reader makes them: the built-in block
// first, then blocks that build on it.
#pragma once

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
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/library/builtin_ids.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {

inline std::string utf8(const String* s)
{
    const Utf8StringHolder holder(s);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string("<null>");
}

class NullBinder final : public MethodBinder {
public:
    void bindMethod(MethodInfo&, const MethodEntry*) override {}
    void signatureResolved(MethodInfo&, const MethodSignature&) override {}
};

// The types one block defines, by class index and by name.
struct BlockDefs {
    PoolObject* pool = nullptr;
    std::vector<Traits*> instances;
    std::vector<Traits*> classes;
    std::vector<Traits*> scripts;
    // Per method id with a body, the position of its activation's trait list.
    std::map<uint32_t, const uint8_t*> activations;
    std::map<std::string, Traits*> byName;

    Traits* operator[](const std::string& name) const
    {
        auto it = byName.find(name);
        EXPECT_NE(it, byName.end()) << "no class " << name;
        return it == byName.end() ? nullptr : it->second;
    }
};

class TypesTest : public ::testing::Test {
protected:
    static constexpr int32_t kApiFirstVersion = coretest::kApiFirstVersion;
    static constexpr int32_t kApiVersionCount = coretest::kApiVersionCount;
    // Both blocks are read for the newest API version, as the player's own are.
    static constexpr uint32_t kApiMask = coretest::kNewestApiMask;

    TypesTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_core = std::make_unique<AvmCore>(m_gc.get());
        coretest::setPlayerApiVersions(*m_core);
        m_core->console().setOutputStream(&console);
        types = std::make_unique<DomainManager>(m_core.get());
        // Every block is read into one root domain, which the core's root keeps alive.
        m_core->setBuiltinDomain(Domain::create(m_core.get(), nullptr));
        context.avmCore = m_core.get();
        context.gc = m_gc.get();
        context.strings = &m_core->strings();
        context.binder = &m_binder;
        context.types = types.get();
        context.namespaces = &m_core->namespaces();
        context.console = &m_core->console();
        context.apiFirstVersion = kApiFirstVersion;
        context.apiVersionCount = kApiVersionCount;
        context.currentApiMask = kApiMask;
        context.modules = {};
    }
    ~TypesTest() override
    {
        m_core->console().setOutputStream(nullptr);
        types.reset();
        m_core.reset();
        m_enter.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }
    AvmCore& core() const { return *m_core; }
    NamespaceTable& namespaces() const { return m_core->namespaces(); }
    String* interned(const char* text) { return m_core->internStringLatin1(text); }
    // The public namespace of the blocks' API version.
    Namespace* publicNamespace() { return namespaces().publicNamespaceForMask(kApiMask); }

    // The built-in block, read with a native row for every method and the class rows
    // given (by class index), and its types.
    BlockDefs& loadBuiltin(std::vector<const NativeClassEntry*> classRows = {})
    {
        static const uint8_t kRow = 0;
        m_nativeRows.assign(builtin::methodCount, reinterpret_cast<const NativeMethodEntry*>(&kRow));
        m_classRows = std::move(classRows);
        PoolBindingInfo binding{.abcData = builtin::abcData,
                                .abcLength = builtin::abcLength,
                                .nativeMethods = m_nativeRows.data(),
                                .nativeClasses = m_classRows.data(),
                                .nativeMethodCount = uint32_t(m_nativeRows.size()),
                                .nativeClassCount = uint32_t(m_classRows.size())};
        m_builtin = read(builtin::abcData, builtin::abcLength, &binding);
        return m_builtin;
    }

    // A block that builds on the built-in one.
    BlockDefs read(const uint8_t* data, size_t length, uint32_t verbose = 0)
    {
        const PoolBindingInfo binding{.abcData = data, .abcLength = length};
        context.verboseFlags = verbose;
        BlockDefs defs = read(data, length, &binding);
        context.verboseFlags = 0;
        return defs;
    }

    // The error a call raises through the thrower, or 0.
    int32_t errorOf(const std::function<void()>& action, std::vector<std::string>* args = nullptr)
    {
        try {
            action();
        } catch (const AbcVerifyError& e) {
            if (args)
                args->assign(e.args().begin(), e.args().end());
            return e.errorId();
        }
        return 0;
    }

    // The binding of a public name in a type's chain.
    Binding bindingOf(Traits* type, const char* name)
    {
        return getTraitsBindings(*type)->findBinding(interned(name), publicNamespace());
    }

    AbcVerifyErrorThrower thrower;
    StringOutputStream console;
    std::unique_ptr<DomainManager> types;
    AbcReadContext context;

private:
    BlockDefs read(const uint8_t* data, size_t length, const PoolBindingInfo* binding)
    {
        AbcBuffer* buffer = new (m_gc.get()) AbcBuffer(data, length);
        BlockDefs defs;
        // Without a toplevel a block whose bindings are illegal still reads; the tests
        // raise those errors type by type.
        defs.pool = parseAbcBlock(context, buffer, nullptr, m_core->builtinDomain(), binding, kApiMask);
        collectTypes(defs);
        return defs;
    }

    void collectTypes(BlockDefs& defs)
    {
        PoolObject& pool = *defs.pool;
        for (uint32_t i = 0; i < pool.classCount(); ++i) {
            Traits* classType = pool.classTraitsAt(i);
            defs.classes.push_back(classType);
            defs.instances.push_back(classType->itraits());
            defs.byName[utf8(classType->itraits()->name())] = classType->itraits();
        }
        for (uint32_t k = 0; k < pool.scriptCount(); ++k)
            defs.scripts.push_back(pool.scriptTraitsAt(k));
        for (uint32_t id = 0; id < pool.methodCount(); ++id) {
            if (const uintptr_t activation = pool.methodAt(id)->activation())
                defs.activations[id] = reinterpret_cast<Traits*>(activation)->traitsPos();
        }
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<AvmCore> m_core;
    std::vector<const NativeMethodEntry*> m_nativeRows;
    std::vector<const NativeClassEntry*> m_classRows;
    NullBinder m_binder;
    BlockDefs m_builtin;
};

} // namespace ovrik::test
