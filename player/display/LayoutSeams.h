// What the stage layout and the bounds need of other layers: the script-3 stage's resize
// event and the state nodes of a script-3 button. The defaults answer neutrally but for
// the resize event, which goes to the player's newer engine; the seam belongs to the
// player (`DisplayHost`), where tests install recording ones.
#pragma once

#include "player/display/SObject.h"
#include "player/display/Seam.h"

#include <cstdint>

namespace vello {

class DisplayList;
struct TransformBlock;

// The state nodes of a script-3 button.
enum class ButtonState : int32_t { kHitTest, kUp, kOver, kDown };

class LayoutSeams {
public:
    virtual ~LayoutSeams() = default;
    // The resize event of the list's script-3 stage (`DisplayHost::stageResizeEvent`).
    virtual void dispatchStageResize(DisplayList* list);
    // The node of a script-3 button's state object, or null when it has none.
    virtual SObject* buttonState(SObject* button, ButtonState state);
};

} // namespace vello
