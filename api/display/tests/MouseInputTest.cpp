// The player's mouse and touch dispatch over display objects with recording listeners: a
// generated movie's sprites under the pointer, clicks and double clicks on an injected
// clock, the roll-over chains of both SWF orders, the pointer leaving the stage, a
// removed roll-over node, and what a paused player or a converted static text swallows;
// fingers with their own roll-over and begin nodes, taps, and ids kept in order.
#include "testsupport/PlayerApiTest.h"

#include "api/display/DisplayObject.h"
#include "api/display/InteractiveObject.h"
#include "api/display/SimpleButtonObject.h"
#include "api/display/SpriteObject.h"
#include "api/display/ContainerObject.h"
#include "player/core/VelloString.h"
#include "player/host/PlayerSupport.h"
#include "player/script3/PlayerTables.h"
#include "player/host/PointerTargets.h"
#include "player/host/TouchPoints.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/tests/CountingTextEngine.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/GCWeakRef.h"
#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

namespace tags = swfgen::tags;

// The timer's microseconds, moved by hand.
uint64_t g_clockMicros = 0;
uint64_t injectedClock()
{
    return g_clockMicros;
}

// Two 100-pixel squares A (at 0, 0) and B (at 200, 0 pixels) in a container C on the
// root of a script-3 movie, each a sprite with its own display object; or, with
// `menuButtonB`, B a button tracking as a menu with a simple button bound to it.
class MouseInputTest : public PlayerApiTest {
protected:
    explicit MouseInputTest(bool menuButtonB = false)
    {
        g_clockMicros = 0;
        Gelmo::setTimerSource(&injectedClock);
        g_clockMicros = 1'000'000'000;
        swfgen::Shape square;
        square.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(0, 0);
        start.fill1 = 1;
        square.records = {start, swfgen::StraightEdge{2000, 0}, swfgen::StraightEdge{0, 2000},
                          swfgen::StraightEdge{-2000, 0}, swfgen::StraightEdge{0, -2000}};
        swfgen::Movie made;
        made.version = 10;
        made.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
        made.timeline.add(
            tags::defineSprite(2, 1, {tags::placeObject(1, 1, swfgen::Matrix{}), tags::showFrame()}));
        swfgen::Matrix right;
        right.translateX = 4000;
        swfgen::ButtonRecord face;
        face.characterId = 1;
        made.timeline.add(tags::defineButton2(4, true, {face}, {}));
        made.timeline.add(tags::defineSprite(3, 1,
                                             {tags::placeObject(2, 1, swfgen::Matrix{}),
                                              tags::placeObject(menuButtonB ? 4 : 2, 2, right), tags::showFrame()}));
        made.timeline.add(tags::placeObject(3, 1, swfgen::Matrix{}));
        made.timeline.showFrame();

        loaded = loadScript3Movie(made.build());
        list = loadedList;
        // The stage as a view of the movie's size would make it.
        list->stageSurface->bounds = {0, 11000, 0, 8000};

        stageNode = list->root.value();
        rootClip = static_cast<vello::SObject*>(loaded->rootObject);
        cNode = rootClip ? rootClip->firstChild.value() : nullptr;
        for (vello::SObject* child = cNode ? cNode->firstChild.value() : nullptr; child;
             child = child->nextSibling.value())
            (child->depth == 1 ? aNode : bNode) = child;
        // Children first: a sprite constructs the children that have no object yet.
        a = placed(aNode);
        b = placed(bNode, menuButtonB ? pg::cid::SimpleButton : pg::cid::Sprite);
        c = placed(cNode);
        placed(rootClip);
        stage = placed(stageNode);
        names = {{stage, "stage"}, {c, "C"}, {a, "A"}, {b, "B"}};
        for (auto& [object, name] : names)
            listenAll(object, name);
    }
    ~MouseInputTest() override
    {
        Gelmo::setTimerSource(nullptr);
        for (vello::SObject* node = aNode; node; node = node->firstChild.value())
            node->releaseRenderCache();
        list->dropRenderCaches();
    }

