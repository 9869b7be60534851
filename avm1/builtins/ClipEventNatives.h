// The redraw request of clip-event handlers (id 9 of the native table): a handler asks
// for the screen to follow its changes as soon as the event that ran it is over.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 9, any method index: sets the player's redraw-after-event request, which the
// clip-event broadcast that ran the handler answers by updating every view once and
// clears. No result.
void requestRedrawAfterEvent(NativeCallInfo* call);

// Puts it into the native table.
void installClipEventNatives();

} // namespace vello
