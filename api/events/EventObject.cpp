#include "api/events/EventObject.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

EventObject::~EventObject()
{
    Gelmo::GC::clearRC(&m_target);
    Gelmo::GC::clearRC(&m_currentTarget);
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
