#include "api/text/StaticTextObject.h"

#include "player/display/SObject.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"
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

uint64_t StaticTextObject::bytesUsed() const
{
    // What the player keeps of a static text beside its display object.
    constexpr uint64_t kStaticTextShare = 1056;
    return DisplayObject::bytesUsed() + kStaticTextShare;
}

String* StaticTextObject::get_text()
{
    vello::SObject* const own = node();
    if (!own)
        return nullptr;
    constexpr int32_t kWholeText = 0x7fffffff;
    char16_t* units = nullptr;
    if (!own->staticTextContent(0, kWholeText, own->swfVersion() >= 10 ? u"\n" : nullptr, &units, nullptr) || !units)
        return nullptr;
    String* const text = core()->newStringUTF16(units);
    Gelmo::systemFree(units);
    return text;
}

} // namespace ovrik
