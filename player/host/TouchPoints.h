// The player's touch points: one state per finger between its begin and its end, kept
// by touch id in ascending order and found by halving the id list. Each finger can drag
// a node of its own; its drag is swapped into the player's one drag state for the
// length of a move or a stop (CorePlayer::touchDragMove, CorePlayer::stopTouchDrag).
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
class SObject;

struct TouchPointState {
    // The finger's last position on the stage (twips).
    float x = 0;
    float y = 0;
    // The node this finger drags, whether a drag runs, the point the node is held by and
    // the rectangle that bounds it (empty: none).
    SObject* dragNode = nullptr;
    bool dragging = false;
    render::SPOINT dragPoint;
    render::SRECT dragBounds{render::kRectEmpty, render::kRectEmpty, render::kRectEmpty, render::kRectEmpty};
};

class TouchPointMap {
public:
    // The player's factory pair.
    static TouchPointMap* create(CorePlayer& player);
    static void destroy(TouchPointMap* map);

    // The index of `id` in the id list, or the complement of the index it would be
    // inserted at.
    int32_t find(int32_t id) const;
    // The state of `id`, or null.
    TouchPointState* state(int32_t id) const;
    // A new state for `id` at its sorted place; one already there is replaced.
    TouchPointState* insert(int32_t id);
    void remove(int32_t id);
    size_t size() const { return m_ids.size(); }
    int32_t idAt(size_t index) const { return m_ids[index]; }

private:
    std::vector<int32_t> m_ids;
    std::vector<std::unique_ptr<TouchPointState>> m_states;
};

} // namespace vello
