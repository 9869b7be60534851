// The older engine's pointer and key clip events, broadcast to every live timeline.
#include "player/host/CorePlayer.h"

#include "net/http/security/SecurityContext.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/ThreadLists.h"

namespace vello {

namespace {

// The events the view sends: mouse move, down and up, key down and up.
bool isInputEvent(uint32_t event)
{
    return event == 8 || event == 16 || event == 32 || event == 64 || event == 128;
}

// A restricted input event reaches only the clips of the player's own interface.
bool takesRestrictedInput(const DisplayTimeline& timeline)
{
    const DisplayMovie* const movie = timeline.displayMovie();
    const SecurityContext* const context = movie ? movie->securityContext : nullptr;
    return context && context->isInPlayerUiDomain();
}

} // namespace

bool CorePlayer::broadcastClipEvent(uint32_t event, bool runNow)
{
    const bool filtered = m_viewState.m_inputRestricted && isInputEvent(event);
    bool queued = false;
    {
        NewScriptThreadList::Iterator walk(timelines().m_newThreads);
        while (DisplayTimeline* timeline = walk.next()) {
            if (filtered && !takesRestrictedInput(*timeline))
                continue;
            if (timeline->triggerClipEvent(event))
                queued = true;
        }
    }
    if (!runNow || !queued)
        return queued;
    // The handlers' work is settled now rather than with the next frame, and the frame
    // follows when it is due.
    abortPendingActions(0);
    frameTick().tick(true);
    // A handler asked for the screen to follow at once: every view, once for the whole
    // broadcast.
    if (pointer().m_updateAfterEvent) {
        updateViewDisplays();
        pointer().m_updateAfterEvent = false;
    }
    return queued;
}

} // namespace vello
