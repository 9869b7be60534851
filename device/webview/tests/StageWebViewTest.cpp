// The stage web view over both real libraries, a stage on the player's display list, a
// real interval manager and a recording platform view: the viewport's checks and
// rounding, stage placement, focus, drawing, the deferred and the collected teardown,
// the client's events, the argument defaults of the natives, and the compiled placement
// sprite's focus and key routing.
#include "device/webview/StageWebViewObject.h"
#include "testsupport/PlayerApiTest.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/StageObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/IntervalMgr.h"
#include "player/host/PlayerServices.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// A platform view that keeps what it is asked, as text lines.
class RecordingWebView final : public vello::CoreWebView {
public:
    RecordingWebView(PlayerAvmCore* core, vello::CoreWebViewClient* client, std::vector<std::string>* log)
        : CoreWebView(core, client)
        , m_log(log)
    {
    }

    void dispose() override { note("dispose"); }
    void stop() override { note("stop"); }
    void reload() override { note("reload"); }
    String* getLocation() override { return location ? m_core->internStringLatin1(location) : nullptr; }
    String* getTitle() override { return nullptr; }
    bool isHistoryBackEnabled() override { return true; }
    void historyBack() override { note("historyBack"); }
    bool isHistoryForwardEnabled() override { return false; }
    void historyForward() override { note("historyForward"); }
    void loadURL(String* url) override { note("loadURL " + text(url)); }
    void loadString(String* body, String* mimeType) override { note("loadString " + text(body) + " " + text(mimeType)); }
    void assignFocus(int32_t direction) override { note("assignFocus " + std::to_string(direction)); }
    void viewPortChanged() override
    {
        const render::SRECT& r = m_viewPort;
        note("viewPort " + std::to_string(r.xmin) + " " + std::to_string(r.xmax) + " " + std::to_string(r.ymin) + " "
             + std::to_string(r.ymax));
    }
    void addedToStage(vello::SObject*) override { note("addedToStage"); }
    void removedFromStage(vello::SObject*) override { note("removedFromStage"); }
    void nativeFocusOut() override { note("nativeFocusOut"); }
    bool drawViewPortToBitmapData(BitmapDataObject*) override
    {
        note("draw");
        return false;
    }

    const char* location = "http://page.example/";

private:
    void note(const std::string& line) { m_log->push_back(line); }
    static std::string text(String* s)
    {
        Utf8StringHolder held(s);
        return held.c_str() ? held.c_str() : "(null)";
    }
    std::vector<std::string>* m_log;
};

constexpr int32_t kTwips = 20;

// The platform views and their log; made before the player's test base and gone after
// it, whose collection destroys the view objects still alive.
struct WebViewPlatform {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingWebView>> platformViews;
};

