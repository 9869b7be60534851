#include "api/display/WindowObject.h"

namespace ovrik {

WindowObject::~WindowObject()
{
    Gelmo::GC::clearRC(&m_stage);
}

void WindowObject::setStage(ScriptObject* stage)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_stage, stage);
}

void WindowObject::_init(WindowInitOptionsObject*, bool fromScript)
{
    // A window a script makes after start-up stays without platform window and stage.
    if (fromScript)
        return;
    // STAND-IN: the initial window, which the shell makes over the main display list,
    // comes with the native-window work.
}

} // namespace ovrik
