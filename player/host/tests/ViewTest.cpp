// The view's entries with recording seams, its display contexts, and the view client's
// base and empty answers.
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/DisplayContext.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSupport.h"
#include "player/host/SettingsManager.h"
#include "player/host/View.h"
#include "player/host/tests/HookedSeams.h"
#include "player/display/Surface.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using coreplayer::DisplayContextKind;
using coreplayer::PixelSize;
using coreplayer::View;
using coreplayer::ViewClient;
using render::SRECT;

// A client whose surface, full-screen state and display contexts the test sets, and
// which records what the view asks.
class TestClient : public ViewClient {
public:
    bool showsCursor() override { return true; }
    bool imeSetEnabled(bool) override { return false; }
    const char* imeGetConversionMode() override { return "ALPHANUMERIC_HALF"; }
    bool imeSetConversionMode(const char*, int32_t) override { return false; }
    bool imeCommitsItself(bool) override { return false; }
    bool isFullScreen() override { return fullScreen; }
    void setFullScreen(bool full, bool) override { fullScreen = full; }
    void pointerCaptured() override { ++captures; }
    void pointerReleased() override { ++releases; }
    void invalidateBounds(const SRECT&) override {}
    void getStageRect(SRECT* rect) override { *rect = surface; }
    void getSurfaceRect(SRECT* rect, int32_t) override { *rect = surface; }
    void invalidateRect(const SRECT&) override { ++invalidated; }
    bool movieHeaderLoaded(ScriptPlayer*, ScriptThread*) override { return false; }
    DisplayContext* createDisplayContext(DisplayContextKind kind, int32_t, PixelSize size, PixelSize) override
    {
        kinds.push_back(kind);
        if (!makesContexts)
            return nullptr;
        auto context = std::make_unique<SoftwareDisplayContext>(nullptr, size, 8, [this] { ++presents; });
        return context->initialise() ? context.release() : nullptr;
    }
    render::Canvas* createCanvas(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }

    SRECT surface = {0, 320, 0, 480};
    bool fullScreen = false;
    bool makesContexts = true;
    int captures = 0;
    int releases = 0;
    int invalidated = 0;
    int presents = 0;
    std::vector<DisplayContextKind> kinds;
};

// A view of the player's main display list with the test client and recording seams.
template <class Player>
class ViewFixture : public test::PlayerDisplayTest<Player> {
protected:
    ViewFixture()
    {
        this->player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                           [](DisplayList* list) { delete list; }},
                                          this->player());
        list = this->player().mainDisplayList();
        // This player does not register its record as a root: the fixture keeps the list
        // reachable, as the record of a player the globals make does.
        listRoot = std::make_unique<Gelmo::GCRoot>(this->gc(), &list, sizeof list);
        list->player = &this->player();
        view = std::make_unique<View>(&this->player(), list);
        client = new TestClient;
        view->setClient(client);
        list->setView(view.get());
        this->player().pacing().m_movieReady = true;
        seams.install(this->player());
        test::SeamHooks& hooks = seams.hooks;
        hooks.handleMouseEvent = [this](DisplayList&, int32_t code, int32_t x, int32_t y, int32_t) {
            events.push_back("mouse " + std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
            return true;
        };
        hooks.keyboardEvent = [this](DisplayList&, const char* type, int32_t, int32_t keyCode, int32_t) {
            events.push_back(std::string(type) + " " + std::to_string(keyCode)
                             + (this->player().pointer().m_userEvent ? " user" : ""));
            return false;
        };
        hooks.clipEvents = [this](int32_t bit) { events.push_back("clip " + std::to_string(bit)); };
    }
    ~ViewFixture() override
    {
        seams.uninstall(this->player());
        view.reset();
        listRoot.reset();
        this->player().m_displayList.reset();
        list = nullptr;
    }

    VelloKey key(int32_t value, bool special = false)
    {
        VelloKey k;
        k.keyValue = value;
        k.isSpecial = special;
        return k;
    }

    DisplayList* list = nullptr;
    std::unique_ptr<Gelmo::GCRoot> listRoot;
    std::unique_ptr<View> view;
    TestClient* client = nullptr;
    std::vector<std::string> events;
    test::HookedSeams seams;
};