class StageWebViewTest : public WebViewPlatform, public PlayerApiTest {
protected:
    StageWebViewTest()
    {
        movie->securityContext = &context;
        movie->actionScript3 = true;
        movie->frameRate = 24;
        movie->framePeriod = 1000.0 / 24;
        movie->frameSize = {0, 550 * kTwips, 0, 400 * kTwips};
        player.m_rootMovie = movie;
        player.services().m_intervals.make({&vello::IntervalMgr::create, &vello::IntervalMgr::destroy}, player);
        player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                                   [](vello::DisplayList* made) { delete made; }},
                                  player);
        list = player.mainDisplayList();
        list->player = &player;
        list->rootScriptPlayer = movie;
        view.setClient(new vello::coreplayer::ViewClientEmpty);
        list->view = &view;
        EXPECT_EQ(asMovie([&] {
                      stage = dynamic_cast<StageObject*>(core.makeStageForWindow(toplevel, movieContext, list));
                  }),
                  nullptr);
        player.testWebViewFactory = [this](PlayerAvmCore* made, vello::CoreWebViewClient* client) {
            platformViews.push_back(std::make_unique<RecordingWebView>(made, client, &log));
            return platformViews.back().get();
        };
    }
    ~StageWebViewTest() override
    {
        player.testWebViewFactory = nullptr;
        if (stage)
            stage->setDisplayList(nullptr);
        list->view = nullptr;
        player.services().m_intervals.reset();
        player.m_rootMovie = nullptr;
        player.m_displayList.reset();
    }

    StageWebViewObject* webView()
    {
        return dynamic_cast<StageWebViewObject*>(construct(pg::cid::StageWebView));
    }
    RecordingWebView* platformOf(StageWebViewObject* object)
    {
        return static_cast<RecordingWebView*>(object->webView());
    }
    // Method `id` as the movie's code; the error number of what it threw.
    int32_t call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, Atom* result = nullptr)
    {
        return errorIdOf(asMovie([&] {
            const Atom value = callMethod(id, receiver, args);
            if (result)
                *result = value;
        }));
    }
    // The message of what method `id` threw; empty when nothing was.
    std::string messageOf(uint32_t id, ScriptObject* receiver, std::vector<Atom> args)
    {
        ExceptionRecord* thrown = asMovie([&] { callMethod(id, receiver, args); });
        if (!thrown || !isObject(thrown->atom()))
            return {};
        Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message"))));
        return text.c_str() ? text.c_str() : "";
    }
    Atom rectangle(double x, double y, double width, double height)
    {
        return constructWith(pg::cid::Rectangle, "nnnn", x, y, width, height)->atom();
    }
    int32_t setViewPort(StageWebViewObject* object, double x, double y, double width, double height)
    {
        return call(pg::mid::StageWebView_set_viewPort, object, {rectangle(x, y, width, height)});
    }
    std::vector<double> viewPortOf(StageWebViewObject* object)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(call(pg::mid::StageWebView_get_viewPort, object, {}, &value), 0);
        if (!isObject(value))
            return {};
        auto* rect = dynamic_cast<RectangleObject*>(atomPtr<ScriptObject>(value));
        return {rect->m_slots.x, rect->m_slots.y, rect->m_slots.width, rect->m_slots.height};
    }
    int32_t show(StageWebViewObject* object, StageObject* on)
    {
        return call(pg::mid::StageWebView_set_stage, object, {on ? on->atom() : nullObjectAtom});
    }
    Atom string(const char* text) { return text ? stringAtom(str(text)) : nullObjectAtom; }
    // The player's next frame pass of its intervals.
    void framePass() { player.services().m_intervals->fireFrameIntervals(); }

    vello::coreplayer::View view{&player, nullptr};
    vello::DisplayList* list = nullptr;
    StageObject* stage = nullptr;
};

TEST_F(StageWebViewTest, ViewPortReadsBackWholePixelsRoundedToEven)
{
    StageWebViewObject* object = webView();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(platformOf(object), nullptr);
    EXPECT_TRUE(viewPortOf(object).empty()) << "a new view has no viewport";
    EXPECT_EQ(setViewPort(object, 0, 0, 320, 240), 0);
    EXPECT_EQ(viewPortOf(object), (std::vector<double>{0, 0, 320, 240}));
    EXPECT_EQ(setViewPort(object, 10.5, 0, 100, 100), 0);
    EXPECT_EQ(viewPortOf(object)[0], 10);
    EXPECT_EQ(setViewPort(object, 11.5, 0, 100, 100), 0);
    EXPECT_EQ(viewPortOf(object)[0], 12);
    EXPECT_EQ(call(pg::mid::StageWebView_set_viewPort, object, {nullObjectAtom}), 0);
    EXPECT_TRUE(viewPortOf(object).empty()) << "null clears it";
}

TEST_F(StageWebViewTest, ViewPortChecksItsRange)
{
    StageWebViewObject* object = webView();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, y, width, height;
        int32_t error;
    } cases[] = {
        {0, 0, -1, 10, 2004},     {0, 0, 10, -1, 2004},   {nan, 0, 10, 10, 2004},      {0, 0, inf, 10, 2004},
        {8192, 0, 10, 10, 2006},  {0, -8193, 10, 10, 2006}, {0, 0, 8192, 10, 2006},    {0, 0, 10, 8192, 2006},
        {0, 0, 8191.4, 10, 0},    {-8192, 8191, 1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setViewPort(object, c.x, c.y, c.width, c.height), c.error)
            << c.x << " " << c.y << " " << c.width << " " << c.height;
    }
    EXPECT_EQ(viewPortOf(object), (std::vector<double>{-8192, 8191, 1, 1}));
}

