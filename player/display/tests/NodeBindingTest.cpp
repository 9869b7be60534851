// Script bindings of nodes, the node queries, the depth chain operations and the reach
// of cache invalidation.
#include "player/display/ClipActions.h"
#include "DisplayTestFixture.h"
#include "testsupport/CollectorFixture.h"

#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"

#include "memory/FixedAlloc.h"
#include "memory/SystemAlloc.h"
#include "memory/ZeroCountTable.h"
#include "render/software/RColor.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vello {
namespace {

// A player whose display-API seams answer from tables.
class SeamPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    SObject* buttonStateNode(ScriptObject* object) override
    {
        auto found = states.find(object);
        return found == states.end() ? nullptr : found->second;
    }
    bool isSpriteInButtonMode(ScriptObject* object, bool* isSprite) override
    {
        *isSprite = object == sprite;
        return buttonMode;
    }

    std::map<ScriptObject*, SObject*> states;
    ScriptObject* sprite = nullptr;
    bool buttonMode = false;
};

class NodeBindingTest : public test::PlayerDisplayTest<SeamPlayer> {
protected:
    // A child linked in depth order.
    SObject* childAt(SObject* parent, int32_t depth)
    {
        SObject* const child = newNode();
        child->depth = depth;
        child->parent = parent;
        Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
        while (link->value() && link->value()->depth < depth)
            link = &link->value()->nextSibling;
        child->nextSibling = link->value();
        *link = child;
        return child;
    }
    static std::vector<int32_t> depths(const SObject* parent)
    {
        std::vector<int32_t> out;
        for (const SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value())
            out.push_back(child->depth);
        return out;
    }
    // Gives the node a two-block edge chain and one colour, as a drawing would.
    void giveCaches(SObject* node)
    {
        void* second = edgeBlocks.alloc();
        *static_cast<void**>(second) = nullptr;
        void* first = edgeBlocks.alloc();
        *static_cast<void**>(first) = second;
        node->edges = static_cast<render::REdge*>(first);
        node->colors = new render::RColor(nullptr, true);
    }
    static bool hasCaches(const SObject* node) { return node->edges || node->colors; }

    Gelmo::FixedAlloc edgeBlocks{64};
};

// Binds a new object weakly, in a frame of its own; true when the binding reads it back
// and counts nothing.
__attribute__((noinline)) bool bindDoomedObject(CorePlayer& player, SObject* node)
{
    ScriptObject* const object = ScriptObject::create(player, 0);
    node->setWeakScriptObject(object);
    return node->getScriptObject() == object && object->refCount() == 0;
}

TEST_F(NodeBindingTest, AWeakBindingReadsNullOnceTheObjectIsCollected)
{
    SObject* const node = newNode();
    EXPECT_TRUE(bindDoomedObject(player(), node)) << "a weak binding counts nothing";
    ovrik::test::reapWithScrubbedStack(gc());
    ovrik::test::collectWithScrubbedStack(gc());
    EXPECT_EQ(node->getScriptObject(), nullptr);
    ScriptObject* const other = ScriptObject::create(player(), 0);
    Gelmo::RCPtr<ScriptObject> held(other);
    const uint32_t before = other->refCount();
    node->setScriptObject(nullptr);
    EXPECT_EQ(other->refCount(), before) << "rebinding with null changes no count";
    EXPECT_FALSE(node->flags & kNodeWeakScriptObject);

    node->setScriptObject(other);
    EXPECT_EQ(other->refCount(), before + 1);
    node->setScriptObject(nullptr);
    EXPECT_EQ(other->refCount(), before);
}

TEST_F(NodeBindingTest, EveryCollectedObjectNamesItsPlayer)
{
    EXPECT_EQ(CorePlayer::fromGCObject(newNode()), &player());
    EXPECT_EQ(CorePlayer::fromGCObject(ScriptObject::create(player(), 0)), &player());
    EXPECT_EQ(CorePlayer::fromGCObject(gc()->alloc(40, Gelmo::GCAllocFlags::None)), &player());
    EXPECT_EQ(CorePlayer::fromGCObject(nullptr), nullptr);
}

