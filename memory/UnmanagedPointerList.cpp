#include "memory/UnmanagedPointerList.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"

#include <algorithm>

namespace Gelmo {

UnmanagedPointerListBase::UnmanagedPointerListBase(uint32_t capacity)
{
    if (capacity > 0)
        reallocate(capacity);
}

void UnmanagedPointerListBase::destroy()
{
    if (m_data)
        GCHeap::instance()->freePages(m_data);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void UnmanagedPointerListBase::grow()
{
    if (m_capacity >= kMaxLength)
        GC::abortTooLarge();
    reallocate(uint32_t(std::min<uint64_t>(std::max<uint64_t>(uint64_t(m_capacity) * 2, 1), kMaxLength)));
}

void UnmanagedPointerListBase::reallocate(uint32_t capacity)
{
    if (capacity > kMaxLength)
        GC::abortTooLarge();
    GCHeap* const heap = GCHeap::instance();
    TARMO_ASSERT(heap);
    const size_t pages = (size_t(capacity) * sizeof(void*) + GCHeap::kBlockSize - 1) / GCHeap::kBlockSize;
    auto* const array = static_cast<void**>(heap->allocPages(pages));
    if (m_data) {
        std::memcpy(array, m_data, m_length * sizeof(void*));
        heap->freePages(m_data);
    }
    m_data = array;
    const size_t held = heap->sizeOfBlock(array) * GCHeap::kBlockSize / sizeof(void*);
    m_capacity = uint32_t(std::min<size_t>(held, kMaxLength));
}

} // namespace Gelmo