TEST_F(StageWebViewTest, OnlyAChangedViewPortReachesThePlatformButSetViewPortAlwaysDoes)
{
    StageWebViewObject* object = webView();
    EXPECT_EQ(setViewPort(object, 1, 2, 30, 40), 0);
    EXPECT_EQ(setViewPort(object, 1, 2, 30, 40), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"viewPort 1 31 2 42"}));
    log.clear();
    const render::SRECT same{1, 31, 2, 42};
    platformOf(object)->setViewPort(same);
    platformOf(object)->setViewPort(same);
    EXPECT_EQ(log, (std::vector<std::string>{"viewPort 1 31 2 42", "viewPort 1 31 2 42"}));
}

TEST_F(StageWebViewTest, StagePlacementAddsAndRemovesThePlacementSprite)
{
    StageWebViewObject* object = webView();
    RecordingWebView* platform = platformOf(object);
    EXPECT_EQ(platform->getView(), nullptr) << "on no stage";
    stage->node()->flags &= ~uint32_t(vello::kNodeChildArrayStale);
    ASSERT_EQ(show(object, stage), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"addedToStage"}));
    EXPECT_EQ(object->impl()->get_stage(), stage);
    EXPECT_EQ(object->impl()->owner(), object);
    EXPECT_NE(stage->node()->flags & vello::kNodeChildArrayStale, 0u);
    EXPECT_EQ(platform->getView(), &view);
    Atom shown = undefinedAtom;
    EXPECT_EQ(call(pg::mid::StageWebView_get_stage, object, {}, &shown), 0);
    EXPECT_EQ(shown, stage->atom());

    EXPECT_EQ(show(object, stage), 0);
    EXPECT_EQ(log.size(), 1u) << "the same stage again does nothing";

    EXPECT_EQ(show(object, nullptr), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"addedToStage", "removedFromStage"}));
    EXPECT_EQ(object->impl()->get_stage(), nullptr);
    EXPECT_EQ(object->impl()->owner(), nullptr);
    EXPECT_EQ(object->webView(), platform) << "kept alive";
    EXPECT_EQ(show(object, nullptr), 0);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(StageWebViewTest, DisposeFailsEveryLaterCallAndTearsDownOnTheNextPass)
{
    StageWebViewObject* object = webView();
    ASSERT_EQ(show(object, stage), 0);
    log.clear();
    EXPECT_EQ(call(pg::mid::StageWebView_dispose, object), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_get_location, object), 2004);
    EXPECT_EQ(call(pg::mid::StageWebView_dispose, object), 2004);
    EXPECT_TRUE(log.empty()) << "nothing until the interval pass";
    EXPECT_EQ(object->impl()->get_stage(), stage);

    RecordingWebView* platform = platformOf(object);
    // Nothing is dispatched once disposed.
    add(object, "complete", function("complete"));
    platform->client()->loadComplete();
    EXPECT_TRUE(calls.empty());

    framePass();
    EXPECT_EQ(log, (std::vector<std::string>{"removedFromStage", "dispose"}));
    EXPECT_EQ(object->webView(), nullptr);
    EXPECT_EQ(stage->get_numChildren(), 0);
    framePass();
    EXPECT_EQ(log.size(), 2u) << "once";
}