TEST_F(NodeBindingTest, TimelinesMarkTheirNodesByScriptGeneration)
{
    ScriptPlayer as3;
    as3.actionScript3 = true;
    ScriptPlayer as2;
    ScriptThread newer;
    newer.player = &as3;
    ScriptThread older;
    older.player = &as2;
    SObject* const node = newNode();
    node->setTimeline(&newer);
    EXPECT_TRUE(node->flags & kNodeScript3Timeline);
    node->setTimeline(&older);
    EXPECT_FALSE(node->flags & kNodeScript3Timeline);
    node->setTimeline(nullptr);

    SObject* const parent = newNode();
    SObject* const child = childAt(parent, 1);
    EXPECT_TRUE(parent->isDescendantOf(parent));
    EXPECT_TRUE(child->isDescendantOf(parent));
    EXPECT_FALSE(parent->isDescendantOf(child));
}

TEST_F(NodeBindingTest, ClipsActAsButtonsByTheirPointerEvents)
{
    ScriptPlayer movie;
    ScriptThread timeline;
    timeline.player = &movie;
    ScriptThread clip;
    clip.player = &movie;
    ClipActionHolder& holder = *clip.clipActions();
    holder.head = &holder.embedded;

    SObject* const node = typed(CharacterType::Sprite);
    EXPECT_FALSE(node->actsAsButton()) << "no timeline";
    node->timeline = &clip;
    holder.embedded.allEvents = 0x2;
    EXPECT_FALSE(node->actsAsButton()) << "only enterFrame";
    holder.embedded.allEvents = 0x400;
    EXPECT_TRUE(node->actsAsButton()) << "a press handler";

    ScriptObject* const sprite = ScriptObject::create(player(), 0);
    node->setScriptObject(sprite);
    player().sprite = sprite;
    EXPECT_FALSE(node->actsAsButton()) << "a bound Sprite out of button mode";
    player().buttonMode = true;
    EXPECT_TRUE(node->actsAsButton());
    node->setScriptObject(nullptr);

    SObject* const shape = typed(CharacterType::Shape);
    shape->timeline = &clip;
    EXPECT_FALSE(shape->actsAsButton());
    SObject* const button = typed(CharacterType::Button);
    adopt(button, shape);
    EXPECT_TRUE(shape->parentIsButton());
    EXPECT_FALSE(button->parentIsButton());
}

TEST_F(NodeBindingTest, DepthChainOperations)
{
    SObject* const parent = newNode();
    SObject* const five = childAt(parent, 5);
    childAt(parent, 3);
    childAt(parent, 9);
    SObject::swapDepths(parent, 5, parent, 7);
    EXPECT_EQ(depths(parent), (std::vector<int32_t>{3, 7, 9})) << "moved to an empty depth";
    EXPECT_EQ(five->depth, 7);
    EXPECT_EQ(five->flags & (kNodeScriptTransform | kNodeRecomposite), uint32_t(kNodeScriptTransform | kNodeRecomposite));
    EXPECT_TRUE(parent->flags & kNodeChildArrayStale);

    SObject* const nine = parent->firstChild->nextSibling->nextSibling.value();
    SObject::swapDepths(parent, 7, parent, 9);
    EXPECT_EQ(depths(parent), (std::vector<int32_t>{3, 7, 9})) << "adjacent clips exchange order and depths";
    EXPECT_EQ(parent->firstChild->nextSibling.value(), nine);
    EXPECT_EQ(five->depth, 9);
    SObject::swapDepths(parent, 9, parent, 3);
    EXPECT_EQ(parent->firstChild.value(), five);
    EXPECT_EQ(depths(parent), (std::vector<int32_t>{3, 7, 9}));

    parent->flags = 0;
    SObject::swapDepths(parent, 3, parent, 3);
    SObject::swapDepths(nullptr, 3, parent, 7);
    EXPECT_EQ(parent->flags, 0u) << "equal depths or no container: nothing, not even the flags";

    // Parked below every timeline child.
    five->parent = nullptr;
    parent->firstChild = five->nextSibling.value();
    five->nextSibling = nullptr;
    five->depth = 3;
    five->flags |= kNodeOrphan;
    SObject::reinsertComplemented(parent, five);
    EXPECT_EQ(five->depth, -4);
    EXPECT_EQ(parent->firstChild.value(), five);
    EXPECT_EQ(five->parent.value(), parent);
    EXPECT_FALSE(five->flags & kNodeOrphan);

    Gelmo::List<SObject*> queued(gc(), 8);
    SObject* const child = parent->firstChild->nextSibling.value();
    for (SObject* entry : {child, five, parent, child})
        queued.add(entry);
    SObject::unqueueSubtree(queued, parent);
    EXPECT_EQ(queued.length(), 4u);
    for (uint32_t i = 0; i < queued.length(); ++i)
        EXPECT_EQ(queued.get(i), nullptr) << i;
}

