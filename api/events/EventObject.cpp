#include "api/events/EventObject.h"

#include "api/events/EventDispatcherObject.h"
#include "player/host/CorePlayer.h"
#include "player/display/DisplayObjectLink.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "memory/SystemAlloc.h"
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

std::pair<double, double> EventObject::stagePointOf(double localX, double localY)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    auto* target = dynamic_cast<EventDispatcherObject*>(m_target);
    if (!toplevel || !target ||
        !toplevel->isInstanceOfPlayerClass(target->atom(), playerglobal::cid::InteractiveObject))
        return {0.0, 0.0};
    vello::SObject* node = vello::nodeOfDisplayObject(target);
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    render::SPOINT point{int32_t(localX * 20), int32_t(localY * 20)};
    if (node && player)
        player->localToGlobal(node, &point, false);
    return {point.x / 20.0, point.y / 20.0};
}

void EventObject::requestUpdateAfterEvent()
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->pointer().m_updateAfterEvent = true;
}

void TextEventNativeDataFree::operator()(TextEventNativeData* data) const
{
    Gelmo::systemFree(data);
}

void TextEventObject::setNativeData(const TextEventNativeData& source)
{
    m_nativeData.reset();
    auto* copy = static_cast<TextEventNativeData*>(Gelmo::systemAlloc(sizeof(TextEventNativeData)));
    *copy = source;
    copy->m_words[TextEventNativeData::kWordCount - 1] = 0;
    m_nativeData.reset(copy);
}

void TextEventObject::copyNativeData(TextEventObject* source)
{
    if (source && source->m_nativeData)
        setNativeData(*source->m_nativeData);
}

} // namespace ovrik
