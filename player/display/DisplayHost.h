// The player as the display list knows it, over the bitmap store's floor.
#pragma once

#include "player/bitmaps/BitmapHost.h"

namespace vello {

class DisplayHost : public BitmapHost {
public:
    // The player whose collector holds `object`; any collected object.
    static DisplayHost* fromGCObject(const void* object) { return static_cast<DisplayHost*>(ScriptHost::fromGCObject(object)); }

protected:
    DisplayHost() = default;
};

} // namespace vello
