// The stage colour and the record of the movie whose tags run: the display list's small
// services for the timelines' tag loop.

#include "player/display/DisplayList.h"
#include "player/display/SubDisp.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

void DisplayList::setBackgroundColor(render::SRGB colour, int32_t priority)
{
    if (priority != -1 && backgroundPriority >= priority)
        return;
    const uint8_t bytes[4] = {uint8_t(colour.argb >> 16), uint8_t(colour.argb >> 8), uint8_t(colour.argb),
                              uint8_t(colour.argb >> 24)};
    if (std::memcmp(bytes, background, sizeof background) != 0) {
        // The whole stage is redrawn in the new colour.
        if (stageSurface)
            invalidateStage();
        displayChanged = 1;
        std::memcpy(background, bytes, sizeof background);
        std::memcpy(&backgroundCopy, bytes, sizeof backgroundCopy);
    }
    if (priority != -1)
        backgroundPriority = priority;
}

void DisplayList::setLoadContext(ScriptThread*)
{
    // No timeline of this runtime runs inside a loading context of its own: the record
    // is cleared, so that nothing reads the context of an earlier movie.
    clearLoadContext();
}

void DisplayList::clearLoadContext()
{
    Gelmo::systemFree(loadContext.url);
    loadContext = {};
}

} // namespace vello
