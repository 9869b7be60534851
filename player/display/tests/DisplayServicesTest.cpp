// The display list's services: binding, the stage transform and scale, the change
// marks, the frame-event listener arrays and the pre-render bookkeeping.

#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/host/View.h"
#include "player/display/DisplaySeams.h"
#include "player/display/tests/FlagsOnlyEngine.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"

#include "DisplayTestFixture.h"

#include "render/software/Canvas.h"
#include "render/software/tests/RasterScene.h"

#include "render/gpu/tests/RecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vello {
namespace {

// Hands out the canvas and the interface it is made with.
struct TestProvider : CanvasProvider {
    TestProvider(render::Canvas* stageCanvas, render::IGPURenderInterface* gpuInterface)
        : stage(stageCanvas)
        , gpu(gpuInterface)
    {
    }
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return gpu; }
    render::Canvas* stage;
    render::IGPURenderInterface* gpu;
};

class DisplayServicesTest : public test::DisplayTest {
protected:
    DisplayServicesTest() { list = DisplayList::create(nullptr, gc()); }
    ~DisplayServicesTest() override { delete list; }

    DisplayList* list;
};

TEST_F(DisplayServicesTest, StageScaleFollowsTheLevelAndSnapsToOneWhileDrawingOffscreen)
{
    struct Case {
        const char* what;
        double baseScale;
        int32_t level;
        bool offscreen;
        double expected;
    };
    const Case cases[] = {
        {"identity at level 1", 1.0, 1, false, 20.0},
        {"level 2 halves it", 1.0, 2, false, 10.0},
        {"offscreen 2.0 is reported as 1.0", 0.1, 1, true, 1.0},
        {"offscreen inside the band stays", 1.00005 / 20.0, 1, true, 1.00005},
        {"onscreen 2.0 stays", 0.1, 1, false, 2.0},
    };
    for (const Case& c : cases) {
        render::matrixIdentity(&list->baseTransform.matrix, render::MatrixForm::kFloat);
        render::matrixSetA(&list->baseTransform.matrix, c.baseScale);
        render::matrixSetD(&list->baseTransform.matrix, c.baseScale);
        list->stageSurface->scaleLevel = c.level;
        list->stageSurface->offscreenDraw = c.offscreen;
        double x = 0;
        double y = 0;
        list->stageScale(&x, &y);
        EXPECT_NEAR(x, c.expected, 1e-6) << c.what;
        EXPECT_NEAR(y, c.expected, 1e-6) << c.what;
    }

    // The 16.16 form: the level's inverse as 0x10000 / level.
    render::matrixIdentity(&list->baseTransform.matrix, render::MatrixForm::kFixed);
    list->stageSurface->scaleLevel = 4;
    MATRIX transform;
    list->stageTransform(&transform);
    EXPECT_EQ(transform._fixed.a, 0x4000);
    EXPECT_EQ(transform._fixed.d, 0x4000);
}

TEST_F(DisplayServicesTest, MarksViewAndRenderInterface)
{
    list->hitCacheValid = 1;
    list->markChanged();
    EXPECT_EQ(list->displayChanged, 1);
    EXPECT_EQ(list->hitCacheValid, 0);
    list->prepareSurfaces();
    EXPECT_EQ(list->displayChanged, 0);

    list->player = &player();
    coreplayer::View view;
    EXPECT_EQ(list->setView(&view), nullptr);
    EXPECT_EQ(view.player(), &player());
    EXPECT_EQ(list->setView(nullptr), &view);

    render::test::RecordingRenderInterface gpu;
    TestProvider provider{nullptr, &gpu};
    EXPECT_EQ(list->renderInterface(), nullptr) << "no provider";
    list->setCanvasProvider(&provider);
    EXPECT_EQ(list->renderInterface(), &gpu);
    EXPECT_TRUE(list->stageSurface->active);
    player().render().m_noGpuInterface = 1;
    EXPECT_EQ(list->renderInterface(), nullptr) << "GPU use switched off";
    player().render().m_noGpuInterface = 0;
    list->setCanvasProvider(nullptr);
    EXPECT_TRUE(DisplayList::paintAllowed());
}

