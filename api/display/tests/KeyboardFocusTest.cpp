// The keyboard focus over a generated movie: sprites a, b and c, a button d, a sprite e
// holding a sprite f, and an input field g. As an older-engine movie (SWF 8) its clips'
// "onKillFocus" and "onSetFocus" handlers are natives that record; as a newer-engine one
// (SWF 10) its display objects' focus listeners record. Both hear the "Selection"
// broadcast through a recording native. Then the tab order and the Tab and arrow
// navigation over it, the stage's focus getter, and what the focused object hears of
// typed keys, edit commands and the soft keyboard.
#include "testsupport/PlayerApiTest.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/InteractiveObject.h"
#include "api/display/StageObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/TabOrder.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"
#include "net/http/security/SecurityScopes.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"

#include "memory/GCRoot.h"
#include "vm/core/StringHolders.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

namespace tags = swfgen::tags;

constexpr int32_t kTwips = 20;
constexpr int kOlderVersion = 8;
constexpr int kNewerVersion = 10;

swfgen::Matrix at(int32_t x, int32_t y)
{
    swfgen::Matrix m;
    m.translateX = x * kTwips;
    m.translateY = y * kTwips;
    return m;
}

tags::Placement placement(uint16_t id, uint16_t depth, int32_t x, int32_t y, const char* name)
{
    tags::Placement p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = at(x, y);
    p.name = name;
    return p;
}

// Pixels: a (200, 0), b and c (0, 100), the button d (100, 0), e (300, 200) with f 40
// below it, the field g (0, 300) 400 wide; the squares are 20 pixels.
std::vector<uint8_t> focusMovie(int version)
{
    swfgen::Shape square;
    square.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    const int32_t side = 20 * kTwips;
    square.records = {start, swfgen::StraightEdge{side, 0}, swfgen::StraightEdge{0, side},
                      swfgen::StraightEdge{-side, 0}, swfgen::StraightEdge{0, -side}};
    swfgen::Movie made;
    made.version = uint8_t(version);
    made.frameSize = {0, 800 * kTwips, 0, 600 * kTwips};
    made.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
    made.timeline.add(tags::defineSprite(2, 1, {tags::placeObject(1, 1, swfgen::Matrix{}), tags::showFrame()}));
    made.timeline.add(tags::defineSprite(
        3, 1, {tags::placeObject(1, 1, swfgen::Matrix{}), tags::placeObject2(placement(2, 2, 0, 40, "f")),
               tags::showFrame()}));
    swfgen::ButtonRecord face;
    face.characterId = 1;
    made.timeline.add(tags::defineButton2(4, false, {face}, {}));
    tags::EditText field;
    field.bounds = {0, 400 * kTwips, 0, 20 * kTwips};
    field.readOnly = false;
    field.noSelect = false;
    field.useOutlines = false;
    field.initialText = "typed";
    made.timeline.add(tags::defineEditText(5, field));
    made.timeline.add(tags::placeObject2(placement(2, 1, 200, 0, "a")));
    made.timeline.add(tags::placeObject2(placement(2, 2, 0, 100, "b")));
    made.timeline.add(tags::placeObject2(placement(2, 3, 0, 100, "c")));
    made.timeline.add(tags::placeObject2(placement(4, 4, 100, 0, "d")));
    made.timeline.add(tags::placeObject2(placement(3, 5, 300, 200, "e")));
    made.timeline.add(tags::placeObject2(placement(5, 6, 0, 300, "g")));
    made.timeline.showFrame();
    return made.build();
}

class KeyboardFocusTest;
KeyboardFocusTest* g_test = nullptr;

// A client that shows no pointer.
struct QuietClient : vello::coreplayer::ViewClientEmpty {};
// One with a soft keyboard, down until it is raised.
struct KeyboardClient : QuietClient {
    bool hasSoftKeyboard() override { return true; }
    bool isKeyboardActive() override { return false; }
    bool showSoftKeyboard(bool) override { return true; }
};

// The newer engine's key events as a test has them: `keyDown` runs for each, and whether
// the key's default was prevented is its answer.
struct KeyEvents : vello::viewseams::StageEvents {
    bool keyboardEvent(vello::DisplayList&, const char* type, int32_t, int32_t, int32_t) override
    {
        return std::string(type) == "keyDown" && keyDown && keyDown();
    }
    std::function<bool()> keyDown;
};

class KeyboardFocusTest : public PlayerApiTest {
protected:
    static constexpr size_t kMaxScenes = 24;

