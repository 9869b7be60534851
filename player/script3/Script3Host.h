// The player as its side of ActionScript 3 knows it, over the older engine's services' floor.
#pragma once

#include "player/script2/Script2Host.h"

namespace vello {

class Script3Host : public Script2Host {
public:
    // The player whose collector holds `object`; any collected object.
    static Script3Host* fromGCObject(const void* object) { return static_cast<Script3Host*>(ObjectHost::fromGCObject(object)); }

protected:
    explicit Script3Host(Gelmo::GC* gc)
        : Script2Host(gc)
    {
    }
};

} // namespace vello