    DisplayObject* placed(vello::SObject* node, uint32_t cid = pg::cid::Sprite)
    {
        if (!node)
            return nullptr;
        core.setNodeUnderConstruction(node);
        auto* made = dynamic_cast<DisplayObject*>(construct(cid));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    std::string nameOf(ScriptObject* object)
    {
        for (auto& [known, name] : names) {
            if (known == object)
                return name;
        }
        return object ? "?" : "null";
    }
    std::string textOf(Atom value) { return coretest::text(core.atomToString(value)); }
    Atom propertyOf(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr);
        return value;
    }
    // Every mouse type logs "<object> <type>" at its target phase, with the related
    // object for over and out, and the click count for presses and releases.
    void listenAll(ScriptObject* object, const std::string& name)
    {
        listen(object, name,
               {"mouseMove", "mouseDown", "mouseUp", "click", "doubleClick", "mouseOver", "mouseOut", "rollOver",
                "rollOut"});
    }
    void listen(ScriptObject* object, const std::string& name, std::initializer_list<const char*> types)
    {
        for (const char* type : types) {
            RecordingFunction* f = function(name.c_str());
            const std::string kind = type;
            recordings.recordings[f].action = [this, name, kind](Atom value) {
                auto* e = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
                if (e->m_eventPhase != EventObject::kAtTarget)
                    return;
                std::string line = name + " " + kind;
                if (kind.ends_with("Over") || kind.ends_with("Out")) {
                    const Atom related = propertyOf(e, "relatedObject");
                    line += " " + nameOf(isObject(related) ? atomPtr<ScriptObject>(related) : nullptr);
                }
                if (kind == "mouseDown" || kind == "mouseUp")
                    line += " " + textOf(propertyOf(e, "clickCount"));
                log.push_back(line);
            };
            EXPECT_TRUE(add(dynamic_cast<EventDispatcherObject*>(object), type, f));
        }
    }
    bool send(int32_t kind, int32_t x, int32_t y, int32_t clickCount = 0)
    {
        bool dispatched = false;
        EXPECT_EQ(asMovie([&] { dispatched = player.handleMouseEvent(*list, kind, x, y, clickCount, nullptr); }),
                  nullptr);
        return dispatched;
    }
    void click(int32_t x, int32_t y)
    {
        send(3, x, y, -1);
        send(4, x, y, -1);
    }
    void later(uint32_t ms) { g_clockMicros += uint64_t(ms) * 1000; }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    vello::ScriptPlayer* loaded = nullptr;
    vello::DisplayList* list = nullptr;
    vello::SObject* stageNode = nullptr;
    vello::SObject* rootClip = nullptr;
    vello::SObject* cNode = nullptr;
    vello::SObject* aNode = nullptr;
    vello::SObject* bNode = nullptr;
    DisplayObject* stage = nullptr;
    DisplayObject* c = nullptr;
    DisplayObject* a = nullptr;
    DisplayObject* b = nullptr;
    std::vector<std::pair<ScriptObject*, std::string>> names;
    std::vector<std::string> log;
};

constexpr int32_t kOverA = 1000, kOverB = 5000, kOverNothing = 9000;

TEST_F(MouseInputTest, TheHitSpriteReceivesThePress)
{
    ASSERT_TRUE(aNode && bNode);
    EXPECT_EQ(list->hitTest({kOverA, 1000}, 0), aNode);
    EXPECT_TRUE(send(3, kOverA, 1000, -1));
    EXPECT_EQ(take(), (std::vector<std::string>{"A mouseDown -1"}));
}

