// The display object's tree natives and names over its node, and the construction rules
// of the abstract display classes.
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/InteractiveObject.h"
#include "player/core/SCharacter.h"
#include "player/display/Surface.h"
#include "player/display/Viewport3D.h"
#include "player/movie/CharacterLife.h"
#include "memory/GCWeakRef.h"
#include "memory/SystemAlloc.h"
#include "platform/Bundle.h"
#include "vm/builtins/ArrayObject.h"
#include "player/display/DisplayList.h"
#include "player/core/StringRep16.h"
#include "player/display/SObject.h"
#include "player/host/Deleteable.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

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
    // A sprite that never got a node: its display object's constructor part only (a
    // script-made sprite gets a node of its own at once).
    DisplayObject* nodeless()
    {
        ClassClosure* cls = toplevel->getPlayerClass(pg::cid::Sprite);
        auto* made = dynamic_cast<DisplayObject*>(cls->createInstance(cls->ivtable(), cls->prototypePtr()));
        EXPECT_EQ(asMovie([&] { made->construct(); }), nullptr);
        return made;
    }
    // A sprite over a shape node whose drawing covers `bounds` (twips).
    DisplayObject* shapedSprite(const render::SRECT& bounds)
    {
        vello::SObject* node = newNode(nullptr);
        vello::SCharacter* record = vello::allocCharacter(1, movie);
        m_characters.emplace_back(record);
        record->type = vello::CharacterType::Shape;
        record->bounds = bounds;
        record->edgeBounds = bounds;
        node->setCharacter(record);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        node->flags |= vello::kNodeVisible;
        node->xScale = node->yScale = 100;
        return sprite(node);
    }
    ~DisplayObjectTest() override
    {
        for (vello::SCharacter* record : m_characters)
            Gelmo::systemFree(record);
    }
    // A Rectangle's fields, or nothing for another value.
    static std::vector<double> fieldsOf(ScriptObject* value)
    {
        auto* rectangle = dynamic_cast<RectangleObject*>(value);
        if (!rectangle)
            return {};
        const auto& r = rectangle->m_slots;
        return {r.x, r.y, r.width, r.height};
    }
    std::vector<vello::SCharacter*> m_characters;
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
    DisplayObject* made = nodeless();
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
    DisplayObject* orphan = nodeless();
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
    DisplayObject* orphan = nodeless();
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

    // A flat node reads the 3-D properties as flat: z and its turns 0, scaleZ 1.
    EXPECT_EQ(object->get_z(), 0);
    EXPECT_EQ(object->get_rotationX(), 0);
    EXPECT_EQ(object->get_scaleZ(), 1);
    EXPECT_FALSE(node->has3DMatrix());
}

