// The node services: listener and edge sums, text engines of a subtree, the objects the
// attribute record owns, the matrix to the surface, the reset of a list, and the
// collector's word naming its player.
#include "DisplayTestFixture.h"

#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/tests/TestDecompressor.h"
#include "CountingTextEngine.h"
#include "player/display/SubDisp.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace vello {
namespace {

using render::SPOINT;

class ServicePlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void countListenerKinds(ScriptObject* object, int32_t* touchKinds, int32_t* gestureKinds) override
    {
        const std::pair<int32_t, int32_t> counts = listeners[object];
        *touchKinds = counts.first;
        *gestureKinds = counts.second;
    }
    void tellLoaderDisplayList(ScriptObject* object, DisplayList* list) override
    {
        loaderNotices.emplace_back(object, list);
    }

    std::map<ScriptObject*, std::pair<int32_t, int32_t>> listeners;
    std::vector<std::pair<ScriptObject*, DisplayList*>> loaderNotices;
};

class NodeServicesTest : public test::PlayerDisplayTest<ServicePlayer> {
protected:
    // Appends `child` after the parent's last child.
    static SObject* append(SObject* parent, SObject* child, int32_t depth)
    {
        child->depth = depth;
        child->parent = parent;
        Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
        while (link->value())
            link = &link->value()->nextSibling;
        *link = child;
        return child;
    }
    static test::CountingTextEngine* engineFor(SObject* node) { return test::CountingTextEngine::linkedTo(node); }

};

class RecordingEdges : public EdgeAccounting {
public:
    void addEdges(const render::REdge* edges) override { seen.push_back(edges); }
    std::vector<const render::REdge*> seen;
};

class Witness : public DisplayAttachment {
public:
    explicit Witness(bool* gone)
        : m_gone(gone)
    {
    }
    ~Witness() override { *m_gone = true; }

private:
    bool* m_gone;
};

class CountedDecompressor : public test::TestDecompressor {
public:
    explicit CountedDecompressor(bool* gone)
        : TestDecompressor(nullptr, gone)
    {
    }
};

render::REdge* fakeEdges(uintptr_t tag)
{
    return reinterpret_cast<render::REdge*>(tag * 16);
}

TEST_F(NodeServicesTest, SubtreeSumsAndTextWalksGoPreOrder)
{
    // root -> [a -> [a1], b]; a1 and b are edit texts, only a1 with an engine.
    SObject* const root = newNode();
    SObject* const a = append(root, newNode(), 1);
    SObject* const a1 = append(a, typed(CharacterType::EditText), 1);
    SObject* const b = append(root, typed(CharacterType::EditText), 2);
    root->edges = fakeEdges(1);
    a->edges = fakeEdges(2);
    a1->edges = fakeEdges(3);
    b->edges = fakeEdges(4);
    RecordingEdges accounting;
    root->collectEdges(accounting);
    EXPECT_EQ(accounting.seen, (std::vector<const render::REdge*>{fakeEdges(1), fakeEdges(2), fakeEdges(3), fakeEdges(4)}));
    for (SObject* node : {root, a, a1, b})
        node->edges = nullptr;

    // A non-text node's engine (a container's holder) is not a text field's.
    test::CountingTextEngine* const holder = engineFor(a);
    test::CountingTextEngine* const field = engineFor(a1);
    root->refreshTextStyles();
    root->refreshTextStyles();
    root->refreshTextSubtree();
    EXPECT_EQ(field->styleSheetApplications, 2u);
    EXPECT_EQ(field->refreshes, 1u);
    EXPECT_EQ(holder->styleSheetApplications + holder->refreshes, 0u);

    ScriptObject* const first = ScriptObject::create(player(), 0);
    ScriptObject* const second = ScriptObject::create(player(), 0);
    a->setScriptObject(first);
    b->setScriptObject(second);
    player().listeners[first] = {3, 1};
    player().listeners[second] = {2, 4};
    int32_t touch = -1;
    int32_t gesture = -1;
    root->countListeners(&touch, &gesture);
    EXPECT_EQ(touch, 5);
    EXPECT_EQ(gesture, 5);
    a1->countListeners(&touch, &gesture);
    EXPECT_EQ(touch, 0) << "the counts start at zero";
    EXPECT_EQ(gesture, 0);
    a->setScriptObject(nullptr);
    b->setScriptObject(nullptr);
}

