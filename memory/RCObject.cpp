#include "memory/RCObject.h"

#include "memory/ZeroCountTable.h"

namespace Gelmo {

RCObject::RCObject()
{
    ZeroCountTable::of(gc()).addNew(this);
}

RCObject::~RCObject()
{
    if (isInZeroCountTable())
        ZeroCountTable::of(gc()).remove(this);
    // The zero word must outlive the object, which makes this store look dead to the
    // compiler.
    *static_cast<volatile uint32_t*>(&m_composite) = 0;
}

void RCObject::stick()
{
    if (m_composite == 0)
        return;
    leaveZeroCountTable();
    m_composite |= RCWord::kSticky;
}

void RCObject::leaveZeroCountTable()
{
    if (isInZeroCountTable())
        ZeroCountTable::of(gc()).remove(this);
}

void RCObject::enterZeroCountTable()
{
    ZeroCountTable::of(gc()).add(this);
}

} // namespace Gelmo
