// The player as its side of ActionScript 3 knows it, over the movies' floor.
#pragma once

#include "player/movie/MovieHost.h"

namespace vello {

class Script3Host : public MovieHost {
public:
    // The player whose collector holds `object`; any collected object.
    static Script3Host* fromGCObject(const void* object) { return static_cast<Script3Host*>(ScriptHost::fromGCObject(object)); }

protected:
    explicit Script3Host(Gelmo::GC* gc)
        : MovieHost(gc)
    {
    }
};

} // namespace vello
