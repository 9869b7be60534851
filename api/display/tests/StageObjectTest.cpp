// The stage as scripts see it, over the player's display list whose root movie is the
// test's movie, shown by a view whose client the test sets: the owner check against code
// of a second security domain, the refused and guarded compiled members, the render
// requests and their one "render" per listener, the context-menu command, the layout,
// size, quality and frame-rate members, the display state with its trust rules, the
// full-screen size and source rectangle, and the orientation members.
#include "testsupport/PlayerApiTest.h"

#include "api/display/GeometryObject.h"
#include "api/display/StageObject.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/host/PacingState.h"
#include "player/host/PlayerFactories.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"
#include "player/objects/PointerState.h"

#include "memory/GCRoot.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {
namespace {

// A view client whose size, full-screen state and orientations the test sets, and which
// keeps what the stage asks of it.
class StageClient : public vello::coreplayer::ViewClientEmpty {
public:
    bool isFullScreen() override { return fullScreen; }
    void setFullScreen(bool full, bool interactive) override
    {
        fullScreen = full;
        m_fullScreenInteractive = interactive;
    }
    bool isFullScreenInteractive() override { return ViewClient::isFullScreenInteractive(); }
    void getStageRect(render::SRECT* rect) override { *rect = {0, width, 0, height}; }
    int32_t getOrientation() override { return orientation; }
    void setOrientation(int32_t code) override { orientation = code; }
    void setAspectRatio(int32_t code) override { orientation = code; }
    int32_t getDeviceOrientation() override { return deviceOrientation; }
    bool getAutoOrients() override { return autoOrients; }
    void setAutoOrients(bool value) override { autoOrients = value; }
    bool getSupportedOrientations(std::vector<int32_t>* codes) override
    {
        *codes = {1, 4, 3, 2};
        return true;
    }

    int32_t width = 800;
    int32_t height = 600;
    bool fullScreen = false;
    int32_t orientation = 1;
    int32_t deviceOrientation = 1;
    bool autoOrients = false;
};

constexpr int32_t kTwips = 20;

class StageObjectTest : public PlayerApiTest {
protected:
    StageObjectTest()
    {
        otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &otherContext);
        movie->securityContext = &context;
        movie->frameRate = 24;
        movie->framePeriod = 1000.0 / 24;
        movie->frameSize = {0, 550 * kTwips, 0, 400 * kTwips};
        player.m_rootMovie = movie;
        player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                                   [](vello::DisplayList* made) { delete made; }},
                                  player);
        list = player.mainDisplayList();
        list->player = &player;
        list->rootScriptPlayer = movie;
        view.setClient(client);
        list->view = &view;
        EXPECT_EQ(asMovie([&] {
                      stage = dynamic_cast<StageObject*>(core.makeStageForWindow(toplevel, movieContext, list));
                  }),
                  nullptr);
    }
    ~StageObjectTest() override
    {
        if (stage)
            stage->setDisplayList(nullptr);
        list->view = nullptr;
        player.m_rootMovie = nullptr;
        player.m_displayList.reset();
    }

    template <class Body>
    ExceptionRecord* asOther(Body&& body)
    {
        return core.callInFrame(otherCode, std::forward<Body>(body));
    }
    // The message of what was thrown; empty for nothing or a value that is no error.
    std::string messageOf(ExceptionRecord* thrown)
    {
        auto* error = thrown && isObject(thrown->atom())
                          ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown->atom()))
                          : nullptr;
        if (!error)
            return {};
        Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(error->atom(), str("message"))));
        return text.c_str() ? text.c_str() : "";
    }
    vello::SObject* newNode()
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        return node;
    }
    // A Sprite with a node of its own, made by the code of `code`.
    DisplayObject* sprite(CodeContext* code)
    {
        DisplayObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(code,
                                   [&] {
                                       made = dynamic_cast<DisplayObject*>(toplevel->constructObject(
                                           toplevel->getPlayerClass(pg::cid::Sprite), ""));
                                   }),
                  nullptr);
        if (made)
            made->bindNode(newNode());
        return made;
    }
    // The same, put on the stage by that code.
    DisplayObject* childOnStage(CodeContext* code)
    {
        DisplayObject* made = sprite(code);
        EXPECT_EQ(core.callInFrame(code, [&] { stage->ContainerObject::addChild(made); }), nullptr);
        return made;
    }
    std::string text(String* s)
    {
        Utf8StringHolder held(s);
        return held.c_str() ? held.c_str() : "(null)";
    }

    // Code of another site's movie (the fixture's root keeps it).
    vello::SecurityContext& otherContext =
        *vello::test::newTestContext(player, "http://other.example/intruder.swf", 10, movie->getHandle());
    PlayerCodeContext* otherCode = nullptr;
    // The fixture's own collected members: the base's root covers the base alone.
    Gelmo::GCRoot m_ownRoot{gc(), &otherCode, sizeof otherCode};
    // Not the list's: the list goes first.
    vello::coreplayer::View view{&player, nullptr};
    StageClient* client = new StageClient;
    vello::DisplayList* list = nullptr;
    StageObject* stage = nullptr;
};

