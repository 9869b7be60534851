// Blocks written byte by byte, and a fixture with a collector, a string table and fakes
// of the execution manager and the type system, for the reader's tests.
#pragma once

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"

#include "memory/GC.h"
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

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes u30(uint32_t v)
{
    Bytes out;
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out.push_back(byte);
    } while (v);
    return out;
}

inline Bytes u8(uint8_t v) { return {v}; }

// A u30 length and the text's bytes.
inline Bytes str(std::string_view text)
{
    return u30(uint32_t(text.size())) + Bytes(text.begin(), text.end());
}

inline Bytes f64(double d)
{
    Bytes out(8);
    std::memcpy(out.data(), &d, 8);
    return out;
}

inline Bytes version(uint16_t major, uint16_t minor)
{
    return {uint8_t(minor), uint8_t(minor >> 8), uint8_t(major), uint8_t(major >> 8)};
}

// The sections of a block up to its metadata, each a count and the entries' bytes.
struct Section {
    uint32_t count = 0;
    Bytes body;
};

struct BlockBytes {
    Bytes versionWord = version(46, 16);
    Section ints, uints, doubles, strings, namespaces, namespaceSets, multinames, methods, metadata;
    // Bytes after the metadata (the sections this reader leaves to the type readers).
    Bytes tail = {0, 0, 0, 0};

    Bytes bytes() const
    {
        Bytes out = versionWord;
        for (const Section* s : {&ints, &uints, &doubles, &strings, &namespaces, &namespaceSets, &multinames, &methods,
                                 &metadata})
            out = out + u30(s->count) + s->body;
        return out + tail;
    }
};

// A method record: parameter types, return type, name, flags, then the extras.
inline Bytes methodRecord(std::vector<uint32_t> params, uint32_t returnType, uint32_t name, uint8_t flags,
                          const Bytes& extras = {})
{
    Bytes out = u30(uint32_t(params.size())) + u30(returnType);
    for (uint32_t p : params)
        out = out + u30(p);
    return out + u30(name) + u8(flags) + extras;
}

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

// Types by name. A Traits pointer handed out is the address of a FakeType.
struct FakeType {
    std::string name;
    uint8_t builtin = builtin_type::kNotBuiltin;
    uint8_t kind = traits_kind::kInstance;
    MethodInfo* initialiser = nullptr;
};

class FakeTypes : public AbcTypeSystem {
public:
    FakeType* add(std::string name, uint8_t builtin = builtin_type::kNotBuiltin, uint8_t kind = traits_kind::kInstance)
    {
        auto& slot = m_types[name];
        slot = std::make_unique<FakeType>(FakeType{name, builtin, kind, nullptr});
        return slot.get();
    }
    static Traits* traits(FakeType* t) { return reinterpret_cast<Traits*>(t); }
    static const FakeType* fake(const Traits* t) { return reinterpret_cast<const FakeType*>(t); }

    Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower*) override
    {
        MultinameRecord name;
        pool.parseMultiname(index, name);
        auto it = m_types.find(utf8(name.name));
        return it == m_types.end() ? nullptr : traits(it->second.get());
    }
    Traits* builtinType(uint8_t byte) const override
    {
        for (const auto& [name, type] : m_types) {
            if (type->builtin == byte)
                return traits(type.get());
        }
        return nullptr;
    }
    Traits* applyTypeParameter(Traits* base, Traits* parameter, VerifyErrorThrower*) override
    {
        if (fake(base)->builtin != builtin_type::kVector)
            return nullptr;
        const std::string name = "Vector.<" + (parameter ? fake(parameter)->name : std::string("*")) + ">";
        auto it = m_types.find(name);
        return traits(it != m_types.end() ? it->second.get() : add(name));
    }
    uint8_t builtinTypeOf(const Traits* t) const override { return fake(t)->builtin; }
    uint8_t kindOf(const Traits* t) const override { return fake(t)->kind; }
    String* printableNameOf(const Traits* t) override
    {
        const std::string& n = fake(t)->name;
        return strings->newStringUTF8(n.data(), int32_t(n.size()));
    }
    MethodInfo* initialiserOf(const Traits* t) const override { return fake(t)->initialiser; }

    StringTable* strings = nullptr;

private:
    std::map<std::string, std::unique_ptr<FakeType>> m_types;
};

// The outcome of reading a block: the pool, or the error with its arguments.
struct ReadResult {
    PoolObject* pool = nullptr;
    int32_t error = 0;
    std::vector<std::string> args;
};

class AbcTest : public ::testing::Test {
protected:
    AbcTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_strings = std::make_unique<StringTable>(m_gc.get());
        types.strings = m_strings.get();
        core.gc = m_gc.get();
        core.strings = m_strings.get();
        core.binder = &binder;
        core.types = &types;
        core.modules = {};
    }
    ~AbcTest() override
    {
        m_strings.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    // Reads `bytes` (kept alive by the fixture) with `binding`, or with an empty binding
    // record when none is given; `stub` reads them without one.
    ReadResult read(const Bytes& bytes, const PoolBindingInfo* binding = nullptr, bool stub = false)
    {
        const Bytes& kept = m_blocks.emplace_back(bytes);
        AbcBuffer* buffer = new (m_gc.get()) AbcBuffer(kept.data(), kept.size());
        const PoolBindingInfo empty{};
        const PoolBindingInfo* record = stub ? nullptr : binding ? binding : &empty;
        ReadResult result;
        try {
            result.pool = parseAbcBlock(core, buffer, nullptr, nullptr, record, 1);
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

    StringTable& strings() { return *m_strings; }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<StringTable> m_strings;
    std::deque<Bytes> m_blocks;
    FakeBinder binder;
    FakeTypes types;
    AbcReadContext core;
};

} // namespace ovrik::test
