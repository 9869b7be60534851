// The player's text scratch canvas: the one off-screen device text is drawn into before
// it is composited, kept in the render record and reused while its canvas fits. Reached
// through `CorePlayer::textScratchCanvas()`.
#pragma once

#include "player/bitmaps/TextScratch.h"

#include <cstdint>

namespace vello {

class CorePlayer;
struct RenderSupport;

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
    // and is large enough, otherwise made anew.
    TextScratchDevice* acquireTextScratch(TextScratchView* view, const ScratchRect& rect, int32_t pixelFormat);
    // At shutdown and when the cache drops the item: the device and its canvas go.
    void destroyTextScratch();

private:
    RenderSupport& m_render;
    CorePlayer* m_owner;
};

} // namespace vello