TEST_F(DisplayObjectTest, DepthPropertiesMakeTheNodeThreeDimensional)
{
    struct Case {
        const char* name;
        void (*write)(DisplayObject*);
    };
    const Case cases[] = {
        {"z", [](DisplayObject* o) { o->set_z(7); }},
        {"rotationX", [](DisplayObject* o) { o->set_rotationX(10); }},
        {"rotationY", [](DisplayObject* o) { o->set_rotationY(10); }},
        {"rotationZ", [](DisplayObject* o) { o->set_rotationZ(10); }},
        {"scaleZ", [](DisplayObject* o) { o->set_scaleZ(2); }},
    };
    for (const Case& c : cases) {
        DisplayObject* object = sprite(newNode(nullptr));
        vello::SObject* node = object->node();
        object->set_x(5);
        c.write(object);
        EXPECT_TRUE(node->has3DMatrix()) << c.name;
        EXPECT_DOUBLE_EQ(object->get_x(), 5) << c.name << ": x is the 4 x 4 translation now";
        // Writing x or scaleX on a flat node stays flat.
        DisplayObject* flat = sprite(newNode(nullptr));
        flat->set_x(3);
        flat->set_scaleX(2);
        EXPECT_FALSE(flat->node()->has3DMatrix()) << c.name;
    }

    DisplayObject* object = sprite(newNode(nullptr));
    vello::SObject* node = object->node();
    node->xScale = node->yScale = 100;
    object->set_rotation(30);
    object->set_z(7);
    EXPECT_DOUBLE_EQ(object->get_z(), 7);
    EXPECT_NEAR(object->get_rotationZ(), 30, 1e-4) << "the flat turn decomposed";
    EXPECT_NEAR(object->get_rotation(), 30, 1e-4) << "rotation reads rotationZ";
    object->set_rotationX(40);
    object->set_rotationY(-20);
    object->set_rotation(60);
    EXPECT_DOUBLE_EQ(object->get_rotationZ(), 60);
    EXPECT_DOUBLE_EQ(object->get_rotationX(), 40);
    object->set_scaleY(3);
    EXPECT_DOUBLE_EQ(object->get_scaleY(), 3);
    // The matrix made from the parts decomposes to the same parts.
    node->attr().cacheSurface->transform3D->m_decompositionValid = false;
    EXPECT_NEAR(object->get_rotationX(), 40, 1e-3);
    EXPECT_NEAR(object->get_rotationY(), -20, 1e-3);
    EXPECT_NEAR(object->get_rotationZ(), 60, 1e-3);
    EXPECT_NEAR(object->get_scaleY(), 3, 1e-5);
    EXPECT_NEAR(object->get_z(), 7, 1e-5) << "the translation is kept";

    object->set_x(std::nan(""));
    EXPECT_EQ(object->get_x(), 0) << "NaN stores 0 on a 3-D node";
    object->set_scaleX(0);
    EXPECT_DOUBLE_EQ(object->get_scaleX(), 1.175494351e-36) << "a 3-D scale never reaches 0";
    object->set_scaleZ(std::nan(""));
    EXPECT_DOUBLE_EQ(object->get_scaleZ(), 1.175494351e-36);
    EXPECT_EQ(object->get_width(), 0) << "no content, no extent";
    object->set_alpha(0.5);
    EXPECT_DOUBLE_EQ(object->get_alpha(), 0.5) << "alpha keeps the flat path";
}

TEST_F(DisplayObjectTest, WithoutANodePropertiesReadZeroAndWritesDoNothing)
{
    DisplayObject* orphan = nodeless();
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
    ASSERT_TRUE(add(grandchild, "removed", function("removed")));
    ASSERT_TRUE(add(grandchild, "added", function("added")));
    EXPECT_EQ(run([&] { other->addChild(grandchild); }), 0) << "taken from another container";
    EXPECT_EQ(calls, (std::vector<std::string>{"removed", "added"}));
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

TEST_F(DisplayObjectTest, IndexAndNameNativesAnswerUnderTheAccessRule)
{
    std::unique_ptr<vello::DisplayList> list(vello::DisplayList::create(nullptr, gc()));
    auto* box = dynamic_cast<ContainerObject*>(sprite(list->root.value()));
    DisplayObject* a = sprite();
    DisplayObject* b = sprite();
    ASSERT_TRUE(box && a && b);
    a->bindNode(newNode(nullptr));
    b->bindNode(newNode(nullptr));
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };
    ASSERT_EQ(run([&] {
                  a->set_name(str("a"));
                  b->set_name(str("b"));
                  box->addChild(a);
                  box->addChild(b);
              }),
              0);

    ScriptObject* found = nullptr;
    EXPECT_EQ(run([&] { found = box->getChildAt(1); }), 0);
    EXPECT_EQ(found, b);
    for (const int32_t index : {2, -1}) {
        EXPECT_EQ(run([&] { box->getChildAt(index); }), 2006) << index;
        EXPECT_EQ(run([&] { box->removeChildAt(index); }), 2006) << index;
        EXPECT_EQ(run([&] { box->swapChildrenAt(0, index); }), 2006) << index;
    }
    EXPECT_EQ(run([&] { found = box->getChildByName(str("b")); }), 0);
    EXPECT_EQ(found, b);
    EXPECT_EQ(run([&] { found = box->getChildByName(str("B")); }), 0);
    EXPECT_EQ(found, nullptr) << "names compare exactly";
    EXPECT_EQ(run([&] { box->getChildByName(nullptr); }), 2007);

    EXPECT_EQ(run([&] { box->swapChildrenAt(0, 1); }), 0);
    EXPECT_EQ(run([&] { found = box->getChildAt(0); }), 0);
    EXPECT_EQ(found, b);
    EXPECT_EQ(run([&] { found = box->removeChildAt(0); }), 0);
    EXPECT_EQ(found, b);
    EXPECT_EQ(b->get_parent(), nullptr);
    EXPECT_EQ(box->get_numChildren(), 1);

    // A child made by code of another domain stays where it is, and so does one made
    // with no context at all.
    vello::SecurityContext* const otherContext = vello::test::newTestContext(player, "http://other.example/b.swf", 10);
    auto* otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, otherContext);
    auto* noCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, nullptr);
    DisplayObject* foreign = nullptr;
    DisplayObject* contextless = nullptr;
    auto makeIn = [&](CodeContext* code, DisplayObject*& out) {
        vello::SObject* node = newNode(nullptr);
        ASSERT_EQ(core.callInFrame(code, [&] {
            core.setNodeUnderConstruction(node);
            out = dynamic_cast<DisplayObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Sprite), ""));
            core.setNodeUnderConstruction(nullptr);
        }),
                  nullptr);
    };
    makeIn(otherCode, foreign);
    makeIn(noCode, contextless);
    ASSERT_TRUE(foreign && contextless);
    EXPECT_EQ(run([&] {
                  box->addChild(foreign);
                  box->addChild(contextless);
              }),
              0);
    EXPECT_EQ(run([&] { box->removeChildAt(1); }), 2193) << "another domain's child";
    EXPECT_EQ(run([&] { box->getChildAt(1); }), 2193);
    found = a;
    EXPECT_EQ(run([&] { found = box->removeChildAt(2); }), 0);
    EXPECT_EQ(found, nullptr) << "a child without a context";
    EXPECT_EQ(box->get_numChildren(), 3) << "both stay";
    EXPECT_EQ(foreign->get_parent(), box);
    EXPECT_EQ(contextless->get_parent(), box);
}