TEST_F(MouseInputTest, TwoClicksWithin500MsOnADoubleClickNodeMakeADoubleClick)
{
    static_cast<InteractiveObject*>(a)->set_doubleClickEnabled(true);
    struct Case {
        const char* name;
        uint32_t gap;
        bool moveBetween;
        std::vector<std::string> second;
    } cases[] = {
        {"499 ms apart", 499, false, {"A mouseDown -1", "A mouseUp 2", "A doubleClick"}},
        {"500 ms apart", 500, false, {"A mouseDown -1", "A mouseUp 0", "A click"}},
        {"a move between", 100, true, {"A mouseDown -1", "A mouseUp 0", "A click"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        send(1, kOverNothing, 1000);
        later(1000);
        take();
        click(kOverA, 1000);
        EXPECT_EQ(take(), (std::vector<std::string>{"A mouseDown -1", "A mouseUp 0", "A click"}));
        later(k.gap);
        if (k.moveBetween) {
            send(1, kOverA + 20, 1000);
            take();
        }
        click(kOverA, 1000);
        EXPECT_EQ(take(), k.second);
    }
    static_cast<InteractiveObject*>(a)->set_doubleClickEnabled(false);
    later(1000);
    click(kOverA, 1000);
    later(10);
    click(kOverA, 1000);
    EXPECT_EQ(take().back(), "A click") << "without doubleClickEnabled";
}

TEST_F(MouseInputTest, TheClickTimeIsTakenModulo2To31)
{
    static_cast<InteractiveObject*>(a)->set_doubleClickEnabled(true);
    // The timer restarts at 0 every 2^31 ms: a click just before and one just after the
    // wrap are 300 ms apart.
    g_clockMicros = (uint64_t(0x7FFFFFFF) - 100) * 1000;
    send(1, kOverA, 1000);
    take();
    later(2);
    click(kOverA, 1000);
    later(300);
    click(kOverA, 1000);
    EXPECT_EQ(take().back(), "A doubleClick");
}

TEST_F(MouseInputTest, AReleaseElsewhereWithoutTrackAsMenuMakesNoClick)
{
    send(3, kOverA, 1000, -1);
    send(4, kOverB, 1000, -1);
    EXPECT_EQ(take(), (std::vector<std::string>{"A mouseDown -1", "B mouseUp 0"})) << "no click on B";
    EXPECT_EQ(player.pointer().m_mouseDownTarget, nullptr) << "the press target is cleared";
}

// B a button tracking as a menu.
class MouseInputMenuTest : public MouseInputTest {
protected:
    MouseInputMenuTest() : MouseInputTest(true) {}
};

TEST_F(MouseInputMenuTest, AReleaseOnAMenuButtonClicksItThoughThePressWasElsewhere)
{
    ASSERT_TRUE(bNode && dynamic_cast<SimpleButtonObject*>(b));
    ASSERT_EQ(bNode->characterType, int32_t(vello::CharacterType::Button));
    ASSERT_EQ(list->hitTest({kOverB, 1000}, 0), bNode) << "the button's hit state is under the pointer";
    auto lastClicked = [&] {
        auto* weak = static_cast<Gelmo::GCWeakRef*>(player.pointer().m_lastClickTarget);
        return weak ? weak->get() : nullptr;
    };
    send(3, kOverA, 1000, -1);
    send(4, kOverB, 1000, -1);
    EXPECT_EQ(take(), (std::vector<std::string>{"A mouseDown -1", "B mouseUp 0", "B click"}));
    EXPECT_EQ(player.pointer().m_mouseDownTarget, nullptr) << "the press target is cleared";
    EXPECT_EQ(lastClicked(), bNode) << "the button took the click";

    // A second such release within the window counts as the button's double click.
    static_cast<InteractiveObject*>(b)->set_doubleClickEnabled(true);
    later(100);
    send(3, kOverA, 1000, -1);
    send(4, kOverB, 1000, -1);
    EXPECT_EQ(take(), (std::vector<std::string>{"A mouseDown -1", "B mouseUp 2", "B doubleClick"}));
}

// The button's trackAsMenu as script sets it decides whether a release after a press
// elsewhere clicks it: its definition's flag until then.
TEST_F(MouseInputMenuTest, TheTrackAsMenuScriptSetsDecidesTheReleaseAfterAPressElsewhere)
{
    auto* button = dynamic_cast<SimpleButtonObject*>(b);
    ASSERT_NE(button, nullptr);
    const struct {
        const char* name;
        int set; // -1: left as defined
        std::vector<std::string> events;
    } cases[] = {
        {"as defined", -1, {"A mouseDown -1", "B mouseUp 0", "B click"}},
        {"set false", 0, {"A mouseDown -1", "B mouseUp 0"}},
        {"set true", 1, {"A mouseDown -1", "B mouseUp 0", "B click"}},
    };
    for (const auto& c : cases) {
        if (c.set >= 0)
            button->set_trackAsMenu(c.set != 0);
        later(1000);
        send(3, kOverA, 1000, -1);
        send(4, kOverB, 1000, -1);
        EXPECT_EQ(take(), c.events) << c.name;
    }
}

// A sprite in button mode acts as a button: the pointer over it shows the hand.
TEST_F(MouseInputTest, ASpriteInButtonModeActsAsAButtonUnderThePointer)
{
    vello::coreplayer::View view(&player, list);
    auto* sprite = dynamic_cast<SpriteObject*>(a);
    ASSERT_NE(sprite, nullptr);
    EXPECT_FALSE(aNode->actsAsButton());
    EXPECT_EQ(view.computeCursor(aNode), vello::coreplayer::View::kCursorArrow);
    sprite->set_buttonMode(true);
    EXPECT_TRUE(aNode->actsAsButton());
    EXPECT_TRUE(aNode->isInButtonModeSprite());
    EXPECT_EQ(view.computeCursor(aNode), vello::coreplayer::View::kCursorHand);
    sprite->set_useHandCursor(false);
    player.viewState().setHandCursorCache(nullptr);
    EXPECT_EQ(view.computeCursor(aNode), vello::coreplayer::View::kCursorArrow) << "useHandCursor off";
}

// A script-made sprite's target path follows its renaming.
TEST_F(MouseInputTest, ARenamedSpritesTargetPathNamesItsNewName)
{
    auto* made = dynamic_cast<SpriteObject*>(construct(pg::cid::Sprite));
    ASSERT_NE(made, nullptr);
    made->set_name(str("first"));
    EXPECT_EQ(asMovie([&] { static_cast<ContainerObject*>(c)->addChild(made); }), nullptr);
    auto pathOf = [&] {
        vello::VelloString path;
        player.getNodeTargetPath(path, made->node(), '/', false);
        return std::string(path.c_str());
    };
    const std::string before = pathOf();
    EXPECT_NE(before.find("first"), std::string::npos) << before;
    made->set_name(str("second"));
    const std::string after = pathOf();
    EXPECT_EQ(after.find("first"), std::string::npos) << after;
    EXPECT_NE(after.find("second"), std::string::npos) << after;
}

TEST_F(MouseInputTest, MovingFromAToBRollsOutAndOverBelowTheCommonAncestors)
{
    struct Case {
        int version;
        std::vector<std::string> events;
    } cases[] = {
        {10, {"B mouseMove", "A mouseOut B", "A rollOut B", "B rollOver A", "B mouseOver A"}},
        {9, {"B mouseMove", "A mouseOut B", "A rollOut B", "B rollOver A", "B mouseOver A"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        player.version().setRootSwfVersion(k.version);
        send(5, -1, -1);
        send(1, kOverA, 1000);
        take();
        send(1, kOverB, 1000);
        EXPECT_EQ(take(), k.events);
    }
    // From nothing onto A: roll-overs down to C; the order of the chain follows the SWF
    // version.
    player.version().setRootSwfVersion(10);
    send(5, -1, -1);
    take();
    send(2, kOverA, 1000);
    EXPECT_EQ(take(), (std::vector<std::string>{"A rollOver null", "C rollOver null", "A mouseOver null"}));
}

TEST_F(MouseInputTest, LeavingTheStageRollsOutBelowTheStageInTheVersionsOrder)
{
    struct Case {
        int version;
        std::vector<std::string> events;
    } cases[] = {
        {10, {"A mouseOut null", "A rollOut null", "C rollOut null"}},
        {9, {"A mouseOut null", "C rollOut null", "A rollOut null"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        player.version().setRootSwfVersion(k.version);
        send(1, kOverA, 1000);
        take();
        send(5, -1, -1);
        std::vector<std::string> seen = take();
        // The root clip between C and the stage rolls out too; the stage does not.
        std::erase_if(seen, [](const std::string& line) { return line.rfind("?", 0) == 0; });
        EXPECT_EQ(seen, k.events);
    }
}

TEST_F(MouseInputTest, TheStagesMouseLeaveComesAfterTheObjectUnderThePointerRolledOut)
{
    // The stage object the player made for the list, which its broadcasts reach.
    ScriptObject* const listStage = core.getStage();
    listen(listStage, "stage", {"mouseLeave"});
    send(1, kOverA, 1000);
    take();
    EXPECT_EQ(asMovie([&] { core.mouseLeaveEvent(listStage); }), nullptr);
    std::vector<std::string> seen = take();
    std::erase_if(seen, [](const std::string& line) { return line.rfind("?", 0) == 0; });
    EXPECT_EQ(seen, (std::vector<std::string>{"A mouseOut null", "A rollOut null", "C rollOut null", "stage mouseLeave"}));

    // Off the stage already: only the stage hears it.
    EXPECT_EQ(asMovie([&] { core.mouseLeaveEvent(listStage); }), nullptr);
    EXPECT_EQ(take(), (std::vector<std::string>{"stage mouseLeave"}));
}

TEST_F(MouseInputTest, TheStageHearsOrientationChangesByNameAndMayPreventThem)
{
    bool prevent = false;
    for (const char* type : {"orientationChanging", "orientationChange"}) {
        RecordingFunction* f = function("stage");
        recordings.recordings[f].action = [&, kind = std::string(type)](Atom value) {
            auto* e = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
            log.push_back(kind + " " + textOf(propertyOf(e, "beforeOrientation")) + " "
                          + textOf(propertyOf(e, "afterOrientation")) + (e->m_cancelable ? " cancelable" : ""));
            if (prevent)
                e->preventDefault();
        };
        EXPECT_TRUE(add(dynamic_cast<EventDispatcherObject*>(core.getStage()), type, f));
    }
    vello::viewseams::StageEvents events;
    bool mayGo = false;
    EXPECT_EQ(asMovie([&] { mayGo = events.orientationChanging(*list, 1, 3); }), nullptr);
    EXPECT_TRUE(mayGo);
    prevent = true;
    EXPECT_EQ(asMovie([&] { mayGo = events.orientationChanging(*list, 3, 4); }), nullptr);
    EXPECT_FALSE(mayGo) << "a listener kept the orientation";
    EXPECT_EQ(asMovie([&] { events.orientationChanged(*list, 1, 2); }), nullptr);
    EXPECT_EQ(take(), (std::vector<std::string>{"orientationChanging default rotatedRight cancelable",
                                                "orientationChanging rotatedRight rotatedLeft cancelable",
                                                "orientationChange default upsideDown"}));
}

TEST_F(MouseInputTest, ARemovedRollOverNodeRollsOutAlongTheChainSavedAtItsRemoval)
{
    send(1, kOverA, 1000);
    take();
    EXPECT_EQ(asMovie([&] { vello::DisplayList::removeChild(&player, cNode, false); }), nullptr);
    ASSERT_TRUE(player.pointer().m_savedRollOverChain && player.pointer().m_savedRollOverChain->chain.length() >= 2);
    send(1, kOverNothing, 1000);
    std::vector<std::string> seen = take();
    std::erase_if(seen, [](const std::string& line) { return line.rfind("?", 0) == 0 || line.rfind("stage", 0) == 0; });
    EXPECT_EQ(seen, (std::vector<std::string>{"A mouseOut null", "A rollOut null", "C rollOut null"}));
    EXPECT_EQ(player.pointer().m_savedRollOverChain->chain.length(), 0u) << "the move empties it";
}

TEST_F(MouseInputTest, AFrameRetestKeepsTheDoubleClickWindowAndSendsNoMove)
{
    static_cast<InteractiveObject*>(a)->set_doubleClickEnabled(true);
    send(1, kOverA, 1000);
    take();
    click(kOverA, 1000);
    later(100);
    send(2, kOverA, 1000);
    click(kOverA, 1000);
    const std::vector<std::string> seen = take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "A mouseMove"), 0);
    EXPECT_EQ(seen.back(), "A doubleClick");
}

TEST_F(MouseInputTest, APausedPlayerChangesNothing)
{
    player.pacing().m_paused = true;
    EXPECT_FALSE(send(1, kOverA, 1000));
    EXPECT_FALSE(send(3, kOverA, 1000, -1));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(player.pointer().m_rollOverTarget, nullptr);
    EXPECT_EQ(player.pointer().m_mouseDownTarget, nullptr);
    player.pacing().m_paused = false;
}

TEST_F(MouseInputTest, AFieldConvertedFromStaticTextSwallowsThePointer)
{
    // A field beside B in C, over the stage's empty part.
    vello::SCharacter* record = vello::allocCharacter(7, nullptr);
    record->type = vello::CharacterType::EditText;
    auto* field = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    field->setCharacter(record);
    render::matrixIdentity(&field->matrix, render::MatrixForm::kFixed);
    field->matrix.tx = 8000;
    field->setSurface(list->stageSurface);
    field->flags |= vello::kNodeVisible;
    field->parent = cNode;
    field->nextSibling = cNode->firstChild.value();
    cNode->firstChild = field;
    auto* engine = vello::test::CountingTextEngine::linkedTo(field);
    engine->m_bounds = {0, 2000, 0, 2000};
    list->markChanged();
    list->prepareSurfaces();
    ASSERT_EQ(list->hitTest({9000, 1000}, 0), field);

    send(1, kOverA, 1000);
    take();
    void* const over = player.pointer().m_rollOverTarget;
    engine->m_editFlags |= 0x400;
    EXPECT_FALSE(send(1, 9000, 1000));
    EXPECT_FALSE(send(3, 9000, 1000, -1));
    EXPECT_TRUE(take().empty()) << "no event of any kind";
    EXPECT_EQ(player.pointer().m_rollOverTarget, over) << "no state change";
    EXPECT_EQ(player.pointer().m_mouseDownTarget, nullptr);
    engine->m_editFlags &= ~uint32_t(0x400);
    send(1, 9000, 1000);
    EXPECT_EQ(take().front(), "A mouseOut null") << "an ordinary field is under the pointer";
    field->setTextEditor(nullptr);
    cNode->firstChild = field->nextSibling.value();
    field->setCharacter(nullptr);
    Gelmo::systemFree(record);
}

TEST_F(MouseInputTest, OtherKindsDispatchNothing)
{
    bool prevented = true;
    EXPECT_FALSE(player.handleMouseEvent(*list, 42, kOverA, 1000, 0, &prevented));
    EXPECT_FALSE(prevented);
    EXPECT_TRUE(take().empty());
}

// The same movie with listeners for every touch type as well, through the player's touch
// dispatch seam; fingers post stage pixels.
class TouchInputTest : public MouseInputTest {
protected:
    explicit TouchInputTest(bool menuButtonB = false)
        : MouseInputTest(menuButtonB)
    {
        player.services().m_touchPoints.make({&vello::TouchPointMap::create, &vello::TouchPointMap::destroy}, player);
        for (auto& [object, name] : names)
            listen(object, name,
                   {"touchBegin", "touchMove", "touchEnd", "touchOver", "touchOut", "touchRollOver", "touchRollOut",
                    "touchTap"});
    }
    ~TouchInputTest() override { player.services().m_touchPoints.reset(); }
    bool touch(int32_t id, uint8_t stage, float x, float y = 50)
    {
        vello::coreplayer::TouchEventData record;
        record.id = id;
        record.stage = stage;
        record.x = x;
        record.y = y;
        bool dispatched = false;
        EXPECT_EQ(asMovie([&] { dispatched = vello::viewseams::TouchDispatch().handleTouchEvent(player, *list, record); }),
                  nullptr);
        return dispatched;
    }
    vello::SObject* rollOverOf(int32_t id)
    {
        vello::TouchPointState* const state = player.touchPoints()->state(id);
        return state ? vello::pointer::nodeOf(state->rollOverNode) : nullptr;
    }

    static constexpr uint8_t kBegin = vello::coreplayer::TouchEventData::kBegin;
    static constexpr uint8_t kMove = vello::coreplayer::TouchEventData::kMove;
    static constexpr uint8_t kEnd = vello::coreplayer::TouchEventData::kEnd;
    // Stage pixels over A, over B and over nothing.
    static constexpr float kA = 50, kB = 250, kNothing = 450;
};

TEST_F(TouchInputTest, EachPhaseOfARecordRunsInOrder)
{
    struct Row {
        const char* name;
        std::vector<std::pair<uint8_t, float>> records;
        std::vector<std::string> last;
    };
    const Row rows[] = {
        {"begin and move together",
         {{kBegin | kMove, kA}},
         {"A touchBegin", "A touchRollOver null", "C touchRollOver null", "A touchOver null"}},
        {"a pure move after the begin",
         {{kBegin, kA}, {kMove, kA}},
         {"A touchMove", "A touchRollOver null", "C touchRollOver null", "A touchOver null"}},
        {"begin and end on one clip", {{kBegin, kA}, {kEnd, kA}}, {"A touchEnd", "A touchTap"}},
        {"begin on A, end on B",
         {{kBegin | kMove, kA}, {kEnd, kB}},
         {"B touchEnd", "A touchOut null", "A touchRollOut B", "C touchRollOut B"}},
        {"from A to B",
         {{kBegin | kMove, kA}, {kMove, kB}},
         {"B touchMove", "A touchOut B", "A touchRollOut B", "B touchRollOver A", "B touchOver A"}},
        {"from A to nothing",
         {{kBegin | kMove, kA}, {kMove, kNothing}},
         {"A touchOut null", "A touchRollOut null", "C touchRollOut null"}},
    };
    for (const Row& row : rows) {
        for (const auto& [stage, x] : row.records) {
            take();
            touch(1, stage, x);
        }
        EXPECT_EQ(take(), row.last) << row.name;
        touch(1, kEnd, kNothing);
        EXPECT_EQ(player.touchPoints()->size(), 0u) << row.name << ": no state after the end";
    }
}

TEST_F(TouchInputTest, FingersKeepTheirOwnStatesInIdOrder)
{
    touch(5, kBegin | kMove, kA);
    touch(2, kBegin | kMove, kB);
    vello::TouchPointMap& points = *player.touchPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.idAt(0), 2);
    EXPECT_EQ(points.idAt(1), 5);
    EXPECT_EQ(rollOverOf(5), aNode);
    EXPECT_EQ(rollOverOf(2), bNode);

    take();
    EXPECT_TRUE(touch(9, kMove, kA)) << "a move of a finger that never began is handled";
    EXPECT_TRUE(touch(9, kEnd, kA));
    EXPECT_TRUE(take().empty());

    // A second begin for an active id starts afresh, without a word for the old state.
    touch(5, kBegin, kB);
    EXPECT_EQ(take(), (std::vector<std::string>{"B touchBegin"}));
    EXPECT_EQ(rollOverOf(5), nullptr);
    touch(5, kEnd, kB);
    EXPECT_EQ(take(), (std::vector<std::string>{"B touchEnd", "B touchTap"}));
    touch(2, kEnd, kB);
    EXPECT_EQ(points.size(), 0u);
}

TEST_F(TouchInputTest, APausedPlayerTakesNoTouch)
{
    player.pacing().m_paused = true;
    EXPECT_FALSE(touch(1, kBegin | kMove, kA));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(player.touchPoints()->size(), 0u);
    player.pacing().m_paused = false;
}

// B a button tracking as a menu: a finger that began elsewhere taps it.
class TouchInputMenuTest : public TouchInputTest {
protected:
    TouchInputMenuTest() : TouchInputTest(true) {}
};

TEST_F(TouchInputMenuTest, AFingerThatBeganElsewhereTapsAMenuButton)
{
    touch(1, kBegin, kA);
    take();
    touch(1, kEnd, kB);
    EXPECT_EQ(take(), (std::vector<std::string>{"B touchEnd", "B touchTap"}));
}

// The same movie with gesture listeners, through the player's gesture seam; gestures
// post stage pixels (A spans 0 to 100, B 200 to 300).
class GestureInputTest : public MouseInputTest {
protected:
    void listenGestures()
    {
        // The stage object the player made for the list takes what hits nothing.
        names.emplace_back(core.getStage(), "stage");
        for (auto& [object, name] : names) {
            for (const char* type : {"gestureZoom", "gesturePan"}) {
                RecordingFunction* f = function(name.c_str());
                recordings.recordings[f].action = [this, name = name, kind = std::string(type)](Atom value) {
                    auto* e = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
                    if (e->m_eventPhase == EventObject::kAtTarget)
                        log.push_back(name + " " + kind + " " + textOf(propertyOf(e, "phase")));
                };
                EXPECT_TRUE(add(dynamic_cast<EventDispatcherObject*>(object), type, f));
            }
        }
    }
    // One step of a gesture of the player's gesture names (0 zoom, 1 pan) at (x, 50).
    bool gesture(int32_t kind, int32_t phase, double x)
    {
        vello::GestureRecord record;
        vello::resetGestureRecord(record);
        record.kind = int32_t(ovrik::kFirstGestureString) + kind;
        record.phase = phase;
        record.inProgress = phase != kBegin;
        record.transform = true;
        record.x = x;
        record.y = 50;
        bool dispatched = false;
        EXPECT_EQ(asMovie([&] { dispatched = vello::viewseams::Gestures().gestureEvent(player, *list, record); }),
                  nullptr);
        return dispatched;
    }
    static constexpr int32_t kBegin = 2, kUpdate = 1, kEnd = 4;
};

TEST_F(GestureInputTest, AGestureStaysWithTheObjectItBeganOnUntilItEnds)
{
    listenGestures();
    EXPECT_TRUE(gesture(0, kBegin, 50));
    EXPECT_TRUE(gesture(0, kUpdate, 250)) << "the fingers' midpoint crossed to B";
    EXPECT_TRUE(gesture(0, kEnd, 250));
    EXPECT_EQ(take(), (std::vector<std::string>{"A gestureZoom begin", "A gestureZoom update", "A gestureZoom end"}));
    // A new gesture looks again, and a pan over nothing goes to the stage.
    gesture(1, kBegin, 250);
    gesture(1, kEnd, 50);
    gesture(1, kBegin, 600);
    EXPECT_EQ(take(), (std::vector<std::string>{"B gesturePan begin", "B gesturePan end", "stage gesturePan begin"}));
}

TEST_F(GestureInputTest, AGestureWhoseObjectIsGoneFindsTheObjectAtItsPoint)
{
    listenGestures();
    gesture(0, kBegin, 50);
    // A node's removal forgets the weak targets that name it.
    player.pointer().m_gestureTarget = nullptr;
    gesture(0, kUpdate, 250);
    EXPECT_EQ(take(), (std::vector<std::string>{"A gestureZoom begin", "B gestureZoom update"}));
}

TEST_F(GestureInputTest, WithoutListenersOrWhilePausedNothingGoesOut)
{
    EXPECT_FALSE(gesture(0, kBegin, 50));
    listenGestures();
    player.pacing().m_paused = true;
    EXPECT_FALSE(gesture(0, kBegin, 50));
    player.pacing().m_paused = false;
    EXPECT_TRUE(take().empty());
}

} // namespace
} // namespace ovrik::test
