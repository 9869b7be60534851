#include "vm/core/MethodFrame.h"

#include "vm/core/AvmCore.h"

namespace ovrik {

void MethodFrame::link(AvmCore* core, uintptr_t word)
{
    m_word = word;
    m_previous = core->currentMethodFrame();
    core->setCurrentMethodFrame(this);
}

void MethodFrame::exit(AvmCore* core)
{
    TARMO_ASSERT(core->currentMethodFrame() == this);
    core->setCurrentMethodFrame(m_previous);
}

} // namespace ovrik
