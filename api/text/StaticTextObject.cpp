#include "api/text/StaticTextObject.h"

#include "player/display/SObject.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/core/TryFrame.h"

namespace ovrik {

StaticTextClass::StaticTextClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    m_playerOnly = 1;
    newPlainObject();
}

void StaticTextObject::constructStaticText()
{
    TryFrame attempt(core());
    attempt.setCatchKind(CatchKind::Rethrows);
    try {
        checkAbstractClass(playerglobal::cid::StaticText);
        attempt.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* thrown = attempt.restoreForCatch();
        // No node stays bound to the half-made object.
        if (vello::SObject* own = node()) {
            if (objectOfNode(own) == this) {
                own->flags &= ~uint32_t(vello::kNodeBoundDisplayObject);
                Gelmo::GC::writeBarrierRC(gc(), own, reinterpret_cast<Gelmo::RCObject**>(&own->scriptObject),
                                          static_cast<Gelmo::RCObject*>(nullptr));
            }
            forgetNode();
        }
        core()->throwException(thrown);
    }
}

} // namespace ovrik
