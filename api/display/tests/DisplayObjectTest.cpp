// The display object's tree natives and names over its node, and the construction rules
// of the abstract display classes.
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "player/display/DisplayList.h"
#include "player/core/StringRep16.h"
#include "player/display/SObject.h"

#include <cmath>
#include <memory>

namespace ovrik::test {
namespace {

class DisplayObjectTest : public PlayerApiTest {
protected:
    vello::SObject* newNode(vello::SObject* parent)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        if (parent) {
            node->parent = parent;
            node->nextSibling = parent->firstChild.value();
            parent->firstChild = node;
        }
        return node;
    }
    // A sprite made by script, or placed on `node` as a timeline places one.
    DisplayObject* sprite(vello::SObject* placedOn = nullptr)
    {
        core.setNodeUnderConstruction(placedOn);
        auto* made = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    String* nameOf(DisplayObject* object)
    {
        String* name = nullptr;
        EXPECT_EQ(asMovie([&] { name = object->get_name(); }), nullptr);
        return name;
    }
};

TEST_F(DisplayObjectTest, ATimelinePlacedObjectKeepsItsNameAScriptMadeOneTakesANewOne)
{
    DisplayObject* placed = sprite(newNode(nullptr));
    ASSERT_NE(placed->node(), nullptr);
    EXPECT_TRUE(placed->m_displayFlags & DisplayObject::kTimelinePlaced);
    DisplayObject* made = sprite();
    const uint64_t bare = made->bytesUsed();
    made->bindNode(newNode(nullptr));
    EXPECT_EQ(made->bytesUsed(), bare + sizeof(vello::SObject)) << "the node record counts";
    EXPECT_FALSE(made->m_displayFlags & DisplayObject::kTimelinePlaced);

    EXPECT_EQ(nameOf(made), nullptr) << "no name yet";
    EXPECT_EQ(asMovie([&] { made->set_name(str("kid")); }), nullptr);
    EXPECT_EQ(nameOf(made), str("kid")) << "interned, so the same String";
    vello::StringRep16* before = made->node()->name.stringRep();
    EXPECT_EQ(asMovie([&] { made->set_name(str("kid")); }), nullptr);
    EXPECT_EQ(made->node()->name.stringRep(), before) << "its own name changes nothing";

    struct Case {
        const char* what;
        DisplayObject* object;
        String* name;
        int32_t error;
    };
    // The timeline named it.
    vello::ScriptAtom timelineName;
    timelineName.setStringRep(vello::StringRep16::fromString(player, str("p")));
    placed->node()->name.assignWithBarrier(gc(), placed->node(), timelineName);
    const Case cases[] = {
        {"a placed object renamed", placed, str("other"), 2078},
        {"a placed object given its own name", placed, str("p"), 2078},
        {"null", made, nullptr, 2007},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOf(asMovie([&] { c.object->set_name(c.name); })), c.error) << c.what;
    EXPECT_EQ(nameOf(placed), str("p"));
}

TEST_F(DisplayObjectTest, ParentRootAndStageWalkUpFromTheNode)
{
    vello::SObject* top = newNode(nullptr);
    vello::SObject* below = newNode(top);
    DisplayObject* container = sprite(top);
    DisplayObject* child = sprite(below);
    DisplayObject* orphan = sprite();
    struct Case {
        const char* what;
        DisplayObject* object;
        ScriptObject* parent;
    };
    const Case cases[] = {
        {"a child", child, container},
        {"the top of its tree", container, nullptr},
        {"an object without a node", orphan, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->get_parent(), c.parent) << c.what;
        EXPECT_EQ(c.object->get_root(), nullptr) << c.what << ": no movie root above";
        EXPECT_EQ(c.object->get_stage(), nullptr) << c.what << ": on no display list";
    }
}

TEST_F(DisplayObjectTest, ANodeAnswersItsBoundObjectUntilAnotherIsStored)
{
    vello::SObject* node = newNode(nullptr);
    DisplayObject* bound = sprite(node);
    ASSERT_EQ(DisplayObject::ofNode(node), bound);
    node->setScriptObject(static_cast<vello::ScriptObject*>(static_cast<void*>(bound)));
    EXPECT_EQ(DisplayObject::ofNode(node), bound) << "stored again, still the bound one";
    // Another object stored in the slot (a plain one, as the slot of an older movie's
    // node holds no display object either) is asked for its type again.
    ScriptObject* plain = construct(pg::cid::EventDispatcher);
    node->setScriptObject(static_cast<vello::ScriptObject*>(static_cast<void*>(plain)));
    EXPECT_EQ(DisplayObject::objectOfNode(node), plain);
    EXPECT_EQ(DisplayObject::ofNode(node), nullptr);
    DisplayObject* again = sprite();
    again->bindNode(node);
    EXPECT_EQ(DisplayObject::ofNode(node), again);
    node->setWeakScriptObject(nullptr);
    EXPECT_EQ(DisplayObject::ofNode(node), nullptr) << "a weak slot answers no display object";
    EXPECT_EQ(DisplayObject::objectOfNode(node), nullptr);
    node->setScriptObject(nullptr);
}

TEST_F(DisplayObjectTest, ObjectsUnderAMovieRootShareItsOneLoaderInfo)
{
    vello::SObject* top = newNode(nullptr);
    top->timeline = movie;
    ASSERT_TRUE(top->isMovieRoot());
    vello::SObject* middle = newNode(top);
    vello::SObject* below = newNode(middle);
    DisplayObject* root = sprite(top);
    DisplayObject* container = sprite(middle);
    DisplayObject* child = sprite(below);
    DisplayObject* orphan = sprite();
    for (DisplayObject* object : {root, container, child})
        EXPECT_EQ(object->get_root(), root);
    EXPECT_EQ(child->get_parent(), container);
    EXPECT_EQ(orphan->get_root(), nullptr);

    ScriptObject* info = nullptr;
    ASSERT_EQ(asMovie([&] { info = child->get_loaderInfo(); }), nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(info->atom(), pg::cid::LoaderInfo));
    EXPECT_EQ(root->m_loaderInfo, info) << "kept on the root";
    EXPECT_EQ(container->m_loaderInfo, nullptr);
    ScriptObject* again = nullptr;
    ASSERT_EQ(asMovie([&] { again = root->get_loaderInfo(); }), nullptr);
    EXPECT_EQ(again, info) << "one per movie";
    ScriptObject* none = info;
    ASSERT_EQ(asMovie([&] { none = orphan->get_loaderInfo(); }), nullptr);
    EXPECT_EQ(none, nullptr) << "no movie root above";
}

TEST_F(DisplayObjectTest, APlayerOnlyClassIsMadeOnlyForANodeThePlayerPlaced)
{
    auto* cls = dynamic_cast<DisplayObjectClassBase*>(toplevel->getPlayerClass(pg::cid::Sprite));
    ASSERT_NE(cls, nullptr);
    cls->m_playerOnly = 1;
    Atom argv[1] = {nullObjectAtom};
    EXPECT_EQ(errorIdOf(asMovie([&] { cls->construct(0, argv); })), 2012) << "from script";
    DisplayObject* placed = sprite(newNode(nullptr));
    ASSERT_NE(placed, nullptr) << "for a placed node";
    EXPECT_NE(placed->node(), nullptr);
    cls->m_playerOnly = 0;
    EXPECT_NE(sprite(), nullptr);
}

TEST_F(DisplayObjectTest, TheAbstractDisplayClassesCannotBeConstructed)
{
    for (const uint32_t cid : {pg::cid::DisplayObject}) {
        ClassClosure* cls = toplevel->getPlayerClass(cid);
        Atom argv[1] = {nullObjectAtom};
        EXPECT_EQ(errorIdOf(asMovie([&] { cls->construct(0, argv); })), 2012) << cid;
    }
    EXPECT_NE(sprite(), nullptr) << "a Sprite can";
}

TEST_F(DisplayObjectTest, PropertyWritesReachTheNodeAsClipPropertiesDo)
{
    DisplayObject* object = sprite(newNode(nullptr));
    vello::SObject* node = object->node();
    ASSERT_NE(node, nullptr);
    node->flags |= vello::kNodeVisible;
    node->xScale = node->yScale = 100;

    object->set_x(5.07);
    EXPECT_EQ(node->matrix.tx, 101) << "twips, truncated";
    EXPECT_TRUE(node->flags & vello::kNodePositionChanged);
    object->set_y(-2.5);
    EXPECT_EQ(node->matrix.ty, -50);
    EXPECT_DOUBLE_EQ(object->get_y(), -2.5);
    object->set_x(std::nan(""));
    EXPECT_EQ(node->matrix.tx, 0) << "NaN counts as 0";

    object->set_alpha(0.5);
    EXPECT_EQ(node->attr().colorTransform.alphaMultiplier, 128);
    EXPECT_EQ(node->attr().colorTransform.flags, render::ColorTransform::kHasMultiply);
    EXPECT_DOUBLE_EQ(object->get_alpha(), 0.5);
    object->set_alpha(1);
    EXPECT_EQ(node->attr().colorTransform.flags, 0u) << "all multipliers back at 256";

    object->set_rotation(30);
    EXPECT_DOUBLE_EQ(object->get_rotation(), 30);
    object->set_scaleX(2);
    EXPECT_DOUBLE_EQ(object->get_scaleX(), 2);
    EXPECT_DOUBLE_EQ(node->xScale, 200) << "percent on the node";
    EXPECT_TRUE(node->flags & vello::kNodeScriptTransform);
    object->set_width(-5);
    EXPECT_DOUBLE_EQ(node->xScale, 200) << "a negative width is ignored";
    EXPECT_DOUBLE_EQ(object->get_rotation(), 30);

    object->set_visible(false);
    EXPECT_FALSE(node->flags & vello::kNodeVisible);
    EXPECT_TRUE(node->flags & vello::kNodeRecomposite);
    EXPECT_FALSE(object->get_visible());
    object->set_visible(true);
    EXPECT_TRUE(object->get_visible());

    // The 3-D properties keep the 2-D path: they read 0, scaleZ 1, and writes do nothing.
    object->set_z(7);
    object->set_rotationZ(45);
    object->set_scaleZ(3);
    EXPECT_EQ(object->get_z(), 0);
    EXPECT_EQ(object->get_rotationZ(), 0);
    EXPECT_EQ(object->get_scaleZ(), 1);
    EXPECT_DOUBLE_EQ(object->get_rotation(), 30);
}

TEST_F(DisplayObjectTest, WithoutANodePropertiesReadZeroAndWritesDoNothing)
{
    DisplayObject* orphan = sprite();
    orphan->set_x(3);
    orphan->set_alpha(0.5);
    orphan->set_visible(true);
    EXPECT_EQ(orphan->get_x(), 0);
    EXPECT_EQ(orphan->get_alpha(), 0);
    EXPECT_EQ(orphan->get_scaleZ(), 0);
    EXPECT_FALSE(orphan->get_visible());
}

TEST_F(DisplayObjectTest, ChildListChecksRunInTheirOrderAndLeaveTheListsUnchanged)
{
    // The container stands on a list's root; the others start off every list.
    std::unique_ptr<vello::DisplayList> list(vello::DisplayList::create(nullptr, gc()));
    auto* box = dynamic_cast<ContainerObject*>(sprite(list->root.value()));
    auto* kid = dynamic_cast<ContainerObject*>(sprite(newNode(nullptr)));
    auto* grandchild = dynamic_cast<ContainerObject*>(sprite(newNode(nullptr)));
    auto* other = dynamic_cast<ContainerObject*>(sprite(newNode(nullptr)));
    ASSERT_TRUE(box && kid && grandchild && other);
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };

