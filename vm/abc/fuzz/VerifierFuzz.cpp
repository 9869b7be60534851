// Feeds arbitrary bytes to the verifier as the code and handler table of one method of a
// fixed block (a script with a method of two String parameters, a closure bound to
// nothing and a class A over Object), after the built-in block. The first byte splits
// the input into code and handler table. Every outcome must be success or a
// VerifyError: no crash, no read outside the input, no leak.
#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/CodeWriter.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Verifier.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/abc/fuzz/ReaderWorld.h"
#include "vm/core/AvmCore.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/library/builtin_ids.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace ovrik;
using Bytes = std::vector<uint8_t>;

void put(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes u30(uint32_t v)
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

Bytes text(std::string_view s)
{
    Bytes out = u30(uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Multiname k (1 to 9) is the public name of string k + 1. After them: 10 AS3::charAt,
// 11 __AS3__.vec::Vector, 12 Vector.<int> and 13 a run-time name in the public
// namespace (namespace set 1), for the calls and element accesses of built-in types.
constexpr const char* kNames[] = {"Object", "String", "A", "x", "m", "f", "int", "Math", "min"};
constexpr const char* kOtherStrings[] = {"charAt", "Vector", "__AS3__.vec", "http://tarmo.invalid/AS3/2006/builtin"};
constexpr uint32_t kObject = 1, kString = 2, kA = 3, kM = 5, kInt = 7;
// The method the input becomes the body of: two String parameters, an activation and
// its own default XML namespace.
constexpr uint32_t kFuzzedMethod = 1;
constexpr uint8_t kFuzzedFlags = 0x02 | 0x40;

Bytes fixedBlock()
{
    Bytes b = {0x10, 0x00, 0x2E, 0x00};
    put(b, u30(0)); // ints
    put(b, u30(0)); // uints
    put(b, u30(0)); // doubles
    const uint32_t names = uint32_t(std::size(kNames));
    put(b, u30(names + uint32_t(std::size(kOtherStrings)) + 2));
    put(b, text(""));
    for (const char* name : kNames)
        put(b, text(name));
    for (const char* other : kOtherStrings)
        put(b, text(other));
    // Namespaces: the public one, the vector package, AS3.
    put(b, u30(4));
    put(b, {0x16});
    put(b, u30(1));
    put(b, {0x16});
    put(b, u30(names + 4));
    put(b, {0x08});
    put(b, u30(names + 5));
    put(b, u30(2)); // namespace sets: {public}
    put(b, {1, 1});
    put(b, u30(names + 5));
    for (uint32_t i = 0; i < names; ++i) {
        put(b, {0x07});
        put(b, u30(1));
        put(b, u30(i + 2));
    }
    put(b, {0x07, 3});
    put(b, u30(names + 2)); // AS3::charAt
    put(b, {0x07, 2});
    put(b, u30(names + 3)); // __AS3__.vec::Vector
    put(b, {0x1D});
    put(b, u30(names + 2));
    put(b, {1});
    put(b, u30(kInt)); // Vector.<int>
    put(b, {0x1B, 1});  // [] in the public namespace
    // Methods: the script initialiser, the fuzzed method, the closure, A's two
    // initialisers.
    put(b, u30(5));
    auto plainMethod = [&] { put(b, {0, 0, 0, 0}); };
    plainMethod();
    put(b, {2, 0});
    put(b, u30(kString));
    put(b, u30(kString));
    put(b, {0, kFuzzedFlags});
    plainMethod();
    plainMethod();
    plainMethod();
    put(b, u30(0)); // metadata
    // Class A over Object, sealed, with initialisers 3 and 4.
    put(b, u30(1));
    put(b, u30(kA));
    put(b, u30(kObject));
    put(b, {0x01, 0, 3, 0});
    put(b, {4, 0});
    // The script: initialiser 0, method m and class A.
    put(b, u30(1));
    put(b, {0, 2});
    put(b, u30(kM));
    put(b, {1, 0, kFuzzedMethod});
    put(b, u30(kA));
    put(b, {4, 0, 0});
    // Bodies of one returnvoid each, the fuzzed method's replaced per input.
    put(b, u30(5));
    for (uint8_t id = 0; id < 5; ++id)
        put(b, {id, 1, uint8_t(id == kFuzzedMethod ? 4 : 1), 0, 1, 1, 0x47, 0, 0});
    return b;
}

struct FuzzWorld : fuzz::ReaderWorld {
    Bytes block = fixedBlock();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld world;
    // The body: fixed figures, then the input's code and handler table.
    const size_t codeLength = size ? std::min<size_t>(data[0], size - 1) : 0;
    Bytes body;
    put(body, {6, 4, 0, 3});
    put(body, u30(uint32_t(codeLength)));
    if (size > 1)
        body.insert(body.end(), data + 1, data + size);

    // Each input reads into a new domain, so that nothing an earlier input recorded
    // (bound closures, class chains) is seen again.
    Domain* domain = Domain::create(world.core.get(), world.core->builtinDomain());
    AbcBuffer* buffer = new (world.gc.get()) AbcBuffer(world.block.data(), world.block.size());
    const PoolBindingInfo binding{};
    AbcVerifyErrorThrower thrower;
    PoolObject* pool = parseAbcBlock(world.context, buffer, nullptr, domain, &binding, world.context.currentApiMask);
    Traits* script = pool->scriptTraitsAt(0);
    script->m_declaringScope = ScopeTypeChain::createEmpty(world.gc.get(), script);
    MethodInfo* method = pool->methodAt(kFuzzedMethod);
    method->setBodyPosition(body.data(), body.data() + body.size());
    for (uint32_t id = 0; id < pool->methodCount(); ++id)
        pool->methodAt(id)->resolveTypes(&thrower);
    // Twice: the second verification keeps the first one's handler table and chains.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CodeWriter plain;
        try {
            verifyMethodBody(method, method->signature(), &thrower, nullptr, &plain);
        } catch (const AbcVerifyError&) {
        }
    }
    // Nothing of this input survives into the next.
    world.gc->collect();
    return 0;
}