TEST_F(DisplayObjectTest, ContainerFlagsChangeOnlyOnANewValue)
{
    auto* box = dynamic_cast<ContainerObject*>(sprite(newNode(nullptr)));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(add(box, "tabChildrenChange", function("changed")));
    EXPECT_TRUE(box->get_tabChildren());
    for (const bool value : {true, false, false, true})
        ASSERT_EQ(asMovie([&] { box->set_tabChildren(value); }), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_TRUE(box->get_tabChildren());
    box->set_mouseChildren(false);
    EXPECT_FALSE(box->get_mouseChildren());
}

TEST_F(DisplayObjectTest, ObjectsUnderAPointNeedAPointAndAList)
{
    auto* box = dynamic_cast<ContainerObject*>(sprite(newNode(nullptr)));
    ScriptObject* point = nullptr;
    ASSERT_EQ(asMovie([&] { point = toplevel->createPoint(0.99, 0.99); }), nullptr);
    ASSERT_TRUE(box && point);
    EXPECT_EQ(errorIdOf(asMovie([&] { box->getObjectsUnderPoint(nullptr); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { box->areInaccessibleObjectsUnderPoint(nullptr); })), 2007);
    ScriptObject* found = nullptr;
    ASSERT_EQ(asMovie([&] { found = box->getObjectsUnderPoint(point); }), nullptr);
    ASSERT_NE(dynamic_cast<ArrayObject*>(found), nullptr);
    EXPECT_EQ(dynamic_cast<ArrayObject*>(found)->getLength(), 0u) << "off every list";
}

TEST_F(DisplayObjectTest, AppearanceSettingsReadBackAsScriptsSetThem)
{
    DisplayObject* object = shapedSprite({0, 400, 0, 400});
    vello::SObject* node = object->node();
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };
    auto rectangle = [&](double x, double y, double w, double h) {
        ScriptObject* made = nullptr;
        EXPECT_EQ(run([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Rectangle), "nnnn", x, y,
                                                       w, h);
                  }),
                  0);
        return made;
    };

    EXPECT_EQ(object->get_scrollRect(), nullptr);
    ScriptObject* read = nullptr;
    EXPECT_EQ(run([&] {
                  object->set_scrollRect(rectangle(0.5, 0.5, 10, 10));
                  read = object->get_scrollRect();
              }),
              0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{0, 0, 10, 10})) << "halves go to the even neighbour";
    EXPECT_TRUE(node->flags & vello::kNodeScriptTransform);
    object->set_scrollRect(nullptr);
    EXPECT_EQ(object->get_scrollRect(), nullptr);

    // A grid that cannot lay the object out raises, and stays.
    EXPECT_EQ(run([&] { object->set_scale9Grid(rectangle(5, 5, 0, 5)); }), 2004) << "no width";
    EXPECT_EQ(run([&] { read = object->get_scale9Grid(); }), 0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{5, 5, 0, 5}));
    EXPECT_EQ(run([&] { object->set_scale9Grid(rectangle(0, 5, 10, 5)); }), 2004) << "on the content's edge";
    EXPECT_EQ(run([&] { object->set_scale9Grid(rectangle(5, 5, 5, 5)); }), 0);
    object->set_rotation(30);
    EXPECT_EQ(run([&] { object->set_scale9Grid(rectangle(5, 5, 5, 5)); }), 2004) << "rotated";
    object->set_rotation(0);
    EXPECT_EQ(run([&] { object->set_scale9Grid(nullptr); }), 0);
    EXPECT_EQ(object->get_scale9Grid(), nullptr);

    EXPECT_EQ(run([&] { object->set_blendMode(str("opaque")); }), 0);
    EXPECT_EQ(node->attr().blendMode, 0);
    EXPECT_EQ(object->get_blendMode(), nullptr) << "opaque reads null";
    EXPECT_EQ(run([&] { object->set_blendMode(str("Normal")); }), 2008);
    EXPECT_EQ(run([&] { object->set_blendMode(nullptr); }), 2007);
    EXPECT_EQ(run([&] { object->set_blendMode(str("multiply")); }), 0);
    EXPECT_EQ(object->get_blendMode(), str("multiply"));

    EXPECT_EQ(object->get_opaqueBackground(), nullObjectAtom);
    object->set_opaqueBackground(makeIntAtom(-1));
    EXPECT_EQ(object->get_opaqueBackground(), makeIntAtom(16777215)) << "the low three bytes";
    object->set_opaqueBackground(undefinedAtom);
    EXPECT_EQ(object->get_opaqueBackground(), nullObjectAtom);

    EXPECT_FALSE(object->get_cacheAsBitmap());
    node->attr().cacheSurface->settings.flags |= vello::coreplayer::Surface::kFiltersPresent;
    EXPECT_TRUE(object->get_cacheAsBitmap()) << "filters cache it";
    node->attr().cacheSurface->settings.flags &= ~vello::coreplayer::Surface::kFiltersPresent;
    object->set_cacheAsBitmap(true);
    EXPECT_TRUE(object->get_cacheAsBitmap());
    object->set_cacheAsBitmap(false);
    EXPECT_FALSE(object->get_cacheAsBitmap());

    EXPECT_EQ(object->get_cacheAsBitmapMatrix(), nullptr);
    ScriptObject* matrix = nullptr;
    EXPECT_EQ(run([&] {
                  matrix = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Matrix), "nnnnnn", 2.0, 0.0,
                                                     0.0, 2.0, 1.55, std::nan(""));
                  object->set_cacheAsBitmapMatrix(matrix);
                  read = object->get_cacheAsBitmapMatrix();
              }),
              0);
    auto* readMatrix = dynamic_cast<MatrixObject*>(read);
    ASSERT_NE(readMatrix, nullptr);
    EXPECT_DOUBLE_EQ(readMatrix->m_slots.a, 2);
    EXPECT_DOUBLE_EQ(readMatrix->m_slots.tx, 1.55) << "31 twips";
    EXPECT_DOUBLE_EQ(readMatrix->m_slots.ty, 0) << "NaN gives 0";
    object->set_cacheAsBitmapMatrix(nullptr);
    EXPECT_EQ(object->get_cacheAsBitmapMatrix(), nullptr);

    DisplayObject* mask = shapedSprite({0, 100, 0, 100});
    object->set_mask(mask);
    EXPECT_EQ(object->get_mask(), mask);
    EXPECT_TRUE(mask->node()->flags & vello::kNodeIsMask);
    object->set_mask(nullptr);
    EXPECT_EQ(object->get_mask(), nullptr);
}