TEST_F(NodeServicesTest, AttachingUpdatesTextEnginesAndTellsBoundObjects)
{
    DisplayList* const list = DisplayList::create(nullptr, gc());
    SObject* const clip = append(list->root.value(), newNode(), 1);
    SObject* const text = append(clip, typed(CharacterType::EditText), 1);
    test::CountingTextEngine* const engine = engineFor(text);
    ScriptObject* const object = ScriptObject::create(player(), 0);
    clip->setScriptObject(object);
    clip->attachToSurfaces();
    EXPECT_EQ(engine->deviceMatrixUpdates, 1u);
    ASSERT_EQ(player().loaderNotices.size(), 1u);
    EXPECT_EQ(player().loaderNotices[0], std::make_pair(object, list));
    EXPECT_EQ(list->deviceText[1], 1);
    clip->setScriptObject(nullptr);
    delete list;
}

TEST_F(NodeServicesTest, TheTextEngineAtADepthComesFromTheLinkedEngines)
{
    SObject* const clip = newNode();
    SObject* const at3 = append(clip, typed(CharacterType::EditText), 3);
    SObject* const at5 = append(clip, typed(CharacterType::EditText), 5);
    SObject* const at7 = append(clip, typed(CharacterType::EditText), 7);
    EXPECT_EQ(clip->editTextAtDepth(3), nullptr) << "no engine list";
    RichEdit* const holder = engineFor(clip);
    EXPECT_EQ(clip->editTextAtDepth(3), nullptr) << "an empty engine list";
    RichEdit* const e3 = engineFor(at3);
    RichEdit* const e5 = engineFor(at5);
    holder->m_linkedHead = e5;
    e5->m_nextLinked = e3;
    at7->flags |= kNodeBusy;
    RichEdit* const e7 = engineFor(at7);
    e3->m_nextLinked = e7;

    const struct {
        int32_t depth;
        EditTextEngine* expected;
    } cases[] = {{3, e3}, {5, e5}, {4, nullptr}, {7, nullptr}, {9, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(clip->editTextAtDepth(c.depth), c.expected) << "depth " << c.depth;
    e3->m_nextLinked = nullptr;
    at7->flags &= ~uint32_t(kNodeBusy);
    EXPECT_EQ(clip->editTextAtDepth(7), nullptr) << "the child's engine is not linked";
}

TEST_F(NodeServicesTest, OwnedObjectsAreDeletedAndDecompressorsCounted)
{
    SObject* const node = newNode();
    node->releaseEffect();
    node->releaseShaderJobs();
    EXPECT_FALSE(node->hasPrivateAttributes()) << "nothing to release writes nothing";

    bool effectGone = false;
    bool shaderGone = false;
    node->setCSMSettings(new Witness(&effectGone));
    node->setBlendShader(new Witness(&shaderGone));
    node->releaseShaderJobs();
    EXPECT_TRUE(shaderGone);
    EXPECT_FALSE(effectGone);
    EXPECT_EQ(node->attr().blendShader, nullptr);
    node->releaseEffect();
    EXPECT_TRUE(effectGone);
    EXPECT_EQ(node->attr().csmSettings, nullptr);

    bool viewportGone = false;
    auto* const viewport = new Witness(&viewportGone);
    node->setViewport(viewport);
    EXPECT_EQ(node->attr().perspectiveProjection, viewport);

    bool firstGone = false;
    bool secondGone = false;
    auto* const first = new CountedDecompressor(&firstGone);
    auto* const second = new CountedDecompressor(&secondGone);
    second->addRef();
    node->storeVideoDecompressor(first);
    node->storeVideoDecompressor(first);
    EXPECT_EQ(first->useCount(), 1) << "storing the same one again counts nothing";
    node->storeVideoDecompressor(second);
    EXPECT_TRUE(firstGone) << "the last use of the old one deletes it";
    EXPECT_EQ(second->useCount(), 2);
    node->storeVideoDecompressor(nullptr);
    EXPECT_FALSE(secondGone);
    second->release();
    EXPECT_TRUE(secondGone);
    node->setViewport(nullptr);
    EXPECT_TRUE(viewportGone);

    // A node that dies showing a decompressor gives its use back.
    bool shownGone = false;
    auto* const shown = new CountedDecompressor(&shownGone);
    shown->addRef();
    SObject* const viewer = newNode();
    viewer->storeVideoDecompressor(shown);
    EXPECT_EQ(shown->useCount(), 2);
    delete viewer;
    EXPECT_EQ(shown->useCount(), 1);
    shown->release();
    EXPECT_TRUE(shownGone);
}

MATRIX scaled(double a, double d, int32_t tx, int32_t ty)
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFixed);
    render::matrixSetABCD(&m, a, 0, 0, d, tx, ty);
    return m;
}

