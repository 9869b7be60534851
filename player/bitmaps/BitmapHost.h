// The player as the bitmap store knows it, over the older engine's floor.
#pragma once

#include "player/script2/ScriptHost.h"

namespace vello {

class BitmapHost : public ScriptHost {
public:
    // The player whose collector holds `object`; any collected object.
    static BitmapHost* fromGCObject(const void* object) { return static_cast<BitmapHost*>(ScriptHost::fromGCObject(object)); }

protected:
    BitmapHost() = default;
};

} // namespace vello