    KeyboardFocusTest()
    {
        g_test = this;
        otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &otherContext);
        // The older engine's globals and broadcasts need a movie's context in force.
        player.security().setCurrentContext(&context);
    }
    ~KeyboardFocusTest() override
    {
        player.m_displayList.replace(nullptr);
        player.security().setCurrentContext(nullptr);
        if (list)
            list->setView(nullptr);
        for (vello::DisplayList* shown : lists) {
            if (shown)
                shown->dropRenderCaches();
        }
        g_test = nullptr;
    }

    // The movie of `version` on a display list of its own shown by the view, which
    // becomes the player's main one; its first frame is built, a newer-engine movie's
    // nodes get their display objects and the list its stage. The older engine's
    // "Selection" records its broadcasts.
    void load(int version)
    {
        ASSERT_LT(sceneCount, kMaxScenes);
        const bool script3 = version >= 9;
        player.version().setRootSwfVersion(version);
        auto* made = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(&player);
        made->securityContext = &context;
        vello::AppUrlStream(focusMovie(version)).deliver(*made, 1 << 20);
        if (list)
            list->setView(nullptr);
        list = vello::DisplayList::create(nullptr, gc());
        list->player = &player;
        player.m_displayList.replace(list);
        view = std::make_unique<vello::coreplayer::View>(&player, list);
        view->setClient(new QuietClient);
        list->setView(view.get());
        made->setDisplayList(list);
        made->actionScript3 = script3;
        // The intake gave the movie a context of its URL: the test's stands in for it
        // before the first frame, whose clips' objects take their movie's context.
        made->securityContext = &context;
        ASSERT_EQ(made->buildFrame(0), 0);
        list->prepareSurfaces();
        movies[sceneCount] = made;
        lists[sceneCount] = list;
        ++sceneCount;
        nodes.clear();
        auto* root = static_cast<vello::SObject*>(made->rootObject);
        const char* byDepth[] = {"", "a", "b", "c", "d", "e", "g"};
        for (vello::SObject* child = root ? root->firstChild.value() : nullptr; child;
             child = child->nextSibling.value()) {
            if (child->depth >= 1 && child->depth <= 6)
                name(child, byDepth[child->depth]);
        }
        name(nodes["e"]->firstChild.value()->nextSibling.value(), "f");
        ASSERT_EQ(nodes["f"]->depth, 2);
        if (script3) {
            makeObjects(root);
            ASSERT_EQ(asMovie([&] {
                          stage = dynamic_cast<StageObject*>(core.makeStageForWindow(toplevel, movieContext, list));
                      }),
                      nullptr);
        } else {
            for (const char* clip : {"a", "b", "c", "d", "e", "f"})
                listenOlder(clip);
        }
        recordSelection();
        log.clear();
    }
    void name(vello::SObject* node, const std::string& label)
    {
        nodes[label] = node;
        names[node] = label;
    }
    std::string nameOf(vello::SObject* node) const
    {
        const auto found = names.find(node);
        return node ? (found == names.end() ? "?" : found->second) : "null";
    }

    // ---- The newer engine's objects, children first, each with its focus listeners.
    void makeObjects(vello::SObject* root)
    {
        object("f", pg::cid::Sprite);
        for (const char* sprite : {"a", "b", "c", "e"})
            object(sprite, pg::cid::Sprite);
        object("d", pg::cid::SimpleButton);
        object("g", pg::cid::TextField);
        object(root, pg::cid::MovieClip);
    }
    DisplayObject* object(vello::SObject* node, uint32_t cid)
    {
        core.setNodeUnderConstruction(node);
        auto* made = dynamic_cast<DisplayObject*>(construct(cid));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    void object(const char* label, uint32_t cid)
    {
        DisplayObject* made = object(nodes[label], cid);
        ASSERT_NE(made, nullptr) << label;
        objects[label] = made;
        for (const char* type : {"focusIn", "focusOut"}) {
            RecordingFunction* f = function(label);
            const std::string line = std::string(label) + " " + type;
            recordings.recordings[f].action = [this, line](Atom value) {
                auto* e = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
                if (!e || e->m_eventPhase != EventObject::kAtTarget)
                    return;
                Atom related = undefinedAtom;
                EXPECT_EQ(asMovie([&] { related = toplevel->getPublicProperty(e->atom(), str("relatedObject")); }),
                          nullptr);
                auto* relatedObject = isObject(related) ? dynamic_cast<DisplayObject*>(atomPtr<ScriptObject>(related))
                                                        : nullptr;
                log.push_back(line + " " + nameOf(relatedObject ? relatedObject->node() : nullptr));
            };
            EXPECT_TRUE(add(made, type, f));
        }
    }
    InteractiveObject* interactive(const char* label) { return dynamic_cast<InteractiveObject*>(objects[label]); }

    // ---- The older engine: the clips' handlers and the "Selection" object.
    // The node of a clip value, whoever may reach it (null for another value).
    static vello::SObject* clipNode(const vello::ScriptAtom& value)
    {
        if (value.kind() != vello::ScriptAtom::kMovieClip)
            return nullptr;
        vello::ScriptObject* const clip = value.handle()->getScriptObject(true);
        return clip ? clip->getDisplayObject() : nullptr;
    }
    static void onFocusHandler(vello::Script2Host& host, vello::ScriptObject*, uintptr_t data)
    {
        const vello::NativeCallInfo* const call = host.scriptCalls().nativeCall();
        const auto& [clip, handler] = g_test->handlers[data];
        vello::SObject* other = call && call->m_argc > 0 ? clipNode(call->m_argv[0]) : nullptr;
        g_test->log.push_back(clip + " " + handler + " " + g_test->nameOf(other));
        if (g_test->onHandler)
            g_test->onHandler(clip + " " + handler);
    }
    static void onSelection(vello::Script2Host& host, vello::ScriptObject*, uintptr_t)
    {
        const vello::NativeCallInfo* const call = host.scriptCalls().nativeCall();
        ASSERT_TRUE(call && call->m_argc == 3);
        g_test->log.push_back("Selection " + g_test->nameOf(clipNode(call->m_argv[1])) + " " +
                              g_test->nameOf(clipNode(call->m_argv[2])));
    }
    void setMember(vello::ScriptObject* object, const char* member, vello::ScriptObject* value)
    {
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, member);
        object->setMember(key, vello::ScriptAtom::fromWord(uintptr_t(value) | vello::ScriptAtom::kObject));
    }
    void listenOlder(const char* clip)
    {
        vello::ScriptObject* const object = player.clipObjectOf(nodes[clip]);
        ASSERT_NE(object, nullptr) << clip;
        for (const char* handler : {"onKillFocus", "onSetFocus"}) {
            handlers.emplace_back(clip, handler);
            setMember(object, handler, vello::makeNativeFunction(player, &onFocusHandler, handlers.size() - 1));
        }
    }
    // Made as the globals' own code makes its objects, in their context.
    void recordSelection()
    {
        vello::ScriptObject* const global = player.scriptGlobals().getSystemObject(true);
        const vello::StrictModeManager globals(player, global->securityContext());
        vello::ScriptObject* const selection = player.newScriptObject();
        setMember(selection, "broadcastMessage", vello::makeNativeFunction(player, &onSelection, 0));
        setMember(global, "Selection", selection);
    }

    // Script's focus, as Selection and the stage set it.
    void focus(const char* label)
    {
        list->assignFocus(label ? nodes[label] : nullptr, vello::DisplayList::kFocusByScript, false, nullptr);
    }
    std::string focused() const { return nameOf(list->scriptFocusNode()); }
    // Focuses `from`, forgets what that told, then focuses `to`.
    std::function<void()> moveFocus(const char* from, const char* to)
    {
        return [this, from, to] {
            focus(from);
            take();
            focus(to);
        };
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (const vello::TabOrderEntry& entry : vello::buildTabOrder(player, list)) {
            if (entry.node)
                names.push_back(nameOf(entry.node));
        }
        return names;
    }
    void enableSprites()
    {
        for (const char* sprite : {"a", "b", "c", "f"})
            EXPECT_EQ(asMovie([&] { interactive(sprite)->set_tabEnabled(true); }), nullptr) << sprite;
    }

    std::array<vello::ScriptPlayer*, kMaxScenes> movies = {};
    std::array<vello::DisplayList*, kMaxScenes> lists = {};
    Gelmo::GCRoot scenesRoot{gc(), &movies, sizeof movies + sizeof lists};
    size_t sceneCount = 0;
    vello::DisplayList* list = nullptr;
    StageObject* stage = nullptr;
    std::unique_ptr<vello::coreplayer::View> view;
    KeyEvents keyEvents;
    std::map<std::string, vello::SObject*> nodes;
    std::map<vello::SObject*, std::string> names;
    std::map<std::string, DisplayObject*> objects;
    std::vector<std::pair<std::string, std::string>> handlers;
    std::function<void(const std::string&)> onHandler;
    std::vector<std::string> log;
    vello::SecurityContext& otherContext =
        *vello::test::newTestContext(player, "http://other.example/intruder.swf", 10, movie->getHandle());
    PlayerCodeContext* otherCode = nullptr;
    // The fixture's own collected members: the base's root covers the base alone.
    Gelmo::GCRoot m_ownRoot{gc(), &otherCode, sizeof otherCode};
};

