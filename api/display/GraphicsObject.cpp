#include "api/display/GraphicsObject.h"

#include "api/display/DisplayObject.h"
#include "api/events/StandInCalls.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"

#include <string>

namespace ovrik {

void GraphicsObject::lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                               String* caps, String* joints, double miterLimit)
{
    recordStandInCall(this, "GraphicsObject::lineStyle",
                      {describeDouble(thickness), std::to_string(color), describeDouble(alpha),
                       describeBool(pixelHinting), describeString(scaleMode), describeString(caps),
                       describeString(joints), describeDouble(miterLimit)});
}

GraphicsObject* GraphicsObject::ofOwner(DisplayObject* owner, GraphicsObject** slot)
{
    if (!*slot) {
        auto* toplevel = static_cast<PlayerToplevel*>(owner->toplevel());
        ScriptObject* made =
            owner->playerCore()->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::Graphics), "");
        auto* graphics = static_cast<GraphicsObject*>(made);
        Gelmo::GC::writeBarrierRC(owner->gc(), owner, slot, graphics);
        graphics->m_sobject.set(owner->gc(), graphics, owner->node());
    }
    return *slot;
}

void GraphicsObject::forgetOwnerNode(GraphicsObject* graphics, const vello::SObject* node)
{
    if (graphics && graphics->m_sobject.value() == node)
        graphics->m_sobject.set(graphics->gc(), graphics, nullptr);
}

} // namespace ovrik
