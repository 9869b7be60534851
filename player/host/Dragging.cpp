// The drag of a node by script: its start, each move with the pointer inside the drag
// bounds, the drop target under the pointer and the stop; and the same for a touch
// point's own drag, swapped into the player's one drag state for each move or stop.
#include "player/host/CorePlayer.h"

#include "player/core/CString.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/TouchPoints.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vello {

namespace {

// A matrix in doubles: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine of(const MATRIX& m)
    {
        return {render::matrixGetA(m), render::matrixGetB(m), render::matrixGetC(m), render::matrixGetD(m),
                double(m.tx), double(m.ty)};
    }
    // This one first, then `then`.
    Affine followedBy(const Affine& then) const
    {
        return {then.a * a + then.c * b, then.b * a + then.d * b, then.a * c + then.c * d,
                then.b * c + then.d * d, then.a * tx + then.c * ty + then.tx, then.b * tx + then.d * ty + then.ty};
    }
    bool invert(Affine* out) const
    {
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det))
            return false;
        out->a = d / det;
        out->b = -b / det;
        out->c = -c / det;
        out->d = a / det;
        out->tx = -(out->a * tx + out->c * ty);
        out->ty = -(out->b * tx + out->d * ty);
        return std::isfinite(out->tx) && std::isfinite(out->ty);
    }
    void vector(double x, double y, double* outX, double* outY) const
    {
        *outX = a * x + c * y;
        *outY = b * x + d * y;
    }
    void point(double x, double y, double* outX, double* outY) const
    {
        vector(x, y, outX, outY);
        *outX += tx;
        *outY += ty;
    }
};

int32_t twips(double value)
{
    return render::sat_cast<int32_t>(std::rint(value));
}

int32_t clampInto(int32_t value, int32_t low, int32_t high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

render::SRECT dragRectangle(bool constrain, double left, double top, double right, double bottom)
{
    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    if (!constrain)
        return bounds;
    const int32_t x1 = render::sat_cast<int32_t>(left * 20.0), x2 = render::sat_cast<int32_t>(right * 20.0);
    const int32_t y1 = render::sat_cast<int32_t>(top * 20.0), y2 = render::sat_cast<int32_t>(bottom * 20.0);
    bounds.xmin = std::min(x1, x2);
    bounds.xmax = std::max(x1, x2);
    bounds.ymin = std::min(y1, y2);
    bounds.ymax = std::max(y1, y2);
    return bounds;
}

// The root node of the timeline `node` belongs to: the clip a drop names.
SObject* clipOf(SObject* node)
{
    DisplayTimeline* const timeline = node ? node->timeline.value() : nullptr;
    return timeline ? static_cast<SObject*>(timeline->rootObject) : nullptr;
}

} // namespace

void CorePlayer::startDrag(SObject* target, bool lockCentre, bool constrain, double left, double top, double right,
                           double bottom)
{
    if (!target)
        return;
    m_drag.m_dragNode = target;
    m_drag.m_isDragging = true;
    target->flags |= kNodeScriptTransform;
    m_drag.m_dragPoint = pointer().m_mousePosition;
    target->flags = lockCentre ? target->flags | kNodeDragLockCentre : target->flags & ~uint32_t(kNodeDragLockCentre);
    m_drag.m_dragBounds = dragRectangle(constrain, left, top, right, bottom);
}

void CorePlayer::startTouchDrag(int32_t id, SObject* target, bool lockCentre, bool constrain, double left,
                                double top, double right, double bottom)
{
    TouchPointState* const touch = touchPoints() ? touchPoints()->state(id) : nullptr;
    if (!touch || !target)
        return;
    touch->dragNode = target;
    touch->dragging = true;
    target->flags |= kNodeScriptTransform;
    touch->dragPoint = {int32_t(touch->x), int32_t(touch->y)};
    target->flags = lockCentre ? target->flags | kNodeDragLockCentre : target->flags & ~uint32_t(kNodeDragLockCentre);
    touch->dragBounds = dragRectangle(constrain, left, top, right, bottom);
}

