// The player as its movies and timelines know it, over the sound code's floor.
#pragma once

#include "player/sound/SoundHost.h"

namespace vello {

class MovieHost : public SoundHost {
public:
    // The player whose collector holds `object`; any collected object.
    static MovieHost* fromGCObject(const void* object) { return static_cast<MovieHost*>(ScriptHost::fromGCObject(object)); }

protected:
    MovieHost() = default;
};

} // namespace vello
