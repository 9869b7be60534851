#include "api/net/ResponderObject.h"

#include "player/script3/PlayerAvmCore.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"

namespace ovrik {

ResponderObject::ResponderObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_creatingContext(core()->currentCodeContext())
{
}

void ResponderObject::ctor(ScriptObject* result, ScriptObject* status)
{
    m_result = result;
    m_status = status;
}

bool callHandler(ResponderObject* responder, ScriptObject* function, Atom value)
{
    if (!responder || !function)
        return false;
    auto* core = static_cast<PlayerAvmCore*>(responder->core());
    Atom argv[] = {nullObjectAtom, value};
    ExceptionRecord* thrown = runCaught(core, [&] { function->call(1, argv); });
    if (!thrown)
        return true;
    auto* context = static_cast<PlayerCodeContext*>(responder->creatingContext());
    core->reportUncaughtException(thrown, context ? context->securityContext() : nullptr,
                                  responder->vtable()->toplevel(), context ? context->player() : nullptr);
    return false;
}

} // namespace ovrik
