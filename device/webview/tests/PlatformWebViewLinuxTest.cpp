// The Linux web view and its controller over the headless scripted platform view: URL
// classification and repair, loadURL's file, script and refused schemes, string pages
// with their location, title and history, the navigation decisions and their events,
// the load count, certificate checks with the alert, the teardown, the viewport's
// placement on the screen, the keyboard's pan of the stage and the window's view.
#include "device/webview/PlatformWebViewLinux.h"
#include "device/webview/StageWebViewController.h"
#include "testsupport/PlayerApiTest.h"

#include "player/host/StageView.h"
#include "player/host/StageViewController.h"
#include "player/host/tests/ShellTestSupport.h"

#include "api/display/BitmapDataObject.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/host/PlayerWindow.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/TextInput.h"
#include "platform/Timer.h"
#include "platform/WebView.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using platform::WebScriptEvent;

std::string textOf(String* s)
{
    Utf8StringHolder held(s);
    return held.c_str() ? held.c_str() : "(null)";
}

class RecordingClient final : public vello::CoreWebViewClient {
public:
    bool locationChanging(String* url) override
    {
        log.push_back("locationChanging " + textOf(url));
        return prevent;
    }
    void locationChanged() override { log.push_back("locationChange"); }
    void loadError(String* text, int32_t number) override
    {
        log.push_back("error " + std::to_string(number) + " " + textOf(text));
    }
    void loadComplete() override { log.push_back("complete"); }
    void focusIn(int32_t direction) override { log.push_back("focusIn " + std::to_string(direction)); }
    void focusOut(int32_t direction) override { log.push_back("focusOut " + std::to_string(direction)); }
    ScriptObject* getOwner() override { return nullptr; }
    vello::coreplayer::Window* getStageWindow() override { return window; }
    vello::coreplayer::View* getView() override { return nullptr; }

    std::vector<std::string> log;
    bool prevent = false;
    vello::coreplayer::Window* window = nullptr;
};

class TestHost final : public vello::WebViewHost {
public:
    vello::CorePlayer* player() override { return owner; }
    platform::View* stageView() override { return stage.get(); }
    vello::CTStageViewController* stageViewController() override { return nullptr; }
    bool fullScreenMapping(render::SRECT* source, render::SRECT* destination) override
    {
        *source = fullScreenSource;
        *destination = fullScreenDestination;
        return fullScreen;
    }
    double screenScale() override { return scale; }

    vello::CorePlayer* owner = nullptr;
    platform::Ref<platform::View> stage = platform::makeRef<platform::View>(platform::Rect{{0, 0}, {320, 480}});
    bool fullScreen = false;
    render::SRECT fullScreenSource{};
    render::SRECT fullScreenDestination{};
    double scale = 1;
};

class PlatformWebViewLinuxTest : public PlayerApiTest {
protected:
    PlatformWebViewLinuxTest()
    {
        host.owner = &player;
        scripted = platform::makeRef<platform::ScriptedWebView>(&answers);
        view = vello::PlatformWebViewLinux::create(&core, &client, &host, scripted);
    }
    ~PlatformWebViewLinuxTest() override
    {
        if (view && !view->tornDown())
            view->release();
        else if (view)
            turns();
    }

    void web(WebScriptEvent::Kind kind, std::string text = {}, int32_t code = 0)
    {
        WebScriptEvent event;
        event.kind = kind;
        event.text = std::move(text);
        event.code = code;
        platform::ScriptedWebView::deliver(event);
    }
    // Runs the main run loop's turns that posted work needs.
    static void turns(int count = 4)
    {
        for (int i = 0; i < count; ++i)
            platform::RunLoop::main().runOneTurn();
    }
    std::string location() { return view->locationText().value_or("(null)"); }
    std::vector<std::string> takeLog() { return std::exchange(client.log, {}); }

    platform::WebAnswers answers;
    RecordingClient client;
    TestHost host;
    platform::Ref<platform::ScriptedWebView> scripted;
    vello::PlatformWebViewLinux* view = nullptr;
};