TEST_F(StageObjectTest, TheStageIsThePlayersAndKnowsItsDisplayList)
{
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->displayList(), list);
    EXPECT_EQ(stage->node(), list->root.value()) << "the stage stands for the list's root node";
    ScriptObject* rect = stage->get_softKeyboardRect();
    ASSERT_NE(rect, nullptr);
    EXPECT_TRUE(toplevel->isRectangle(rect->atom()));
    EXPECT_EQ(stage->get_softKeyboardRect(), rect) << "the same object until the view replaces it";
    vello::setStageSoftKeyboardRect(*list, 0, 300, 320, 180);
    ASSERT_NE(stage->get_softKeyboardRect(), rect);
    std::string shown;
    for (const char* member : {"x", "y", "width", "height"})
        shown += " " + coretest::text(core.atomToString(toplevel->getPublicProperty(stage->get_softKeyboardRect()->atom(),
                                                                                   str(member))));
    EXPECT_EQ(shown, " 0 300 320 180") << "the keyboard's rectangle, as the view gives it";
    Atom first = undefinedAtom, second = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  first = callMethod(pg::mid::Stage__supportedOrientations_stubImpl, stage);
                  second = callMethod(pg::mid::Stage__supportedOrientations_stubImpl, stage);
              }),
              nullptr);
    EXPECT_NE(first, second) << "a new vector each time";
    EXPECT_EQ(asMovie([&] { EXPECT_EQ(toplevel->getPublicProperty(first, str("length")), makeIntAtom(0)); }), nullptr);

    // Script never makes a stage, nor an object of a class derived from it.
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Stage), "");
              })),
              2012);
}

TEST_F(StageObjectTest, OnlyCodeThatReachesTheRootMovieOwnsTheStage)
{
    EXPECT_EQ(asMovie([&] { stage->requireOwnerPermissions(); }), nullptr);
    ExceptionRecord* refused = asOther([&] { stage->requireOwnerPermissions(); });
    EXPECT_EQ(errorIdOf(refused), 2070);
    EXPECT_EQ(messageOf(refused), "Error #2070: Security sandbox violation: caller http://other.example/intruder.swf "
                                  "cannot access Stage owned by http://movie.example/movie.swf.");
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] { stage->requireOwnerPermissions(); })), 2000)
        << "no running code";
}

