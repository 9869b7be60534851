// The player's side of the stage view's input: the first finger as mouse events, touch
// points and gestures, each handed to the view of the player's stage under the entry
// protocol. The records stay the caller's; none of the entries keeps them.
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;
struct GestureRecord;

namespace coreplayer {
struct TouchEventData;
}

// The mouse kinds.
inline constexpr int32_t kMouseEventDown = 0;
inline constexpr int32_t kMouseEventUp = 1;
inline constexpr int32_t kMouseEventMove = 2;

// The point (x, y) the stage view computed for the first finger. Inside the stage (the
// stage view's content size times the shell's scale, both edges included) a down, an up
// followed by a move to the parked pointer, or a move; any other kind nothing. Outside,
// only the notice that the mouse left the stage.
void postMouseEvent(CorePlayer& player, int32_t kind, float x, float y);
// Only in the touch input mode (1).
void postTouchEvent(CorePlayer& player, const coreplayer::TouchEventData& record);
// Only in the gesture input mode (2). Sets the record's player flag: 1 for the phases
// between the begin and the end, 0 for a begin (2) or a gesture of one piece (8).
void postGestureEvent(CorePlayer& player, GestureRecord& record);

} // namespace vello
