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

namespace vello {

class SObject;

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

protected:
    EditTextEngine() = default;
    ~EditTextEngine() override = default;
};

} // namespace vello