TEST_F(StageObjectTest, RefusedMembersRaiseForEveryCallerAndGuardedOnesForStrangers)
{
    struct Case {
        const char* what;
        uint32_t method;
        std::vector<Atom> args;
        int32_t owner;
        int32_t other;
    };
    DisplayObject* child = sprite(movieContext);
    const Case cases[] = {
        {"x = 10", pg::mid::Stage_set_x, {makeIntAtom(10)}, 2071, 2071},
        {"width = 100", pg::mid::Stage_set_width, {makeIntAtom(100)}, 2071, 2071},
        {"name = s", pg::mid::Stage_set_name, {stringAtom(str("s"))}, 2071, 2071},
        {"contextMenu = null", pg::mid::Stage_set_contextMenu, {nullObjectAtom}, 2071, 2071},
        {"mask = null", pg::mid::Stage_set_mask, {nullObjectAtom}, 2071, 2071},
        {"filters = null", pg::mid::Stage_set_filters, {nullObjectAtom}, 2071, 2071},
        {"transform = null", pg::mid::Stage_set_transform, {nullObjectAtom}, 2071, 2071},
        {"accessibilityProperties = null", pg::mid::Stage_set_accessibilityProperties, {nullObjectAtom}, 2071, 2071},
        {"accessibilityImplementation = null", pg::mid::Stage_set_accessibilityImplementation, {nullObjectAtom},
         2071, 2071},
        {"width", pg::mid::Stage_get_width, {}, 0, 2070},
        {"numChildren", pg::mid::Stage_get_numChildren, {}, 0, 2070},
        {"mouseChildren", pg::mid::Stage_get_mouseChildren, {}, 0, 2070},
        {"hasEventListener", pg::mid::Stage_hasEventListener, {stringAtom(str("render"))}, 0, 2070},
        {"addChild", pg::mid::Stage_addChild, {child->atom()}, 0, 2070},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorIdOf(asMovie([&] { callMethod(c.method, stage, c.args); })), c.owner) << c.what;
        const int32_t other = errorIdOf(asOther([&] { callMethod(c.method, stage, c.args); }));
        EXPECT_EQ(other, c.other) << c.what << " by a stranger";
    }
    // Both URLs in the refusal of a guarded member.
    EXPECT_NE(messageOf(asOther([&] { callMethod(pg::mid::Stage_addChild, stage, {child->atom()}); }))
                  .find("caller http://other.example/intruder.swf cannot access Stage owned by http://movie.example/"),
              std::string::npos);
    EXPECT_EQ(child->get_parent(), stage) << "the owner added it";
}

TEST_F(StageObjectTest, StrangersStillReadAndRemoveChildrenTheyReach)
{
    DisplayObject* own = childOnStage(otherCode);
    Atom read = undefinedAtom;
    EXPECT_EQ(asOther([&] { read = callMethod(pg::mid::DisplayObjectContainer_getChildAt, stage, {makeIntAtom(0)}); }),
              nullptr);
    EXPECT_EQ(read, own->atom());
    EXPECT_EQ(asOther([&] { callMethod(pg::mid::DisplayObjectContainer_removeChild, stage, {own->atom()}); }),
              nullptr);
    EXPECT_EQ(own->get_parent(), nullptr);
}

TEST_F(StageObjectTest, RemovingByIndexChecksTheChildFirst)
{
    // A child node the player placed without an object stays where it is.
    vello::SObject* bare = newNode();
    list->addChild(bare, list->root.value(), 0, false);
    ASSERT_EQ(stage->get_numChildren(), 1);
    Atom removed = undefinedAtom;
    EXPECT_EQ(asMovie([&] { removed = callMethod(pg::mid::Stage_removeChildAt, stage, {makeIntAtom(0)}); }),
              nullptr);
    EXPECT_EQ(removed, nullObjectAtom);
    EXPECT_EQ(bare->parent.value(), list->root.value()) << "kept";

    DisplayObject* owners = childOnStage(movieContext);
    struct Case {
        const char* what;
        CodeContext* code;
        int32_t index;
        int32_t error;
    };
    const Case cases[] = {
        {"past the children", movieContext, 2, 2006},
        {"below the children", movieContext, -1, 2006},
        {"a child the caller may not reach", otherCode, 1, 2047},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOf(core.callInFrame(c.code, [&] { stage->requirePermissionForRemoveChildAt(c.index); })),
                  c.error)
            << c.what;
    bool allowed = false;
    EXPECT_EQ(asMovie([&] { allowed = stage->requirePermissionForRemoveChildAt(1); }), nullptr);
    EXPECT_TRUE(allowed);
    EXPECT_NE(messageOf(asOther([&] { stage->requirePermissionForSwapChildrenAt(1, 0); })).find("Stage.swapChildrenAt"),
              std::string::npos);
    EXPECT_EQ(asOther([&] { stage->requirePermissionForSwapChildrenAt(0, 1); }), nullptr)
        << "a child without an object ends the check";
    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::Stage_removeChildAt, stage, {makeIntAtom(1)}); }), nullptr);
    EXPECT_EQ(owners->get_parent(), nullptr);
}