TEST_F(NodeBindingTest, AQuietSubtreeHoldsNoOutsideScriptReference)
{
    SObject* const parent = newNode();
    SObject* const child = childAt(parent, 1);
    EXPECT_TRUE(parent->subtreeIsQuiet());
    child->flags |= kNodeQueued;
    EXPECT_FALSE(parent->subtreeIsQuiet());
    child->flags &= ~uint32_t(kNodeQueued);
    ScriptObject* const object = ScriptObject::create(player(), 0);
    child->setScriptObject(object);
    EXPECT_TRUE(parent->subtreeIsQuiet()) << "the node's own count";
    Gelmo::RCPtr<ScriptObject> second(object);
    Gelmo::RCPtr<ScriptObject> third(object);
    EXPECT_FALSE(parent->subtreeIsQuiet()) << "three counts";
    child->setScriptObject(nullptr);
}

TEST_F(NodeBindingTest, InvalidationReachesOnlyWhatTheNodeShows)
{
    // A shape inside a sprite: only the shape's caches go.
    SObject* const sprite = typed(CharacterType::Sprite);
    SObject* const shape = typed(CharacterType::Shape);
    adopt(sprite, shape);
    giveCaches(sprite);
    giveCaches(shape);
    shape->invalidateTree();
    EXPECT_FALSE(hasCaches(shape));
    EXPECT_TRUE(hasCaches(sprite));
    sprite->releaseRenderCache();

    struct Row {
        const char* name;
        // Which node the button's state names: 0 its child, 1 its parent, 2 itself.
        int state;
        bool childCleared;
        bool grandchildCleared;
        bool parentCleared;
        bool siblingCleared;
    };
    const Row rows[] = {
        {"state is a child: its subtree", 0, true, true, false, false},
        {"state is an ancestor: that node alone", 1, false, false, true, false},
        {"state is the button itself: ends", 2, false, false, false, false},
    };
    for (const Row& row : rows) {
        SObject* const top = typed(CharacterType::Sprite);
        SObject* const button = typed(CharacterType::Button);
        SObject* const sibling = typed(CharacterType::Shape);
        adopt(top, sibling);
        adopt(top, button);
        SObject* const state = typed(CharacterType::Sprite);
        SObject* const grandchild = typed(CharacterType::Shape);
        adopt(button, state);
        adopt(state, grandchild);
        ScriptObject* const object = ScriptObject::create(player(), 0);
        button->setScriptObject(object);
        player().states[object] = row.state == 0 ? state : row.state == 1 ? top : button;
        for (SObject* node : {top, button, sibling, state, grandchild})
            giveCaches(node);
        button->invalidateTree();
        EXPECT_FALSE(hasCaches(button)) << row.name;
        EXPECT_EQ(!hasCaches(state), row.childCleared) << row.name;
        EXPECT_EQ(!hasCaches(grandchild), row.grandchildCleared) << row.name;
        EXPECT_EQ(!hasCaches(top), row.parentCleared) << row.name;
        EXPECT_EQ(!hasCaches(sibling), row.siblingCleared) << row.name;
        for (SObject* node : {top, button, sibling, state, grandchild})
            node->releaseRenderCache();
        button->setScriptObject(nullptr);
    }

    // Two buttons whose states name each other end too.
    SObject* const outer = typed(CharacterType::Button);
    SObject* const inner = typed(CharacterType::Button);
    adopt(outer, inner);
    ScriptObject* const outerObject = ScriptObject::create(player(), 0);
    ScriptObject* const innerObject = ScriptObject::create(player(), 0);
    outer->setScriptObject(outerObject);
    inner->setScriptObject(innerObject);
    player().states[outerObject] = inner;
    player().states[innerObject] = outer;
    giveCaches(inner);
    outer->invalidateTree();
    inner->invalidateSubtree(true);
    EXPECT_FALSE(hasCaches(inner));
    outer->setScriptObject(nullptr);
    inner->setScriptObject(nullptr);
}

