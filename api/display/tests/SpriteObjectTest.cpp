// Sprites as their natives make them: a script-made sprite's own node over the movie's
// placeholder sprite, the drag bounds in whole pixels handed to the player's drag, one
// drag at a time, the button flags, the one Graphics, the hit area the hit test asks
// for, and the children of a placed sprite constructed and bound to its properties by
// name, a placed static text's object among them.
#include "testsupport/PlayerApiTest.h"

#include "api/display/SpriteObject.h"
#include "api/text/StaticTextObject.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/host/ViewSeams.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

namespace tags = swfgen::tags;

class SpriteObjectTest : public PlayerApiTest {
protected:
    SpriteObject* sprite(uint32_t cid = pg::cid::Sprite, vello::SObject* placedOn = nullptr)
    {
        core.setNodeUnderConstruction(placedOn);
        auto* made = dynamic_cast<SpriteObject*>(construct(cid));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    ScriptObject* rectangle(double x, double y, double width, double height)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Rectangle), "nnnn", x, y,
                                                       width, height);
                  }),
                  nullptr);
        return made;
    }
    template <class Body>
    int32_t errorOf(Body&& body)
    {
        return errorIdOf(asMovie(std::forward<Body>(body)));
    }
};

TEST_F(SpriteObjectTest, AScriptMadeSpriteGetsANodeWithATimelineOverThePlaceholderSprite)
{
    SpriteObject* made = sprite();
    ASSERT_NE(made, nullptr);
    vello::SObject* node = made->node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->character, vello::DisplayList::scriptPlaceholder(movie));
    EXPECT_EQ(DisplayObject::ofNode(node), made);
    ASSERT_NE(node->timeline.value(), nullptr);
    EXPECT_EQ(node->timeline.value()->rootObject, node);
    EXPECT_FALSE(made->m_displayFlags & DisplayObject::kTimelinePlaced);
    EXPECT_TRUE(made->m_displayFlags & SpriteObject::kChildrenConstructed) << "the constructor ran the walk";
    EXPECT_NE(sprite()->node(), node);
    EXPECT_EQ(made->bytesUsed(), made->DisplayObject::bytesUsed() + sizeof(SpriteObject) - sizeof(ContainerObject));
}

TEST_F(SpriteObjectTest, DragBoundsAreWholePixelsTruncatedAfterTheAdditionAndPutInOrder)
{
    SpriteObject* brush = sprite();
    ASSERT_NE(brush, nullptr);
    struct Case {
        const char* name;
        double x, y, width, height;
        render::SRECT twips; // xmin, xmax, ymin, ymax
    } cases[] = {
        {"fractions", 10.7, 20.2, 100.9, 50.5, {200, 2220, 400, 1400}},
        {"a negative width", 50, 10, -30, 20, {400, 1000, 200, 600}},
        {"a negative height", 0, 30, 10, -40.5, {0, 200, -200, 600}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptObject* bounds = rectangle(k.x, k.y, k.width, k.height);
        EXPECT_EQ(errorOf([&] { brush->startDrag(true, bounds); }), 0);
        const vello::DragState& drag = player.drag();
        EXPECT_EQ(drag.m_dragNode, brush->node());
        EXPECT_TRUE(drag.m_isDragging);
        EXPECT_TRUE(brush->node()->flags & vello::kNodeDragLockCentre);
        EXPECT_EQ(drag.m_dragBounds.xmin, k.twips.xmin);
        EXPECT_EQ(drag.m_dragBounds.xmax, k.twips.xmax);
        EXPECT_EQ(drag.m_dragBounds.ymin, k.twips.ymin);
        EXPECT_EQ(drag.m_dragBounds.ymax, k.twips.ymax);
    }
    brush->startDrag(false, nullptr);
    EXPECT_TRUE(render::rectIsEmpty(player.drag().m_dragBounds)) << "no bounds: the empty rectangle";
    EXPECT_FALSE(brush->node()->flags & vello::kNodeDragLockCentre);
}

TEST_F(SpriteObjectTest, OneDragAtATimeAndStopDragOnAnySpriteEndsIt)
{
    SpriteObject* first = sprite();
    SpriteObject* second = sprite();
    SpriteObject* other = sprite();
    ASSERT_TRUE(first && second && other);
    first->startDrag(false, nullptr);
    second->startDrag(false, nullptr);
    EXPECT_EQ(player.drag().m_dragNode, second->node()) << "the second replaces the first";
    other->stopDrag();
    EXPECT_EQ(player.drag().m_dragNode, nullptr);
    EXPECT_FALSE(player.drag().m_isDragging);
    EXPECT_EQ(second->get_dropTarget(), nullptr) << "nothing under it on no display list";
    // Touch points that are not active change nothing and raise nothing.
    EXPECT_EQ(errorOf([&] {
                  first->startTouchDrag(7, false, nullptr);
                  first->stopTouchDrag(7);
              }),
              0);
    EXPECT_EQ(player.drag().m_dragNode, nullptr);
}

TEST_F(SpriteObjectTest, ButtonFlagsGraphicsAndHitArea)
{
    SpriteObject* button = sprite();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->get_buttonMode());
    EXPECT_FALSE(button->getTabEnabled());
    button->set_buttonMode(true);
    EXPECT_TRUE(button->get_buttonMode());
    EXPECT_TRUE(button->getTabEnabled()) << "buttonMode stands in for an unset tabEnabled";
    EXPECT_EQ(button->interactionFlags() & vello::HitTestSeams::kButtonMode, vello::HitTestSeams::kButtonMode);

    EXPECT_TRUE(button->get_useHandCursor());
    int marker = 0;
    player.viewState().setHandCursorCache(&marker);
    button->set_useHandCursor(false);
    EXPECT_FALSE(button->get_useHandCursor());
    EXPECT_EQ(player.viewState().handCursorCache(), nullptr) << "the view asks again";
    vello::viewseams::MouseDispatch view;
    EXPECT_FALSE(view.useHandCursor(player, button->node())) << "what the view reads";

    GraphicsObject* graphics = nullptr;
    EXPECT_EQ(errorOf([&] { graphics = button->get_graphics(); }), 0);
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(button->get_graphics(), graphics);
    EXPECT_EQ(graphics->m_sobject.value(), button->node());

    vello::HitTestSeams seams;
    SpriteObject* area = sprite();
    EXPECT_FALSE(seams.mayHaveHitAreas());
    EXPECT_EQ(seams.hitArea(button->node()), nullptr);
    button->set_hitArea(area);
    EXPECT_EQ(button->get_hitArea(), area);
    EXPECT_TRUE(seams.mayHaveHitAreas());
    EXPECT_EQ(seams.hitArea(button->node()), area->node());
    button->set_hitArea(nullptr);
    EXPECT_FALSE(seams.mayHaveHitAreas());
    EXPECT_EQ(seams.hitArea(button->node()), nullptr);
}