using ViewTest = ViewFixture<CorePlayer>;

TEST_F(ViewTest, AMoveToTheSamePointDoesNothingUnlessForced)
{
    EXPECT_TRUE(view->mouseMove(10, 20, false));
    EXPECT_EQ(player().pointer().m_mousePosition.x, 10);
    EXPECT_EQ(player().pointer().m_pointerDisplayList, list);
    events.clear();
    EXPECT_FALSE(view->mouseMove(10, 20, false));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(view->mouseMove(10, 20, true));
    EXPECT_EQ(events, (std::vector<std::string>{"clip 8", "mouse 1 10,20"}));
}

TEST_F(ViewTest, AReleaseWithoutAPressOnlyReleasesTheCapture)
{
    EXPECT_FALSE(view->mouseUp(5, 6, 1));
    EXPECT_EQ(client->releases, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(player().pointer().m_userEvent);
    EXPECT_FALSE(player().globals() && player().globals()->userActionInProgress);

    EXPECT_TRUE(view->mouseDown(5, 6, 1));
    EXPECT_TRUE(player().viewState().m_buttonIsDown);
    EXPECT_TRUE(view->mouseUp(5, 6, 1));
    EXPECT_FALSE(player().viewState().m_buttonWentDown);
    EXPECT_FALSE(player().pointer().m_userEvent);
    EXPECT_EQ(events, (std::vector<std::string>{"clip 16", "mouse 3 5,6", "clip 32", "mouse 4 5,6"}));
}

TEST_F(ViewTest, TheGateRefusesInputWhilePausedBlockedOrQuitting)
{
    struct Case {
        const char* name;
        bool& (*flag)(CorePlayer&);
    } cases[] = {{"paused", [](CorePlayer& p) -> bool& { return p.pacing().m_paused; }},
                 {"blocked", [](CorePlayer& p) -> bool& { return p.viewState().m_inputBlocked; }},
                 {"quitting", [](CorePlayer& p) -> bool& { return p.timers().m_quitRequested; }}};
    for (const Case& c : cases) {
        c.flag(player()) = true;
        events.clear();
        EXPECT_FALSE(view->mouseMove(40, 41, true)) << c.name;
        EXPECT_FALSE(view->keyDown(key(65), nullptr)) << c.name;
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_NE(player().pointer().m_mousePosition.x, 40) << c.name;
        c.flag(player()) = false;
    }
    // Events suspended: the position is kept, nothing is dispatched.
    player().viewState().m_eventsSuspended = true;
    EXPECT_FALSE(view->mouseMove(40, 41, true));
    EXPECT_EQ(player().pointer().m_mousePosition.x, 40);
    EXPECT_TRUE(events.empty());
}

// A player that stays for the rest of the test when the entry after an abort tears it
// down.
class KeptPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void destroy() override { ++teardowns; }
    int teardowns = 0;
};

using ViewAbortTest = ViewFixture<KeptPlayer>;

