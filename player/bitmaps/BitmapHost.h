// The player as the bitmap store knows it, over the older engine's objects' floor.
#pragma once

#include "player/bitmaps/RenderSupport.h"
#include "player/objects/ObjectHost.h"

namespace vello {

class BitmapHost : public ObjectHost {
public:
    // The player whose collector holds `object`; any collected object.
    static BitmapHost* fromGCObject(const void* object) { return static_cast<BitmapHost*>(ObjectHost::fromGCObject(object)); }

    // What the player keeps for drawing.
    RenderSupport& render() { return m_render; }
    const RenderSupport& render() const { return m_render; }

protected:
    explicit BitmapHost(Gelmo::GC* gc)
        : ObjectHost(gc)
    {
    }

    RenderSupport m_render;
};

} // namespace vello