TEST_F(StageObjectTest, InvalidateAsksForOneRenderPerListenerAtTheNextDisplayUpdate)
{
    DisplayObject* a = childOnStage(movieContext);
    DisplayObject* b = childOnStage(movieContext);
    RecordingFunction* onA = function("render a");
    RecordingFunction* onB = function("render b");
    // The second listener asks again from its handler: that request goes with the rest.
    recordings.recordings[onB].action = [&](Atom) { EXPECT_EQ(asMovie([&] { stage->invalidate(); }), nullptr); };
    add(a, "render", onA);
    add(b, "render", onB);
    EXPECT_EQ(asMovie([&] {
                  stage->invalidate();
                  stage->invalidate();
              }),
              nullptr);
    EXPECT_EQ(list->renderRequests().size(), 1u) << "one request per context";
    vello::viewseams::StageEvents events;
    events.stageEvent(*list, "render");
    EXPECT_EQ(calls, (std::vector<std::string>{"render a", "render b"}));
    EXPECT_TRUE(list->renderRequests().empty());
    calls.clear();
    events.stageEvent(*list, "render");
    EXPECT_TRUE(calls.empty()) << "nothing asked since";
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] { stage->invalidate(); })), 2000);
}

TEST_F(StageObjectTest, TheViewsOtherStageEventsReachTheStage)
{
    for (const char* type : {"mouseLeave", "fullScreen"})
        add(stage, type, function(type));
    vello::viewseams::StageEvents events;
    for (const char* type : {"mouseLeave", "fullScreenInteractive", "normal", "keyDown"})
        events.stageEvent(*list, type);
    EXPECT_EQ(calls, (std::vector<std::string>{"mouseLeave", "fullScreen", "fullScreen"}))
        << "full screen entered, then left";
}

TEST_F(StageObjectTest, TheFixedAnswers)
{
    std::string answers;
    EXPECT_EQ(asMovie([&] {
                  answers = text(stage->get_colorCorrectionSupport()) + " " + text(stage->get_colorCorrection()) + " " +
                            std::to_string(stage->get_wmodeGPU()) + " " +
                            std::to_string(stage->get_simulatedFullScreenWidth()) + "x" +
                            std::to_string(stage->get_simulatedFullScreenHeight()) + " " +
                            text(stage->get_simulatedDisplayState());
                  EXPECT_TRUE(toplevel->isRectangle(stage->get_simulatedFullScreenSourceRect()->atom()));
                  EXPECT_EQ(callMethod(pg::mid::Stage_get_nativeWindow, stage), nullObjectAtom);
                  EXPECT_EQ(toplevel->getPublicProperty(toplevel->getPlayerClass(pg::cid::Stage)->atom(),
                                                        str("supportsOrientationChange")),
                            trueAtom);
              }),
              nullptr);
    EXPECT_EQ(answers, "notSupported (null) 0 320x480 (null)");
    EXPECT_EQ(errorIdOf(asOther([&] { stage->get_simulatedFullScreenWidth(); })), 2070);
    EXPECT_TRUE(stage->get_allowsFullScreen()) << "nothing in the configuration disables it";
}

