// The player as the bitmap store knows it, over the older engine's objects' floor.
#pragma once

#include "player/bitmaps/RenderSupport.h"
#include "player/objects/ObjectHost.h"

#include <cstdint>

namespace Gelmo {
class BackgroundThreadManager;
}

namespace render {
class Canvas;
}

namespace vello {

struct SCharacter;
class SObject;

class BitmapHost : public ObjectHost {
public:
    // The player whose collector holds `object`; any collected object.
    static BitmapHost* fromGCObject(const void* object) { return static_cast<BitmapHost*>(ObjectHost::fromGCObject(object)); }

    // What the player keeps for drawing.
    RenderSupport& render() { return m_render; }
    const RenderSupport& render() const { return m_render; }

    // ---- What the store asks of the floors above; neutral answers here.
    // A new canvas (its contents undefined) from `view`, a canvas's view, or from the main
    // display list's view when that is null; null when none can be made.
    virtual render::Canvas* createBitmapCanvas(void* view, int32_t width, int32_t height, int32_t format,
                                               uint32_t flags)
    {
        return nullptr;
    }
    // Whether a bitmap of that size may be made under the SWF version in force.
    virtual bool isValidBitmapSize(int32_t width, int32_t height) { return width >= 0 && height >= 0; }
    // The worker threads large pixel operations and the rasterisers lend their rows to;
    // none here.
    virtual Gelmo::BackgroundThreadManager* workerPool() { return nullptr; }
    // The character record a display node shows (the display list answers).
    virtual SCharacter* nodeCharacter(const SObject*) const { return nullptr; }
    // Marks a node that shows a changed bitmap as changed: a Bitmap that recorded the
    // changed area redraws that area, any other user its content (the display list
    // answers).
    virtual void markBitmapUserChanged(SObject*, bool areaRecorded) {}

protected:
    explicit BitmapHost(Gelmo::GC* gc)
        : ObjectHost(gc)
    {
    }

    RenderSupport m_render;
};

} // namespace vello
