// What the display list keeps and reads of the text engine of an edit-text node. The
// engine itself (`RichEdit`) belongs to the text fields above the display list and
// derives from this record, so the display list reads its members and calls its
// operations without knowing the rest of it.
//
// The engine a container's attribute record holds heads the chain of its linked
// engines, each naming its node.
#pragma once

#include "render/software/Geometry.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace render {
class RColor;
struct REdge;
} // namespace render

namespace vello {

class SObject;
struct TextDrawPass;

// A list of edges and their colours for the rasteriser, kept by a text engine between
// frames.
struct EEdgeList {
    render::REdge* edges = nullptr;
    render::RColor* colors = nullptr;
    bool empty() const { return !edges && !colors; }
};

class EditTextEngine : public Gelmo::GCFinalizedObject {
public:
    // Bits of `m_editFlags` the display list reads.
    static constexpr uint32_t kUseOutlines = 0x100;
    static constexpr uint32_t kWasStatic = 0x400;
    static constexpr uint32_t kNotSelectable = 0x1000;

    EditTextEngine* editTextListHead() const { return m_linkedHead.value(); }

    // Applies the style sheet of the engine's node.
    virtual void applyStyleSheet() = 0;
    // Recomputes the text layout after a style change.
    virtual void refresh() = 0;
    // Recomputes the matrix from field twips to device units.
    virtual void updateDeviceMatrix() = 0;
    // The engine's bounds (twips) after its auto-size rule.
    virtual render::SRECT applyAutoSize() = 0;
    // The node's bounds through a matrix were computed.
    virtual void boundsChanged() = 0;
    // Draws the field: its text into the node's edge list and its background, border and
    // text clip into the engine's two lists. `target` null draws for the rasteriser;
    // `mode`, `clip` and `backgroundRect` may be null (none).
    virtual void draw(const TextDrawPass* target, const uint8_t* mode, const render::SRECT* clip,
                      const render::SRECT* backgroundRect) = 0;
    // The node redraws: the native text editor over a focused field follows it.
    virtual void updateNativeEditorRect() = 0;
    // Whether a link of the field's text lies under the stage point.
    virtual bool isLinkAtPoint(int32_t x, int32_t y) = 0;
    // Drops what the last drawing left in the engine, so the next frame draws anew.
    virtual void releaseCachedSurfaces() = 0;
    // The whole text as 8-bit text (the code page below SWF 6, else UTF-8), its lines
    // joined by `separator`: a new text (`freeCString`), null without memory.
    virtual char* plainText(const char* separator) = 0;
    // The node was marked changed with `bits`; `changed` (may be null) receives whether
    // the engine changed the node itself.
    virtual void nodeModified(uint32_t bits, uint8_t* changed) = 0;

    // ---- What the keyboard focus asks of the field.
    // Its focus highlight on or off: gaining shows the caret, losing keeps the selection
    // aside.
    virtual void setFocus(bool focused) = 0;
    // Read-only, or under a style sheet: the text takes no typing.
    virtual bool isLockedForEdit() const = 0;
    // The whole text selected; the selection kept aside when the focus last left.
    virtual void selectAll() = 0;
    virtual void restoreSavedSelection() = 0;

    // Neither list holds edges or colours: the node's edges may be built.
    bool hasNoEdges() const { return m_backgroundEdges.empty() && m_overlayEdges.empty(); }

    // Clears `node` from the engines linked to this one: a removed child is named by none.
    void forgetLinkedNode(const SObject* node);

    // The edit-text node; null for a node-less field.
    Gelmo::WriteBarrier<SObject> m_displayNode;
    // The flag word: the record's sixteen flags and the run-time bits above them.
    uint32_t m_editFlags = 0;
    // The field's bounds in twips.
    render::SRECT m_bounds{};
    Gelmo::WriteBarrier<EditTextEngine> m_nextLinked;
    Gelmo::WriteBarrier<EditTextEngine> m_linkedHead;
    // Reset by the bounds pass each time the node changed.
    uint8_t m_perFrame = 0;
    // Set while the hit test searches the children of the engine's field.
    uint8_t m_hitByPointer = 0;
    // The rasteriser's first list: the field's background and border.
    EEdgeList m_backgroundEdges;
    // The second: the clip that keeps the text inside the text area, when it overflows.
    EEdgeList m_overlayEdges;
    // The colour transform the field is drawn with, set before each drawing.
    render::ColorTransform m_colorTransform;

protected:
    EditTextEngine() = default;
    ~EditTextEngine() override = default;
};

} // namespace vello