TEST_F(DisplayObjectTest, AccessibilityMembersKeepWhatScriptsGiveThem)
{
    DisplayObject* object = sprite();
    ScriptObject* properties = construct(pg::cid::AccessibilityProperties);
    ScriptObject* implementation = construct(pg::cid::AccessibilityImplementation);
    ASSERT_TRUE(properties && implementation);
    const struct {
        const char* what;
        uint32_t getter, setter;
        ScriptObject* value;
    } cases[] = {
        {"accessibilityProperties", pg::mid::DisplayObject_get_accessibilityProperties,
         pg::mid::DisplayObject_set_accessibilityProperties, properties},
        {"accessibilityImplementation", pg::mid::InteractiveObject_get_accessibilityImplementation,
         pg::mid::InteractiveObject_set_accessibilityImplementation, implementation},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callMethod(c.getter, object), nullObjectAtom) << c.what << " unset";
        callMethod(c.setter, object, {c.value->atom()});
        EXPECT_EQ(callMethod(c.getter, object), c.value->atom()) << c.what;
        callMethod(c.setter, object, {nullObjectAtom});
        EXPECT_EQ(callMethod(c.getter, object), nullObjectAtom) << c.what << " cleared";
    }
}

TEST_F(DisplayObjectTest, BoundsAndPointsTravelBetweenSpaces)
{
    DisplayObject* box = shapedSprite({0, 400, 0, 200});
    DisplayObject* orphan = nodeless();
    ScriptObject* read = nullptr;
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };
    box->set_x(100);
    EXPECT_EQ(run([&] { read = box->getBounds(nullptr); }), 0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{0, 0, 20, 10})) << "its own space, off every list";
    EXPECT_EQ(run([&] { read = box->getRect(box); }), 0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{0, 0, 20, 10}));
    EXPECT_EQ(orphan->getBounds(nullptr), nullptr) << "no node";
    DisplayObject* turned = shapedSprite({0, 400, 0, 200});
    turned->set_rotation(30);
    turned->set_width(0);
    EXPECT_EQ(turned->get_scaleX(), 0) << "a width of 0 on a shape";
    EXPECT_DOUBLE_EQ(turned->get_rotation(), 30) << "keeps the rotation";
    EXPECT_EQ(run([&] { read = sprite(newNode(nullptr))->getBounds(nullptr); }), 0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{0, 0, 0, 0})) << "empty";

    // Into a parent's space: the child's offset shows.
    auto* holder = dynamic_cast<ContainerObject*>(shapedSprite({0, 20, 0, 20}));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(run([&] {
                  holder->addChild(box);
                  read = box->getBounds(holder);
              }),
              0);
    EXPECT_EQ(fieldsOf(read), (std::vector<double>{100, 0, 20, 10}));

    ScriptObject* point = nullptr;
    EXPECT_EQ(run([&] { point = toplevel->createPoint(1.5, std::nan("")); }), 0);
    EXPECT_EQ(run([&] { read = box->localToGlobal(point); }), 0);
    auto* global = dynamic_cast<PointObject*>(read);
    ASSERT_NE(global, nullptr);
    EXPECT_DOUBLE_EQ(global->m_slots.x, 101.5);
    EXPECT_DOUBLE_EQ(global->m_slots.y, 0) << "NaN gives 0";
    EXPECT_EQ(run([&] { read = box->globalToLocal(read); }), 0);
    EXPECT_DOUBLE_EQ(dynamic_cast<PointObject*>(read)->m_slots.x, 1.5);
    EXPECT_EQ(run([&] { box->localToGlobal(nullptr); }), 2007);
    EXPECT_EQ(run([&] { box->globalToLocal(nullptr); }), 2007);
}