    EXPECT_EQ(run([&] { box->addChildAt(kid, 1); }), 2006) << "past the count of an empty container";
    EXPECT_EQ(run([&] { box->addChildAt(kid, 0); }), 0) << "index 0 is always taken";
    EXPECT_EQ(box->get_numChildren(), 1);
    EXPECT_EQ(run([&] { kid->addChild(grandchild); }), 0);
    EXPECT_EQ(run([&] { box->addChild(box); }), 2024);
    EXPECT_EQ(run([&] { grandchild->addChild(box); }), 2150) << "an ancestor";
    EXPECT_EQ(box->get_numChildren(), 1);
    EXPECT_EQ(grandchild->get_numChildren(), 0);
    EXPECT_EQ(run([&] { box->addChild(nullptr); }), 2007);
    EXPECT_EQ(run([&] { box->addChildAt(other, -1); }), 2006);

    bool answer = false;
    EXPECT_EQ(run([&] { answer = box->contains(box); }), 0);
    EXPECT_TRUE(answer) << "itself";
    EXPECT_EQ(run([&] { answer = box->contains(grandchild); }), 0);
    EXPECT_TRUE(answer) << "a grandchild";
    EXPECT_EQ(run([&] { answer = box->contains(other); }), 0);
    EXPECT_FALSE(answer);
    EXPECT_EQ(run([&] { box->contains(nullptr); }), 2007);

