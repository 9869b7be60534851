// Feeds arbitrary bytes to the block reader as an ABC 46.16 block with a binding record
// (natives and compiled code for the first methods), after the built-in block, then asks
// the pool for what it recorded and resolves the types it made. Every outcome must be a
// pool or a VerifyError: no crash, no read outside the input, no leak.
#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/abc/fuzz/ReaderWorld.h"
#include "vm/core/AvmCore.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/Traits.h"
#include "vm/library/builtin_ids.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <memory>
#include <vector>

namespace {

using namespace ovrik;

void compiledStandIn() {}

using FuzzWorld = fuzz::ReaderWorld;

void exercise(AvmCore& core, PoolObject* pool)
{
    for (uint32_t i = 1; i < pool->stringCount(); ++i)
        pool->getStringAt(i);
    for (uint32_t i = 1; i < pool->multinameCount(); ++i)
        pool->printMultiname(i);
    AbcVerifyErrorThrower thrower;
    auto attempt = [](auto&& action) {
        try {
            action();
        } catch (const AbcVerifyError&) {
        }
    };
    for (uint32_t id = 0; id < pool->methodCount(); ++id) {
        MethodInfo* m = pool->methodAt(id);
        m->signature();
        m->getName();
        attempt([&] { m->resolveTypes(&thrower); });
    }
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* classType = pool->classTraitsAt(i);
        attempt([&] { resolveSignatures(*classType->itraits(), &thrower); });
        attempt([&] { resolveSignatures(*classType, &thrower); });
    }
    for (uint32_t k = 0; k < pool->scriptCount(); ++k)
        attempt([&] { resolveSignatures(*pool->scriptTraitsAt(k), &thrower); });
    AbcEnv::create(&core, pool, nullptr);
}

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
    // A module whose tables take the types of the scripts and activations; neither
    // count can reach the block's size. Like a module's static storage, the tables are
    // not scanned by the collector.
    std::vector<Traits*> scriptTraits(block.size());
    std::vector<Traits*> activationTraits(block.size());
    AotModuleEntry module;
    module.info.scriptTraits = scriptTraits.data();
    module.info.activationTraits = activationTraits.data();
    const PoolBindingInfo binding{.abcData = block.data(),
                                  .abcLength = block.size(),
                                  .nativeMethods = nativeRows,
                                  .nativeMethodCount = size % 2 ? 4u : 0u,
                                  .module = size % 3 ? &module : nullptr,
                                  .methodTable = methodTable,
                                  .methodCount = 4};

    // Each input reads into a new domain over the built-in one, so that no definition
    // of an earlier input, collected since, is looked up.
    Domain* domain = Domain::create(world.core.get(), world.core->builtinDomain());
    AbcBuffer* buffer = new (world.gc.get()) AbcBuffer(block.data(), block.size());
    try {
        PoolObject* pool = parseAbcBlock(world.context, buffer, nullptr, domain, &binding, world.context.currentApiMask);
        exercise(*world.core, pool);
    } catch (const AbcVerifyError&) {
    }
    // Nothing of this input survives into the next.
    world.gc->collect();
    return 0;
}