TEST_F(ViewAbortTest, WhileAnAbortIsPendingEveryEntryAnswersFalseAndChangesNothing)
{
    list->touchListenerCount = 1;
    list->gestureListenerCount = 1;
    test::SeamHooks& hooks = seams.hooks;
    hooks.handleTouchEvent = [this](DisplayList&, const coreplayer::TouchEventData&) {
        events.push_back("touch");
        return true;
    };
    hooks.gestureEvent = [this](DisplayList&, const GestureRecord&) {
        events.push_back("gesture");
        return true;
    };
    coreplayer::TouchEventData finger;
    finger.stage = coreplayer::TouchEventData::kBegin;
    const struct {
        const char* name;
        std::function<bool()> enter;
    } entries[] = {
        {"mouseMove", [&] { return view->mouseMove(30, 31, true); }},
        {"mouseDown", [&] { return view->mouseDown(30, 31, 1); }},
        {"mouseUp", [&] { return view->mouseUp(30, 31, 1); }},
        {"touch", [&] { return view->touch(finger); }},
        {"gesture", [&] { return view->gesture(GestureRecord{}); }},
        {"keyDown", [&] { return view->keyDown(key(65), nullptr); }},
        {"keyUp", [&] { return view->keyUp(key(65)); }},
    };
    for (const auto& entry : entries)
        EXPECT_TRUE(entry.enter()) << entry.name << " handles input before the abort";

    Gelmo::GCHeap* const heap = Gelmo::GCHeap::instance();
    runPlayerEntry(&player(), [&] {
        heap->setHardLimit(heap->usedPages());
        gc()->alloc(4 * Gelmo::GCHeap::kBlockSize);
    });
    ASSERT_EQ(heap->status(), Gelmo::MemoryStatus::Aborted);
    heap->setHardLimit(0);

    events.clear();
    const int releases = client->releases;
    const int32_t pointerState = player().pointer().m_pointerState;
    for (const auto& entry : entries)
        EXPECT_FALSE(entry.enter()) << entry.name;
    view->mouseLeave(true);
    view->fullScreenChanged(true, true);
    view->orientationChanged(0, 1);
    EXPECT_EQ(player().teardowns, 1) << "the first entry after the abort tears the player down";
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(player().pointer().m_mousePosition.x, 30);
    EXPECT_EQ(client->releases, releases);
    EXPECT_EQ(player().pointer().m_pointerState, pointerState);
    EXPECT_FALSE(client->fullScreen);
}

TEST_F(ViewTest, AKeyReleaseWithoutAKeyDownIsIgnoredFromSwf8)
{
    for (const int version : {7, 8, 10}) {
        player().version().setRootSwfVersion(version);
        events.clear();
        const bool processed = version <= 7;
        EXPECT_EQ(view->keyUp(key(65)), processed) << version;
        EXPECT_EQ(events.size(), processed ? 2u : 0u) << version;
    }
    EXPECT_EQ(view->keysDown(), -1) << "the SWF 7 release counted down too";
    player().version().setRootSwfVersion(10);
    bool prevented = true;
    EXPECT_TRUE(view->keyDown(key(65), &prevented));
    EXPECT_FALSE(prevented);
    EXPECT_FALSE(view->keyUp(key(65))) << "the count is back at 0";
    EXPECT_TRUE(view->keyDown(key(65), nullptr));
    EXPECT_TRUE(view->keyUp(key(65)));
    EXPECT_EQ(view->keysDown(), 0);
}

TEST_F(ViewTest, EscapeInFullScreenLeavesItAndGoesNoFurther)
{
    client->fullScreen = true;
    EXPECT_TRUE(view->deliverKey(key(19, true), false, nullptr));
    EXPECT_FALSE(client->fullScreen);
    // Out of full screen the escape has nothing to take it here.
    EXPECT_FALSE(view->deliverKey(key(19, true), false, nullptr));
}

TEST_F(ViewTest, EnterKeepsTheUserEventFlagWhileItIsHandled)
{
    EXPECT_TRUE(view->keyDown(key(13), nullptr));
    EXPECT_TRUE(view->keyDown(key(65), nullptr));
    EXPECT_EQ(events, (std::vector<std::string>{"keyDown 13 user", "clip 64", "keyDown 65", "clip 64"}));
    EXPECT_FALSE(player().pointer().m_userEvent);
    EXPECT_EQ(view->keysDown(), 2);
}