using Log = std::vector<std::string>;



TEST_F(KeyboardFocusTest, ScriptFocusTellsEachEngineOfTheMoveAndNothingForTheFocusedNode)
{
    struct Case {
        const char* what;
        int version;
        std::function<void()> act;
        Log heard;
        const char* focused;
    };
    const Case cases[] = {
        {"older: a to b", kOlderVersion, moveFocus("a", "b"),
         {"a onKillFocus b", "b onSetFocus a", "Selection a b"}, "b"},
        {"older: the focused node again", kOlderVersion, moveFocus("a", "a"),
         {}, "a"},
        {"older: onKillFocus destroys the next node", kOlderVersion,
         [this] {
             focus("a");
             take();
             onHandler = [this](const std::string& heard) {
                 if (heard == "a onKillFocus") {
                     vello::SObject* const b = nodes["b"];
                     EXPECT_TRUE(b->getDisplayList()->removeObjectAtDepth(&player, b->parent.value(), 2, nullptr));
                 }
             };
             focus("b");
             onHandler = nullptr;
         },
         {"a onKillFocus b", "Selection a null"}, "null"},
        {"newer: a to b", kNewerVersion, moveFocus("a", "b"),
         {"Selection null null", "a focusOut b", "b focusIn a"}, "b"},
        {"newer: the focused node again", kNewerVersion, moveFocus("a", "a"),
         {}, "a"},
        {"newer: the focus cleared", kNewerVersion, moveFocus("d", nullptr),
         {"Selection null null", "d focusOut null"}, "null"},
    };
    for (const Case& c : cases) {
        load(c.version);
        c.act();
        EXPECT_EQ(take(), c.heard) << c.what;
        EXPECT_EQ(focused(), c.focused) << c.what;
        EXPECT_EQ(player.pointer().m_pointerState, -1) << c.what;
    }
}

