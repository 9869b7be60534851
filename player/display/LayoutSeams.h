// What the stage layout and the bounds need of other layers: the script-3 stage's resize
// event, the state nodes of a script-3 button, the glyph boxes of a static text's
// selection, and the vector data that script drawing gives a node. The defaults answer
// neutrally but for the resize event, which goes to the player's newer engine; the seam belongs to the player (`DisplayHost`), where tests install
// recording ones.
#pragma once

#include "player/display/SObject.h"
#include "player/display/Seam.h"

#include <cstdint>

namespace vello {

class DisplayList;
struct TransformBlock;

// STAND-IN for script drawing: a node's vector data (its attribute record's
// `graphicsData`) with what the bounds read and write of it.
class GraphicsData : public DisplayAttachment {
public:
    GraphicsData()
    {
        render::rectSetEmpty(&bounds);
        render::rectSetEmpty(&edgeBounds);
    }

    // The bounds of the drawing commands.
    virtual void commandBounds(SRECT* out) { render::rectSetEmpty(out); }
    // The edges built for `state` and the union of the colours' bounds that the build
    // leaves (the colours are gone afterwards).
    virtual void renderedBounds(const TransformBlock& state, SRECT* out)
    {
        (void)state;
        render::rectSetEmpty(out);
    }
    // Drops the GPU shapes made from the data.
    virtual void releaseGpuCache() {}

    SObject* owner = nullptr;
    // With strokes, and of the edges alone.
    SRECT bounds;
    SRECT edgeBounds;
    // Commands were added to a drawing with a line wider than 0: `bounds` is stale.
    uint8_t staleBounds = 0;
    uint8_t scalingStrokes = 0;
    uint8_t nonScalingStrokes = 0;
};

// The state nodes of a script-3 button.
enum class ButtonState : int32_t { kHitTest, kUp, kOver, kDown };

class LayoutSeams {
public:
    virtual ~LayoutSeams() = default;
    // The resize event of the list's script-3 stage (`DisplayHost::stageResizeEvent`).
    virtual void dispatchStageResize(DisplayList* list);
    // The node of a script-3 button's state object, or null when it has none.
    virtual SObject* buttonState(SObject* button, ButtonState state);
    // Unites `out` with the boxes of the selected glyphs of a static text, through
    // `matrix`, walked under `swfVersion`.
    virtual void addSelectedGlyphBounds(SObject* node, const MATRIX& matrix, int32_t swfVersion, SRECT* out);
};

} // namespace vello