TEST(WebViewUrlTest, LoadUrlClassifiesAndRepairs)
{
    const struct {
        const char* text;
        const char* url; // null: nothing parses
    } cases[] = {
        {"file:///tmp/a%20b.html", "file:///tmp/a%20b.html"},
        {"file:/tmp//x/./y/../a%20b.html", "file:///tmp/x/a%20b.html"},
        {"/tmp/a b.html", "file:///tmp/a%20b.html"},
        {"http://example.com/a b?q=1#top", "http://example.com/a%20b?q=1#top"},
        {"http://example.com/100%", "http://example.com/100%25"},
        {"http://example.com/50%25 off", "http://example.com/50%25%20off"},
        {"http://b\xC3\xBC" "cher.example/x", "http://xn--bcher-kva.example/x"},
        {"http://user@b\xC3\xBC" "cher.example:8080/", "http://user@xn--bcher-kva.example:8080/"},
        {"tel:5551234", "tel:5551234"},
        {"tel:555 1234", nullptr},
        {"javascript:alert('a b')", nullptr},
        {"two words", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> url = vello::webViewURLFor(c.text);
        EXPECT_EQ(url.value_or("(none)"), c.url ? c.url : "(none)") << c.text;
    }
    EXPECT_EQ(vello::webscheme::index("HTTPS"), 1);
    EXPECT_EQ(vello::webscheme::index("app-storage"), 9);
    EXPECT_EQ(vello::webscheme::index("ftp"), vello::webscheme::kUnknown);
    EXPECT_EQ(vello::webscheme::index(""), vello::webscheme::kUnknown);
}

TEST_F(PlatformWebViewLinuxTest, MakingTheViewSetsItUp)
{
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(scripted->tag(), vello::PlatformWebViewLinux::kTag);
    EXPECT_TRUE(scripted->scalesPageToFit());
    EXPECT_EQ(scripted->dataDetectorTypes(), 0u);
    EXPECT_EQ(scripted->delegate(), &view->controller());
    EXPECT_EQ(vello::PlatformWebViewLinux::create(&core, &client, &host, nullptr), nullptr);
    EXPECT_EQ(location(), "about:blank");
}

TEST_F(PlatformWebViewLinuxTest, LoadUrlOfFilesScriptsAndRefusedSchemes)
{
    view->loadURLText("file:///tmp/a%20b.html");
    EXPECT_EQ(scripted->requestURL().value_or(""), "file:///tmp/a%20b.html");
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"locationChange", "complete"}));

    view->loadURLText("javascript:document.title='x';go(1)");
    EXPECT_EQ(scripted->scriptsRun(), (std::vector<std::string>{"javascript:document.title='x';go(1)"}));
    EXPECT_FALSE(scripted->isLoading());
    EXPECT_FALSE(view->loadStartedByCall());

    view->loadURLText("tel:5551234");
    view->loadURLText("two words");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"error 3229 The protocol is not supported.: tel:5551234",
                                                   "error 3229 The protocol is not supported.: two words"}));
    EXPECT_EQ(scripted->requestURL().value_or(""), "file:///tmp/a%20b.html") << "no navigation started";
    EXPECT_EQ(location(), "file:///tmp/a%20b.html") << "the location last reported";
    EXPECT_EQ(textOf(view->getTitle()), "") << "after a failure";
}

TEST_F(PlatformWebViewLinuxTest, StringPagesKeepTheirTextsAndTitles)
{
    view->loadStringText("<title>One</title>", "text/html");
    EXPECT_EQ(location(), "<title>One</title>");
    EXPECT_EQ(scripted->lastLoadedBody().size(), std::string("<title>One</title>").size() * 2) << "UTF-16 data";
    web(WebScriptEvent::Kind::Title, "One");
    EXPECT_EQ(view->titleText(), "") << "while loading";
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(view->titleText(), "One");
    EXPECT_EQ(location(), "<title>One</title>") << "the registered text, not the base URL";
    const std::string firstBase = scripted->requestURL().value_or("");
    EXPECT_TRUE(vello::isSyntheticBaseURL(firstBase)) << firstBase;

    // Within the same second: a base URL of its own.
    view->loadStringText("second page", "text/plain");
    EXPECT_EQ(scripted->lastLoadedBody(), "second page");
    web(WebScriptEvent::Kind::Finish);
    EXPECT_NE(scripted->requestURL().value_or(""), firstBase);
    EXPECT_EQ(location(), "second page");

    takeLog();
    view->historyBack();
    EXPECT_EQ(scripted->lastLoadedBody().size(), std::string("<title>One</title>").size() * 2)
        << "the first text loaded again";
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(location(), "<title>One</title>");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"locationChange", "complete"}));
    EXPECT_FALSE(vello::isSyntheticBaseURL("http://stagewebview-1-2.loadstring.invalid/x"));
}