TEST_F(StageWebViewTest, NullArgumentsAreNamed)
{
    StageWebViewObject* object = webView();
    const struct {
        uint32_t method;
        std::vector<Atom> args;
        const char* name;
    } cases[] = {
        {pg::mid::StageWebView_loadURL, {nullObjectAtom}, "url"},
        {pg::mid::StageWebView_loadString, {nullObjectAtom, string("text/html")}, "text"},
        {pg::mid::StageWebView_loadString, {string("<p>"), nullObjectAtom}, "mimeType"},
        {pg::mid::StageWebView_assignFocus, {nullObjectAtom}, "direction"},
        {pg::mid::StageWebView_drawViewPortToBitmapData, {nullObjectAtom}, "bitmap"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.method, object, c.args), 2007) << c.name;
        EXPECT_EQ(messageOf(c.method, object, c.args),
                  std::string("Error #2007: Parameter ") + c.name + " must be non-null.");
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(StageWebViewTest, LoadsAndNavigationReachThePlatformWithTheirDefaults)
{
    StageWebViewObject* object = webView();
    EXPECT_EQ(call(pg::mid::StageWebView_loadString, object, {string("<p>hi</p>")}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_loadURL, object, {string("http://a.example/")}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_stop, object), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_reload, object), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_historyBack, object), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_historyForward, object), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"loadString <p>hi</p> text/html", "loadURL http://a.example/", "stop",
                                             "reload", "historyBack", "historyForward"}));
    Atom value = undefinedAtom;
    EXPECT_EQ(call(pg::mid::StageWebView_get_isHistoryBackEnabled, object, {}, &value), 0);
    EXPECT_EQ(value, trueAtom);
    EXPECT_EQ(call(pg::mid::StageWebView_get_location, object, {}, &value), 0);
    EXPECT_EQ(core.atomToString(value)->equalsLatin1("http://page.example/"), true);
    EXPECT_EQ(call(pg::mid::StageWebView_static_get_isSupported, toplevel->getPlayerClass(pg::cid::StageWebView), {},
                   &value),
              0);
    EXPECT_EQ(value, trueAtom);
}

TEST_F(StageWebViewTest, FocusIsAssignedOnlyWhileShown)
{
    StageWebViewObject* object = webView();
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("left")}), 0) << "hidden: not checked";
    ASSERT_EQ(show(object, stage), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("top")}), 0) << "no viewport size";
    ASSERT_EQ(setViewPort(object, 0, 0, 100, 100), 0);
    log.clear();
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("bottom")}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("top")}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("none")}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {}), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("left")}), 2004);
    EXPECT_EQ(call(pg::mid::StageWebView_assignFocus, object, {string("Top")}), 2004);
    EXPECT_EQ(log, (std::vector<std::string>{"assignFocus 3", "assignFocus 2", "assignFocus 1", "assignFocus 1"}));
}

TEST_F(StageWebViewTest, DrawingNeedsABitmapOfTheViewPortsSize)
{
    player.heapCanvases = true;
    StageWebViewObject* object = webView();
    ASSERT_EQ(setViewPort(object, 5, 5, 100, 101), 0);
    ScriptObject* bitmap = constructWith(pg::cid::BitmapData, "ii", 100, 100);
    ASSERT_NE(bitmap, nullptr);
    log.clear();
    EXPECT_EQ(call(pg::mid::StageWebView_drawViewPortToBitmapData, object, {bitmap->atom()}), 2004);
    ASSERT_EQ(setViewPort(object, 5, 5, 100, 100), 0);
    EXPECT_EQ(call(pg::mid::StageWebView_drawViewPortToBitmapData, object, {bitmap->atom()}), 0)
        << "a platform that cannot draw is not reported";
    EXPECT_EQ(log.back(), "draw");
}

