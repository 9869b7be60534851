// A core and a block reader's context for the length of one test,
// and the types of generated blocks made the way the class and script readers make
// them: the built-in block first, then blocks that build on it.
//
// The instance, class, script and body sections are walked here only as far as the
// tests need: the types get their records, names, bases, flags and initialisers, and
// the methods their traits name are bound to them.
#pragma once

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitRecords.h"
#include "vm/abc/Traits.h"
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

// Types by qualified name, over every block read: what a domain gives the pools.
class BlockTypes final : public AbcTypeSystem {
public:
    void define(String* name, Namespace* ns, Traits* type) { m_named[{name, ns}] = type; }
    void setBuiltin(BuiltinType byte, Traits* type)
    {
        type->m_builtinType = byte;
        m_builtins[size_t(byte)] = type;
    }

    Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower*) override
    {
        MultinameRecord name;
        pool.parseMultiname(index, name);
        if (!name.name)
            return nullptr;
        if (name.isNamespaceSet()) {
            if (name.namespaceSetIndex == 0)
                return nullptr;
            NamespaceSet* set = pool.getNamespaceSet(name.namespaceSetIndex);
            for (uint32_t i = 0; i < set->count(); ++i) {
                if (Traits* t = find(name.name, set->namespaceAt(i)))
                    return t;
            }
            return nullptr;
        }
        return find(name.name, pool.getNamespace(name.namespaceIndex));
    }
    Traits* builtinType(uint8_t byte) const override { return byte < 27 ? m_builtins[byte] : nullptr; }
    Traits* applyTypeParameter(Traits*, Traits*, VerifyErrorThrower*) override { return nullptr; }
    uint8_t builtinTypeOf(const Traits* t) const override
    {
        return !t || t->builtinType() == BuiltinType::None ? 0 : uint8_t(t->builtinType());
    }
    uint8_t kindOf(const Traits* t) const override { return uint8_t(t->kind()); }
    String* printableNameOf(const Traits* t) override { return const_cast<Traits*>(t)->printableName(); }
    MethodInfo* initialiserOf(const Traits* t) const override { return t->init(); }

private:
    Traits* find(const String* name, const Namespace* ns) const
    {
        auto it = m_named.find({name, ns});
        return it == m_named.end() ? nullptr : it->second;
    }

    std::map<std::pair<const String*, const Namespace*>, Traits*> m_named;
    Traits* m_builtins[27] = {};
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
    static constexpr int32_t kApiFirstVersion = 660;
    static constexpr int32_t kApiVersionCount = 14;
    // Both blocks are read for the newest API version, as the player's own are.
    static constexpr uint32_t kApiMask = 1u << (kApiVersionCount - 1);

    TypesTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_core = std::make_unique<AvmCore>(m_gc.get());
        // The player's versions: each sees itself and the older ones. No URI is
        // versioned, so bindings are stored under the blocks' own namespaces.
        std::vector<ApiMask> compatibility;
        for (int32_t k = 0; k < kApiVersionCount; ++k)
            compatibility.push_back((ApiMask(2) << k) - 1);
        m_core->setApiInfo(kApiFirstVersion, kApiVersionCount, {}, std::move(compatibility));
        m_core->console().setOutputStream(&console);
        context.gc = m_gc.get();
        context.strings = &m_core->strings();
        context.binder = &m_binder;
        context.types = &types;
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

    // The built-in block, read with a native row for every method, and its types.
    BlockDefs& loadBuiltin()
    {
        static const uint8_t kRow = 0;
        m_nativeRows.assign(builtin::methodCount, reinterpret_cast<const NativeMethodEntry*>(&kRow));
        PoolBindingInfo binding{.abcData = builtin::abcData,
                                .abcLength = builtin::abcLength,
                                .nativeMethods = m_nativeRows.data(),
                                .nativeMethodCount = uint32_t(m_nativeRows.size())};
        m_builtin = read(builtin::abcData, builtin::abcLength, &binding, true);
        return m_builtin;
    }

    // A block that builds on the built-in one.
    BlockDefs read(const uint8_t* data, size_t length, uint32_t verbose = 0)
    {
        const PoolBindingInfo binding{.abcData = data, .abcLength = length};
        context.verboseFlags = verbose;
        BlockDefs defs = read(data, length, &binding, false);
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
        return type->getTraitsBindings()->findBinding(interned(name), publicNamespace());
    }

    AbcVerifyErrorThrower thrower;
    StringOutputStream console;
    BlockTypes types;
    AbcReadContext context;

