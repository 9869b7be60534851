// The drag of a node: its start, its moves inside the drag bounds under plain, scaled and
// rotated parents, lock-centre, a paused player, the drop target under the pointer in a
// generated movie, a touch point's own drag swapped into the player's, and a node that
// moves in a plane placed in 3-D.
#include "player/movie/tests/TimelineFixture.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/Viewport3D.h"
#include "player/host/TouchPoints.h"
#include "render/software/Matrix4x4.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vello::test {
namespace {

namespace tags = swfgen::tags;

class DraggingTest : public TimelineFixture {
protected:
    DraggingTest()
    {
        list = keep(DisplayList::create(nullptr, gc()));
        list->player = &player();
    }

    // A node under `parent` (the list's root when null) at (x, y) twips.
    SObject* node(SObject* parent, int32_t x, int32_t y)
    {
        auto* made = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        made->setCharacter(nullptr);
        render::matrixIdentity(&made->matrix, render::MatrixForm::kFloat);
        made->matrix.tx = x;
        made->matrix.ty = y;
        made->setSurface(list->stageSurface);
        made->flags |= kNodeVisible;
        SObject* const above = parent ? parent : list->root.value();
        made->parent = above;
        made->nextSibling = above->firstChild.value();
        above->firstChild = made;
        return made;
    }
    void pointerAt(int32_t x, int32_t y) { player().pointer().m_mousePosition = {x, y}; }
    void moveTo(int32_t x, int32_t y)
    {
        pointerAt(x, y);
        render::SPOINT point{x, y};
        player().dragMove(&point);
    }