void CorePlayer::dragMove(render::SPOINT* point)
{
    SObject* const node = m_drag.m_dragNode;
    if (pacing().m_paused || !node)
        return;
    DisplayList* const list = node->getDisplayList();
    if (!list) {
        m_drag.m_dragNode = nullptr;
        return;
    }
    const SObject* const top = list->root.value();
    for (const SObject* level = node; level && level != top; level = level->parent.value()) {
        if (level->has3DMatrix()) {
            dragMove3D(point);
            return;
        }
    }
    // From the node's parent to the stage: its ancestors below the list's root, then the
    // stage transform.
    Affine toStage;
    for (SObject* up = node->parent.value(); up && up != top; up = up->parent.value())
        toStage = toStage.followedBy(Affine::of(up->matrix));
    MATRIX stage;
    list->stageTransform(&stage);
    toStage = toStage.followedBy(Affine::of(stage));
    Affine fromStage;
    // Without an inverse the node stays where it is; its drop target still follows.
    if (!toStage.invert(&fromStage)) {
        updateDropTarget();
        return;
    }
    const bool lockCentre = (node->flags & kNodeDragLockCentre) != 0;
    const int32_t oldX = node->matrix.tx, oldY = node->matrix.ty;
    double x, y;
    if (lockCentre) {
        fromStage.point(point->x, point->y, &x, &y);
    } else {
        double vx, vy;
        fromStage.vector(double(m_drag.m_dragPoint.x) - point->x, double(m_drag.m_dragPoint.y) - point->y, &vx,
                         &vy);
        x = oldX - vx;
        y = oldY - vy;
    }
    int32_t newX = twips(x), newY = twips(y);
    const render::SRECT& bounds = m_drag.m_dragBounds;
    if (!render::rectIsEmpty(bounds)) {
        newX = clampInto(newX, bounds.xmin, bounds.xmax);
        newY = clampInto(newY, bounds.ymin, bounds.ymax);
        // The point the clamped position stands for, so that no offset builds up while the
        // pointer is outside.
        double px, py;
        if (lockCentre) {
            toStage.point(newX, newY, &px, &py);
        } else {
            double vx, vy;
            toStage.vector(double(oldX) - newX, double(oldY) - newY, &vx, &vy);
            px = m_drag.m_dragPoint.x - vx;
            py = m_drag.m_dragPoint.y - vy;
        }
        *point = {twips(px), twips(py)};
    }
    node->matrix.tx = newX;
    node->matrix.ty = newY;
    node->setModified(kNodeChanged);
    m_drag.m_dragPoint = *point;
    updateDropTarget();
}

// The node moves in its plane: the pointer and the drag point are carried onto the node's
// own space through the 3-D planes above, and the move (or, with lock-centre, the point
// itself) goes through the node's placement into its parent.
void CorePlayer::dragMove3D(const render::SPOINT* point)
{
    SObject* const node = m_drag.m_dragNode;
    render::SPOINT p = *point, q = m_drag.m_dragPoint;
    globalToLocal(node, &p, true);
    globalToLocal(node, &q, true);
    const bool lockCentre = (node->flags & kNodeDragLockCentre) != 0;
    const double u = lockCentre ? p.x : double(p.x) - q.x;
    const double v = lockCentre ? p.y : double(p.y) - q.y;
    // A flat node under a plane moves through its own matrix lifted to 4 x 4.
    render::Matrix4x4 flat;
    render::Matrix4x4* placement = &flat;
    if (node->has3DMatrix())
        placement = &node->attr().cacheSurface->transform3D->m_matrix;
    else
        render::matrix4x4SetFrom2DUnitZ(&flat, node->matrix);
    const float* const m = placement->m;
    const double x = u * m[0] + v * m[4] + m[12];
    const double y = u * m[1] + v * m[5] + m[13];
    const double z = u * m[2] + v * m[6] + m[14];
    int32_t newX = render::sat_cast<int32_t>(x), newY = render::sat_cast<int32_t>(y);
    bool clampedX = false, clampedY = false;
    const render::SRECT& bounds = m_drag.m_dragBounds;
    if (!render::rectIsEmpty(bounds)) {
        const int32_t inX = clampInto(newX, bounds.xmin, bounds.xmax);
        const int32_t inY = clampInto(newY, bounds.ymin, bounds.ymax);
        clampedX = inX != newX;
        clampedY = inY != newY;
        newX = inX;
        newY = inY;
    }
    if (node->has3DMatrix()) {
        placement->m[12] = float(newX);
        placement->m[13] = float(newY);
        placement->m[14] = float(z);
        node->attr().cacheSurface->transform3D->m_decompositionValid = false;
    } else {
        node->matrix.tx = newX;
        node->matrix.ty = newY;
    }
    node->setModified(kNodeChanged);
    // A clamped coordinate keeps the old drag point's, so that the grab does not drift
    // while the pointer is past the bounds.
    if (lockCentre || !clampedX)
        m_drag.m_dragPoint.x = point->x;
    if (lockCentre || !clampedY)
        m_drag.m_dragPoint.y = point->y;
    updateDropTarget();
}

