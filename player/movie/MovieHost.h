// The player as its movies and timelines know it, over the sound code's floor.
#pragma once

#include "player/movie/LoadingState.h"
#include "player/sound/SoundHost.h"

namespace vello {

class MovieHost : public SoundHost {
public:
    // The player whose collector holds `object`; any collected object.
    static MovieHost* fromGCObject(const void* object) { return static_cast<MovieHost*>(ObjectHost::fromGCObject(object)); }

    // The player's movies and loads.
    LoadingState& loading() { return m_loadingState; }
    const LoadingState& loading() const { return m_loadingState; }

protected:
    explicit MovieHost(Gelmo::GC* gc)
        : SoundHost(gc)
    {
    }

    LoadingState m_loadingState;
};

} // namespace vello