// A 10 x 10 canvas over its own pixels.
struct PixelCanvas : render::Canvas {
    PixelCanvas()
        : Canvas(nullptr, 10, 10, 1, 0)
    {
        m_pixels = pixels;
        m_rowBytes = 40;
    }
    bool hasPixels() const override { return true; }
    uint8_t pixels[400] = {};
};

struct StagePasses : DisplayObjectSeams {
    void refreshCachedSurfaces(DisplayList*) override { passes += "refresh "; }
    void drawStage(DisplayList* list) override
    {
        passes += "draw(" + std::to_string(list->player->render().m_renderDepth) + "," +
                  std::to_string(list->stageSurface->canvas->lockCount()) + ") ";
    }
    std::string passes;
};

TEST_F(DisplayServicesTest, PreparingSurfacesRedrawsAGpuStageOnlyForRefreshedCaches)
{
    StagePasses seams;
    player().displayObjectSeams().install(&seams);
    render::test::RecordingRenderInterface gpu;
    gpu.coordinateScale = 0;
    PixelCanvas canvas;
    TestProvider provider{&canvas, &gpu};
    list->player = &player();
    list->setCanvasProvider(&provider);
    list->gpuStageCache = 1;

    list->markChanged();
    list->prepareSurfaces();
    EXPECT_EQ(seams.passes, "") << "no cached surfaces";
    EXPECT_EQ(gpu.coordinateScale, 0);

    player().render().m_hasCachedSurfaces = true;
    list->stageSurface->scaleLevel = 2;
    list->markChanged();
    list->prepareSurfaces();
    EXPECT_EQ(seams.passes, "refresh draw(1,1) ");
    EXPECT_EQ(gpu.coordinateScale, 2);
    EXPECT_EQ(list->surfacesUpdated, 0);
    EXPECT_EQ(player().render().m_renderDepth, 0);
    EXPECT_EQ(canvas.lockCount(), 0);

    gpu.coordinateScale = 0;
    list->prepareSurfaces();
    EXPECT_EQ(gpu.coordinateScale, 0) << "nothing refreshed since";
    player().displayObjectSeams().install(nullptr);
    list->setCanvasProvider(nullptr);
    player().render().m_hasCachedSurfaces = false;
}

struct Corners3D : DisplayObjectSeams {
    render::SPOINT globalToLocal3D(SObject* node, const render::SPOINT& point) override
    {
        mappedBy.push_back(node);
        return point;
    }
    std::vector<SObject*> mappedBy;
};

TEST_F(DisplayServicesTest, AnAreaInvalidatedBelowA3DClipIsTakenIntoThatClipsPlane)
{
    Corners3D seams;
    player().displayObjectSeams().install(&seams);
    SObject* root = list->root.value();
    SObject* outer = newNode();
    SObject* clip3D = newNode();
    SObject* inner = newNode();
    SObject* changed = newNode();
    adopt(root, outer);
    adopt(outer, clip3D);
    adopt(clip3D, inner);
    adopt(inner, changed);
    std::vector<coreplayer::Surface*> caches;
    auto cache = [&](SObject* node, render::SPOINT origin) {
        auto* surface = new coreplayer::Surface(list, nullptr);
        surface->active = true;
        surface->cacheOriginX = origin.x;
        surface->cacheOriginY = origin.y;
        node->setTransformRecord(surface);
        caches.push_back(surface);
    };
    cache(outer, {1000, 1000});
    cache(inner, {7, 7});
    coreplayer::Surface& target = *list->stageSurface;
    target.active = true;
    target.bounds = {-100000, 100000, -100000, 100000};
    changed->setSurface(list->stageSurface);
    const render::SRECT area{200, 400, 600, 800};
    auto dirty = [&] {
        const render::SRECT got = target.dirtyUnion;
        target.dirtyCount = 0;
        render::rectSetEmpty(&target.dirtyUnion);
        return std::vector<int32_t>{got.xmin, got.xmax, got.ymin, got.ymax};
    };
    render::rectSetEmpty(&target.dirtyUnion);

    // Flat ancestors: each active cache moves it back; the surface widens it by two.
    changed->flags &= ~uint32_t(1);
    changed->invalidate3DArea(area);
    EXPECT_TRUE(changed->flags & 1u) << "marked modified";
    EXPECT_EQ(dirty(), (std::vector<int32_t>{200 - 1007 - 2, 400 - 1007 + 2, 600 - 1007 - 2, 800 - 1007 + 2}));
    EXPECT_TRUE(seams.mappedBy.empty());

    // Below a 3-D clip: the corners halved to (100..200, 300..400), then level x (edge +
    // offset) / 20, as the clip's plane shows them.
    clip3D->makeSurface3D();
    ASSERT_TRUE(clip3D->has3DMatrix());
    coreplayer::Surface* layer = clip3D->attr().cacheSurface;
    layer->scaleLevel = 2;
    layer->offset3D = {20, 40};
    changed->invalidate3DArea(area);
    EXPECT_EQ(dirty(), (std::vector<int32_t>{12 - 2, 22 + 2, 34 - 2, 44 + 2}));
    EXPECT_EQ(seams.mappedBy, std::vector<SObject*>(4, clip3D));

    player().displayObjectSeams().install(nullptr);
    changed->setSurface(nullptr);
    clip3D->drop3DMatrix();
    for (SObject* node : {outer, inner})
        node->setTransformRecord(nullptr);
}

