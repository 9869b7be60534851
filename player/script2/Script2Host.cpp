#include "player/script2/Script2Host.h"

#include "player/core/PlayerConversions.h"

namespace vello {

const char* Script2Host::findPathSeparator(const char* path) const
{
    // No action list runs yet, so no dot-syntax context: both separators count.
    return vello::findPathSeparator(path, false, true);
}

} // namespace vello
