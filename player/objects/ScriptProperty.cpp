#include "player/objects/ScriptProperty.h"

#include "player/core/StringRep16.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptObject.h"

#include "memory/GC.h"
#include "memory/GCAlloc.h"
#include "memory/GCObject.h"
#include "platform/Assert.h"

namespace vello {

ScriptAtom ScriptProperty::getNameAtom() const
{
    StringRep16* const n = name();
    if (!n)
        return ScriptAtom();
    ScriptAtom atom;
    atom.setName(n);
    return atom;
}

void ScriptProperty::setFlags(uint32_t flags)
{
    flags &= 0xFFFF;
    if (!flags)
        return;
    m_nameWord |= flags & kFlagMask;
    const uint16_t high = uint16_t(flags & ~kFlagMask);
    if (high) {
        makeIndirect();
        indirect()->m_flags |= high;
    }
}

void ScriptProperty::makeIndirect()
{
    if (m_nameWord & kIndirectBit)
        return;
    StringRep16* const n = name();
    // Only named records get flags; the name's collector is the record's.
    TARMO_ASSERT(n);
    Gelmo::GC* const gc = Gelmo::GC::getGC(n);
    auto* block = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPropertyIndirect();
    block->m_name = n;
    m_nameWord = uintptr_t(block) | (m_nameWord & kFlagMask) | kIndirectBit;
}

void ScriptProperty::setExtraByte(uint8_t byte)
{
    if (!byte && !(m_nameWord & kIndirectBit))
        return;
    makeIndirect();
    indirect()->m_extra = byte;
}

void ScriptProperty::markExtraByte()
{
    makeIndirect();
    indirect()->m_extra |= 1;
}

void ScriptProperty::clear()
{
    m_value.release();
    if (m_nameWord & kIndirectBit)
        Gelmo::GCAllocBase::free(indirect());
    m_nameWord = 0;
}

ScriptObject* ScriptProperty::scriptObjectOf() const
{
    switch (m_value.kind()) {
    case ScriptAtom::kMovieClip: {
        SObject* const clip = m_value.toSObject();
        ObjectHost* const player = clip ? ObjectHost::fromGCObject(clip) : nullptr;
        return player ? player->nodeScriptObject(clip) : nullptr;
    }
    case ScriptAtom::kObject:
        return static_cast<ScriptObject*>(m_value.untaggedPointer());
    default:
        return nullptr;
    }
}

} // namespace vello