TEST_F(DisplayServicesTest, AFocusedNodeInsideA3DClipGetsItsRectangleThroughThatClipOnly)
{
    Corners3D seams;
    player().displayObjectSeams().install(&seams);
    SObject* root = list->root.value();
    SObject* outer = newNode();
    SObject* clip3D = newNode();
    SObject* inner = newNode();
    SObject* focused = newNode();
    adopt(root, outer);
    adopt(outer, clip3D);
    adopt(clip3D, inner);
    adopt(inner, focused);
    std::vector<coreplayer::Surface*> caches;
    auto cache = [&](SObject* node, render::SPOINT origin) {
        auto* surface = new coreplayer::Surface(list, nullptr);
        surface->active = true;
        surface->cacheOriginX = origin.x;
        surface->cacheOriginY = origin.y;
        node->setTransformRecord(surface);
        caches.push_back(surface);
        return surface;
    };
    cache(outer, {1000, 1000});
    cache(inner, {7, 7});
    list->focusRect = render::SRECT{200, 400, 600, 800};

    render::SRECT shown = list->focusRectOnSurface(focused);
    EXPECT_EQ(shown.xmin, 200 - 1007) << "every active cache surface above moves it";
    EXPECT_EQ(shown.ymax, 800 - 1007);

    coreplayer::Surface* layer = cache(clip3D, {500, 500});
    layer->scaleLevel = 2;
    layer->offset3D = {20, 40};
    clip3D->setMatrix3D(ScriptObject::create(player(), 0));
    shown = list->focusRectOnSurface(focused);
    // Corners halved to (100..200, 300..400), then level x (edge + offset) / 20.
    EXPECT_EQ(shown.xmin, 12);
    EXPECT_EQ(shown.xmax, 22);
    EXPECT_EQ(shown.ymin, 34);
    EXPECT_EQ(shown.ymax, 44);
    EXPECT_EQ(seams.mappedBy, std::vector<SObject*>(4, clip3D));

    // Drawn only on the focused node's own surface.
    render::test::RecordingRenderInterface gpu;
    TestProvider provider{nullptr, &gpu};
    list->setCanvasProvider(&provider);
    focused->setSurface(list->stageSurface);
    list->primaryButton.node = gc()->weakRefFor(focused);
    EXPECT_EQ(list->drawFocusRect(nullptr, caches[0]), nullptr);
    EXPECT_TRUE(gpu.prepared.empty()) << "another surface";
    // Four bars of the line's width inside the rectangle, as the software path draws them.
    list->drawFocusRect(nullptr, list->stageSurface);
    ASSERT_EQ(gpu.prepared.size(), 1u);
    EXPECT_FALSE(gpu.prepared[0].stroke);
    EXPECT_EQ(gpu.prepared[0].solidColor, 0xFFFFFF00u);
    const std::vector<std::array<float, 4>> bars = {
        {12, 34, 15, 44}, {19, 34, 22, 44}, {15, 34, 19, 37}, {15, 41, 19, 44}};
    EXPECT_EQ(gpu.filledRects, bars);
    EXPECT_TRUE(gpu.strokedRects.empty());
    // The redraw region's outline the same way: one pixel at the scale level, no edges.
    gpu.reset();
    gpu.filledRects.clear();
    list->stageSurface->scaleLevel = 2;
    EXPECT_EQ(list->buildRegionOutline(nullptr, render::SRECT{0, 20, 0, 20}), nullptr);
    ASSERT_EQ(gpu.prepared.size(), 1u);
    EXPECT_EQ(gpu.prepared[0].solidColor, list->outlineColour);
    const std::vector<std::array<float, 4>> region = {{0, 0, 2, 20}, {18, 0, 20, 20}, {2, 0, 18, 2}, {2, 18, 18, 20}};
    EXPECT_EQ(gpu.filledRects, region);
    list->stageSurface->scaleLevel = 1;

    player().displayObjectSeams().install(nullptr);
    list->setCanvasProvider(nullptr);
    list->primaryButton.node = nullptr;
    focused->setSurface(nullptr);
    clip3D->setMatrix3D(nullptr);
    for (SObject* node : {outer, clip3D, inner})
        node->setTransformRecord(nullptr);
}