TEST_F(PlatformWebViewLinuxTest, PageNavigationsAskUnlessTheyStayInTheDocument)
{
    view->loadURLText("http://page.test/a");
    web(WebScriptEvent::Kind::Finish);
    takeLog();

    web(WebScriptEvent::Kind::Navigate, "http://page.test/a#part");
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"locationChange", "complete"})) << "no locationChanging";

    client.prevent = true;
    web(WebScriptEvent::Kind::Navigate, "http://other.test/");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"locationChanging http://other.test/"}));
    EXPECT_EQ(view->controller().lastRequestedURL().value_or("(none)"), "");
    EXPECT_EQ(location(), "http://page.test/a#part");

    client.prevent = false;
    web(WebScriptEvent::Kind::Navigate, "http://other.test/");
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"locationChanging http://other.test/", "locationChange", "complete"}));

    // Calls never ask.
    view->reload();
    web(WebScriptEvent::Kind::Finish);
    view->historyBack();
    web(WebScriptEvent::Kind::Finish);
    view->historyForward();
    web(WebScriptEvent::Kind::Finish);
    view->loadURLText("http://third.test/");
    web(WebScriptEvent::Kind::Finish);
    for (const std::string& line : takeLog())
        EXPECT_EQ(line.find("locationChanging"), std::string::npos) << line;
    EXPECT_EQ(location(), "http://third.test/");

    web(WebScriptEvent::Kind::Navigate, "sms:123");
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"error 3229 The protocol is not supported.: sms:123"}));
}

TEST_F(PlatformWebViewLinuxTest, APageWithTwoFramesCompletesOnce)
{
    view->loadURLText("http://page.test/");
    web(WebScriptEvent::Kind::Navigate, "http://page.test/frame1");
    web(WebScriptEvent::Kind::Navigate, "http://page.test/frame2");
    web(WebScriptEvent::Kind::Finish);
    web(WebScriptEvent::Kind::Finish);
    EXPECT_EQ(view->controller().requestsFinishedCount(), 1);
    web(WebScriptEvent::Kind::Finish);
    std::vector<std::string> log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete"), 1);
    EXPECT_EQ(log.back(), "complete");
}

TEST_F(PlatformWebViewLinuxTest, FailuresReportTheirDescription)
{
    view->loadURLText("http://page.test/");
    web(WebScriptEvent::Kind::Fail, "Could not connect.", -1004);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"locationChange", "error 0 Could not connect."}));
    EXPECT_EQ(view->titleText(), "");
    EXPECT_EQ(location(), "http://page.test/");
}

TEST_F(PlatformWebViewLinuxTest, ACertificateContinuedIsTrustedUntilTheNextSequence)
{
    answers.trust["secure.test"] = platform::WebAnswers::Trust::Refuse;
    answers.alertContinues = {true};
    view->loadURLText("https://secure.test/");
    takeLog();
    web(WebScriptEvent::Kind::Tls, "secure.test");
    EXPECT_TRUE(view->controller().processingInvalidCertificate());
    turns();
    ASSERT_EQ(scripted->alertLog().size(), 1u);
    EXPECT_EQ(scripted->alertLog()[0],
              "Cannot Verify Server Identity |  can't verify the identity of \"secure.test\". To access this content "
              "anyway, choose \"Continue\" and retry last action. | Cancel | Continue");
    EXPECT_TRUE(view->controller().isTrustedServer("secure.test"));
    EXPECT_FALSE(view->controller().processingInvalidCertificate());
    EXPECT_TRUE(takeLog().empty()) << "no error once accepted";

    view->loadURLText("https://secure.test/again");
    EXPECT_FALSE(view->controller().isTrustedServer("secure.test")) << "a new sequence forgets";
}

TEST_F(PlatformWebViewLinuxTest, ACertificateCancelledReportsTheFirstFailure)
{
    answers.trust["secure.test"] = platform::WebAnswers::Trust::Refuse;
    answers.alertContinues = {false};
    view->loadURLText("https://secure.test/");
    takeLog();
    web(WebScriptEvent::Kind::Tls, "secure.test");
    turns();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"error 0 The certificate for this server is invalid."}));
    EXPECT_FALSE(view->controller().isTrustedServer("secure.test"));

    // An unreachable server, and no alert answer left, report the same way.
    view->loadURLText("https://gone.test/");
    takeLog();
    web(WebScriptEvent::Kind::Tls, "gone.test");
    turns();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"error 0 The certificate for this server is invalid."}));
    EXPECT_EQ(scripted->alertLog().size(), 1u);
}