TEST_F(KeyboardFocusTest, TheStageReadsTheFocusedObjectOnlyForCodeThatMayReachIt)
{
    load(kNewerVersion);
    ScriptObject* seen = nullptr;
    EXPECT_EQ(asMovie([&] { seen = stage->get_focus(); }), nullptr);
    EXPECT_EQ(seen, nullptr) << "nothing focused";
    EXPECT_EQ(asMovie([&] { stage->set_focus(interactive("c")); }), nullptr);
    EXPECT_EQ(focused(), "c");
    EXPECT_EQ(asMovie([&] { seen = stage->get_focus(); }), nullptr);
    EXPECT_EQ(seen, objects["c"]);
    EXPECT_EQ(core.callInFrame(otherCode, [&] { seen = stage->get_focus(); }), nullptr);
    EXPECT_EQ(seen, nullptr) << "code of another domain";
    objects["c"]->setEventBoundary(true);
    EXPECT_EQ(asMovie([&] { seen = stage->get_focus(); }), nullptr);
    EXPECT_EQ(seen, nullptr) << "an object hidden from the focus";
    EXPECT_EQ(asMovie([&] { stage->set_focus(nullptr); }), nullptr);
    EXPECT_EQ(focused(), "null");
}

TEST_F(KeyboardFocusTest, TheFocusIsInaccessibleOnlyToCodeThatMayNotReachItsObject)
{
    load(kNewerVersion);
    const auto inaccessible = [&](CodeContext* code) {
        bool answer = false;
        EXPECT_EQ(core.callInFrame(code, [&] { answer = stage->isFocusInaccessible(); }), nullptr);
        return answer;
    };
    EXPECT_FALSE(inaccessible(otherCode)) << "nothing focused";
    focus("c");
    EXPECT_FALSE(inaccessible(movieContext));
    EXPECT_TRUE(inaccessible(otherCode)) << "code of another domain";
    objects["c"]->setEventBoundary(true);
    EXPECT_FALSE(inaccessible(movieContext)) << "the mark that hides it from focus plays no part";
    EXPECT_TRUE(inaccessible(otherCode));
    // A node the player placed without an object.
    auto* bare = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    bare->setCharacter(nullptr);
    list->addChild(bare, list->root.value(), 0, false);
    ASSERT_EQ(DisplayObject::ofNode(bare), nullptr);
    list->assignFocus(bare, vello::DisplayList::kFocusByScript, false, nullptr);
    ASSERT_EQ(list->scriptFocusNode(), bare);
    EXPECT_FALSE(inaccessible(otherCode)) << "a focused node without an object";
    focus("c");
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] { stage->isFocusInaccessible(); })), 2000);
}