TEST_F(SpriteObjectTest, TheSoundTransformIsTheTimelinesStreamSoundsInPercent)
{
    SpriteObject* made = sprite();
    ASSERT_NE(made, nullptr);
    auto levelsOf = [&](ScriptObject* transform) {
        std::vector<double> levels;
        for (const char* name : {"volume", "leftToLeft", "leftToRight", "rightToLeft", "rightToRight"}) {
            EXPECT_EQ(asMovie([&] {
                          levels.push_back(AvmCore::toNumber(toplevel->getPublicProperty(transform->atom(), str(name))));
                      }),
                      nullptr);
        }
        return levels;
    };
    auto read = [&] {
        ScriptObject* transform = nullptr;
        EXPECT_EQ(errorOf([&] { transform = made->get_soundTransform(); }), 0);
        return transform;
    };
    ScriptObject* first = read();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(levelsOf(first), (std::vector<double>{1, 1, 0, 0, 1})) << "a stream that never played";
    EXPECT_NE(read(), first) << "each read a new object";

    // Each level × 100, truncated.
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, double>>{{"volume", 0.5}, {"leftToRight", 0.257}, {"rightToLeft", -0.019}}) {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(first, str(name), core.doubleToAtom(value)); }), nullptr);
    }
    EXPECT_EQ(errorOf([&] { made->set_soundTransform(first); }), 0);
    auto* timeline = static_cast<vello::ScriptThread*>(made->node()->timeline.value());
    const int32_t* stored = timeline->getSoundStream()->transform;
    EXPECT_EQ((std::vector<int32_t>(stored, stored + 5)), (std::vector<int32_t>{50, 100, 25, -1, 100}));
    EXPECT_EQ(levelsOf(read()), (std::vector<double>{0.5, 1, 0.25, -0.01, 1}));

    EXPECT_EQ(errorOf([&] { made->set_soundTransform(nullptr); }), 2007);
    EXPECT_EQ(stored[0], 50) << "null changes nothing";
}