TEST_F(StageObjectTest, FullScreenNeedsAUserActionOrTrustedCodeAndNormalOnlyTheOwner)
{
    auto state = [&] {
        String* read = nullptr;
        EXPECT_EQ(asMovie([&] { read = stage->get_displayState(); }), nullptr);
        return text(read);
    };
    // The application's code: a context of the same movie in the application sandbox.
    vello::test::TestSecurityContexts contexts(player);
    auto* const applicationCode = new (gc()) PlayerCodeContext(
        libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
    int32_t sandbox = vello::kSandboxRemote;
    auto set = [&](const char* value) {
        return errorIdOf(core.callInFrame(sandbox == vello::kSandboxApplication ? applicationCode : movieContext, [&] {
            const Atom state = value ? stringAtom(str(value)) : nullObjectAtom;
            callMethod(pg::mid::Stage_public_set_displayState, stage, {state});
        }));
    };
    struct Case {
        const char* what;
        const char* value;
        bool userAction;
        int32_t sandbox;
        int32_t error;
        const char* reads;
    };
    // The movie's own sandbox is a remote one (0); 5 is the application's.
    const Case cases[] = {
        {"full screen from a timer", "fullScreen", false, 0, 2152, "normal"},
        {"full screen from a mouse-up", "fullScreen", true, 0, 0, "fullScreen"},
        {"interactive", "fullScreenInteractive", true, 0, 0, "fullScreenInteractive"},
        {"normal without a user action", "normal", false, 0, 0, "normal"},
        {"the application's code", "fullScreenInteractive", false, 5, 0, "fullScreenInteractive"},
        {"an unknown state", "FullScreen", true, 0, 2008, "fullScreenInteractive"},
        {"null", nullptr, true, 0, 2007, "fullScreenInteractive"},
        {"back to normal", "normal", false, 0, 0, "normal"},
    };
    for (const Case& c : cases) {
        player.pointer().m_userEvent = c.userAction;
        sandbox = c.sandbox;
        EXPECT_EQ(set(c.value), c.error) << c.what;
        EXPECT_EQ(state(), c.reads) << c.what;
    }
    player.pointer().m_userEvent = false;
    EXPECT_NE(messageOf(asMovie([&] { stage->set_displayState(nullptr); })).find("displayState"), std::string::npos);
    EXPECT_EQ(errorIdOf(asMovie([&] { stage->desktop_set_displayState(str("normal")); })), 3200)
        << "no native window";
    EXPECT_EQ(errorIdOf(asOther([&] { stage->set_displayState(str("normal")); })), 2070) << "the owner check first";
    EXPECT_EQ(errorIdOf(asOther([&] { stage->get_displayState(); })), 2070);
}

TEST_F(StageObjectTest, TheFullScreenSizeFollowsTheViewsAspect)
{
    player.screenWidth = 480;
    player.screenHeight = 320;
    struct Case {
        int32_t aspect;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {{0, 480, 320}, {1, 320, 480}, {2, 480, 320}, {3, 0, 0}};
    for (const Case& c : cases) {
        view.setFullScreenAspect(c.aspect);
        uint32_t width = 1, height = 1;
        EXPECT_EQ(asMovie([&] {
                      width = stage->get_fullScreenWidth();
                      height = stage->get_fullScreenHeight();
                  }),
                  nullptr);
        EXPECT_EQ(width, c.width) << "aspect " << c.aspect;
        EXPECT_EQ(height, c.height) << "aspect " << c.aspect;
    }
    EXPECT_EQ(errorIdOf(asOther([&] { stage->get_fullScreenWidth(); })), 2070);
}

TEST_F(StageObjectTest, TheSourceRectangleIsWholePixelsOfAtMost2880AndNullWhenEmpty)
{
    struct Case {
        const char* what;
        double x, y, width, height;
        bool null;
        std::vector<double> reads;
    };
    const Case cases[] = {
        {"4000 wide", 0, 0, 4000, 100, false, {0, 0, 2880, 100}},
        {"3000 high", 10, 20, 30, 3000, false, {10, 20, 30, 2880}},
        {"halves to even", 0.5, 1.5, 10, 10, false, {0, 2, 10, 10}},
        {"a negative width", 0, 0, -5, 100, false, {}},
        {"a rectangle", 1, 2, 3, 4, false, {1, 2, 3, 4}},
        {"null", 0, 0, 0, 0, true, {}},
    };
    for (const Case& c : cases) {
        ScriptObject* read = nullptr;
        EXPECT_EQ(asMovie([&] {
                      auto* given = c.null ? nullptr
                                           : dynamic_cast<RectangleObject*>(toplevel->constructObject(
                                                 toplevel->getPlayerClass(pg::cid::Rectangle), "nnnn", c.x, c.y,
                                                 c.width, c.height));
                      stage->set_fullScreenSourceRect(given);
                      read = stage->get_fullScreenSourceRect();
                  }),
                  nullptr)
            << c.what;
        std::vector<double> fields;
        if (auto* r = dynamic_cast<RectangleObject*>(read))
            fields = {r->m_slots.x, r->m_slots.y, r->m_slots.width, r->m_slots.height};
        EXPECT_EQ(fields, c.reads) << c.what;
    }
    EXPECT_EQ(errorIdOf(asOther([&] { stage->set_fullScreenSourceRect(nullptr); })), 2070);
}

TEST_F(StageObjectTest, OrientationsTravelAsTheViewsCodesAndTheSupportedOnesAreOneVector)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* orientation;
        int32_t code;
    };
    auto call = [&](uint32_t method, const char* value) {
        return [this, method, value] { callMethod(method, stage, {stringAtom(str(value))}); };
    };
    const Case cases[] = {
        {"rotatedLeft", call(pg::mid::Stage_setOrientation, "rotatedLeft"), "rotatedLeft", 4},
        {"rotatedRight", call(pg::mid::Stage_setOrientation, "rotatedRight"), "rotatedRight", 3},
        {"upsideDown", call(pg::mid::Stage_setOrientation, "upsideDown"), "upsideDown", 2},
        {"default", call(pg::mid::Stage_setOrientation, "default"), "default", 1},
        {"landscape", call(pg::mid::Stage_setAspectRatio, "landscape"), "rotatedRight", 3},
        {"portrait", call(pg::mid::Stage_setAspectRatio, "portrait"), "default", 1},
        {"a name outside the table", [&] { stage->set__orientation(str("sideways")); }, "unknown", 0},
        {"a code without a name", [&] { client->orientation = 7; }, "default", 7},
    };
    for (const Case& c : cases) {
        String* read = nullptr;
        EXPECT_EQ(asMovie([&] {
                      c.set();
                      read = stage->get_orientation();
                  }),
                  nullptr)
            << c.what;
        EXPECT_EQ(client->orientation, c.code) << c.what;
        EXPECT_EQ(text(read), c.orientation) << c.what;
    }
    // The device's codes 3 and 4 are the other way round.
    for (const auto& [code, name] :
         {std::pair{3, "rotatedLeft"}, std::pair{4, "rotatedRight"}, std::pair{0, "unknown"}}) {
        client->deviceOrientation = code;
        EXPECT_EQ(text(stage->get_deviceOrientation()), name) << code;
    }

    EXPECT_EQ(asMovie([&] { callMethod(pg::mid::Stage_set_autoOrients, stage, {trueAtom}); }), nullptr);
    EXPECT_TRUE(client->autoOrients);
    EXPECT_TRUE(stage->get_autoOrients());

    ScriptObject* supported = nullptr;
    std::string names;
    EXPECT_EQ(asMovie([&] {
                  supported = stage->get_supportedOrientations();
                  for (int32_t i = 0; i < 4; ++i)
                      names += text(core.atomToString(supported->getUintProperty(uint32_t(i)))) + " ";
                  supported->setUintProperty(0, stringAtom(str("changed")));
              }),
              nullptr);
    EXPECT_EQ(names, "default rotatedLeft rotatedRight upsideDown ");
    EXPECT_EQ(stage->get_supportedOrientations(), supported) << "the same vector on every read";
    EXPECT_EQ(text(core.atomToString(supported->getUintProperty(0))), "changed") << "so a script's change stays";
}

