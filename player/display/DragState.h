// The drag of a clip by script: the node dragged, whether a drag runs, the point the node
// is held by and the rectangle that bounds it.
#pragma once

#include "render/software/Geometry.h"

namespace vello {

class SObject;

struct DragState {
    SObject* m_dragNode = nullptr;
    bool m_isDragging = false;
    render::SPOINT m_dragPoint;
    // Empty while no drag is bounded.
    render::SRECT m_dragBounds{render::kRectEmpty, render::kRectEmpty, render::kRectEmpty, render::kRectEmpty};
};

} // namespace vello