TEST_F(ViewTest, AScriptsCursorChoiceRecomputesTheCursorOfEveryListsView)
{
    player().m_displayLists.make({[](CorePlayer& p) {
                                      return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers)
                                          DisplayListManager(p.gc());
                                  },
                                  [](DisplayListManager* manager) { delete manager; }},
                                 player());
    player().m_displayLists->add(list);
    EXPECT_EQ(view->cursor(), View::kCursorArrow);
    player().setCursorKind(CursorKind::IBeam);
    EXPECT_EQ(view->cursor(), View::kCursorBeam);
    player().setCursorKind(CursorKind::Auto);
    EXPECT_EQ(view->cursor(), View::kCursorArrow) << "chosen from what lies under the pointer again";
    player().m_displayLists->remove(list);
    player().m_displayLists.reset();
}

TEST_F(ViewTest, AKeyCarriesTheSecurityContextOfTheCapturingFieldsMovieWhileTheMovieLives)
{
    SecurityContext& context = *test::newTestContext(player(), "http://movie.example/movie.swf", 10);
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player());
    movie->securityContext = &context;
    ScriptPlayer* capturing = nullptr;
    seams.hooks.captureMovie = [&](DisplayList&) { return capturing; };

    EXPECT_EQ(player().lastKeySecurityContext(), nullptr) << "no key yet";
    EXPECT_TRUE(view->keyDown(key(65), nullptr));
    EXPECT_EQ(player().lastKeySecurityContext(), nullptr) << "no field held the capture";
    capturing = movie;
    EXPECT_TRUE(view->keyDown(key(66), nullptr));
    EXPECT_EQ(player().lastKeySecurityContext(), &context);
    capturing = nullptr;
    EXPECT_TRUE(view->keyUp(key(66)));
    EXPECT_EQ(player().lastKeySecurityContext(), nullptr) << "the next key carries its own";

    capturing = movie;
    EXPECT_TRUE(view->keyDown(key(67), nullptr));
    movie->~ScriptPlayer();
    Gelmo::GCAllocBase::free(movie);
    EXPECT_EQ(player().lastKeySecurityContext(), nullptr) << "the movie is gone, and its context with it";
}