    DisplayList* list;
};

TEST_F(DraggingTest, StartDragRecordsTheGrabAndPutsTheBoundsInOrder)
{
    SObject* brush = node(nullptr, 0, 0);
    pointerAt(300, 500);
    player().startDrag(brush, false, true, 10, 20, 0, 5);
    EXPECT_EQ(player().drag().m_dragNode, brush);
    EXPECT_TRUE(player().drag().m_isDragging);
    EXPECT_TRUE(brush->flags & kNodeScriptTransform);
    EXPECT_FALSE(brush->flags & kNodeDragLockCentre);
    EXPECT_EQ(player().drag().m_dragPoint.x, 300);
    const render::SRECT& bounds = player().drag().m_dragBounds;
    EXPECT_EQ(bounds.xmin, 0);
    EXPECT_EQ(bounds.ymin, 100);
    EXPECT_EQ(bounds.xmax, 200);
    EXPECT_EQ(bounds.ymax, 400);

    player().startDrag(brush, true, false, 0, 0, 0, 0);
    EXPECT_TRUE(brush->flags & kNodeDragLockCentre);
    EXPECT_TRUE(render::rectIsEmpty(player().drag().m_dragBounds));
    player().startDrag(nullptr, false, false, 0, 0, 0, 0);
    EXPECT_EQ(player().drag().m_dragNode, brush) << "no target, no change";
}

// The node is grabbed 100 twips right of its origin; the pointer runs far past the right
// bound and comes back: the node waits at the bound and then follows with the same grab.
TEST_F(DraggingTest, TheBoundsHoldTheNodeAndTheGrabSurvivesTheClamp)
{
    struct Parent {
        const char* name;
        float a, b, c, d;
    } parents[] = {
        {"plain", 1, 0, 0, 1},
        {"scaled", 2, 0, 0, 2},
        {"rotated", 0, 1, -1, 0},
    };
    for (const Parent& p : parents) {
        SCOPED_TRACE(p.name);
        SObject* parent = node(nullptr, 4000, 4000);
        parent->matrix._fp = {p.a, p.b, p.c, p.d};
        SObject* brush = node(parent, 400, 600);
        // The stage point of a position in the parent.
        auto stageOf = [&](double x, double y) {
            return render::SPOINT{int32_t(std::lround(p.a * x + p.c * y + 4000)),
                                  int32_t(std::lround(p.b * x + p.d * y + 4000))};
        };
        const render::SPOINT grab = stageOf(500, 600);
        pointerAt(grab.x, grab.y);
        player().startDrag(brush, false, true, 0, 0, 100, 100);

        const render::SPOINT inside = stageOf(900, 700);
        moveTo(inside.x, inside.y);
        EXPECT_EQ(brush->matrix.tx, 800);
        EXPECT_EQ(brush->matrix.ty, 700);
        const render::SPOINT far = stageOf(100000, 700);
        moveTo(far.x, far.y);
        EXPECT_EQ(brush->matrix.tx, 2000) << "held at the right bound";
        EXPECT_EQ(brush->matrix.ty, 700);
        const render::SPOINT back = stageOf(1500, 800);
        moveTo(back.x, back.y);
        EXPECT_NEAR(brush->matrix.tx, 1400, 1) << "the first grab offset again";
        EXPECT_NEAR(brush->matrix.ty, 800, 1);
        player().stopDrag();
        EXPECT_FALSE(player().drag().m_isDragging);
    }
}

TEST_F(DraggingTest, LockCentrePutsTheOriginOnThePointer)
{
    SObject* parent = node(nullptr, 1000, 0);
    parent->matrix._fp = {2, 0, 0, 2};
    SObject* brush = node(parent, 0, 0);
    pointerAt(0, 0);
    player().startDrag(brush, true, false, 0, 0, 0, 0);
    moveTo(3000, 800);
    EXPECT_EQ(brush->matrix.tx, 1000);
    EXPECT_EQ(brush->matrix.ty, 400);
}

TEST_F(DraggingTest, APausedPlayerOrASingularParentMovesNothing)
{
    SObject* parent = node(nullptr, 0, 0);
    SObject* brush = node(parent, 100, 100);
    pointerAt(0, 0);
    player().startDrag(brush, false, false, 0, 0, 0, 0);
    player().pacing().m_paused = true;
    moveTo(500, 500);
    EXPECT_EQ(brush->matrix.tx, 100);
    player().pacing().m_paused = false;
    parent->matrix._fp = {0, 0, 0, 0};
    moveTo(900, 900);
    EXPECT_EQ(brush->matrix.tx, 100) << "no inverse: the node stays";
    EXPECT_EQ(player().drag().m_dragNode, brush);
}

TEST_F(DraggingTest, ANodeThatLeftItsListEndsTheDrag)
{
    SObject* brush = node(nullptr, 0, 0);
    player().startDrag(brush, false, false, 0, 0, 0, 0);
    brush->setSurface(nullptr);
    moveTo(10, 10);
    EXPECT_EQ(player().drag().m_dragNode, nullptr);
}

TEST_F(DraggingTest, ATouchPointDragsItsOwnNodeAndLeavesTheMouseDrag)
{
    player().services().m_touchPoints.make({&TouchPointMap::create, &TouchPointMap::destroy}, player());
    TouchPointMap& touches = *player().touchPoints();
    touches.insert(5);
    touches.insert(2);
    touches.insert(9);
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches.idAt(0), 2);
    EXPECT_EQ(touches.idAt(1), 5);
    EXPECT_EQ(touches.idAt(2), 9);
    EXPECT_EQ(touches.find(7), ~2);

    SObject* mouseNode = node(nullptr, 0, 0);
    SObject* touchNode = node(nullptr, 1000, 1000);
    pointerAt(50, 50);
    player().startDrag(mouseNode, false, false, 0, 0, 0, 0);
    TouchPointState* finger = touches.state(5);
    finger->x = 1000.7f;
    finger->y = 1000.2f;
    player().startTouchDrag(5, touchNode, false, false, 0, 0, 0, 0);
    EXPECT_EQ(finger->dragPoint.x, 1000);

    render::SPOINT point{1200, 1300};
    player().touchDragMove(2, &point);
    EXPECT_EQ(touchNode->matrix.tx, 1000) << "an id without a drag changes nothing";
    EXPECT_EQ(mouseNode->matrix.tx, 0);
    player().touchDragMove(5, &point);
    EXPECT_EQ(touchNode->matrix.tx, 1200);
    EXPECT_EQ(touchNode->matrix.ty, 1300);
    EXPECT_EQ(finger->dragPoint.x, 1200) << "the finger keeps its drag point";
    EXPECT_EQ(mouseNode->matrix.tx, 0) << "the mouse drag is untouched";
    EXPECT_EQ(player().drag().m_dragNode, mouseNode);
    EXPECT_EQ(player().drag().m_dragPoint.x, 50);
    EXPECT_EQ(player().pointer().m_mousePosition.x, 50);