TEST_F(StageObjectTest, TheDefaultMenuFlagTellsTheHostOnlyOfAChange)
{
    for (bool value : {true, false, false, true})
        EXPECT_EQ(asMovie([&] { stage->set_showDefaultContextMenu(value); }), nullptr);
    EXPECT_EQ(player.hostCommands,
              (std::vector<std::string>{"FSCommand:showmenu false", "FSCommand:showmenu true"}));
    EXPECT_EQ(asMovie([&] { stage->set_stageFocusRect(false); }), nullptr);
    EXPECT_EQ(list->focusRectEnabled, 0);
}

TEST_F(StageObjectTest, ScaleModeAlignAndQualityTakeTheirTexts)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        int32_t error;
    };
    const Case cases[] = {
        {"noScale", [&] { stage->set_scaleMode(str("noScale")); }, 0},
        {"NoScale", [&] { stage->set_scaleMode(str("NoScale")); }, 2008},
        {"null scale mode", [&] { stage->set_scaleMode(nullptr); }, 2007},
        {"null align", [&] { stage->set_align(nullptr); }, 2007},
        {"null quality", [&] { stage->set_quality(nullptr); }, 2007},
        {"an unknown quality", [&] { stage->set_quality(str("ultra")); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOf(asMovie(c.set)), c.error) << c.what;
    EXPECT_NE(messageOf(asMovie([&] { stage->set_scaleMode(nullptr); })).find("scaleMode"), std::string::npos);
    String* mode = nullptr;
    EXPECT_EQ(asMovie([&] { mode = stage->get_scaleMode(); }), nullptr);
    EXPECT_EQ(text(mode), "noScale");

    struct Read {
        const char* set;
        const char* reads;
    };
    for (const Read& r : {Read{"lt", "TL"}, Read{"TL", "TL"}, Read{"RB", "BR"}, Read{"x", ""}, Read{"bRt", "TBR"}}) {
        String* align = nullptr;
        EXPECT_EQ(asMovie([&] {
                      stage->set_align(str(r.set));
                      align = stage->get_align();
                  }),
                  nullptr);
        EXPECT_EQ(text(align), r.reads) << r.set;
    }
    for (const Read& r : {Read{"high", "HIGH"}, Read{"autohigh", "HIGH"}, Read{"LOW", "LOW"}, Read{"best", "BEST"},
                          Read{"ultra", "BEST"}}) {
        String* quality = nullptr;
        EXPECT_EQ(asMovie([&] {
                      stage->set_quality(str(r.set));
                      quality = stage->get_quality();
                  }),
                  nullptr);
        EXPECT_EQ(text(quality), r.reads) << r.set;
    }
}

TEST_F(StageObjectTest, FrameRateIsClampedAndRestartsTheTimer)
{
    player.pacing().m_movieReady = true;
    struct Case {
        double set;
        double reads;
        int32_t timerMs;
    };
    const Case cases[] = {
        {30, 30, 33}, {0, 0.01, 100000}, {-4, 0.01, 100000}, {5000, 1000, 1}, {12, 12, 83},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asMovie([&] { stage->set_frameRate(c.set); }), nullptr) << c.set;
        EXPECT_EQ(stage->get_frameRate(), c.reads) << c.set;
        EXPECT_EQ(player.pacing().m_frameTimerPeriodMs, c.timerMs) << c.set;
    }
    EXPECT_EQ(asMovie([&] { stage->set_frameRate(std::numeric_limits<double>::quiet_NaN()); }), nullptr);
    EXPECT_EQ(stage->get_frameRate(), 12) << "NaN changes nothing";
    EXPECT_EQ(errorIdOf(asOther([&] { stage->set_frameRate(20); })), 2070);
    EXPECT_EQ(asOther([&] { EXPECT_EQ(stage->get_frameRate(), 12); }), nullptr) << "read without the owner check";
}