    EXPECT_EQ(run([&] { box->addChild(other); }), 0);
    EXPECT_EQ(box->get_numChildren(), 2);
    EXPECT_EQ(other->get_parent(), box);
    EXPECT_EQ(run([&] { other->addChild(grandchild); }), 0) << "taken from another container";
    EXPECT_EQ(grandchild->get_parent(), other);
    EXPECT_EQ(kid->get_numChildren(), 0);

    EXPECT_EQ(run([&] { box->removeChild(grandchild); }), 2025) << "not its child";
    EXPECT_EQ(run([&] { box->removeChild(nullptr); }), 2007);
    int32_t index = -1;
    EXPECT_EQ(run([&] { kid->getChildIndex(other); }), 2025) << "an empty container";
    EXPECT_EQ(run([&] { box->setChildIndex(kid, 2); }), 2006) << "numChildren itself";
    EXPECT_EQ(run([&] { box->setChildIndex(grandchild, 1); }), 2025) << "a non-child, valid index";
    EXPECT_EQ(run([&] { box->setChildIndex(grandchild, 5); }), 2006) << "a non-child, invalid index";
    EXPECT_EQ(run([&] { box->setChildIndex(other, 0); }), 0);
    EXPECT_EQ(run([&] { index = box->getChildIndex(kid); }), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(run([&] { box->swapChildren(kid, other); }), 0);
    EXPECT_EQ(run([&] { index = box->getChildIndex(kid); }), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(run([&] { box->swapChildren(kid, kid); }), 0);
    EXPECT_EQ(run([&] { index = box->getChildIndex(other); }), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(run([&] { box->removeChild(kid); }), 0);
    EXPECT_EQ(kid->get_parent(), nullptr);
    EXPECT_EQ(box->get_numChildren(), 1);
}

TEST_F(DisplayObjectTest, HitTestObjectNeedsAnObjectAndNodesWithBounds)
{
    DisplayObject* placed = sprite(newNode(nullptr));
    DisplayObject* orphan = sprite();
    bool hit = true;
    EXPECT_EQ(errorIdOf(asMovie([&] { placed->_hitTest(false, 0, 0, false, nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { hit = orphan->_hitTest(false, 0, 0, false, placed); })), 0);
    EXPECT_FALSE(hit) << "no node";
    hit = true;
    EXPECT_EQ(errorIdOf(asMovie([&] { hit = placed->_hitTest(false, 0, 0, false, sprite(newNode(nullptr))); })), 0);
    EXPECT_FALSE(hit) << "empty bounds never overlap";
}

} // namespace
} // namespace ovrik::test