TEST_F(ViewTest, SpecialKeysMapToTheNewerEnginesKeyCodes)
{
    const struct {
        int32_t value;
        bool special;
        int32_t code;
    } cases[] = {{6, true, 127}, {18, true, 9}, {19, true, 27}, {8, true, 8}, {13, true, 13},
                 {32, true, 32}, {99, true, 0}, {99, false, 99}, {6, false, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(View::keyCodeOf(key(c.value, c.special)), c.code) << c.value << " special " << c.special;
}

TEST_F(ViewTest, UseHandCursorIsReadOncePerObjectUnderThePointer)
{
    int reads = 0;
    seams.hooks.useHandCursor = [&](SObject*) {
        ++reads;
        return reads != 2;
    };
    SObject* first = typed(CharacterType::Button);
    SObject* second = typed(CharacterType::Button);
    EXPECT_EQ(view->computeCursor(first), View::kCursorHand);
    EXPECT_EQ(view->computeCursor(first), View::kCursorHand);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(view->computeCursor(second), View::kCursorArrow);
    EXPECT_EQ(view->computeCursor(second), View::kCursorArrow);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(view->computeCursor(first), View::kCursorHand);
    EXPECT_EQ(reads, 3);
    // No object, a plain shape, the pointer modes and the script's override.
    EXPECT_EQ(view->computeCursor(nullptr), View::kCursorArrow);
    EXPECT_EQ(view->computeCursor(typed(CharacterType::Shape)), View::kCursorArrow);
    list->pointerMode = 1;
    EXPECT_EQ(view->computeCursor(nullptr), View::kCursorHand);
    list->pointerMode = 2;
    EXPECT_EQ(view->computeCursor(nullptr), View::kCursorSecondMode);
    client->fullScreen = true;
    EXPECT_EQ(view->computeCursor(nullptr), View::kCursorArrow) << "full screen without interaction";
    player().viewState().m_cursorKind = CursorKind::Button;
    EXPECT_EQ(view->computeCursor(nullptr), View::kCursorHand);
    player().viewState().m_cursorKind = CursorKind::IBeam;
    EXPECT_EQ(view->computeCursor(first), View::kCursorBeam);
    player().viewState().m_cursorHidden = true;
    EXPECT_EQ(view->computeCursor(first), View::kCursorHidden);
}

TEST_F(ViewTest, AnEmptySurfaceDrawsWithoutAContext)
{
    client->surface = {0, 0, 0, 480};
    EXPECT_TRUE(view->draw(true));
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_TRUE(client->kinds.empty());
    client->surface = {0, 320, 0, 480};
    // The render pass empties the stage's dirty list; a draw without it leaves the
    // list the new context made.
    EXPECT_TRUE(view->draw(true));
    ASSERT_NE(view->displayContext(), nullptr);
    EXPECT_EQ(view->displayContext()->getCanvas()->width(), 320);
    EXPECT_EQ(list->stageSurface->dirtyCount, 0);
    EXPECT_EQ(list->canvasProvider, view->displayContext());
    // Another size: the context is resized in place.
    client->surface = {0, 200, 0, 100};
    EXPECT_TRUE(view->draw(false));
    EXPECT_EQ(view->displayContext()->getCanvas()->width(), 200);
    EXPECT_GT(list->stageSurface->dirtyCount, 0);
    EXPECT_EQ(client->kinds.size(), 1u);
    view->dropDisplayContext();
    EXPECT_EQ(list->canvasProvider, nullptr);
}

TEST_F(ViewTest, TheKindsOfDisplayContextTriedFollowModeFullScreenAndSafeFullScreen)
{
    player().m_settings.make(PlayerFactories::standard().settings, player());
    client->makesContexts = false;
    const auto software = DisplayContextKind::kSoftware;
    const auto hardware = DisplayContextKind::kHardware;
    const struct {
        int32_t mode;
        bool fullScreen;
        bool safe;
        std::vector<DisplayContextKind> kinds;
    } cases[] = {
        {0, false, false, {software}},           {3, false, false, {hardware, software}},
        {4, false, false, {hardware, software}}, {0, true, false, {hardware, software}},
        {3, false, true, {software}},            {0, true, true, {software}},
    };
    for (const auto& c : cases) {
        client->kinds.clear();
        client->fullScreen = c.fullScreen;
        player().setRenderMode(c.mode);
        player().m_settings->setBool("safefullscreen", c.safe);
        EXPECT_FALSE(view->draw(true)) << c.mode << " " << c.fullScreen << " " << c.safe;
        EXPECT_EQ(client->kinds, c.kinds) << c.mode << " " << c.fullScreen << " " << c.safe;
        EXPECT_EQ(view->allowsHardwareContext(), !c.safe);
    }
    player().m_settings.reset();
}

TEST_F(ViewTest, TheDisplayUpdateDrawsEachDirtyRectangleAndPresentsOnce)
{
    ASSERT_TRUE(view->draw(false));
    client->presents = 0;
    list->invalidateStage();
    view->updateDisplay();
    EXPECT_EQ(client->presents, 1);
    EXPECT_EQ(list->stageSurface->dirtyCount, 0);
    // Nothing dirty: nothing presented.
    view->updateDisplay();
    EXPECT_EQ(client->presents, 1);
    // Paused: nothing drawn unless a first paint is due.
    player().pacing().m_paused = true;
    list->invalidateStage();
    view->updateDisplay();
    EXPECT_EQ(client->presents, 1);
    list->invalidateStage();
    player().viewState().m_firstPaintPending = true;
    view->updateDisplay();
    EXPECT_EQ(client->presents, 2);
    EXPECT_FALSE(player().viewState().m_firstPaintPending);
    // Drawing suspended: the update does nothing at all.
    player().viewState().m_drawSuspendCount = 1;
    list->invalidateStage();
    view->updateDisplay();
    EXPECT_GT(list->stageSurface->dirtyCount, 0);
}

TEST_F(ViewTest, EverySetOfTheRenderModeDropsTheMainViewsContext)
{
    const struct {
        int32_t from, to;
        bool mainView;
    } cases[] = {{0, 3, true}, {0, 3, false}, {3, 3, true}, {2, 2, false}, {3, 0, true}};
    for (const auto& c : cases) {
        player().setRenderMode(c.from);
        list->setView(c.mainView ? view.get() : nullptr);
        ASSERT_TRUE(view->draw(false));
        ASSERT_NE(view->displayContext(), nullptr);
        player().setRenderMode(c.to);
        EXPECT_EQ(player().stage().renderMode(), c.to);
        EXPECT_EQ(view->displayContext() == nullptr, c.mainView) << c.from << " " << c.to << " " << c.mainView;
    }
    list->setView(view.get());
}

TEST_F(ViewTest, ButtonTransitionsNameTheirFrames)
{
    const struct {
        int32_t code;
        const char* plain;
        const char* menu;
    } cases[] = {{9, nullptr, nullptr},  {10, "_down", "_down"}, {11, "_over", "_over"}, {12, "_up", "_up"},
                 {13, "_over", "_over"}, {14, "_up", "_up"},     {15, "_down", "_down"}, {16, "_over", "_up"},
                 {17, nullptr, nullptr}};
    for (const auto& c : cases) {
        for (const bool menu : {false, true}) {
            const char* expected = menu ? c.menu : c.plain;
            const char* name = View::buttonStateFrameName(c.code, menu);
            if (!expected)
                EXPECT_EQ(name, nullptr) << c.code;
            else
                EXPECT_STREQ(name, expected) << c.code << " menu " << menu;
        }
    }
    for (const auto& [code, pointer] : {std::pair{16, true}, {18, true}, {17, false}, {19, false}, {3, true}})
        EXPECT_EQ(View::isPointerClipEvent(code), pointer) << code;
}

TEST_F(ViewTest, CanvasesForScratchComeFromTheContextOrTheClient)
{
    EXPECT_EQ(view->createCanvas(17, 4, 8, 0), nullptr);
    ASSERT_TRUE(view->draw(false));
    EXPECT_EQ(view->createCanvas(17, 4, 8, 0), nullptr) << "without the CPU flag";
    std::unique_ptr<render::Canvas> canvas(view->createCanvas(17, 4, 8, render::Canvas::kCpuAddressable));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->getRowBytes(), 32 * 4) << "17 pixels make rows of 32";
}

TEST(SoftwareCanvasTest, RowsAreAlignedAndSixteenBitBecomesFormat4)
{
    const struct {
        int32_t format;
        int32_t width;
        bool made;
        int32_t format2;
        int32_t rowBytes;
    } cases[] = {{8, 17, true, 8, 128}, {7, 16, true, 7, 64}, {5, 17, true, 4, 64}, {4, 1, true, 4, 32},
                 {8, 0, false, 8, 0},   {3, 8, false, 3, 16}};
    for (const auto& c : cases) {
        SoftwareCanvas canvas(nullptr, c.width, 3, c.format, 0);
        EXPECT_EQ(canvas.createContext(), c.made) << c.format << " " << c.width;
        if (!c.made)
            continue;
        EXPECT_EQ(canvas.format(), c.format2) << c.format;
        EXPECT_EQ(canvas.getRowBytes(), c.rowBytes) << c.format << " " << c.width;
        ASSERT_TRUE(canvas.lock(nullptr));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(canvas.getPixels()) % 16, 0u);
        canvas.unlock(false);
        EXPECT_EQ(canvas.bitmapContext()->bitsPerComponent(), c.format2 == 4 ? 5u : 8u);
    }
}

