// The player's text scratch canvas: the one off-screen device text is drawn into before
// it is composited, kept in the render record and reused while its canvas fits. Reached
// through `CorePlayer::textScratchCanvas()`.
#pragma once

#include "player/bitmaps/TextScratch.h"

#include <cstdint>

namespace vello {

class CorePlayer;
struct RenderSupport;

namespace coreplayer {
class View;
}

class PlayerTextScratch {
public:
    // The device lives in the render record; its cache item names the player.
    PlayerTextScratch(RenderSupport& render, CorePlayer* owner)
        : m_render(render)
        , m_owner(owner)
    {
    }
    PlayerTextScratch(const PlayerTextScratch&) = delete;
    PlayerTextScratch& operator=(const PlayerTextScratch&) = delete;

    // None while it is in use; else the device, reused when its canvas has the format
    // and is large enough, otherwise made anew: a scratch canvas of the view, listed in
    // the bitmap store's cache and locked. None when the view makes no canvas.
    TextScratchDevice* acquireTextScratch(coreplayer::View* view, const ScratchRect& rect, int32_t pixelFormat);
    // At shutdown: the device and its canvas go.
    void destroyTextScratch();
    // The cache frees the item: the device goes, and the keep flag with it.
    void releaseTextScratchBuffer();

private:
    RenderSupport& m_render;
    CorePlayer* m_owner;
};

} // namespace vello
