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

class BackgroundWork;
class SBitmapCore;
struct SCharacter;
class ScriptAtom;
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
    // The anti-aliasing factor of the main display list's rasteriser (1, 2 or 4), which
    // drawings into bitmap data without a display list of their own use; 2 without one.
    virtual int32_t mainRasterScale() { return 2; }
    // The size rule of bitmaps: no negative side; below SWF 10 both sides at most 2,880;
    // from 10 both below 8,192 and at most 16,777,215 pixels.
    static bool isValidBitmapSize(int32_t width, int32_t height, int swfVersion);
    // The rule under the version in force.
    virtual bool bitmapSizeAllowed(int32_t width, int32_t height)
    {
        return isValidBitmapSize(width, height, m_version.currentSwfVersion());
    }
    // The rule of `player`; without a player, the newest movies' rule.
    static bool sizeAllowedBy(BitmapHost* player, int32_t width, int32_t height)
    {
        constexpr int kNewestRule = 10;
        return player ? player->bitmapSizeAllowed(width, height) : isValidBitmapSize(width, height, kNewestRule);
    }
    // Hands a work to the player's background work manager, which owns it from now on:
    // its worker runs it, the player's thread completes it, a stop cancels it.
    virtual void queueBackgroundWork(BackgroundWork* work) = 0;
    // The worker threads large pixel operations and the rasterisers lend their rows to;
    // none here.
    virtual Gelmo::BackgroundThreadManager* workerPool() { return nullptr; }
    // The character record a display node shows (the display list answers).
    virtual SCharacter* nodeCharacter(const SObject*) const { return nullptr; }
    // Marks a node that shows a changed bitmap as changed: a Bitmap that recorded the
    // changed area redraws that area, any other user its content (the display list
    // answers).
    virtual void markBitmapUserChanged(SObject*, bool areaRecorded) {}
    // Whether the shadow filters may allocate a byte mask of that size: both sides
    // positive and at most kMaxScratchBytes bytes, so that the widest blur margins around
    // the largest canvas still fit.
    virtual bool scratchSizeAllowed(int32_t width, int32_t height)
    {
        return width > 0 && height > 0 && int64_t(width) * height <= kMaxScratchBytes;
    }
    static constexpr int64_t kMaxScratchBytes = int64_t(1) << 27;

    // ---- What the filter constructors ask of the older engine for their arguments.
    // A new heap text (freeCString) of a value as the engine converts it to a string; here
    // the text of a string, null for other values.
    virtual char* filterArgumentText(const ScriptAtom& value);
    // The bitmap of a BitmapData argument, or null (the older engine's bitmap data
    // answers; none here).
    virtual SBitmapCore* filterArgumentBitmap(const ScriptAtom&) { return nullptr; }

protected:
    explicit BitmapHost(Gelmo::GC* gc)
        : ObjectHost(gc)
    {
    }

    RenderSupport m_render;
};

} // namespace vello