TEST(SoftwareDisplayContextTest, NeedsResizeForAnotherSizeOrARedrawOfEverything)
{
    SoftwareDisplayContext context(nullptr, {40, 30}, 8, nullptr);
    ASSERT_TRUE(context.initialise());
    EXPECT_FALSE(context.needsResize({40, 30}));
    EXPECT_TRUE(context.needsResize({41, 30}));
    context.setRedrawFlags(true, false);
    EXPECT_TRUE(context.needsResize({40, 30}));
    EXPECT_EQ(context.createCanvas(4, 4, 8, 0), nullptr);
}

// ---- The view client's base and empty answers.

TEST_F(ViewTest, TheEmptyClientDrawsNothingAndAnswersUnknown)
{
    View plain(&player(), list);
    coreplayer::ViewClientEmpty empty;
    EXPECT_FALSE(empty.canDraw());
    EXPECT_FALSE(empty.present());
    EXPECT_FALSE(empty.isFullScreen());
    EXPECT_FALSE(empty.isFullScreenInteractive());
    EXPECT_STREQ(empty.imeGetConversionMode(), "UNKNOWN");
    EXPECT_EQ(empty.createDisplayContext(DisplayContextKind::kSoftware, 0, {10, 10}, {10, 10}), nullptr);
    EXPECT_FALSE(plain.isFullScreen());
    // No surface: the draw succeeds with nothing made and nothing rendered.
    EXPECT_TRUE(plain.draw(true));
    EXPECT_EQ(plain.displayContext(), nullptr);
    EXPECT_EQ(list->canvasProvider, nullptr);
    EXPECT_TRUE(render::rectIsEmpty(plain.stageRect()));
    list->setView(view.get());
}

