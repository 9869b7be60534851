#include "vm/core/AvmCore.h"

#include "vm/core/CompatibilityFlags.h"
#include "vm/core/VTable.h"

#include "platform/Assert.h"

#include <cstring>

namespace ovrik {

AvmCore::AvmCore(Gelmo::GC* gc)
    : GCRoot(gc, this, sizeof(AvmCore))
{
    m_defaultCompatibilityFlags = CompatibilityFlags::create(gc, CompatibilityFlags::kCurrentLevel);
    m_liveness = gc->alloc(sizeof(void*), Gelmo::GCAllocFlags::Zero);
    m_nanAtom = allocateNaNAtom();
    gc->setPresweepHook(&m_presweepHook);
}

AvmCore::~AvmCore()
{
    m_tearingDown = true;
    gc()->setPresweepHook(nullptr);
    // Freeing the liveness object clears the weak references natives hold to it.
    gc()->free(m_liveness);
    m_liveness = nullptr;
}

Atom AvmCore::allocateNaNAtom()
{
    void* box = gc()->alloc(sizeof(double));
    const double nan = kNaN;
    std::memcpy(box, &nan, sizeof nan);
    return reinterpret_cast<Atom>(box) | kDoubleType;
}

// --- Virtual operations ---

Debugger* AvmCore::createDebugger(int32_t)
{
    return nullptr;
}

Profiler* AvmCore::createProfiler()
{
    return nullptr;
}

Sampler* AvmCore::createSampler()
{
    return nullptr;
}

void AvmCore::presweep()
{
}

void AvmCore::initStackLimit()
{
}

Toplevel* AvmCore::createToplevel(AbcEnv*)
{
    TARMO_FATAL("the base core makes no toplevel until script environments exist");
}

CompatibilityFlags* AvmCore::newCompatibilityFlags(int32_t level)
{
    return CompatibilityFlags::create(gc(), level);
}

uint32_t AvmCore::defaultApiVersion()
{
    return 1;
}

void AvmCore::handleInterrupt(Toplevel*, InterruptReason)
{
    clearInterrupt();
}

void AvmCore::handleStackOverflow(Toplevel*)
{
}

String* AvmCore::getErrorMessage(int32_t)
{
    return nullptr;
}

int32_t AvmCore::languageIndex()
{
    // The message tables hold one language.
    return 0;
}

// --- Configuration and tools ---

void AvmCore::setCacheSizes(const CacheSizes& sizes)
{
    m_cacheSizes.bindings = sizes.bindings;
    m_cacheSizes.metadata = sizes.metadata;
}

void AvmCore::createTools(int32_t traceLevel)
{
    m_debugger = createDebugger(traceLevel);
    m_profiler = createProfiler();
}

VTable* AvmCore::newVTable(Traits* traits, VTable* base, Toplevel* toplevel)
{
    return VTable::create(gc(), traits, base, toplevel);
}

} // namespace ovrik
