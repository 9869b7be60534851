// The older engine's Stage (id 666): the scale mode, alignment and size of the stage of the
// calling timeline's display list (else the root movie's), the context-menu switch, the
// display state with its full-screen rules, the full-screen source rectangle, the screen
// size by the view's orientation mode and whether the player's window is the key window.
#pragma once

#include <cstdint>

namespace vello {

class DisplayList;
struct NativeCallInfo;

// 1, 2 scale mode; 3, 4 alignment; 5 width; 7 height; 9, 10 the show-menu switch; 11, 12
// the display state; 100, 101 the full-screen source rectangle; 102, 104 the screen size;
// 106 the key-window query. Any other index does nothing.
void stageNatives(NativeCallInfo* call);

// What a changed scale mode or alignment runs: the list's stage layout with reason 2.
// Tests put their own in (null: the list's own again).
using StageRelayout = void (*)(DisplayList& list, int32_t reason);
void setStageRelayout(StageRelayout relayout);

// Puts the dispatcher into the native table.
void installStageNatives();

} // namespace vello
