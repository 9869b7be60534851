#include "vm/core/CallStackEntry.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Sampler.h"

#include "platform/Assert.h"

namespace ovrik {

CallStackEntry::CallStackEntry(AvmCore* core, String* label)
    : m_label(label)
{
    if (label)
        link(core);
}

CallStackEntry::CallStackEntry(AvmCore* core, MethodEnv* env, MethodInfo* method)
    : m_env(env)
    , m_method(method)
{
    link(core);
}

CallStackEntry::~CallStackEntry()
{
    if (!m_core)
        return;
    Sampler::tick(m_core);
    // A catch that restored its try frame, or a heap abort, may have cut the chain
    // below this entry already; then there is nothing left to pop.
    if (m_core->callStackTop() == this)
        m_core->setCallStackTop(m_outer);
    m_outer = nullptr;
    m_core = nullptr;
}

void CallStackEntry::link(AvmCore* core)
{
    TARMO_ASSERT(core);
    Sampler::tick(core);
    m_core = core;
    m_outer = core->callStackTop();
    core->setCallStackTop(this);
    m_depth = m_outer ? m_outer->m_depth + 1 : 1;
}

} // namespace ovrik
