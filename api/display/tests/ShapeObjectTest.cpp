// Shapes, morph shapes and shaders as their classes make them: the placeholder node of a
// script-made Shape over its movie's one empty shape character, a placed Shape's own
// node, the Graphics on the Shape's node and the player-only MorphShape.
#include "testsupport/PlayerApiTest.h"

#include "api/display/MorphShapeObject.h"
#include "api/display/ShapeObject.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "render/software/Geometry.h"

#include "vm/core/TryFrame.h"

#include <algorithm>
#include <array>

namespace ovrik::test {
namespace {

class ShapeObjectTest : public PlayerApiTest {
protected:
    // A Shape made by the movie's code, or placed on `node` as a timeline places one.
    ShapeObject* shape(vello::SObject* placedOn = nullptr, uint32_t cid = pg::cid::Shape)
    {
        core.setNodeUnderConstruction(placedOn);
        auto* made = dynamic_cast<ShapeObject*>(construct(cid));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    vello::SObject* placedNode()
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        return node;
    }
    String* messageOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return nullptr;
        const Atom message = toplevel->getPublicProperty(thrown->atom(), core.internConstantString("message"));
        return isString(message) ? core.internString(atomPtr<String>(message)) : nullptr;
    }
};

TEST_F(ShapeObjectTest, ScriptMadeShapesShareOnePlaceholderCharacterAndHaveNodesOfTheirOwn)
{
    EXPECT_EQ(movie->findCharacter(ShapeObject::kPlaceholderShapeId), nullptr);
    ShapeObject* first = shape();
    ShapeObject* second = shape();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    vello::SCharacter* placeholder = movie->findCharacter(ShapeObject::kPlaceholderShapeId);
    ASSERT_NE(placeholder, nullptr) << "made on the first Shape";
    EXPECT_EQ(placeholder->type, vello::CharacterType::Shape);
    EXPECT_EQ(placeholder->length, 16);
    EXPECT_EQ(placeholder->data, player.m_emptyShape.data());
    EXPECT_TRUE(std::all_of(placeholder->data, placeholder->data + 16, [](uint8_t b) { return b == 0; }));

    for (ShapeObject* made : {first, second}) {
        vello::SObject* node = made->node();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->character, placeholder);
        EXPECT_EQ(DisplayObject::ofNode(node), made) << "bound both ways";
        EXPECT_EQ(node->parent.value(), nullptr);
        EXPECT_TRUE(render::matrixIsIdentity(node->matrix));
        EXPECT_FALSE(made->m_displayFlags & DisplayObject::kTimelinePlaced) << "its name is its own";
        EXPECT_EQ(made->m_graphics, nullptr);
        EXPECT_EQ(made->get_parent(), nullptr);
    }
    EXPECT_NE(first->node(), second->node());
}

TEST_F(ShapeObjectTest, APlacedShapeKeepsThePlayersNodeAndMakesNoPlaceholder)
{
    vello::SObject* node = placedNode();
    ShapeObject* placed = shape(node);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->node(), node);
    EXPECT_TRUE(placed->m_displayFlags & DisplayObject::kTimelinePlaced);
    EXPECT_TRUE(placed->isShape());
    EXPECT_EQ(movie->findCharacter(ShapeObject::kPlaceholderShapeId), nullptr);
}

TEST_F(ShapeObjectTest, AFoundPlaceholderRecordIsUsedUnchanged)
{
    static const std::array<uint8_t, 4> kOwnData{1, 2, 3, 4};
    vello::SCharacter* found = movie->createCharacter(ShapeObject::kPlaceholderShapeId);
    ASSERT_NE(found, nullptr);
    found->type = vello::CharacterType::Shape;
    found->data = kOwnData.data();
    found->length = int32_t(kOwnData.size());
    ShapeObject* made = shape();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->node(), nullptr);
    EXPECT_EQ(made->node()->character, found);
    EXPECT_EQ(found->data, kOwnData.data());
    EXPECT_EQ(found->length, 4);
}

TEST_F(ShapeObjectTest, WithNoCodeRunningAShapeRaisesNoSecurityContextAndHasNoNode)
{
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::Shape);
    ScriptObject* made = cls->createInstance(cls->ivtable(), cls->prototypePtr());
    auto* shapeObject = dynamic_cast<ShapeObject*>(made);
    ASSERT_NE(shapeObject, nullptr) << "the class's instances are its native objects";
    ExceptionRecord* thrown = nullptr;
    TryFrame attempt(&core);
    try {
        shapeObject->constructShape();
        attempt.leave();
    } catch (const ScriptException&) {
        thrown = attempt.restoreForCatch();
    }
    EXPECT_EQ(errorIdOf(thrown), 2000);
    EXPECT_EQ(shapeObject->node(), nullptr);
    EXPECT_EQ(movie->findCharacter(ShapeObject::kPlaceholderShapeId), nullptr);

    // The whole construction, as the player would run it outside any code.
    Atom argv[1] = {cls->atom()};
    TryFrame whole(&core);
    thrown = nullptr;
    try {
        cls->construct(0, argv);
        whole.leave();
    } catch (const ScriptException&) {
        thrown = whole.restoreForCatch();
    }
    EXPECT_EQ(errorIdOf(thrown), 2000);
}

TEST_F(ShapeObjectTest, GraphicsIsMadeOnceAndDrawsIntoTheShapesNode)
{
    ShapeObject* made = shape();
    ASSERT_NE(made, nullptr);
    GraphicsObject* graphics = nullptr;
    GraphicsObject* again = nullptr;
    ASSERT_EQ(asMovie([&] {
                  graphics = made->get_graphics();
                  again = made->get_graphics();
              }),
              nullptr);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(again, graphics);
    EXPECT_EQ(graphics->m_sobject.value(), made->node());
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(graphics->atom(), pg::cid::Graphics));

    GraphicsObject* otherGraphics = nullptr;
    ShapeObject* other = shape();
    ASSERT_EQ(asMovie([&] { otherGraphics = other->get_graphics(); }), nullptr);
    EXPECT_NE(otherGraphics, graphics);
    EXPECT_EQ(otherGraphics->m_sobject.value(), other->node());

    // The node going takes the Graphics' link with it.
    made->forgetNode();
    EXPECT_EQ(made->node(), nullptr);
    EXPECT_EQ(graphics->m_sobject.value(), nullptr);
}

TEST_F(ShapeObjectTest, MorphShapeIsMadeOnlyForAPlacedNode)
{
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::MorphShape);
    Atom argv[1] = {cls->atom()};
    ExceptionRecord* thrown = asMovie([&] { cls->construct(0, argv); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    String* message = messageOf(thrown);
    EXPECT_EQ(message, str("Error #2012: vello.display::MorphShape class cannot be instantiated."))
        << coretest::text(message);

    vello::SObject* node = placedNode();
    core.setNodeUnderConstruction(node);
    ScriptObject* placed = nullptr;
    EXPECT_EQ(asMovie([&] { placed = toplevel->constructObject(cls, ""); }), nullptr);
    core.setNodeUnderConstruction(nullptr);
    auto* morph = dynamic_cast<MorphShapeObject*>(placed);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->node(), node);
    EXPECT_TRUE(morph->m_displayFlags & DisplayObject::kTimelinePlaced);
    EXPECT_EQ(movie->findCharacter(ShapeObject::kPlaceholderShapeId), nullptr);
}

} // namespace
} // namespace ovrik::test
