// The player as its sound code knows it, over the display list's floor.
#pragma once

#include "player/display/DisplayHost.h"

namespace vello {

class SoundHost : public DisplayHost {
public:
    // The player whose collector holds `object`; any collected object.
    static SoundHost* fromGCObject(const void* object) { return static_cast<SoundHost*>(ScriptHost::fromGCObject(object)); }

protected:
    SoundHost() = default;
};

} // namespace vello
