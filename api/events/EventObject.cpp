#include "api/events/EventObject.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

EventObject::~EventObject()
{
    releaseAtom(m_type);
    m_type = 0;
    Gelmo::GC::clearRC(&m_target);
    Gelmo::GC::clearRC(&m_currentTarget);
}

void EventObject::ctor(String* type, bool bubbles, bool cancelable)
{
    if (!type)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "type");
    const Atom interned = stringAtom(core()->internString(type));
    if (m_type != interned)
        atomWriteBarrier(gc(), this, &m_type, interned);
    m_bubbles = bubbles ? 1 : 0;
    m_cancelable = cancelable ? 1 : 0;
}

void EventObject::setTarget(ScriptObject* target)
{
    Gelmo::GC::writeBarrierRCInfer(&m_target, target);
}

void EventObject::setCurrentTarget(ScriptObject* target)
{
    Gelmo::GC::writeBarrierRCInfer(&m_currentTarget, target);
}

} // namespace ovrik
