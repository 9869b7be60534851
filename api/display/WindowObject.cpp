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
    // STAND-IN: the initial window binds through the shell's window factory
    // (`CTWindow::create`) once the application's start opens it from the script.
}

} // namespace ovrik