TEST_F(ViewTest, TheBaseClientIsInteractiveOnlyWhileFullScreen)
{
    TestClient base;
    base.m_fullScreenInteractive = true;
    EXPECT_FALSE(base.isFullScreenInteractive());
    base.fullScreen = true;
    EXPECT_TRUE(base.isFullScreenInteractive());
    base.m_fullScreenInteractive = false;
    EXPECT_FALSE(base.isFullScreenInteractive());
    // The base answers.
    EXPECT_TRUE(base.imeIsEnabled());
    EXPECT_TRUE(base.canDraw());
    EXPECT_TRUE(base.present());
    EXPECT_FALSE(base.skipDisplayUpdate());
    EXPECT_FALSE(base.hasSoftKeyboard());
    EXPECT_TRUE(base.isKeyboardActive());
    EXPECT_TRUE(base.imeIsComposing(nullptr));
    EXPECT_EQ(base.getOrientation(), 0);
    EXPECT_EQ(base.createVideoDecoder(0), nullptr);
}

} // namespace
} // namespace vello

namespace vello {
namespace {

TEST_F(ViewTest, LeavingTheStageMarksThePointerOutsideAndTellsTheStageAndTheMouseDispatch)
{
    seams.hooks.stageEvent = [this](DisplayList&, const char* type) { events.push_back(type); };
    ASSERT_TRUE(view->mouseMove(30, 30, false));
    events.clear();
    view->mouseLeave(true);
    EXPECT_EQ(player().pointer().m_pointerState, -1);
    EXPECT_EQ(events, (std::vector<std::string>{"mouseLeave", "mouse 5 -1,-1"}))
        << "the stage hears of it, then the mouse dispatch as a pointer over nothing";
    view->mouseLeave(false);
    EXPECT_EQ(player().pointer().m_pointerState, 0);
    // A press while paused changes nothing.
    player().pacing().m_paused = true;
    EXPECT_FALSE(view->mouseDown(1, 1, 1));
    EXPECT_FALSE(player().viewState().m_buttonWentDown);
    view->mouseLeave(true);
    EXPECT_EQ(player().pointer().m_pointerState, 0);
}

} // namespace
} // namespace vello