TEST_F(KeyboardFocusTest, TheTabOrderFollowsPositionIndexAndTheFlags)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Log order;
    };
    const Case cases[] = {
        {"2y + x/3; b and c at one place keep their depth order", [this] { enableSprites(); },
         {"d", "a", "b", "c", "f", "g"}},
        {"a clip without button handlers and tabEnabled unset is skipped", [] {}, {"d", "g"}},
        {"its tabIndex makes it take part, and the order explicit",
         [this] { EXPECT_EQ(asMovie([&] { interactive("a")->set_tabIndex(1); }), nullptr); },
         {"a"}},
        {"the explicit order is by tabIndex and drops the others",
         [this] {
             enableSprites();
             EXPECT_EQ(asMovie([&] {
                           interactive("a")->set_tabIndex(9);
                           interactive("c")->set_tabIndex(3);
                       }),
                       nullptr);
         },
         {"c", "a"}},
        {"tabChildren false hides a clip's children",
         [this] {
             enableSprites();
             EXPECT_EQ(asMovie([&] { dynamic_cast<ContainerObject*>(objects["e"])->set_tabChildren(false); }),
                       nullptr);
         },
         {"d", "a", "b", "c", "g"}},
        {"a button's children are never searched",
         [this] {
             vello::SObject* const inner = nodes["f"];
             vello::DisplayList::removeChild(&player, inner, false);
             list->addChild(inner, nodes["d"], 0, false);
             EXPECT_EQ(asMovie([&] { interactive("f")->set_tabEnabled(true); }), nullptr);
         },
         {"d", "g"}},
        {"a hidden node takes no part", [this] { nodes["g"]->flags &= ~uint32_t(vello::kNodeVisible); },
         {"d"}},
    };
    for (const Case& c : cases) {
        load(kNewerVersion);
        c.arrange();
        EXPECT_EQ(order(), c.order) << c.what;
    }
    vello::DisplayList* const empty = vello::DisplayList::create(nullptr, gc());
    EXPECT_TRUE(vello::buildTabOrder(player, empty).empty()) << "an empty list has no order";
    delete empty;
}

TEST_F(KeyboardFocusTest, TabAndTheArrowsMoveThroughTheOrder)
{
    // Every sprite tab-enabled: the order is d, a, b, c, f, g.
    struct Case {
        const char* what;
        const char* from;
        std::function<void(int32_t* wrap)> step;
        bool withWrap;
        int32_t wrap;
        const char* focused;
    };
    const auto tab = [this](int32_t* wrap) { list->tabFocus(false, wrap); };
    const auto backTab = [this](int32_t* wrap) { list->tabFocus(true, wrap); };
    const Case cases[] = {
        {"Tab from nothing takes the first", nullptr, tab, true, 0, "d"},
        {"Tab to the next", "a", tab, true, 0, "b"},
        {"Tab on the last with a wrap out-value leaves the content", "g", tab, true, 1, "g"},
        {"Tab on the last without one wraps to the first", "g", tab, false, 0, "d"},
        {"Shift-Tab on the first with a wrap out-value", "d", backTab, true, -1, "d"},
        {"Shift-Tab on the first without one wraps to the last", "d", backTab, false, 0, "g"},
        {"Shift-Tab to the one before", "f", backTab, true, 0, "c"},
        {"a listener cancelling the focus change of a wrapping Tab keeps the focus", "g",
         [this](int32_t* wrap) {
             RecordingFunction* cancel = function("cancel");
             recordings.recordings[cancel].action = [](Atom value) {
                 dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value))->preventDefault();
             };
             EXPECT_TRUE(add(objects["g"], "keyFocusChange", cancel));
             list->tabFocus(false, wrap);
         },
         true, 0, "g"},
        {"down prefers the field under a to the nearer sprites beside it", "a",
         [this](int32_t*) { list->arrowFocus(vello::DisplayList::kFocusDown); }, false, 0, "g"},
        {"left from a reaches the button", "a",
         [this](int32_t*) { list->arrowFocus(vello::DisplayList::kFocusLeft); }, false, 0, "d"},
        {"up from the field reaches the nearest node above it", "g",
         [this](int32_t*) { list->arrowFocus(vello::DisplayList::kFocusUp); }, false, 0, "f"},
        {"nothing left of the field: the focus stays", "g",
         [this](int32_t*) { list->arrowFocus(vello::DisplayList::kFocusLeft); }, false, 0, "g"},
    };
    for (const Case& c : cases) {
        load(kNewerVersion);
        enableSprites();
        if (c.from)
            focus(c.from);
        int32_t wrap = 7;
        c.step(c.withWrap ? &wrap : nullptr);
        if (c.withWrap) {
            EXPECT_EQ(wrap, c.wrap) << c.what;
        }
        EXPECT_EQ(focused(), c.focused) << c.what;
    }
}

