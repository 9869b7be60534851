#include "vm/core/StackTrace.h"

#include "vm/core/String.h"

#include "platform/Assert.h"

#include <new>

namespace ovrik {

static_assert(alignof(StackTrace::Element) <= alignof(StackTrace), "the elements follow the header directly");
static_assert(sizeof(StackTrace) % alignof(StackTrace::Element) == 0, "the elements follow the header directly");

StackTrace* StackTrace::create(Gelmo::GC* gc, int32_t depth)
{
    TARMO_ASSERT(depth >= 0);
    void* memory = gc->allocExtra(sizeof(StackTrace), size_t(depth) * sizeof(Element),
                                  Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                      Gelmo::GCAllocFlags::Finalize | Gelmo::GCAllocFlags::RCObject);
    auto* trace = ::new (memory) StackTrace(depth);
    for (int32_t i = 0; i < depth; ++i)
        ::new (&trace->elements()[i]) Element();
    return trace;
}

StackTrace::~StackTrace()
{
    setCachedText(nullptr);
}

const StackTrace::Element& StackTrace::element(int32_t index) const
{
    TARMO_ASSERT(index >= 0 && index < m_depth);
    return elements()[index];
}

StackTrace::Element& StackTrace::element(int32_t index)
{
    TARMO_ASSERT(index >= 0 && index < m_depth);
    return elements()[index];
}

void StackTrace::setCachedText(String* text)
{
    if (text)
        text->incrementRef();
    String* old = m_cachedText;
    m_cachedText = text;
    if (old)
        old->decrementRef();
}

} // namespace ovrik
