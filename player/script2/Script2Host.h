// The player as the older script engine's services know it, over the movies' floor.
#pragma once

#include "player/movie/MovieHost.h"

namespace vello {

class Script2Host : public MovieHost {
public:
    // The player whose collector holds `object`; any collected object.
    static Script2Host* fromGCObject(const void* object) { return static_cast<Script2Host*>(ObjectHost::fromGCObject(object)); }

protected:
    explicit Script2Host(Gelmo::GC* gc)
        : MovieHost(gc)
    {
    }
};

} // namespace vello
