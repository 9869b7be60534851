// The display list's services: binding, the stage transform and scale, the change
// marks, the frame-event listener arrays and the pre-render bookkeeping.

#include "player/core/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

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
    EXPECT_EQ(view.player, &player());
    EXPECT_EQ(list->setView(nullptr), &view);

    struct Interface : RenderInterface {
        void begin(int32_t) override {}
        void outlineRect(uint32_t, int32_t, const float (&)[4][2]) override {}
    } gpu;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        RenderInterface* renderInterface() override { return interface; }
        RenderInterface* interface = nullptr;
    } provider;
    provider.interface = &gpu;
    EXPECT_EQ(list->renderInterface(), nullptr) << "no provider";
    list->setCanvasProvider(&provider);
    EXPECT_EQ(list->renderInterface(), &gpu);
    EXPECT_TRUE(list->stageSurface->active);
    player().m_noGpuInterface = 1;
    EXPECT_EQ(list->renderInterface(), nullptr) << "GPU use switched off";
    player().m_noGpuInterface = 0;
    list->setCanvasProvider(nullptr);
    EXPECT_TRUE(DisplayList::paintAllowed());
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

// Listeners are nodes here: each is its own display object.
struct NodeListeners : DisplayObjectSeams {
    SObject* nodeOfListener(void* object) override { return static_cast<SObject*>(object); }
};

TEST_F(DisplayServicesTest, AMoviesListenersGoWithIt)
{
    NodeListeners seams;
    installDisplayObjectSeams(&seams);
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
    auto* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
    SObject* mine = newNode();
    SObject* theirs = newNode();
    mine->timeline = movie;
    theirs->timeline = other;
    for (Gelmo::List<void*>* array : {&list->enterFrameListeners, &list->exitFrameListeners}) {
        DisplayList::addListenerRef(*array, mine);
        DisplayList::addListenerRef(*array, theirs);
    }
    DisplayList::dropMovieListeners(list, &player(), movie);
    installDisplayObjectSeams(nullptr);
    for (Gelmo::List<void*>* array : {&list->enterFrameListeners, &list->exitFrameListeners}) {
        ASSERT_EQ(array->length(), 1u);
        EXPECT_EQ(static_cast<Gelmo::GCWeakRef*>(array->get(0))->get(), theirs);
    }
    mine->timeline = nullptr;
    theirs->timeline = nullptr;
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
