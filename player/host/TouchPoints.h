// The player's touch points: one state per finger between its begin and its end, kept
// by touch id in ascending order and found by halving the id list. Each finger keeps its
// own roll-over node and the node it began on (CorePlayer::handleTouchEvent), and can
// drag a node of its own; its drag is swapped into the player's one drag state for the
// length of a move or a stop (CorePlayer::touchDragMove, CorePlayer::stopTouchDrag).
//
// The states live in the player's collector, so that the weak references they hold stay
// alive with them; the map's root over its state list keeps them, and a state leaves
// the collector at once when its finger ends or a new begin replaces it.
#pragma once

#include "render/software/Geometry.h"

#include "memory/GCObject.h"
#include "memory/GCRoot.h"

#include <cstdint>
#include <vector>

namespace Gelmo {
class GC;
class GCWeakRef;
} // namespace Gelmo

namespace vello {

class CorePlayer;
class SObject;

struct TouchPointState final : Gelmo::GCScannedObject {
    // The finger's last position on the stage (twips).
    float x = 0;
    float y = 0;
    // The node under the finger (null until its first move) and the node it began on.
    Gelmo::GCWeakRef* rollOverNode = nullptr;
    Gelmo::GCWeakRef* beginNode = nullptr;
    // The node this finger drags, whether a drag runs, the point the node is held by and
    // the rectangle that bounds it (empty: none).
    SObject* dragNode = nullptr;
    bool dragging = false;
    render::SPOINT dragPoint;
    render::SRECT dragBounds{render::kRectEmpty, render::kRectEmpty, render::kRectEmpty, render::kRectEmpty};
};

class TouchPointMap {
public:
    // The player's factory pair; the map lives in the player's collector's time.
    static TouchPointMap* create(CorePlayer& player);
    static void destroy(TouchPointMap* map);

    explicit TouchPointMap(Gelmo::GC* gc);
    ~TouchPointMap();
    TouchPointMap(const TouchPointMap&) = delete;
    TouchPointMap& operator=(const TouchPointMap&) = delete;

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
    // The root follows the state list's storage after every change.
    void rootStates();

    Gelmo::GC* m_gc;
    std::vector<int32_t> m_ids;
    std::vector<TouchPointState*> m_states;
    Gelmo::GCRoot m_root;
};

} // namespace vello