void CorePlayer::updateDropTarget()
{
    SObject* const node = m_drag.m_dragNode;
    if (pacing().m_paused || !node)
        return;
    DisplayList* list = node->getDisplayList();
    if (!list)
        list = m_activeWindowList ? m_activeWindowList : mainDisplayList();
    SObject* hit = nullptr;
    if (list) {
        // The node is hidden for the test, so that it cannot find itself.
        const uint32_t visible = node->flags & kNodeVisible;
        node->flags &= ~uint32_t(kNodeVisible);
        hit = list->objectUnderPoint(pointer().m_mousePosition);
        node->flags |= visible;
    }
    node->setDropTargetPath(nullptr);
    SObject* const clip = clipOf(hit);
    if (clip && clip->name.tag() == ScriptAtom::kName) {
        VelloString path;
        getNodeTargetPath(path, clip, '/', false);
        node->setDropTargetPath(duplicateCString(path.c_str() ? path.c_str() : ""));
    }
    node->setDropTargetObject(hit ? static_cast<Gelmo::RCObject*>(hit->getScriptObject()) : nullptr);
}

void CorePlayer::stopDrag()
{
    if (!m_drag.m_dragNode)
        return;
    updateDropTarget();
    m_drag.m_dragNode = nullptr;
    m_drag.m_isDragging = false;
}

namespace {

// The player's drag state and pointer with a touch point's drag in their place, for the
// length of a scope; the touch point gets its drag point back.
class TouchDragSwap {
public:
    TouchDragSwap(CorePlayer& player, TouchPointState& touch)
        : m_player(player)
        , m_touch(touch)
        , m_saved(player.drag())
        , m_savedPointer(player.pointer().m_mousePosition)
    {
        DragState& drag = player.drag();
        drag.m_dragNode = touch.dragNode;
        drag.m_dragPoint = touch.dragPoint;
        drag.m_dragBounds = touch.dragBounds;
        player.pointer().m_mousePosition = {int32_t(touch.x), int32_t(touch.y)};
    }
    ~TouchDragSwap()
    {
        m_touch.dragPoint = m_player.drag().m_dragPoint;
        m_player.drag() = m_saved;
        m_player.pointer().m_mousePosition = m_savedPointer;
    }
    TouchDragSwap(const TouchDragSwap&) = delete;
    TouchDragSwap& operator=(const TouchDragSwap&) = delete;

private:
    CorePlayer& m_player;
    TouchPointState& m_touch;
    DragState m_saved;
    render::SPOINT m_savedPointer;
};

} // namespace

void CorePlayer::touchDragMove(int32_t id, render::SPOINT* point)
{
    TouchPointState* const touch = touchPoints() ? touchPoints()->state(id) : nullptr;
    if (!touch || !touch->dragNode)
        return;
    TouchDragSwap swap(*this, *touch);
    dragMove(point);
}

void CorePlayer::stopTouchDrag(int32_t id)
{
    TouchPointState* const touch = touchPoints() ? touchPoints()->state(id) : nullptr;
    if (!touch)
        return;
    {
        TouchDragSwap swap(*this, *touch);
        updateDropTarget();
    }
    touch->dragNode = nullptr;
    touch->dragging = false;
}

// ---- The touch points.

TouchPointMap* TouchPointMap::create(CorePlayer& player)
{
    return new TouchPointMap(player.gc());
}

void TouchPointMap::destroy(TouchPointMap* map)
{
    delete map;
}

TouchPointMap::TouchPointMap(Gelmo::GC* gc)
    : m_gc(gc)
    , m_root(gc, nullptr, 0)
{
}

TouchPointMap::~TouchPointMap()
{
    for (TouchPointState* state : m_states)
        Gelmo::freeNow(state);
}

void TouchPointMap::rootStates()
{
    m_root.set(m_states.data(), m_states.size() * sizeof(TouchPointState*));
}

int32_t TouchPointMap::find(int32_t id) const
{
    int32_t lo = 0;
    int32_t hi = int32_t(m_ids.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_ids[size_t(mid)] == id)
            return mid;
        if (m_ids[size_t(mid)] < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return ~lo;
}

TouchPointState* TouchPointMap::state(int32_t id) const
{
    const int32_t index = find(id);
    return index >= 0 ? m_states[size_t(index)] : nullptr;
}

TouchPointState* TouchPointMap::insert(int32_t id)
{
    int32_t index = find(id);
    auto* const made = new (m_gc) TouchPointState();
    if (index >= 0) {
        // A begin for an active finger drops its old state without a word.
        Gelmo::freeNow(std::exchange(m_states[size_t(index)], made));
        return made;
    }
    index = ~index;
    m_ids.insert(m_ids.begin() + index, id);
    m_states.insert(m_states.begin() + index, made);
    rootStates();
    return made;
}

void TouchPointMap::remove(int32_t id)
{
    const int32_t index = find(id);
    if (index < 0)
        return;
    TouchPointState* const state = m_states[size_t(index)];
    m_ids.erase(m_ids.begin() + index);
    m_states.erase(m_states.begin() + index);
    rootStates();
    Gelmo::freeNow(state);
}

} // namespace vello