TEST_F(NodeServicesTest, TheSurfaceMatrixConcatenatesTheAncestorsUpToTheRoot)
{
    DisplayList* const list = DisplayList::create(nullptr, gc());
    list->baseTransform.matrix = scaled(1, 1, 7, 0);
    SObject* const outer = append(list->root.value(), newNode(), 1);
    SObject* const inner = append(outer, newNode(), 1);
    SObject* const shape = append(inner, newNode(), 1);
    list->root->matrix = scaled(5, 5, 1000, 1000);
    outer->matrix = scaled(2, 2, 100, 0);
    inner->matrix = scaled(1, 3, 0, 20);
    list->root->attachToSurfaces();

    TransformBlock out;
    shape->surfaceMatrix(shape, &out, false, false, false);
    // inner, then outer, then the base transform; the root's own matrix is not taken.
    SPOINT point;
    render::matrixTransformPoint(out.matrix, SPOINT{10, 10}, &point);
    EXPECT_EQ(point.x, (10 + 0) * 2 + 100 + 7);
    EXPECT_EQ(point.y, (10 * 3 + 20) * 2);
    EXPECT_EQ(out.colorTransform.redMultiplier, 256);

    outer->surfaceMatrix(list->root.value(), &out, false, false, false);
    render::matrixTransformPoint(out.matrix, SPOINT{10, 10}, &point);
    EXPECT_EQ(point.x, 17) << "a start without parent takes the base transform alone";

    SObject* const loose = newNode();
    SObject* const looseChild = append(loose, newNode(), 1);
    loose->matrix = scaled(4, 4, 0, 0);
    looseChild->surfaceMatrix(looseChild, &out, false, false, false);
    EXPECT_TRUE(render::matrixIsIdentity(out.matrix)) << "without a display list nothing is taken";
    delete list;
}

TEST_F(NodeServicesTest, ResettingAListForgetsItsStateAndReattachesTheTree)
{
    DisplayList* const list = DisplayList::create(nullptr, gc());
    SObject* const clip = append(list->root.value(), newNode(), 1);
    ScriptThread timeline;
    clip->timeline = &timeline;
    timeline.rootObject = clip;
    list->root->attachToSurfaces();
    EXPECT_EQ(timeline.display, list);

    list->oldChildren = clip;
    list->constructionStack.add(clip);
    list->constructionStack.add(list->root.value());
    list->focusRectOwner = clip;
    list->focusRect = SRECT{0, 10, 0, 10};
    list->primaryButton.node = gc()->weakRefFor(clip);
    list->primaryButton.parent = list->root.value();
    list->secondaryButton.node = gc()->weakRefFor(clip);

    list->resetState();
    EXPECT_EQ(list->oldChildren.value(), nullptr);
    EXPECT_TRUE(list->constructionStack.isEmpty());
    EXPECT_EQ(list->focusRectOwner.value(), nullptr);
    EXPECT_TRUE(render::rectIsEmpty(list->focusRect));
    for (const ButtonTracker* tracker : {&list->primaryButton, &list->secondaryButton}) {
        EXPECT_EQ(tracker->node, nullptr);
        EXPECT_EQ(tracker->parent.value(), nullptr);
        EXPECT_EQ(tracker->parent.hiddenWord(), Gelmo::GCHiddenPointer<SObject*>::kFlip);
    }
    EXPECT_EQ(timeline.display, list) << "the root timeline is bound again";
    EXPECT_EQ(clip->surface, list->stageSurface);
    timeline.rootObject = nullptr;
    clip->timeline = nullptr;
    delete list;
}

TEST_F(NodeServicesTest, EveryCollectorNamesTheNewestOfItsPlayers)
{
    EXPECT_EQ(CorePlayer::fromGCObject(newNode()), &player());
    {
        CorePlayer second(gc());
        EXPECT_EQ(CorePlayer::fromGCObject(newNode()), &second);
        EXPECT_EQ(gc()->owner(), &second);
    }
    EXPECT_EQ(CorePlayer::fromGCObject(newNode()), &player()) << "the older player answers again";
    Gelmo::GC other(Gelmo::GCHeap::instance(), 3);
    EXPECT_EQ(CorePlayer::forCollector(&other), nullptr);
}

} // namespace
} // namespace vello
