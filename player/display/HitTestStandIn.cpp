// STAND-IN until the stage hit test lands: nothing lies under any point.
#include "player/display/DisplayList.h"

namespace vello {

SObject* DisplayList::hitTest(render::SPOINT, int32_t)
{
    return nullptr;
}

} // namespace vello
