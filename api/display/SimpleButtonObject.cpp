#include "api/display/SimpleButtonObject.h"

#include "api/events/StandInCalls.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/host/CorePlayer.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

SimpleButtonObject::~SimpleButtonObject()
{
    Gelmo::GC::clearRC(&m_upState);
    Gelmo::GC::clearRC(&m_overState);
    Gelmo::GC::clearRC(&m_downState);
    Gelmo::GC::clearRC(&m_hitTestState);
}

void SimpleButtonObject::setUpState(DisplayObject* state)
{
    storeState("SimpleButtonObject::setUpState", &m_upState, state);
}

void SimpleButtonObject::setOverState(DisplayObject* state)
{
    storeState("SimpleButtonObject::setOverState", &m_overState, state);
}

void SimpleButtonObject::setDownState(DisplayObject* state)
{
    storeState("SimpleButtonObject::setDownState", &m_downState, state);
}

void SimpleButtonObject::storeState(const char* name, DisplayObject** field, DisplayObject* state)
{
    recordStandInCall(this, name, {state ? "object" : "null"});
    Gelmo::GC::writeBarrierRCInfer(field, state);
}

void SimpleButtonObject::updateButton()
{
    recordStandInCall(this, "SimpleButtonObject::updateButton", {});
}

void SimpleButtonObject::set_hitTestState(DisplayObject* value)
{
    Gelmo::GC::writeBarrierRCInfer(&m_hitTestState, value);
}

void SimpleButtonObject::set_useHandCursor(bool value)
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->viewState().setHandCursorCache(nullptr);
    setFlagProperty(kUseHandCursor, value);
}

} // namespace ovrik