TEST_F(KeyboardFocusTest, TheTabOrderIsExplicitOnceAnIndexIsSetAndTabFollowsIt)
{
    load(kNewerVersion);
    enableSprites();
    EXPECT_EQ(asMovie([&] {
                  interactive("g")->set_tabIndex(1);
                  interactive("a")->set_tabIndex(2);
                  interactive("c")->set_tabIndex(3);
              }),
              nullptr);
    Log visited;
    for (int step = 0; step < 4; ++step) {
        list->tabFocus(false, nullptr);
        visited.push_back(focused());
    }
    EXPECT_EQ(visited, (Log{"g", "a", "c", "g"})) << "by index, not by the positions the order keys hold";
}

TEST_F(KeyboardFocusTest, TheViewsKeysMoveTheFocusOnceTheirEventsAreDone)
{
    const auto special = [](int32_t value, bool shift = false) {
        vello::VelloKey key;
        key.keyValue = value;
        key.isSpecial = true;
        key.isShifted = shift;
        return key;
    };
    vello::VelloKey space;
    space.keyValue = 32;
    const vello::VelloKey tab = special(18), down = special(15), up = special(14), enter = special(13);
    struct Case {
        const char* what;
        std::vector<vello::VelloKey> keys;
        std::function<void()> arrange;
        const char* focused;
        Log clicks;
    };
    const Case cases[] = {
        {"Tab takes the first, Tab again the next", {tab, tab}, nullptr, "a", {}},
        {"Shift-Tab goes back", {tab, tab, special(18, true)}, nullptr, "d", {}},
        {"down moves to the field, whose arrows move no focus", {tab, tab, down, up}, nullptr, "g", {}},
        {"up moves to the neighbour", {tab, tab, tab, tab, up}, nullptr, "a", {}},
        {"Enter and Space click the focused button", {tab, enter, space}, nullptr, "d", {"d click", "d click"}},
        {"a listener preventing the key's default keeps the focus", {tab},
         [this] { keyEvents.keyDown = [] { return true; }; }, "null", {}},
        {"a script moving the focus during the key keeps it there", {tab},
         [this] {
             keyEvents.keyDown = [this] {
                 EXPECT_EQ(asMovie([&] { stage->set_focus(interactive("c")); }), nullptr);
                 return false;
             };
         },
         "c", {}},
        {"without a rectangle shown the arrows move nothing", {tab, down},
         [this] { list->focusRectEnabled = 0; }, "d", {}},
    };
    player.seams().stageEvents.install(&keyEvents);
    player.pacing().m_movieReady = true;
    for (const Case& c : cases) {
        load(kNewerVersion);
        enableSprites();
        RecordingFunction* clicked = function("d click");
        EXPECT_TRUE(add(objects["d"], "click", clicked));
        keyEvents.keyDown = nullptr;
        if (c.arrange)
            c.arrange();
        calls.clear();
        for (const vello::VelloKey& key : c.keys) {
            // As the stage view gives a key: its events, then the key itself.
            EXPECT_TRUE(view->keyDown(key, nullptr)) << c.what;
            view->deliverKey(key, false, nullptr);
            EXPECT_TRUE(view->keyUp(key)) << c.what;
        }
        EXPECT_EQ(focused(), c.focused) << c.what;
        Log clicks;
        for (const std::string& call : calls) {
            if (call == "d click")
                clicks.push_back(call);
        }
        EXPECT_EQ(clicks, c.clicks) << c.what;
    }
    player.seams().stageEvents.install(nullptr);
}