TEST_F(PlatformWebViewLinuxTest, GoingToTheBackgroundCancelsTheChallenge)
{
    answers.trust["secure.test"] = platform::WebAnswers::Trust::Refuse;
    answers.alertContinues = {true};
    view->loadURLText("https://secure.test/");
    web(WebScriptEvent::Kind::Tls, "secure.test");
    platform::RunLoop::main().runOneTurn(); // the connection's challenge: the alert opens
    ASSERT_TRUE(view->controller().invalidCertificateDialogOpen());
    takeLog();
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(view->controller().invalidCertificateDialogOpen());
    turns();
    EXPECT_FALSE(view->controller().isTrustedServer("secure.test"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"error 0 The certificate for this server is invalid."}));
    EXPECT_EQ(answers.nextAlert, 0u) << "the script's answer stays unused";
}

TEST_F(PlatformWebViewLinuxTest, AViewDeletedWithItsAlertOpenHearsNoAnswer)
{
    answers.trust["secure.test"] = platform::WebAnswers::Trust::Refuse;
    answers.alertContinues = {true};
    view->loadURLText("https://secure.test/");
    web(WebScriptEvent::Kind::Tls, "secure.test");
    platform::RunLoop::main().runOneTurn();
    ASSERT_TRUE(view->controller().invalidCertificateDialogOpen());
    takeLog();
    view->release();
    view = nullptr;
    turns();
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(answers.nextAlert, 0u);
}

TEST_F(PlatformWebViewLinuxTest, DisposeIsSilentAndEndsWithTheEmptyLoad)
{
    view->loadURLText("http://page.test/");
    takeLog();
    view->dispose();
    EXPECT_TRUE(view->tornDown());
    EXPECT_EQ(view->locationText(), std::nullopt);
    view->loadURLText("http://other.test/");
    web(WebScriptEvent::Kind::Finish);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(scripted->delegate(), &view->controller());
    turns();
    EXPECT_EQ(scripted->delegate(), nullptr) << "the view went with the failed empty load";
    view = nullptr;
}

TEST_F(PlatformWebViewLinuxTest, TouchesMoveTheFocus)
{
    view->pointInsideWebView(true);
    view->pointInsideWebView(true);
    view->pointInsideWebView(false);
    view->pointInsideWebView(false);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"focusIn 1", "focusOut 1"}));
}

TEST_F(PlatformWebViewLinuxTest, DrawingRendersThePageIntoTheBitmap)
{
    player.heapCanvases = true;
    auto* bitmap = dynamic_cast<BitmapDataObject*>(constructWith(pg::cid::BitmapData, "iibu", 4, 4, true, 0u));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(view->drawViewPortToBitmapData(bitmap));
    Atom pixel = undefinedAtom;
    EXPECT_EQ(asMovie([&] { pixel = callMethod(pg::mid::BitmapData_getPixel32, bitmap, {makeIntAtom(2), makeIntAtom(3)}); }),
              nullptr);
    EXPECT_EQ(AvmCore::toUint32(pixel), 0xFFFFFFFFu) << "the scripted page is blank white";
    view->dispose();
    EXPECT_FALSE(view->drawViewPortToBitmapData(bitmap));
}

class WebViewPlacementTest : public PlatformWebViewLinuxTest {
protected:
    WebViewPlacementTest()
    {
        player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                                   [](vello::DisplayList* made) { delete made; }},
                                  player);
        list = player.mainDisplayList();
        window.displayList = list;
        client.window = &window;
    }
    ~WebViewPlacementTest() override
    {
        client.window = nullptr;
        if (view && !view->tornDown())
            view->release();
        view = nullptr;
        player.m_displayList.reset();
    }
    // The stage drawn at `scale` device pixels per stage pixel, moved by (tx, ty).
    void stageAt(double scale, int32_t tx, int32_t ty)
    {
        render::matrixSetABCD(&list->baseTransform.matrix, scale / 20, 0, 0, scale / 20, tx, ty);
    }
    platform::Rect frame() const { return scripted->frame(); }

    vello::DisplayList* list = nullptr;
    vello::coreplayer::Window window{&player};
};