TEST_F(DisplayObjectTest, ThreeDPointsNeedAThreeDNodeAndAProjectionAndLeaveFlatNodesFlat)
{
    DisplayObject* flat = sprite();
    DisplayObject* orphan = nodeless();
    ScriptObject* point = nullptr;
    ScriptObject* read = nullptr;
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };
    auto messageOf = [&](auto&& body) {
        ExceptionRecord* thrown = asMovie(body);
        return thrown ? coretest::text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message"))))
                      : std::string();
    };
    EXPECT_EQ(run([&] { point = toplevel->createPoint(10, 20); }), 0);
    auto* position = dynamic_cast<Vector3DObject*>(constructWith(pg::cid::Vector3D, "nnnn", 10.0, 20.0, 0.0, 1.0));
    ASSERT_NE(position, nullptr);

    // The argument is checked before anything else, nodeless objects included.
    for (DisplayObject* object : {flat, orphan}) {
        EXPECT_EQ(messageOf([&] { object->globalToLocal3D(nullptr); }),
                  "Error #2007: Parameter point must be non-null.");
        EXPECT_EQ(messageOf([&] { object->local3DToGlobal(nullptr); }),
                  "Error #2007: Parameter position must be non-null.");
    }
    read = point;
    EXPECT_EQ(run([&] { read = orphan->globalToLocal3D(point); }), 0);
    EXPECT_EQ(read, nullptr) << "no node";
    read = point;
    EXPECT_EQ(run([&] { read = orphan->local3DToGlobal(position); }), 0);
    EXPECT_EQ(read, nullptr) << "no node";

    // A flat node refuses the way in and answers (0, 0) for the way out, staying flat.
    EXPECT_EQ(run([&] { flat->globalToLocal3D(point); }), 2004);
    flat->set_x(30);
    EXPECT_EQ(run([&] { read = flat->local3DToGlobal(position); }), 0);
    auto* shown = dynamic_cast<PointObject*>(read);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->m_slots.x, 0);
    EXPECT_EQ(shown->m_slots.y, 0);
    EXPECT_FALSE(flat->node()->has3DMatrix());
    // A 3-D node off every list with no projection above it: (0, 0) as well.
    flat->set_z(0);
    ASSERT_TRUE(flat->node()->has3DMatrix());
    EXPECT_EQ(run([&] { read = flat->local3DToGlobal(position); }), 0);
    shown = dynamic_cast<PointObject*>(read);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->m_slots.x, 0);
    EXPECT_EQ(shown->m_slots.y, 0);

    // A stage of 500 x 500 pixels at four raster units per pixel: the list's root gets the
    // default projection, centred at (250, 250).
    std::unique_ptr<vello::DisplayList> list(vello::DisplayList::create(nullptr, gc()));
    list->stageSurface->scaleLevel = 4;
    render::matrixIdentity(&list->baseTransform.matrix, render::MatrixForm::kFloat);
    render::matrixSetABCD(&list->baseTransform.matrix, 0.2, 0, 0, 0.2, 0, 0);
    list->stageWidth = list->stageHeight = 500;
    auto* stageRoot = dynamic_cast<ContainerObject*>(sprite(list->root.value()));
    auto* holder = dynamic_cast<ContainerObject*>(sprite());
    DisplayObject* plane = sprite();
    ASSERT_TRUE(stageRoot && holder && plane);
    EXPECT_EQ(run([&] {
                  stageRoot->addChild(holder);
                  holder->addChild(plane);
              }),
              0);
    holder->set_x(30);
    holder->set_y(40);
    plane->set_z(0);
    ASSERT_TRUE(plane->node()->has3DMatrix());
    EXPECT_FALSE(holder->node()->has3DMatrix()) << "no 3-D node above the plane";

    struct Case {
        const char* name;
        double x, y, z; // the plane's position
        double local[3];
        double global[2];
    };
    // Pushed away by the focal length a point shows halfway to the projection's centre.
    vello::Viewport3D* viewport = plane->node()->findViewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport, list->root.value()->ownViewport());
    const double focal = viewport->m_focalLength / 4.0;
    const Case cases[] = {
        {"on the plane", 0, 0, 0, {10, 20, 0}, {40, 60}},
        {"at the focal length", 0, 0, 0, {10, 20, focal}, {145, 155}},
        {"the plane moved", 5, 0, 0, {10, 20, 0}, {45, 60}},
        {"the plane pushed back", 0, 0, focal, {10, 20, 0}, {145, 155}},
    };
    for (const Case& c : cases) {
        plane->set_x(c.x);
        plane->set_y(c.y);
        plane->set_z(c.z);
        auto* at = dynamic_cast<Vector3DObject*>(
            constructWith(pg::cid::Vector3D, "nnn", c.local[0], c.local[1], c.local[2]));
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(run([&] { read = plane->local3DToGlobal(at); }), 0) << c.name;
        shown = dynamic_cast<PointObject*>(read);
        ASSERT_NE(shown, nullptr) << c.name;
        // Whole raster units: a quarter pixel.
        EXPECT_NEAR(shown->m_slots.x, c.global[0], 0.25) << c.name;
        EXPECT_NEAR(shown->m_slots.y, c.global[1], 0.25) << c.name;
    }

    // The way in carries the stage point onto the node's plane: it undoes the way out, and
    // a plane moved right by 5 meets the same stage point 5 further left.
    plane->set_x(0);
    plane->set_z(0);
    EXPECT_EQ(run([&] { point = toplevel->createPoint(40, 60); }), 0);
    EXPECT_EQ(run([&] { read = plane->globalToLocal3D(point); }), 0);
    auto* local = dynamic_cast<Vector3DObject*>(read);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->m_slots.x, 10);
    EXPECT_EQ(local->m_slots.y, 20);
    EXPECT_EQ(local->m_slots.z, 0);
    EXPECT_EQ(local->m_slots.w, 1);
    plane->set_x(5);
    EXPECT_EQ(run([&] { read = plane->globalToLocal3D(point); }), 0);
    local = dynamic_cast<Vector3DObject*>(read);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->m_slots.x, 5);
    EXPECT_EQ(local->m_slots.y, 20);

    // A projection of the holder's own, centred at the stage's origin, is the nearer one.
    auto* own = new vello::Viewport3D();
    render::MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFloat);
    own->init(55, identity, 4, render::SRECT{0, 10000, 0, 10000});
    own->m_scaledCentreX = own->m_scaledCentreY = 0;
    own->m_valid = false;
    own->update(10000, 10000, 4, identity);
    holder->node()->setPerspectiveProjection(own);
    plane->set_x(0);
    auto* far = dynamic_cast<Vector3DObject*>(constructWith(pg::cid::Vector3D, "nnn", 10.0, 20.0, focal));
    EXPECT_EQ(run([&] { read = plane->local3DToGlobal(far); }), 0);
    shown = dynamic_cast<PointObject*>(read);
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->m_slots.x, 20, 0.25);
    EXPECT_NEAR(shown->m_slots.y, 30, 0.25);
}