TEST_F(DisplayServicesTest, FocusBarsAndTheRegionOutlineAreEdgesOnTheStageRaster)
{
    render::testing::Scene scene(1, 10, 0, nullptr, 64, 64);
    list->player = &player();
    list->stageRaster = &scene.raster;
    SObject* focused = newNode();
    adopt(list->root.value(), focused);
    focused->setSurface(list->stageSurface);
    list->primaryButton.node = gc()->weakRefFor(focused);
    list->focusRect = render::SRECT{10, 40, 10, 40};
    const size_t itemsBefore = player().m_fixedAlloc.itemsInUse();

    // Four bars of width 3 (left, right, top, bottom), each two upright sides that wind
    // in opposite directions.
    render::RColor colour(&scene.raster, false);
    render::REdge* const focusEdges = list->drawFocusRect(&colour, list->stageSurface);
    struct Side {
        int32_t x, y0, y2, direction;
        bool operator==(const Side&) const = default;
    };
    std::vector<Side> sides;
    for (const render::REdge* edge = focusEdges; edge; edge = edge->next) {
        EXPECT_EQ(edge->colour0, &colour);
        EXPECT_EQ(edge->x0, edge->x2);
        sides.push_back({edge->x0, edge->y0, edge->y2, edge->direction});
    }
    const std::vector<Side> expected = {{10, 10, 40, 1}, {13, 10, 40, -1}, {37, 10, 40, 1}, {40, 10, 40, -1},
                                        {10, 10, 13, 1}, {40, 10, 13, -1}, {10, 37, 40, 1}, {40, 37, 40, -1}};
    EXPECT_EQ(sides, expected);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), itemsBefore + 8);

    // Painted in opaque yellow, the corners where bars overlap included.
    scene.raster.paint();
    EXPECT_EQ(scene.at(11, 25), 0xFFFFFF00u);
    EXPECT_EQ(scene.at(11, 11), 0xFFFFFF00u);
    EXPECT_EQ(scene.at(38, 38), 0xFFFFFF00u);
    EXPECT_EQ(scene.at(25, 25), 0u);
    list->releaseFocusEdges(&colour, focusEdges);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), itemsBefore);

    // The region outline: one pixel at the scale level, in the outline colour. Without
    // a focus rectangle shown, its release leaves other edges alone.
    list->stageSurface->scaleLevel = 2;
    render::RColor outline(&scene.raster, false);
    render::REdge* const region = list->buildRegionOutline(&outline, render::SRECT{0, 20, 0, 20});
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->next->x0, 2);
    EXPECT_EQ(outline.m_kind, render::RColor::kSolid);
    render::rectSetEmpty(&list->focusRect);
    list->releaseFocusEdges(&outline, region);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), itemsBefore + 8);
    DisplayList::releaseEdges(&outline, region);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), itemsBefore);

    list->stageSurface->scaleLevel = 1;
    list->primaryButton.node = nullptr;
    focused->setSurface(nullptr);
    list->stageRaster = nullptr;
    list->player = nullptr;
}