namespace vello {
namespace {

// A player on a screen of a size the test sets.
class ScreenPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void getScreenPixelSize(int32_t* width, int32_t* height) override
    {
        *width = screen.width;
        *height = screen.height;
    }
    PixelSize screen;
};

using DisplayLayoutTest = ViewFixture<ScreenPlayer>;

std::string rectText(const SRECT& rect)
{
    return "{" + std::to_string(rect.xmin) + ", " + std::to_string(rect.xmax) + ", " + std::to_string(rect.ymin) +
           ", " + std::to_string(rect.ymax) + "}";
}

TEST_F(DisplayLayoutTest, TheSourceIsFittedToTheScreenWithItsBarsInOrder)
{
    struct Case {
        const char* name;
        bool fullScreen;
        PixelSize screen;
        SRECT source;
        const char* expectedSource;
        const char* expectedDestination;
        std::vector<std::string> bars;
        PixelSize expectedScreen;
    };
    const SRECT none = StageState::kEmptyStageRect;
    const Case cases[] = {
        {"not full screen: the canvas", false, {1920, 1080}, {0, 400, 0, 300}, "{0, 64, 0, 48}", "{0, 64, 0, 48}", {},
         {64, 48}},
        {"full screen without a source: the screen", true, {1920, 1080}, none, "{0, 1920, 0, 1080}",
         "{0, 1920, 0, 1080}", {}, {1920, 1080}},
        {"4:3 on 16:9: pillar-boxed, left then right", true, {1920, 1080}, {0, 400, 0, 300}, "{0, 400, 0, 300}",
         "{240, 1680, 0, 1080}", {"{0, 240, 0, 1080}", "{1680, 1920, 0, 1080}"}, {1920, 1080}},
        {"16:9 on 4:3: letterboxed, above then below", true, {1024, 768}, {100, 1700, 50, 950}, "{0, 1600, 0, 900}",
         "{0, 1024, 96, 672}", {"{0, 1024, 0, 96}", "{0, 1024, 672, 768}"}, {1024, 768}},
        {"equal aspect: no bar", true, {800, 600}, {0, 400, 0, 300}, "{0, 400, 0, 300}", "{0, 800, 0, 600}", {},
         {800, 600}},
        // 100 × 240 / 31 = 774.19 rounds to 774 wide, 13 on each side.
        {"a rounded width", true, {800, 240}, {0, 100, 0, 31}, "{0, 100, 0, 31}", "{13, 787, 0, 240}",
         {"{0, 13, 0, 240}", "{787, 800, 0, 240}"}, {800, 240}},
    };
    SoftwareDisplayContext context(view.get(), {64, 48}, 8, {});
    ASSERT_TRUE(context.initialise());
    for (const Case& c : cases) {
        client->fullScreen = c.fullScreen;
        player().screen = c.screen;
        player().stage().m_fullScreenSourceRect = c.source;
        SRECT source;
        SRECT destination;
        SRECT borders[2];
        PixelSize screen;
        const int32_t count = context.computeLayout(&source, &destination, borders, &screen);
        EXPECT_EQ(rectText(source), c.expectedSource) << c.name;
        EXPECT_EQ(rectText(destination), c.expectedDestination) << c.name;
        std::vector<std::string> bars;
        for (int32_t i = 0; i < count; ++i)
            bars.push_back(rectText(borders[i]));
        EXPECT_EQ(bars, c.bars) << c.name;
        EXPECT_EQ(screen.width, c.expectedScreen.width) << c.name;
        EXPECT_EQ(screen.height, c.expectedScreen.height) << c.name;
        // Without room for bars or the screen size, the rectangles are the same.
        SRECT again;
        SRECT againDestination;
        EXPECT_EQ(context.computeLayout(&again, &againDestination, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ(rectText(againDestination), c.expectedDestination) << c.name;
    }
    player().stage().m_fullScreenSourceRect = none;
}

} // namespace
} // namespace vello
