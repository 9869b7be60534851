#include "vm/core/CompatibilityFlags.h"

#include <new>

namespace ovrik {

CompatibilityFlags* CompatibilityFlags::create(Gelmo::GC* gc, int32_t level)
{
    CompatibilityFlags* flags = ::new (gc->alloc(sizeof(CompatibilityFlags), Gelmo::GCAllocFlags::Zero))
        CompatibilityFlags();
    flags->applyLevel(level);
    return flags;
}

void CompatibilityFlags::applyLevel(int32_t level)
{
    if (level < kCurrentLevel)
        return;
    m_bytes[0] = 0xFF;
    m_bytes[1] |= 0x1F;
    m_bytes[2] |= 0x3F;
}

} // namespace ovrik