TEST_F(WebViewPlacementTest, TheViewPortFollowsTheStageTransformAndScreenScale)
{
    view->addedToStage(nullptr);
    EXPECT_EQ(scripted->superview(), host.stage.get());
    stageAt(2, 10, 20);
    host.scale = 2;
    view->setViewPort({5, 105, 10, 60});
    EXPECT_EQ(frame(), (platform::Rect{{10, 20}, {100, 50}}));

    // Full screen: the source rectangle shown at the destination.
    stageAt(1, 0, 0);
    host.scale = 1;
    host.fullScreen = true;
    host.fullScreenSource = {100, 300, 0, 100};
    host.fullScreenDestination = {0, 400, 0, 200};
    view->setViewPort({100, 200, 0, 50});
    EXPECT_EQ(frame(), (platform::Rect{{0, 0}, {200, 100}}));

    view->removedFromStage(nullptr);
    EXPECT_EQ(scripted->superview(), nullptr);
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

using WindowWebViewTest = PlayerApiTest;

TEST_F(WindowWebViewTest, EveryLoadFailsOnceWithoutAnEngine)
{
    RecordingClient client;
    TestHost host;
    host.owner = &player;
    vello::PlatformWebViewLinux* view =
        vello::PlatformWebViewLinux::create(&core, &client, &host, platform::makeEngineLessWebView());
    ASSERT_NE(view, nullptr);
    view->loadURLText("http://page.test/");
    view->loadStringText("<p>text</p>", "text/html");
    for (int i = 0; i < 4; ++i)
        platform::RunLoop::main().runOneTurn();
    EXPECT_EQ(client.log, (std::vector<std::string>{"error 0 No web engine in this window.",
                                                    "error 0 No web engine in this window."}));
    EXPECT_EQ(view->titleText(), "");
    EXPECT_EQ(view->locationText().value_or("(null)"), "<p>text</p>") << "the string, as after a failed load";
    EXPECT_FALSE(view->drawViewPortToBitmapData(nullptr));
    view->release();
}

} // namespace
} // namespace ovrik::test

namespace vello::test {
namespace {

void at(double seconds, std::function<void()> body)
{
    platform::Timer::schedule(platform::RunLoop::main(), seconds, false,
                              [body = std::move(body)](platform::Timer&) { body(); });
}

// Pans the stage controller's view; no player behind it.
class ControllerHost final : public WebViewHost {
public:
    CorePlayer* player() override { return nullptr; }
    platform::View* stageView() override { return controller ? &controller->stageView() : nullptr; }
    CTStageViewController* stageViewController() override { return controller.get(); }
    bool fullScreenMapping(render::SRECT*, render::SRECT*) override { return false; }
    double screenScale() override { return 1; }

    platform::Ref<CTStageViewController> controller;
};

TEST(WebViewKeyboardTest, AKeyboardOverTheTapPointPansTheStageAndItsHidingPansBack)
{
    platform::HeadlessConfig config;
    config.screen.statusBarHeight = 0;
    std::vector<double> lifts;
    ControllerHost host;
    ovrik::test::RecordingClient client;
    PlatformWebViewLinux* view = nullptr;
    auto lift = [&] { lifts.push_back(-host.controller->stageView().transform().ty); };
    auto keyboard = [](double height) {
        platform::NotificationCenter::defaultCenter().post(
            height > 0 ? platform::kKeyboardDidShowNotification : platform::kKeyboardDidHideNotification, nullptr,
            platform::makeRect(0, 480 - height, 320, height));
    };
    runShell(
        "end 2\n",
        [&](ShellTestDelegate&) {
            host.controller = platform::makeRef<CTStageViewController>();
            auto scripted = platform::makeRef<platform::ScriptedWebView>(nullptr);
            view = PlatformWebViewLinux::create(nullptr, &client, &host, scripted);
            view->addedToStage(nullptr);
            scripted->setFrame(platform::makeRect(0, 380, 320, 100));
            view->setTapPoint({10, 400});
            keyboard(200);
            at(0.5, [&] {
                lift();
                EXPECT_TRUE(host.controller->stageWebViewScrolled());
                keyboard(0);
            });
            at(1.0, [&] {
                lift();
                EXPECT_FALSE(host.controller->stageWebViewScrolled());
                // A tap above the keyboard's frame moves nothing.
                view->setTapPoint({10, 100});
                keyboard(200);
            });
            at(1.5, [&] {
                lift();
                view->release();
                view = nullptr;
            });
        },
        config);
    // (380 - 0) - (280 - 100) / 2 = 290, as far as 480 - 280 = 200; back to rest.
    EXPECT_EQ(lifts, (std::vector<double>{200, 0, 0}));
}

} // namespace
} // namespace vello::test
