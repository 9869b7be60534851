// The player as its sound code knows it, over the display list's floor.
#pragma once

#include "player/display/DisplayHost.h"
#include "player/sound/PlayerSound.h"

namespace vello {

class SoundHost : public DisplayHost {
public:
    // The player whose collector holds `object`; any collected object.
    static SoundHost* fromGCObject(const void* object) { return static_cast<SoundHost*>(ObjectHost::fromGCObject(object)); }

    // The player's sound state.
    PlayerSound& sound() { return m_sound; }
    const PlayerSound& sound() const { return m_sound; }

protected:
    explicit SoundHost(Gelmo::GC* gc)
        : DisplayHost(gc)
    {
    }

    PlayerSound m_sound;
};

} // namespace vello
