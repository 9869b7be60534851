// The player as the display list knows it, over the bitmap store's floor.
#pragma once

#include "player/bitmaps/BitmapHost.h"
#include "player/display/DragState.h"
#include "player/display/LifeState.h"
#include "player/display/StageState.h"

namespace vello {

class DisplayHost : public BitmapHost {
public:
    // The player whose collector holds `object`; any collected object.
    static DisplayHost* fromGCObject(const void* object) { return static_cast<DisplayHost*>(ObjectHost::fromGCObject(object)); }

    // The drag of a clip by script.
    DragState& drag() { return m_drag; }
    const DragState& drag() const { return m_drag; }
    // What the player keeps of its stage and display.
    StageState& stage() { return m_stage; }
    const StageState& stage() const { return m_stage; }
    // Where the player is in its life.
    LifeState& life() { return m_life; }
    const LifeState& life() const { return m_life; }

protected:
    explicit DisplayHost(Gelmo::GC* gc)
        : BitmapHost(gc)
    {
    }

    DragState m_drag;
    StageState m_stage;
    LifeState m_life;
};

} // namespace vello