private:
    BlockDefs read(const uint8_t* data, size_t length, const PoolBindingInfo* binding, bool isBuiltin)
    {
        AbcBuffer* buffer = new (m_gc.get()) AbcBuffer(data, length);
        BlockDefs defs;
        defs.pool = parseAbcBlock(context, buffer, &thrower, nullptr, binding, kApiMask);
        defineTypes(defs, isBuiltin);
        return defs;
    }

    // --- A walk over the sections after the metadata ---

    struct Walk {
        const uint8_t* p;
        const uint8_t* end;
        uint32_t u30()
        {
            uint32_t v = 0;
            const bool ok = decodeVarU32(p, end, v);
            EXPECT_TRUE(ok);
            return v;
        }
        uint8_t u8() { return p < end ? *p++ : 0; }
        void skipMethodRecord()
        {
            const uint32_t params = u30();
            u30();
            for (uint32_t i = 0; i < params; ++i)
                u30();
            u30();
            const uint8_t flags = u8();
            if (flags & 0x08) {
                const uint32_t options = u30();
                for (uint32_t i = 0; i < options; ++i) {
                    u30();
                    u8();
                }
            }
            if (flags & 0x80) {
                for (uint32_t i = 0; i < params; ++i)
                    u30();
            }
        }
        void skipTraits(const PoolObject& pool)
        {
            TraitRecords records(pool, p, TraitsKind::Activation);
            TraitRecord trait;
            while (records.next(trait)) {
            }
            p = records.position();
        }
    };

    const uint8_t* instanceSection(PoolObject& pool)
    {
        Walk w{nullptr, pool.blockEnd()};
        if (pool.metadataCount() > 0) {
            w.p = pool.metadataPosition(pool.metadataCount() - 1);
            w.u30();
            const uint32_t items = w.u30();
            for (uint32_t i = 0; i < 2 * items; ++i)
                w.u30();
            return w.p;
        }
        w.p = pool.methodAt(pool.methodCount() - 1)->infoPosition();
        w.skipMethodRecord();
        w.u30(); // the metadata count, 0
        return w.p;
    }

    void defineTypes(BlockDefs& defs, bool isBuiltin)
    {
        PoolObject& pool = *defs.pool;
        Walk w{instanceSection(pool), pool.blockEnd()};
        const uint32_t classCount = w.u30();
        for (uint32_t i = 0; i < classCount; ++i)
            defs.instances.push_back(readInstance(defs, w, isBuiltin));
        for (uint32_t i = 0; i < classCount; ++i)
            defs.classes.push_back(readClass(defs, w, i));
        const uint32_t scriptCount = w.u30();
        for (uint32_t i = 0; i < scriptCount; ++i)
            defs.scripts.push_back(readScript(defs, w));
        const uint32_t bodies = w.u30();
        for (uint32_t i = 0; i < bodies; ++i) {
            const uint32_t method = w.u30();
            for (int k = 0; k < 4; ++k)
                w.u30();
            w.p += w.u30();
            const uint32_t exceptions = w.u30();
            for (uint32_t k = 0; k < 5 * exceptions; ++k)
                w.u30();
            defs.activations[method] = w.p;
            w.skipTraits(pool);
        }
        for (Traits* t : defs.instances)
            bindMethods(t);
        for (Traits* t : defs.classes)
            bindMethods(t);
        for (Traits* t : defs.scripts)
            bindMethods(t);
    }

    Traits* readInstance(BlockDefs& defs, Walk& w, bool isBuiltin)
    {
        PoolObject& pool = *defs.pool;
        const uint8_t* position = w.p;
        MultinameRecord name;
        pool.parseMultiname(w.u30(), name);
        const uint32_t baseIndex = w.u30();
        Traits* base = baseIndex ? pool.traitsForTypeIndex(baseIndex, &thrower, false) : nullptr;
        const uint8_t flags = w.u8();
        Namespace* protectedNs = (flags & 0x08) ? pool.getNamespace(w.u30()) : nullptr;
        const uint32_t interfaces = w.u30();
        for (uint32_t i = 0; i < interfaces; ++i)
            w.u30();
        MethodInfo* init = pool.methodAt(w.u30());
        w.skipTraits(pool);

        const uint16_t size = base ? base->m_sizeofInstance : uint16_t(sizeof(ScriptObject));
        const TraitsKind kind = (flags & 0x04) ? TraitsKind::Interface : TraitsKind::Instance;
        Traits* t = Traits::newTraits(m_core.get(), &pool, base, size, size, position, kind);
        Namespace* ns = name.isNamespaceSet() ? pool.getNamespaceSet(name.namespaceSetIndex)->namespaceAt(0)
                                              : pool.getNamespace(name.namespaceIndex);
        t->m_name = name.name;
        t->m_ns = ns;
        t->m_protectedNamespace = protectedNs;
        if (!(flags & 0x01))
            t->m_flags |= kTraitsDynamic;
        if (flags & 0x02)
            t->m_flags |= kTraitsFinal;
        init->bindToTraits(t);
        t->m_init = init;
        types.define(name.name, ns, t);
        const std::string text = utf8(name.name);
        defs.byName[text] = t;
        if (isBuiltin)
            setBuiltinByName(text, t);
        return t;
    }

    Traits* readClass(BlockDefs& defs, Walk& w, uint32_t index)
    {
        PoolObject& pool = *defs.pool;
        const uint8_t* position = w.p;
        MethodInfo* init = pool.methodAt(w.u30());
        w.skipTraits(pool);
        Traits* instance = defs.instances[index];
        Traits* classType = types.builtinType(uint8_t(BuiltinType::Class));
        const auto size = uint16_t(sizeof(ClassClosure));
        Traits* t = Traits::newTraits(m_core.get(), &pool, classType, size, size, position, TraitsKind::Class);
        t->m_name = m_core->internString(m_core->concatStrings(instance->name(), interned("$")));
        t->m_ns = instance->ns();
        t->m_protectedNamespace = instance->protectedNamespace();
        t->m_itraits = instance;
        t->m_flags |= kTraitsDynamic | kTraitsFinal;
        init->bindToTraits(t);
        t->m_init = init;
        pool.setClassTraits(index, t);
        return t;
    }

    Traits* readScript(BlockDefs& defs, Walk& w)
    {
        PoolObject& pool = *defs.pool;
        const uint8_t* position = w.p;
        MethodInfo* init = pool.methodAt(w.u30());
        w.skipTraits(pool);
        Traits* object = types.builtinType(uint8_t(BuiltinType::Object));
        const auto size = uint16_t(sizeof(ScriptObject));
        Traits* t = Traits::newTraits(m_core.get(), &pool, object, size, size, position, TraitsKind::Script);
        t->m_name = interned("global");
        t->m_ns = namespaces().publicNamespaceForMask(pool.apiMask());
        t->m_flags |= kTraitsDynamic | kTraitsFinal;
        init->bindToTraits(t);
        t->m_init = init;
        return t;
    }

    // Binds the methods a type's traits name, with the marks the trait reader sets.
    void bindMethods(Traits* t)
    {
        TraitRecords records(*t->pool(), t->traitsPos(), t->kind());
        TraitRecord trait;
        while (records.next(trait)) {
            if (!trait.isMethodLike())
                continue;
            MethodInfo* m = t->pool()->methodAt(trait.methodIndex);
            m->bindToTraits(t);
            if (trait.kind == TraitKind::Getter)
                m->setFlags(method_flag::kGetter);
            if (trait.kind == TraitKind::Setter)
                m->setFlags(method_flag::kSetter);
            if ((trait.attributes & kTraitFinal) || t->isFinal())
                m->setFlags(method_flag::kFinal);
            if (trait.hasOverride())
                m->setFlags(method_flag::kOverride);
        }
    }

    void setBuiltinByName(const std::string& name, Traits* t)
    {
        static const std::map<std::string, BuiltinType> kBuiltins = {
            {"Array", BuiltinType::Array},       {"Boolean", BuiltinType::Boolean},
            {"Class", BuiltinType::Class},       {"Date", BuiltinType::Date},
            {"Error", BuiltinType::Error},       {"Function", BuiltinType::Function},
            {"int", BuiltinType::Int},           {"Math", BuiltinType::Math},
            {"MethodClosure", BuiltinType::MethodClosure}, {"Namespace", BuiltinType::Namespace},
            {"Number", BuiltinType::Number},     {"Object", BuiltinType::Object},
            {"QName", BuiltinType::QName},       {"RegExp", BuiltinType::RegExp},
            {"String", BuiltinType::String},     {"uint", BuiltinType::Uint},
            {"Vector", BuiltinType::Vector},     {"XMLList", BuiltinType::XMLList},
            {"XML", BuiltinType::XML},
        };
        auto it = kBuiltins.find(name);
        if (it != kBuiltins.end())
            types.setBuiltin(it->second, t);
        if (name == "Object") {
            // The core's void type, which return types name.
            Traits* voidType =
                Traits::newTraits(m_core.get(), t->pool(), nullptr, 0, 0, nullptr, TraitsKind::Singleton);
            voidType->m_name = interned("void");
            voidType->m_ns = t->ns();
            types.setBuiltin(BuiltinType::Void, voidType);
            types.define(voidType->m_name, voidType->m_ns, voidType);
        }
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<AvmCore> m_core;
    std::vector<const NativeMethodEntry*> m_nativeRows;
    NullBinder m_binder;
    BlockDefs m_builtin;
};

} // namespace ovrik::test
