// Feeds arbitrary bytes to the block reader as an ABC 46.16 block with a binding record
// (natives and compiled code for the first methods), then asks the pool for what it
// recorded. Every outcome must be a pool or a VerifyError: no crash, no read outside
// the input, no leak.
#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/StringTable.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ovrik;

struct FuzzWorld {
    FuzzWorld()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        strings = std::make_unique<StringTable>(gc.get());
        core.gc = gc.get();
        core.strings = strings.get();
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<StringTable> strings;
    AbcReadContext core;
};

void compiledStandIn() {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld world;
    // The block always claims 46.16, so the bytes reach the sections.
    std::vector<uint8_t> block = {0x10, 0x00, 0x2E, 0x00};
    block.insert(block.end(), data, data + size);

    static const NativeMethodEntry* const nativeRows[4] = {
        reinterpret_cast<const NativeMethodEntry*>(&compiledStandIn), nullptr, nullptr, nullptr};
    static const AotMethodCode methodTable[4] = {nullptr, &compiledStandIn, &compiledStandIn, nullptr};
    const PoolBindingInfo binding{.abcData = block.data(),
                                  .abcLength = block.size(),
                                  .nativeMethods = nativeRows,
                                  .nativeMethodCount = size % 2 ? 4u : 0u,
                                  .methodTable = methodTable,
                                  .methodCount = 4};

    AbcBuffer* buffer = new (world.gc.get()) AbcBuffer(block.data(), block.size());
    try {
        PoolObject* pool = parseAbcBlock(world.core, buffer, nullptr, nullptr, &binding, 1);
        for (uint32_t i = 1; i < pool->stringCount(); ++i)
            pool->getStringAt(i);
        for (uint32_t i = 1; i < pool->multinameCount(); ++i)
            pool->printMultiname(i);
        for (uint32_t id = 0; id < pool->methodCount(); ++id) {
            MethodInfo* m = pool->methodAt(id);
            m->signature();
            m->getName();
            AbcVerifyErrorThrower thrower;
            try {
                m->resolveTypes(&thrower);
            } catch (const AbcVerifyError&) {
            }
        }
    } catch (const AbcVerifyError&) {
    }
    // Nothing of this input survives into the next.
    world.gc->collect();
    return 0;
}