// A movie whose root places a sprite with a named shape, an unnamed shape, a named
// shape that already has its object and a static text.
class SpriteChildrenTest : public SpriteObjectTest {
protected:
    SpriteChildrenTest()
    {
        swfgen::Shape square;
        square.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(0, 0);
        start.fill1 = 1;
        square.records = {start, swfgen::StraightEdge{200, 0}, swfgen::StraightEdge{0, 200},
                          swfgen::StraightEdge{-200, 0}, swfgen::StraightEdge{0, -200}};
        auto named = [](uint16_t depth, const char* name) {
            tags::Placement placement;
            placement.depth = depth;
            placement.characterId = 1;
            placement.matrix = swfgen::Matrix{};
            placement.name = name;
            return tags::placeObject2(placement);
        };
        swfgen::Movie made;
        made.version = 10;
        made.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
        made.timeline.add(tags::defineText(3, swfgen::Rect{0, 400, 0, 200}, swfgen::Matrix{}, {}, false));
        made.timeline.add(tags::defineSprite(2, 1,
                                             {named(1, "tooth"), tags::placeObject(1, 2, swfgen::Matrix{}),
                                              named(3, "early"), tags::placeObject(3, 4, swfgen::Matrix{}),
                                              tags::showFrame()}));
        made.timeline.add(tags::placeObject(2, 1, swfgen::Matrix{}));
        made.timeline.showFrame();

        loaded = loadScript3Movie(made.build());
        list = loadedList;
        auto* root = static_cast<vello::SObject*>(loaded->rootObject);
        clipNode = root ? root->firstChild.value() : nullptr;
    }
    vello::SObject* childAt(int32_t depth)
    {
        for (vello::SObject* child = clipNode ? clipNode->firstChild.value() : nullptr; child;
             child = child->nextSibling.value()) {
            if (child->depth == depth)
                return child;
        }
        return nullptr;
    }
    Atom propertyOf(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr);
        return value;
    }

    vello::ScriptPlayer* loaded = nullptr;
    vello::DisplayList* list = nullptr;
    vello::SObject* clipNode = nullptr;
};

TEST_F(SpriteChildrenTest, NamedChildrenArePropertiesAfterTheConstructorAndObjectsMadeEarlierAreNotBound)
{
    ASSERT_NE(clipNode, nullptr);
    vello::SObject* tooth = childAt(1);
    vello::SObject* unnamed = childAt(2);
    vello::SObject* early = childAt(3);
    ASSERT_TRUE(tooth && unnamed && early);
    // Constructed before its parent, as a goto would.
    ScriptObject* earlyObject = core.createScriptObjectForSObject(early, false);
    ASSERT_NE(earlyObject, nullptr);

    // A dynamic clip, so that any name may be set.
    SpriteObject* clip = sprite(pg::cid::MovieClip, clipNode);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->node(), clipNode);
    EXPECT_TRUE(clip->m_displayFlags & SpriteObject::kChildrenConstructed);

    ScriptObject* toothObject = DisplayObject::objectOfNode(tooth);
    ASSERT_NE(toothObject, nullptr);
    EXPECT_EQ(propertyOf(clip, "tooth"), toothObject->atom());
    EXPECT_NE(DisplayObject::objectOfNode(unnamed), nullptr) << "an object, but no property";
    EXPECT_EQ(DisplayObject::objectOfNode(early), earlyObject) << "left alone";
    EXPECT_EQ(propertyOf(clip, "early"), undefinedAtom) << "not bound again";
}

TEST_F(SpriteChildrenTest, APlacedStaticTextGetsItsObjectAndScriptCannotMakeOne)
{
    vello::SObject* text = childAt(4);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(sprite(pg::cid::MovieClip, clipNode), nullptr);
    auto* object = dynamic_cast<StaticTextObject*>(DisplayObject::objectOfNode(text));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->node(), text);
    EXPECT_TRUE(object->m_displayFlags & DisplayObject::kTimelinePlaced);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(object->atom(), pg::cid::StaticText));

    ScriptObject* made = nullptr;
    EXPECT_EQ(errorOf([&] { made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::StaticText), ""); }),
              2012);
    EXPECT_EQ(made, nullptr);
}

TEST_F(SpriteChildrenTest, SettingButtonModeToItsValueKeepsTheHitAnswers)
{
    SpriteObject* clip = sprite(pg::cid::MovieClip, clipNode);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->getDisplayList(), list);
    list->hitCacheValid = 1;
    clip->set_buttonMode(false);
    EXPECT_EQ(list->hitCacheValid, 1);
    clip->set_buttonMode(true);
    EXPECT_EQ(list->hitCacheValid, 0);
    list->hitCacheValid = 1;
    clip->set_buttonMode(true);
    EXPECT_EQ(list->hitCacheValid, 1);
}

} // namespace
} // namespace ovrik::test