TEST_F(DisplayObjectTest, HitTestsOverlapAtEdgesAndFindPointsInBoundsAndDrawing)
{
    DisplayObject* left = shapedSprite({0, 200, 0, 200});
    DisplayObject* right = shapedSprite({0, 200, 0, 200});
    DisplayObject* apart = shapedSprite({0, 200, 0, 200});
    right->set_x(10);
    apart->set_x(10.05);
    bool hit = false;
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };
    EXPECT_EQ(run([&] { hit = left->_hitTest(false, 0, 0, false, right); }), 0);
    EXPECT_TRUE(hit) << "boxes touching at an edge";
    EXPECT_EQ(run([&] { hit = left->_hitTest(false, 0, 0, false, apart); }), 0);
    EXPECT_FALSE(hit) << "a twip apart";

    // Points: in the bounds, edges included, and outside.
    const struct {
        double x;
        double y;
        bool inside;
    } points[] = {{15, 5, true}, {20, 10, true}, {20.05, 5, false}, {9.9, 5, false}};
    for (const auto& point : points) {
        EXPECT_EQ(run([&] { hit = right->_hitTest(true, point.x, point.y, false, nullptr); }), 0);
        EXPECT_EQ(hit, point.inside) << point.x << ", " << point.y;
    }
}

TEST_F(DisplayObjectTest, KeyboardNavigationStateDispatchesOnlyOnChange)
{
    auto* object = dynamic_cast<InteractiveObject*>(sprite(newNode(nullptr)));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(add(object, "tabIndexChange", function("index")));
    ASSERT_TRUE(add(object, "tabEnabledChange", function("enabled")));
    auto run = [&](auto&& body) { return errorIdOf(asMovie(body)); };

    EXPECT_EQ(object->get_tabIndex(), -1);
    ExceptionRecord* thrown = asMovie([&] { object->set_tabIndex(-2); });
    EXPECT_EQ(errorIdOf(thrown), 2027);
    ASSERT_NE(thrown, nullptr);
    const Atom message = toplevel->getPublicProperty(thrown->atom(), str("message"));
    EXPECT_EQ(coretest::text(core.atomToString(message)), "Error #2027: Parameter tabIndex must be a non-negative number; got -2.");
    for (const int32_t index : {-1, 0, 0})
        EXPECT_EQ(run([&] { object->set_tabIndex(index); }), 0) << index;
    EXPECT_EQ(object->get_tabIndex(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"index"}) << "-1 on -1 and 0 twice: one event";

    // A sprite's default follows its buttonMode until it is set.
    calls.clear();
    EXPECT_FALSE(object->get_tabEnabled());
    object->m_displayFlags |= DisplayObject::kButtonMode;
    EXPECT_TRUE(object->get_tabEnabled());
    EXPECT_EQ(run([&] { object->set_tabEnabled(true); }), 0);
    EXPECT_TRUE(calls.empty()) << "the value it already reported";
    EXPECT_EQ(run([&] { object->set_tabEnabled(false); }), 0);
    object->m_displayFlags &= ~DisplayObject::kButtonMode;
    object->m_displayFlags |= DisplayObject::kButtonMode;
    EXPECT_FALSE(object->get_tabEnabled()) << "set, it stays";
    EXPECT_EQ(calls, std::vector<std::string>{"enabled"});

    const struct {
        Atom value;
        Atom reads;
    } rects[] = {{makeIntAtom(0), falseAtom}, {trueAtom, trueAtom}, {undefinedAtom, nullObjectAtom},
                 {stringAtom(str("yes")), falseAtom}, {nullObjectAtom, nullObjectAtom}};
    EXPECT_EQ(object->get_focusRect(), nullObjectAtom) << "unset at first";
    for (const auto& rect : rects) {
        object->set_focusRect(rect.value);
        EXPECT_EQ(object->get_focusRect(), rect.reads);
    }

    EXPECT_FALSE(object->requestSoftKeyboard()) << "not needed";
    object->set_needsSoftKeyboard(true);
    EXPECT_TRUE(object->get_needsSoftKeyboard());
    EXPECT_FALSE(object->requestSoftKeyboard()) << "no list";
    // The captions are the interface texts of the runtime's bundle.
    const std::string mainBundle = platform::Bundle::main().bundlePath();
    platform::Bundle::setMainBundlePath(TARMO_SOURCE_BUNDLE_DIR);
    EXPECT_EQ(core.internString(object->_getEditString(str("EDIT__COPY"))), str("Copy"));
    EXPECT_EQ(core.internString(object->_getEditString(str("EDIT__NONE"))), str("")) << "the empty text";
    platform::Bundle::setMainBundlePath(mainBundle);
    runtime::Deleteable::deleteAll(); // the runtime's teardown: the texts and their manager go
}

TEST_F(DisplayObjectTest, TheLastObjectToTakeTheContextMenuOwnsIt)
{
    auto* first = dynamic_cast<InteractiveObject*>(sprite(newNode(nullptr)));
    auto* second = dynamic_cast<InteractiveObject*>(sprite(newNode(nullptr)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(player.m_contextMenuOwner, nullptr) << "none before the first menu";
    const uint32_t countBefore = second->refCount();
    first->_setContextMenuOwner();
    second->_setContextMenuOwner();
    ASSERT_NE(player.m_contextMenuOwner, nullptr);
    EXPECT_EQ(player.m_contextMenuOwner->get(), second);
    EXPECT_EQ(second->refCount(), countBefore) << "the player counts no reference";
}

TEST_F(DisplayObjectTest, TheInteractiveBasesRefuseNew)
{
    for (const uint32_t cid : {pg::cid::InteractiveObject, pg::cid::DisplayObjectContainer}) {
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(toplevel->getPlayerClass(cid), ""); })), 2012)
            << cid;
    }
}

TEST_F(DisplayObjectTest, HitTestObjectNeedsAnObjectAndNodesWithBounds)
{
    DisplayObject* placed = sprite(newNode(nullptr));
    DisplayObject* orphan = nodeless();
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
