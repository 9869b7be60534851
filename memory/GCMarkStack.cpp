#include "memory/GCMarkStack.h"

#include "platform/Assert.h"

namespace Gelmo {

namespace {

constexpr size_t kEntriesOffset = (sizeof(void*) + alignof(GCMarkStack::Entry) - 1) & ~(alignof(GCMarkStack::Entry) - 1);

} // namespace

GCMarkStack::~GCMarkStack()
{
    clear();
    m_heap->freePages(m_segment);
    m_heap->freePages(m_spare);
}

void GCMarkStack::enter(Segment* segment, Entry* top)
{
    m_segment = segment;
    char* const base = reinterpret_cast<char*>(segment);
    m_bottom = reinterpret_cast<Entry*>(base + kEntriesOffset);
    m_limit = m_bottom + (kSegmentPages * GCHeap::kBlockSize - kEntriesOffset) / sizeof(Entry);
    m_top = top ? top : m_bottom;
}

bool GCMarkStack::pushSegment()
{
    Segment* segment = m_spare;
    if (segment) {
        m_spare = nullptr;
    } else {
        segment = static_cast<Segment*>(m_heap->allocPages(kSegmentPages, AllocFlags::CanFail));
        if (!segment)
            return false;
    }
    segment->previous = m_segment;
    enter(segment, nullptr);
    return true;
}

void GCMarkStack::popSegment()
{
    Segment* const emptied = m_segment;
    Segment* const previous = emptied->previous;
    TARMO_ASSERT(previous);
    if (m_spare)
        m_heap->freePages(emptied);
    else
        m_spare = emptied;
    // Only a full segment ever gets another one above it.
    enter(previous, nullptr);
    m_top = m_limit;
}

void GCMarkStack::clear()
{
    m_ringOldest = 0;
    m_ringCount = 0;
    while (m_segment && m_segment->previous) {
        m_top = m_bottom;
        popSegment();
    }
    m_top = m_bottom;
}

} // namespace Gelmo