TEST_F(StageWebViewTest, TheClientTurnsReportsIntoEvents)
{
    StageWebViewObject* object = webView();
    vello::CoreWebViewClient* client = platformOf(object)->client();
    EXPECT_EQ(client->getOwner(), object);
    std::vector<std::string> seen;
    // Each listener keeps its event's field and cancelability, and may prevent it.
    auto record = [&](const char* name, const char* field, bool prevent) {
        RecordingFunction* listener = function(name);
        recordings.recordings[listener].action = [&, field, prevent](Atom event) {
            for (const char* read : {field, "cancelable"}) {
                Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(event, str(read))));
                seen.push_back(std::string(read) + "=" + text.c_str());
            }
            if (prevent)
                toplevel->callPublicMethod(event, str("preventDefault"), "");
        };
        add(object, name, listener);
    };
    record("locationChanging", "location", true);
    record("locationChange", "location", true);
    record("error", "errorID", false);
    record("focusIn", "direction", false);
    record("focusOut", "direction", false);
    EXPECT_TRUE(client->locationChanging(str("http://next.example/")));
    client->locationChanged();
    client->loadError(str("failed"), 0);
    client->loadError(str("failed"), 7);
    client->focusIn(vello::CoreWebView::kFocusBottom);
    client->focusOut(9);
    EXPECT_EQ(seen, (std::vector<std::string>{"location=http://next.example/", "cancelable=true",
                                              "location=http://page.example/", "cancelable=false", "errorID=3228",
                                              "cancelable=false", "errorID=7", "cancelable=false",
                                              "direction=bottom", "cancelable=false", "direction=none",
                                              "cancelable=false"}));
}

__attribute__((noinline)) void makeUnheldView(StageWebViewTest* test, PlayerAvmCore& core, PlayerToplevel* toplevel,
                                              PlayerCodeContext* context)
{
    EXPECT_EQ(core.callInFrame(context, [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::StageWebView), ""); }),
              nullptr);
    (void)test;
}

TEST_F(StageWebViewTest, AViewCollectedWithoutDisposeIsTornDownAtOnce)
{
    makeUnheldView(this, core, toplevel, movieContext);
    ASSERT_EQ(platformViews.size(), 1u);
    for (int i = 0; i < 3 && log.empty(); ++i)
        coretest::collectWithCleanStack(gc());
    EXPECT_EQ(log, (std::vector<std::string>{"dispose"}));
}

TEST_F(StageWebViewTest, ListenersAddedThroughTheDispatcherInterfaceAreKept)
{
    StageWebViewObject* object = webView();
    RecordingFunction* listener = function("complete");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, object), object,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("complete")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    platformOf(object)->client()->loadComplete();
    EXPECT_EQ(calls, (std::vector<std::string>{"complete"}));
}

// ---- The placement sprite

TEST_F(StageWebViewTest, OnlyTheRuntimeMakesThePlacementSprite)
{
    ExceptionRecord* thrown = asMovie(
        [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::StageWebViewImpl), ""); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    StageWebViewObject* object = webView();
    StageWebViewImplObject* sprite = object->impl();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->get_focusRect(), falseAtom);
    EXPECT_EQ(sprite->get_tabIndex(), -1);
    EXPECT_TRUE(sprite->get_tabEnabled());
}

// The placement sprite of a view shown on the stage, with what its tests dispatch.
class PlacementSpriteTest : public StageWebViewTest {
protected:
    PlacementSpriteTest()
    {
        object = webView();
        sprite = object->impl();
        EXPECT_EQ(show(object, stage), 0);
        log.clear();
    }

    EventObject* keyEvent(const char* type, uint32_t keyCode)
    {
        return dynamic_cast<EventObject*>(
            constructWith(pg::cid::KeyboardEvent, "Sbbuu", str(type), 1, 1, uint32_t(0), keyCode));
    }
    EventObject* focusEvent(const char* type, ScriptObject* related)
    {
        return dynamic_cast<EventObject*>(constructWith(pg::cid::FocusEvent, "Sbbo", str(type), 1, 1, related));
    }
    void dispatchOnSprite(EventObject* event)
    {
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(asMovie([&] { sprite->dispatchEventFunction(event); }), nullptr);
    }
    // A sprite made by the movie's code.
    DisplayObject* plainSprite()
    {
        auto* made = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        EXPECT_NE(made ? made->node() : nullptr, nullptr);
        return made;
    }

    static constexpr uint32_t kBack = 16777238;
    static constexpr uint32_t kMenu = 16777234;
    static constexpr uint32_t kLetterA = 65;

    StageWebViewObject* object = nullptr;
    StageWebViewImplObject* sprite = nullptr;
};