TEST_F(StageObjectTest, AMovieSizedStageReportsItsFrameUntilNoScaleShowsTheView)
{
    player.version().setApiVersion(680);
    player.version().setRootSwfVersion(11);
    auto widthAndHeight = [&] {
        int32_t w = -1, h = -1;
        EXPECT_EQ(asMovie([&] {
                      w = stage->get_stageWidth();
                      h = stage->get_stageHeight();
                  }),
                  nullptr);
        return std::to_string(w) + "x" + std::to_string(h);
    };
    add(stage, "resize", function("resize"));
    list->updateStageSize();
    EXPECT_EQ(widthAndHeight(), "550x400") << "showAll";
    EXPECT_TRUE(calls.empty()) << "the movie's own size is no resize";
    EXPECT_EQ(asMovie([&] { stage->set_scaleMode(str("noScale")); }), nullptr);
    EXPECT_EQ(widthAndHeight(), "800x600") << "the view's size";
    EXPECT_EQ(calls, std::vector<std::string>{"resize"}) << "the layout update refreshed the size first";
    for (int32_t ignored : {0, -5}) {
        EXPECT_EQ(asMovie([&] { stage->set_stageWidth(ignored); }), nullptr);
        EXPECT_EQ(widthAndHeight(), "800x600") << ignored;
    }
    EXPECT_EQ(errorIdOf(asOther([&] { stage->set_stageWidth(300); })), 2070);
}