    player().stopTouchDrag(5);
    EXPECT_EQ(finger->dragNode, nullptr);
    EXPECT_FALSE(finger->dragging);
    EXPECT_EQ(player().drag().m_dragNode, mouseNode);
    touches.remove(5);
    EXPECT_EQ(touches.state(5), nullptr);
}

// A brush dragged over a tooth on the root: the drop target is the tooth's clip, never
// the brush, and its path the slash path.
TEST_F(DraggingTest, TheDropTargetIsTheClipUnderThePointerAndNeverTheDraggedNode)
{
    swfgen::Shape square;
    square.fills = {swfgen::SolidFill{{255, 255, 255, 255}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    square.records = {start, swfgen::StraightEdge{2000, 0}, swfgen::StraightEdge{0, 2000},
                      swfgen::StraightEdge{-2000, 0}, swfgen::StraightEdge{0, -2000}};
    swfgen::Movie movie;
    movie.version = 8;
    movie.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
    movie.timeline.add(tags::defineSprite(2, 1, {tags::placeObject(1, 1, swfgen::Matrix{}), tags::showFrame()}));
    for (const auto& [depth, name] : {std::pair<uint16_t, const char*>{1, "tooth"}, {2, "brush"}}) {
        tags::Placement placement;
        placement.depth = depth;
        placement.characterId = 2;
        placement.matrix = swfgen::Matrix{};
        placement.name = name;
        movie.timeline.add(tags::placeObject2(placement));
    }
    movie.timeline.showFrame();
    ScriptPlayer* loaded = load(movie.build());
    ASSERT_EQ(loaded->buildFrame(0), 0);
    DisplayList* const stage = loaded->display;
    stage->player = &player();
    SObject* const root = rootOf(loaded);
    SObject* brush = nullptr;
    SObject* tooth = nullptr;
    for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value())
        (child->depth == 2 ? brush : tooth) = child;
    ASSERT_TRUE(brush && tooth);

    pointerAt(1000, 1000);
    player().startDrag(brush, false, false, 0, 0, 0, 0);
    moveTo(1100, 1100);
    EXPECT_EQ(brush->matrix.tx, 100);
    ASSERT_NE(brush->dropTargetPath(), nullptr);
    EXPECT_STREQ(brush->dropTargetPath(), "/tooth");
    EXPECT_TRUE(brush->flags & kNodeVisible) << "the brush shows again after the test";

    moveTo(6000, 6000);
    EXPECT_EQ(brush->dropTargetPath(), nullptr) << "over nothing: no drop target";
    player().stopDrag();
    for (SObject* drawn : {brush, tooth})
        for (SObject* n = drawn; n; n = n->firstChild.value())
            n->releaseRenderCache();
    stage->dropRenderCaches();
}


// A node turned 45 degrees about y: where a point of its plane shows on the stage (the
// pointer's space), forward through its projection as the renderer draws it.
class Dragging3DTest : public DraggingTest {
protected:
    SObject* turnedNode(int32_t x, int32_t y)
    {
        SObject* made = node(nullptr, 0, 0);
        made->makeSurface3D();
        render::Matrix4x4& m = made->attr().cacheSurface->transform3D->m_matrix;
        render::matrix4x4AxisRotationByIndex(&m, 1, 45, false);
        render::matrix4x4Translation(&m, float(x), float(y), 0, false);
        return made;
    }
    render::SPOINT stageOf(SObject* plane, int32_t x, int32_t y)
    {
        Viewport3D* viewport = plane->findViewport();
        render::Matrix4x4 toEye;
        EXPECT_TRUE(viewport && plane->local3DToGlobal(&toEye, nullptr, viewport));
        render::IntVector3 raster;
        render::projectPoint3D(toEye, render::Vector3{float(x), float(y), 0}, &raster, &viewport->m_projection);
        render::MATRIX toPixels, fromPixels, stage;
        plane->stagePixelMatrix(&toPixels);
        EXPECT_TRUE(render::matrixInvert(toPixels, &fromPixels, render::MatrixForm::kFloat));
        const double px = render::matrixGetA(fromPixels) * raster.x + render::matrixGetC(fromPixels) * raster.y
                          + fromPixels.tx;
        const double py = render::matrixGetB(fromPixels) * raster.x + render::matrixGetD(fromPixels) * raster.y
                          + fromPixels.ty;
        const render::SPOINT twips{int32_t(std::lround(px * 20.0 / viewport->m_scale)),
                                   int32_t(std::lround(py * 20.0 / viewport->m_scale))};
        list->stageTransform(&stage);
        render::SPOINT shown;
        render::matrixTransformPoint(stage, twips, &shown);
        return shown;
    }
    const render::Matrix4x4& placement(SObject* plane) { return plane->attr().cacheSurface->transform3D->m_matrix; }
};

// How close a point of the plane lands to the pointer: the projection rounds to whole
// raster units, a few twips each.
constexpr int32_t kPlaneSlack = 12;

TEST_F(Dragging3DTest, ATurnedNodeFollowsThePointerInItsPlane)
{
    for (const bool lockCentre : {false, true}) {
        SCOPED_TRACE(lockCentre ? "lock-centre" : "grabbed");
        SObject* plane = turnedNode(2000, 2000);
        // Grabbed at its own (400, 300), or by its origin with lock-centre.
        const render::SPOINT grab = lockCentre ? render::SPOINT{0, 0} : render::SPOINT{400, 300};
        const render::SPOINT start = stageOf(plane, grab.x, grab.y);
        pointerAt(start.x, start.y);
        player().startDrag(plane, lockCentre, false, 0, 0, 0, 0);
        for (const render::SPOINT to : {render::SPOINT{start.x + 1500, start.y + 700}, render::SPOINT{900, 3100}}) {
            moveTo(to.x, to.y);
            const render::SPOINT shown = stageOf(plane, grab.x, grab.y);
            EXPECT_NEAR(shown.x, to.x, kPlaneSlack);
            EXPECT_NEAR(shown.y, to.y, kPlaneSlack);
            EXPECT_EQ(player().drag().m_dragPoint.x, to.x) << "the point is kept as given";
        }
        // Turned about y, a move along the stage's x runs into depth as well.
        EXPECT_NE(placement(plane).m[14], 0.f);
        EXPECT_TRUE(plane->flags & kNodeChanged);
        player().stopDrag();
    }
}

TEST_F(Dragging3DTest, TheBoundsHoldTheTurnedNodeAndKeepTheGrab)
{
    SObject* plane = turnedNode(2000, 2000);
    const render::SPOINT start = stageOf(plane, 200, 200);
    pointerAt(start.x, start.y);
    player().startDrag(plane, false, true, 0, 0, 150, 150);
    moveTo(start.x + 40000, start.y);
    EXPECT_EQ(placement(plane).m[12], 3000.f) << "held at the right bound";
    EXPECT_EQ(player().drag().m_dragPoint.x, start.x) << "a clamped x keeps the grab's";
    EXPECT_EQ(player().drag().m_dragPoint.y, start.y);
    // Back inside, the node follows again from the bound.
    moveTo(start.x - 600, start.y + 400);
    EXPECT_LT(placement(plane).m[12], 3000.f);
    EXPECT_EQ(player().drag().m_dragPoint.x, start.x - 600);
    // With lock-centre a clamped coordinate still takes the pointer's.
    player().startDrag(plane, true, true, 0, 0, 150, 150);
    moveTo(start.x + 40000, start.y);
    EXPECT_EQ(placement(plane).m[12], 3000.f);
    EXPECT_EQ(player().drag().m_dragPoint.x, start.x + 40000);
}

// A flat child of the turned node moves in the plane of its parent through its own matrix.
TEST_F(Dragging3DTest, AFlatChildOfATurnedNodeMovesInItsParentsPlane)
{
    SObject* plane = turnedNode(2000, 2000);
    SObject* child = node(plane, 100, 100);
    // The child's origin, in the plane at (100, 100).
    const render::SPOINT start = stageOf(plane, 100, 100);
    pointerAt(start.x, start.y);
    player().startDrag(child, false, false, 0, 0, 0, 0);
    const render::SPOINT to = stageOf(plane, 700, 400);
    moveTo(to.x, to.y);
    EXPECT_NEAR(child->matrix.tx, 700, kPlaneSlack);
    EXPECT_NEAR(child->matrix.ty, 400, kPlaneSlack);
}

} // namespace
} // namespace vello::test