TEST_F(KeyboardFocusTest, HidingAClipTakesTheFocusItHoldsAway)
{
    struct Case {
        const char* what;
        int version;
        const char* focus;
        const char* hidden;
        const char* focused;
        bool textFocus;
    };
    // The older engine's `_visible`.
    constexpr int kVisibleIndex = 7;
    const Case cases[] = {
        {"the focused field hidden loses the text focus only", kOlderVersion, "g", "g", "g", false},
        {"another clip hidden keeps the text focus", kOlderVersion, "g", "a", "g", true},
        {"a clip around the focus target hidden takes the focus", kOlderVersion, "f", "e", "null", false},
        {"another clip hidden keeps it", kOlderVersion, "f", "a", "f", false},
    };
    for (const Case& c : cases) {
        load(c.version);
        focus(c.focus);
        player.setClipProperty(nodes[c.hidden], kVisibleIndex, 0);
        EXPECT_EQ(focused(), c.focused) << c.what;
        EXPECT_EQ(list->textFocusNode() != nullptr, c.textFocus) << c.what;
        EXPECT_FALSE(nodes[c.hidden]->flags & vello::kNodeVisible) << c.what;
    }
}

TEST_F(KeyboardFocusTest, TheFocusRectangleFollowsAMovedFocusAndACandidateIsFoundByItsBounds)
{
    load(kNewerVersion);
    enableSprites();
    focus("f");
    const render::SRECT before = list->focusRect;
    ASSERT_FALSE(render::rectIsEmpty(before)) << "a focused sprite shows its rectangle";
    nodes["e"]->matrix.tx += 100 * kTwips;
    vello::refreshFocusRectFor(player, nodes["b"]);
    EXPECT_EQ(list->focusRect.xmin, before.xmin) << "b holds no focus";
    vello::refreshFocusRectFor(player, nodes["e"]);
    EXPECT_EQ(list->focusRect.xmin, before.xmin + 100 * kTwips) << "the focus lies inside e";

    vello::SObject* found = nullptr;
    render::SRECT bounds{0, 400, 2000, 2400};
    EXPECT_TRUE(vello::findTabCandidateAt(player, list, &found, &bounds));
    EXPECT_EQ(nameOf(found), "b") << "the first of the two at that place";
    bounds = {1, 400, 2000, 2400};
    EXPECT_FALSE(vello::findTabCandidateAt(player, list, &found, &bounds));
}

TEST_F(KeyboardFocusTest, EnterPressesAFocusedButtonAndRefusesASpriteThatIsNone)
{
    load(kNewerVersion);
    enableSprites();
    RecordingFunction* clicked = function("d click");
    EXPECT_TRUE(add(objects["d"], "click", clicked));
    player.pointer().m_mousePosition = {30 * kTwips, 40 * kTwips};
    list->tabFocus(false, nullptr);
    ASSERT_EQ(focused(), "d");
    calls.clear();
    EXPECT_TRUE(list->dispatchFocusMouseEvent());
    EXPECT_EQ(calls, Log{"d click"});
    EXPECT_EQ(player.pointer().m_pointerState, -1);

    list->tabFocus(false, nullptr);
    ASSERT_EQ(focused(), "a");
    player.pointer().m_pointerState = 1;
    calls.clear();
    EXPECT_FALSE(list->dispatchFocusMouseEvent());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(player.pointer().m_pointerState, -1);
}

// Without a focused text field a typed key, Enter or Space is the focused object's
// "textInput" (SWF 10 on); the edit commands are events of their own, and only "paste"
// may read the clipboard.
TEST_F(KeyboardFocusTest, TypedKeysAndEditCommandsWithoutAFieldReachTheFocusedObject)
{
    const auto key = [](int32_t value, bool special) {
        vello::VelloKey made;
        made.keyValue = value;
        made.isSpecial = special;
        return made;
    };
    player.pacing().m_movieReady = true;
    load(kNewerVersion);
    // No focus rectangle shown: the keyboard focus takes no key.
    list->focusRectEnabled = 0;
    focus("a");
    Log heard;
    RecordingFunction* const typed = function("typed");
    recordings.recordings[typed].action = [&](Atom e) {
        const Utf16StringHolder text(core.atomToString(toplevel->getPublicProperty(e, str("text"))));
        std::string units;
        for (int32_t i = 0; i < text.length(); ++i)
            units += (units.empty() ? "" : " ") + std::to_string(int(text.units()[i]));
        heard.push_back("textInput " + units);
    };
    ASSERT_TRUE(add(objects["a"], "textInput", typed));
    for (const char* command : {"paste", "copy"}) {
        RecordingFunction* const listener = function(command);
        const std::string type = command;
        recordings.recordings[listener].action = [&, type](Atom) {
            heard.push_back(type + (player.pointer().m_pasteEvent ? " may paste" : " may not paste"));
        };
        ASSERT_TRUE(add(objects["a"], command, listener));
    }
    const struct {
        vello::VelloKey key;
        bool fromCommand;
        bool taken;
        Log heard;
    } cases[] = {
        {key('x', false), false, true, {"textInput 120"}},
        {key(0x1F600, false), false, true, {"textInput 55357 56832"}},
        {key(13, true), false, true, {"textInput 13"}},
        {key(32, true), false, true, {"textInput 32"}},
        {key(1, true), false, false, {}},
        {key(vello::coreplayer::View::kPasteCommand, true), true, false, {"paste may paste"}},
        {key(vello::coreplayer::View::kCopyCommand, true), true, false, {"copy may not paste"}},
    };
    for (const auto& c : cases) {
        heard.clear();
        EXPECT_EQ(view->deliverKey(c.key, c.fromCommand, nullptr), c.taken) << c.key.keyValue;
        EXPECT_EQ(heard, c.heard) << c.key.keyValue;
        EXPECT_FALSE(player.pointer().m_pasteEvent) << "the paste flag lasts only for its event";
    }

    load(9);
    list->focusRectEnabled = 0;
    focus("a");
    EXPECT_FALSE(view->deliverKey(key('x', false), false, nullptr)) << "SWF 9 sends no textInput";
}