TEST_F(StageObjectTest, FocusAndOrientationTakeOnlyTheirNamesAndTheEnumerationsMatchTheMembers)
{
    auto constant = [&](uint32_t cid, const char* name) {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(), str(name)); }),
                  nullptr)
            << name;
        return value;
    };
    DisplayObject* target = childOnStage(movieContext);
    struct Case {
        const char* what;
        uint32_t method;
        std::vector<Atom> args;
        int32_t error;
    };
    const Case cases[] = {
        {"focus top", pg::mid::Stage_assignFocus, {target->atom(), stringAtom(str("top"))}, 0},
        {"focus FocusDirection.NONE", pg::mid::Stage_assignFocus,
         {target->atom(), constant(pg::cid::FocusDirection, "NONE")}, 0},
        {"focus TOP", pg::mid::Stage_assignFocus, {target->atom(), stringAtom(str("TOP"))}, 2004},
        {"focus null", pg::mid::Stage_assignFocus, {nullObjectAtom, nullObjectAtom}, 2004},
        {"rotatedLeft", pg::mid::Stage_setOrientation, {stringAtom(str("rotatedLeft"))}, 0},
        {"orientation null", pg::mid::Stage_setOrientation, {nullObjectAtom}, 2004},
        {"StageOrientation.UNKNOWN", pg::mid::Stage_setOrientation,
         {constant(pg::cid::StageOrientation, "UNKNOWN")}, 2004},
        {"landscape", pg::mid::Stage_setAspectRatio, {constant(pg::cid::StageAspectRatio, "LANDSCAPE")}, 0},
        {"Portrait", pg::mid::Stage_setAspectRatio, {stringAtom(str("Portrait"))}, 2004},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOf(asMovie([&] { callMethod(c.method, stage, c.args); })), c.error) << c.what;

    struct Read {
        uint32_t cid;
        const char* name;
        const char* reads;
    };
    for (const Read& r : {Read{pg::cid::StageAlign, "BOTTOM_RIGHT", "BR"}, Read{pg::cid::StageAlign, "TOP_LEFT", "TL"},
                          Read{pg::cid::StageQuality, "HIGH", "HIGH"}, Read{pg::cid::StageScaleMode, "NO_BORDER", "noBorder"}}) {
        String* read = nullptr;
        EXPECT_EQ(asMovie([&] {
                      const Atom value = constant(r.cid, r.name);
                      if (r.cid == pg::cid::StageAlign) {
                          stage->set_align(core.atomToString(value));
                          read = stage->get_align();
                      } else if (r.cid == pg::cid::StageQuality) {
                          stage->set_quality(core.atomToString(value));
                          read = stage->get_quality();
                      } else {
                          stage->set_scaleMode(core.atomToString(value));
                          read = stage->get_scaleMode();
                      }
                  }),
                  nullptr);
        EXPECT_EQ(text(read), r.reads) << r.name;
    }
}

TEST_F(StageObjectTest, TheStageVideosAreOneEmptyVectorWhileTheHelperMakesAFixedOneEachCall)
{
    Atom first = undefinedAtom, second = undefinedAtom, made = undefinedAtom, again = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  first = callMethod(pg::mid::Stage_get_stageVideos, stage);
                  second = callMethod(pg::mid::Stage_get_stageVideos, stage);
                  made = callMethod(pg::mid::Stage___stageVideos, stage);
                  again = callMethod(pg::mid::Stage___stageVideos, stage);
              }),
              nullptr);
    ASSERT_TRUE(isObject(first));
    EXPECT_EQ(first, second) << "the same vector on every read";
    EXPECT_NE(made, again);
    EXPECT_NE(made, first);
    auto* kept = dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(first));
    auto* fixed = isObject(made) ? dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(made)) : nullptr;
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(kept->length(), 0u);
    EXPECT_FALSE(kept->isFixed());
    EXPECT_EQ(fixed->length(), 0u);
    EXPECT_TRUE(fixed->isFixed());
}

} // namespace
} // namespace ovrik::test
