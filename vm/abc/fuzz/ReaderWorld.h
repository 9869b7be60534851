// The world the block fuzz targets read into: a heap, an entered collector, a core with
// the player's API versions and a type system, and the built-in block read first (its
// natives one stand-in row), so that the fuzzed blocks after it reach every section.
#pragma once

#include "testsupport/PlayerApiVersions.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/AvmCore.h"
#include "vm/core/NamespaceTable.h"
#include "vm/library/builtin_ids.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <memory>
#include <vector>

namespace ovrik::fuzz {

struct ReaderWorld {
    ReaderWorld()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        core = std::make_unique<AvmCore>(gc.get());
        coretest::setPlayerApiVersions(*core);
        types = std::make_unique<DomainManager>(core.get());
        // The core's root keeps the built-in block's domain alive.
        core->setBuiltinDomain(Domain::create(core.get(), nullptr));
        context.avmCore = core.get();
        context.gc = gc.get();
        context.strings = &core->strings();
        context.namespaces = &core->namespaces();
        context.types = types.get();
        context.currentApiMask = coretest::kNewestApiMask;
        context.modules = {};
        static const uint8_t kRow = 0;
        builtinRows.assign(builtin::methodCount, reinterpret_cast<const NativeMethodEntry*>(&kRow));
        const PoolBindingInfo binding{.abcData = builtin::abcData,
                                      .abcLength = builtin::abcLength,
                                      .nativeMethods = builtinRows.data(),
                                      .nativeMethodCount = uint32_t(builtinRows.size())};
        parseBuiltinAbc(context, binding, core->builtinDomain());
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<AvmCore> core;
    std::vector<const NativeMethodEntry*> builtinRows;
    std::unique_ptr<DomainManager> types;
    AbcReadContext context;
};

} // namespace ovrik::fuzz
