#include "memory/GCRoot.h"

#include "memory/FixedAlloc.h"
#include "memory/GC.h"

namespace Gelmo {

namespace {

// The size of the heap block that `object` opens: a block of the collector, an item of
// a fixed-size or size-class allocator, or a run of heap pages.
size_t allocationSizeOf(GC* gc, const void* object)
{
    if (gc->ownsPage(object)) {
        TARMO_ASSERT(gc->findObjectStart(object) == object);
        return GC::itemSize(object);
    }
    switch (gc->heap()->pageKind(object)) {
    case PageKind::SmallObjects:
        return FixedAlloc::itemSizeOf(object);
    case PageKind::LargeFirst:
        if (const size_t pages = gc->heap()->sizeOfBlock(object))
            return pages * GCHeap::kBlockSize;
        break;
    case PageKind::LargeContinuation:
    case PageKind::Free:
        break;
    }
    TARMO_FATAL("a root registered by its collector alone must open a heap block");
}

} // namespace

GCRoot::GCRoot(GC* gc)
    : m_gc(gc)
    , m_object(this)
    , m_size(allocationSizeOf(gc, this))
{
    link();
}

GCRoot::GCRoot(GC* gc, const void* object, size_t size)
    : m_gc(gc)
    , m_object(object)
    , m_size(size)
{
    link();
}

GCRoot::~GCRoot()
{
    unregister();
}

void GCRoot::link()
{
    TARMO_ASSERT(m_gc);
    m_gc->addRoot(this);
}

void GCRoot::set(const void* object, size_t size)
{
    if (!m_gc) {
        m_object = object;
        m_size = size;
        return;
    }
    // A collection on another thread may be reading the range.
    platform::SpinLockGuard lock(m_gc->m_rootLock);
    m_object = object;
    m_size = size;
}

void GCRoot::unregister()
{
    if (!m_gc)
        return;
    m_gc->removeRoot(this);
    m_gc = nullptr;
}

} // namespace Gelmo