TEST_F(PlacementSpriteTest, ATabNeverMovesTheFocusAway)
{
    EventObject* tab = focusEvent("keyFocusChange", nullptr);
    dispatchOnSprite(tab);
    EXPECT_TRUE(tab->isDefaultPrevented());
}

TEST_F(PlacementSpriteTest, FocusMovingInsideIsPulledBackAndMovingOutTellsThePlatform)
{
    DisplayObject* child = plainSprite();
    DisplayObject* outside = plainSprite();
    ASSERT_EQ(asMovie([&] {
                  sprite->addChild(child);
                  stage->ContainerObject::addChild(outside);
              }),
              nullptr);
    for (ScriptObject* inside : {static_cast<ScriptObject*>(child), static_cast<ScriptObject*>(sprite)}) {
        // Moving the stage's focus off the sprite sends it a real focusOut first.
        EXPECT_EQ(asMovie([&] { stage->set_focus(static_cast<InteractiveObject*>(outside)); }), nullptr);
        log.clear();
        dispatchOnSprite(focusEvent("focusOut", inside));
        EXPECT_EQ(list->scriptFocusNode(), sprite->node());
        EXPECT_TRUE(log.empty());
    }
    dispatchOnSprite(focusEvent("focusOut", outside));
    dispatchOnSprite(focusEvent("focusOut", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"nativeFocusOut", "nativeFocusOut"}));
    EXPECT_EQ(list->scriptFocusNode(), sprite->node()) << "the stage's focus is left alone";
}

TEST_F(PlacementSpriteTest, DeviceKeysReachTheStageOnceAndOtherKeysPassThrough)
{
    RecordingFunction* onStage = function("stage");
    bool stagePrevents = false;
    recordings.recordings[onStage].action = [&](Atom event) {
        if (stagePrevents)
            toplevel->callPublicMethod(event, str("preventDefault"), "");
    };
    add(stage, "keyDown", onStage);
    add(stage, "keyUp", onStage);
    add(sprite, "keyDown", function("sprite"));
    add(sprite, "keyUp", function("sprite"));

    EventObject* down = keyEvent("keyDown", kBack);
    dispatchOnSprite(down);
    EXPECT_EQ(calls, (std::vector<std::string>{"stage"})) << "once, and the sprite's own listeners never";
    EXPECT_FALSE(down->isDefaultPrevented());

    calls.clear();
    stagePrevents = true;
    EventObject* cancelled = keyEvent("keyDown", kBack);
    dispatchOnSprite(cancelled);
    EXPECT_EQ(calls, (std::vector<std::string>{"stage"}));
    EXPECT_TRUE(cancelled->isDefaultPrevented()) << "the stage's cancellation is copied";

    calls.clear();
    stagePrevents = false;
    EventObject* up = keyEvent("keyUp", kMenu);
    dispatchOnSprite(up);
    EXPECT_EQ(calls, (std::vector<std::string>{"stage"}));
    EXPECT_FALSE(up->isDefaultPrevented());

    calls.clear();
    EventObject* letter = keyEvent("keyDown", kLetterA);
    dispatchOnSprite(letter);
    EXPECT_EQ(calls, (std::vector<std::string>{"sprite"}));
    EXPECT_FALSE(letter->isDefaultPrevented());
}

TEST_F(PlacementSpriteTest, ABackKeyOffTheStageIsPreventedAndGoesNowhere)
{
    ASSERT_EQ(show(object, nullptr), 0);
    add(stage, "keyDown", function("stage"));
    EventObject* down = keyEvent("keyDown", kBack);
    dispatchOnSprite(down);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(down->isDefaultPrevented());
}

TEST_F(PlacementSpriteTest, ARescaledStagePlacesThePlatformViewAgain)
{
    list->invalidateAll();
    EXPECT_EQ(log, (std::vector<std::string>{"viewPort 0 0 0 0"}));
    ASSERT_EQ(show(object, nullptr), 0);
    log.clear();
    list->invalidateAll();
    EXPECT_TRUE(log.empty()) << "off the stage";
}

} // namespace
} // namespace ovrik::test
