// What the hit test and the bounds share of a script-2 button's hit area: its hit-test
// records read from the definition, each standing as a temporary node for the time it is
// measured. Private to the display list.
#pragma once

#include "player/core/SCharacter.h"
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayMovie.h"
#include "player/display/SObject.h"

#include "memory/GC.h"

#include <cstdint>
#include <memory>

namespace vello::detail {

// The node a button record stands for while its hit area is tested, freed when the
// scope ends.
class TemporaryNode {
public:
    TemporaryNode(SObject& button, SCharacter* record, int32_t depth, const MATRIX& matrix)
    {
        m_node.reset(new (button.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        m_node->setSurface(button.surface);
        m_node->setCharacter(record);
        m_node->depth = depth;
        m_node->matrix = matrix;
        m_node->flags = kNodeVisible;
        if (record->type == CharacterType::EditText) {
            m_node->setTimeline(button.timeline.value());
            m_node->createRichEdit();
        }
    }

    SObject* operator->() const { return m_node.get(); }

private:
    // A collected node, freed at once when the scope ends.
    std::unique_ptr<SObject> m_node;
};

// Calls `visit(record, depth, matrix)` for each hit-test record of a script-2 button's
// definition, in order, until it answers false; `record` is null when the movie has no
// character of the record's id.
template <class Visit>
void forEachHitRecord(const SObject& button, Visit visit)
{
    SCharacter* const definition = button.character;
    DisplayMovie* const movie = definition ? definition->movie : nullptr;
    if (!movie)
        return;
    forEachButtonRecord(definition, button.swfVersion(), [&](const ButtonRecordFields& record) {
        return !(record.flags & ButtonRecordFields::kHitTest)
               || visit(movie->findCharacter(record.id), button.depth + record.depth, record.matrix);
    });
}

} // namespace vello::detail