TEST_F(DisplayServicesTest, UpdatingTheFocusRectangleRecomputesAndRedrawsAShownOne)
{
    list->stageSurface->active = true;
    // An edit text whose hit area is its field's bounds, 10 to 20 pixels each way.
    SObject* const node = typed(CharacterType::EditText);
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    auto* const engine = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        test::FlagsOnlyEngine();
    engine->m_bounds = render::SRECT{200, 400, 200, 400};
    node->setTextEditor(engine);
    node->setSurface(list->stageSurface);
    list->updateFocusRect(node);
    EXPECT_TRUE(render::rectIsEmpty(list->focusRect)) << "no rectangle shown";

    list->focusRect = render::SRECT{100, 200, 100, 200};
    list->updateFocusRect(nullptr);
    EXPECT_EQ(list->focusRect.xmin, 100) << "no live focus target: the shown one is redrawn";
    list->primaryButton.node = gc()->weakRefFor(node);
    list->updateFocusRect(nullptr);
    EXPECT_EQ(list->focusRect.xmin, 200) << "the focus target's hit area";
    EXPECT_EQ(list->focusRect.ymax, 400);
    list->primaryButton.node = nullptr;
    EXPECT_EQ(list->stageSurface->dirtyCount, 2);
    EXPECT_EQ(list->stageSurface->dirtyRects[0].xmin, 98);
    EXPECT_EQ(list->stageSurface->dirtyRects[1].xmin, 198);
    node->setTextEditor(nullptr);
    node->setSurface(nullptr);
}

TEST_F(DisplayServicesTest, ASecondListMakesItsOwnRootMovie)
{
    list->setPlayer(&player());
    ASSERT_NE(list->rootScriptPlayer, nullptr);
    EXPECT_EQ(list->rootScriptPlayer->display, list);
    EXPECT_EQ(list->stageSurface->player, &player());
    list->rootScriptPlayer->setDisplayList(nullptr);
}

TEST_F(DisplayServicesTest, ListenerArraysHoldWeakReferencesAndSnapshotsDropTheDead)
{
    SObject* a = newNode();
    SObject* b = newNode();
    DisplayList::addListenerRef(list->enterFrameListeners, a);
    DisplayList::addListenerRef(list->enterFrameListeners, b);
    DisplayList::addListenerRef(list->enterFrameListeners, a);
    EXPECT_EQ(list->enterFrameListeners.length(), 2u) << "added once";
    Gelmo::List<void*> snapshot(gc());
    DisplayList::snapshotListeners(list->enterFrameListeners, snapshot);
    ASSERT_EQ(snapshot.length(), 2u);
    EXPECT_EQ(snapshot.get(0), a);
    EXPECT_EQ(snapshot.get(1), b);
    DisplayList::removeListenerRef(list->enterFrameListeners, a);
    EXPECT_EQ(list->enterFrameListeners.length(), 1u);
}

TEST_F(DisplayServicesTest, PreRenderQueueingAndForgetting)
{
    SObject* queued = newNode();
    SObject* rendered = newNode();
    SObject* plain = newNode();
    queued->setCacheMatrix(MATRIX{});
    rendered->setCacheMatrix(MATRIX{});
    list->queuePreRender(queued);
    EXPECT_EQ(queued->attr().cacheAsBitmapMatrix->queued, 1);
    EXPECT_EQ(list->preRenderQueue.length(), 1u);
    list->preRendered.add(plain);
    list->preRendered.add(rendered);

    DisplayList::forgetPreRender(list, plain);
    EXPECT_EQ(list->preRendered.length(), 2u) << "no cache matrix: nothing forgotten";
    DisplayList::forgetPreRender(list, rendered);
    ASSERT_EQ(list->preRendered.length(), 1u);
    EXPECT_EQ(list->preRendered.get(0), plain);
    DisplayList::forgetPreRender(list, queued);
    EXPECT_EQ(list->preRenderQueue.length(), 0u);
}

} // namespace
} // namespace vello