TEST_F(NodeBindingTest, AncestorsAreMarkedUpToTheFirstMarkedOne)
{
    SObject* const top = newNode();
    SObject* const middle = childAt(top, 1);
    SObject* const leaf = childAt(middle, 1);
    middle->flags |= kNodeDescendantChanged;
    leaf->markAncestorsDirty();
    EXPECT_FALSE(top->flags & kNodeDescendantChanged) << "the walk stops at a marked parent";
    middle->flags = 0;
    leaf->markAncestorsDirty();
    EXPECT_TRUE(middle->flags & kNodeDescendantChanged);
    EXPECT_TRUE(top->flags & kNodeDescendantChanged);
    EXPECT_FALSE(leaf->flags & kNodeDescendantChanged);

    // A mask hands the mark on to the cached node it cuts out.
    SObject* const stage = newNode();
    SObject* const mask = childAt(stage, 1);
    SObject* const maskedParent = childAt(stage, 2);
    SObject* const masked = childAt(maskedParent, 1);
    auto* cache = new coreplayer::Surface(nullptr, nullptr);
    cache->retain();
    masked->setTransformRecord(cache);
    mask->setMaskLink(masked);
    mask->flags |= kNodeIsMask;
    SObject* const maskChild = childAt(mask, 1);
    maskChild->markAncestorsDirty();
    EXPECT_TRUE(masked->flags & kNodeChanged);
    EXPECT_TRUE(maskedParent->flags & kNodeDescendantChanged);
    mask->setMaskLink(nullptr);
    masked->setTransformRecord(nullptr);
    cache->release();
}

TEST_F(NodeBindingTest, AttachedSubtreesFollowTheirSurfacesAndLists)
{
    DisplayList* const first = DisplayList::create(nullptr, gc());
    DisplayList* const second = DisplayList::create(nullptr, gc());
    SObject* const root = first->root.value();
    SObject* const sprite = typed(CharacterType::Sprite);
    SObject* const text = typed(CharacterType::TextLine);
    adopt(root, sprite);
    adopt(sprite, text);
    auto* cache = new coreplayer::Surface(first, nullptr);
    cache->retain();
    sprite->setTransformRecord(cache);
    ScriptThread timeline;
    timeline.rootObject = sprite;
    sprite->timeline = &timeline;
    sprite->attachToSurfaces();
    EXPECT_EQ(sprite->surface, root->surface);
    EXPECT_EQ(text->surface, cache) << "a cached parent's children draw into its cache";
    EXPECT_EQ(timeline.display, first);
    EXPECT_EQ(first->deviceText[1], 1);

    // Moved to another list: the cache surface and the timeline follow, and the caches go.
    giveCaches(sprite);
    sprite->setSubtreeDisplayList(second);
    EXPECT_EQ(cache->displayList, second);
    EXPECT_EQ(timeline.display, second);
    EXPECT_FALSE(hasCaches(sprite));

    MATRIX matrix;
    render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
    matrix.tx = 40;
    EXPECT_EQ(sprite->cacheMatrix(), nullptr);
    sprite->setCacheMatrix(matrix);
    ASSERT_NE(sprite->cacheMatrix(), nullptr);
    EXPECT_EQ(sprite->cacheMatrix()->tx, 40);
    EXPECT_EQ(sprite->cacheMatrixIfCached(), nullptr) << "not cached as a bitmap";
    cache->settings.flags = coreplayer::Surface::kCacheAsBitmap;
    EXPECT_EQ(sprite->cacheMatrixIfCached(), sprite->cacheMatrix());
    sprite->flags |= kNodeIsMask;
    EXPECT_EQ(sprite->cacheMatrixIfCached(), nullptr) << "a mask";
    sprite->flags &= ~uint32_t(kNodeIsMask);

    sprite->timeline = nullptr;
    text->setSurface(nullptr);
    sprite->setTransformRecord(nullptr);
    cache->release();
}

} // namespace
} // namespace vello