// The soft keyboard's events: the focused object hears it coming and shown (with the
// object that asked for it), the object that asked hears it gone while it still needs
// it.
TEST_F(KeyboardFocusTest, SoftKeyboardEventsGoToTheFocusAndToTheObjectThatRaisedTheKeyboard)
{
    player.pacing().m_movieReady = true;
    load(kNewerVersion);
    view->setClient(new KeyboardClient);
    Log heard;
    bool prevent = false;
    for (const char* label : {"a", "b"}) {
        for (const char* type : {"softKeyboardActivating", "softKeyboardActivate", "softKeyboardDeactivate"}) {
            RecordingFunction* const listener = function(type);
            const std::string line = std::string(label) + " " + type;
            recordings.recordings[listener].action = [&, line](Atom e) {
                auto* const event = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(e));
                const Atom related = toplevel->getPublicProperty(e, str("relatedObject"));
                auto* const relatedObject =
                    isObject(related) ? dynamic_cast<DisplayObject*>(atomPtr<ScriptObject>(related)) : nullptr;
                heard.push_back(line + " " + nameOf(relatedObject ? relatedObject->node() : nullptr)
                                + (event->get_cancelable() ? " cancelable" : ""));
                if (prevent)
                    event->preventDefault();
            };
            ASSERT_TRUE(add(objects[label], type, listener));
        }
    }
    EXPECT_FALSE(interactive("a")->requestSoftKeyboard()) << "a needs no keyboard yet";
    interactive("a")->set_needsSoftKeyboard(true);
    EXPECT_EQ(asMovie([&] { EXPECT_TRUE(interactive("a")->requestSoftKeyboard()); }), nullptr);
    EXPECT_EQ(view->softKeyboardRequester(), objects["a"]);
    EXPECT_EQ(focused(), "a") << "the object asking takes the focus";
    focus("b");
    heard.clear();

    EXPECT_FALSE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardActivating));
    prevent = true;
    EXPECT_TRUE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardActivating)) << "prevented";
    prevent = false;
    EXPECT_FALSE(view->softKeyboardChanged(vello::coreplayer::View::kSoftKeyboardActivated, {0, 320, 300, 480}));
    EXPECT_EQ(heard, (Log{"b softKeyboardActivating null cancelable", "b softKeyboardActivating null cancelable",
                          "b softKeyboardActivate a"}));
    heard.clear();
    EXPECT_FALSE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardDeactivated));
    EXPECT_EQ(heard, (Log{"a softKeyboardDeactivate b"})) << "to the object that asked, about the focus";
    EXPECT_EQ(view->softKeyboardRequester(), nullptr);

    heard.clear();
    EXPECT_TRUE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardDeactivated)) << "nobody asked";
    EXPECT_EQ(asMovie([&] { EXPECT_TRUE(interactive("a")->requestSoftKeyboard()); }), nullptr);
    interactive("a")->set_needsSoftKeyboard(false);
    EXPECT_TRUE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardDeactivated))
        << "the object that asked needs it no more";
    focus(nullptr);
    EXPECT_TRUE(view->softKeyboardKind(vello::coreplayer::View::kSoftKeyboardActivating)) << "no focus";
    EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace ovrik::test
