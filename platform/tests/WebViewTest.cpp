// The platform web views: the input script's web lines and answers, the scripted view's
// loads, history and reports, its certificate connection and alert answered by the
// script, and the window's view that fails every load.
#include "platform/InputScript.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ScriptEvent;
using platform::WebAnswers;
using platform::WebScriptEvent;

// Keeps each report as a line; allows every navigation unless told.
class RecordingDelegate final : public platform::WebViewDelegate, public platform::ServerConnectionDelegate {
public:
    bool webViewShouldStartLoad(platform::WebView&, const std::string& url, platform::WebNavigationType type) override
    {
        log.push_back("should " + url + " " + std::to_string(int(type)));
        return allow;
    }
    void webViewDidStartLoad(platform::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(platform::WebView&) override { log.push_back("finish"); }
    void webViewDidFailLoad(platform::WebView&, const platform::WebError& error) override
    {
        log.push_back("fail " + std::to_string(error.code) + " " + error.description + " " + error.failingURL);
    }
    void webViewTouched(platform::WebView&, bool, platform::Point) override {}
    bool connectionCanAuthenticate(const std::string& host, const std::string&) override
    {
        log.push_back("can " + host);
        return true;
    }
    void connectionDidReceiveChallenge(const platform::Ref<platform::TrustChallenge>& challenge) override
    {
        int32_t result = 0;
        challenge->evaluateTrust(&result);
        log.push_back("challenge " + challenge->host() + " " + std::to_string(result));
        if (result == 1)
            challenge->useServerTrust();
        else
            challenge->cancel();
    }
    void connectionDidReceiveResponse() override { log.push_back("response"); }
    void connectionDidFail(const platform::WebError& error) override
    {
        log.push_back("connection fail " + std::to_string(error.code));
    }

    std::vector<std::string> log;
    bool allow = true;
};

void turns()
{
    for (int i = 0; i < 4; ++i)
        platform::RunLoop::main().runOneTurn();
}

TEST(WebViewTest, WebLinesReadAsEventsAndAnswers)
{
    const auto result = platform::parseInputScript("trust a.test accept\ntrust b.test refuse\nalert continue\n"
                                                   "alert cancel\n1 web finish\n2 web fail -1004 No route here\n"
                                                   "3 web navigate http://x.test/a b\n4 web title A  title\n"
                                                   "5 web tls b.test\n");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.script.web.trust.at("a.test"), WebAnswers::Trust::Accept);
    EXPECT_EQ(result.script.web.trust.at("b.test"), WebAnswers::Trust::Refuse);
    EXPECT_EQ(result.script.web.alertContinues, (std::vector<bool>{true, false}));
    std::vector<std::string> seen;
    for (const ScriptEvent& event : result.script.events) {
        ASSERT_EQ(event.kind, ScriptEvent::Kind::Web);
        seen.push_back(std::to_string(int(event.web.kind)) + " " + std::to_string(event.web.code) + " "
                       + event.web.text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0 0 ", "1 -1004 No route here", "2 0 http://x.test/a b",
                                              "3 0 A  title", "4 0 b.test"}));
    for (const char* bad : {"1 web\n", "1 web fail x y\n", "1 web tls\n", "1 web jump\n", "trust a.test maybe\n",
                            "alert yes\n", "1 web finish now\n"}) {
        EXPECT_TRUE(platform::parseInputScript(bad).error) << bad;
    }
}

TEST(WebViewTest, TheScriptedViewLoadsNothingAndReportsTheScript)
{
    WebAnswers answers;
    auto view = platform::makeRef<platform::ScriptedWebView>(&answers);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->loadRequest("http://a.test/");
    EXPECT_TRUE(view->isLoading());
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Title, 0, "Page A"});
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Finish, 0, ""});
    EXPECT_EQ(view->evaluateScript("document.title"), "Page A");
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Navigate, 0, "http://b.test/"});
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Fail, -1004, "No route"});
    EXPECT_EQ(view->evaluateScript("document.title"), "") << "a new page has no title yet";
    EXPECT_TRUE(view->canGoBack());
    view->goBack();
    EXPECT_EQ(view->requestURL().value_or(""), "http://a.test/");
    EXPECT_TRUE(view->canGoForward());
    delegate.allow = false;
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Finish, 0, ""});
    platform::ScriptedWebView::deliver({WebScriptEvent::Kind::Navigate, 0, "http://c.test/"});
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"should http://a.test/ 5", "start", "finish", "should http://b.test/ 0",
                                        "start", "fail -1004 No route http://b.test/", "should http://a.test/ 2",
                                        "start", "finish", "should http://c.test/ 0",
                                        "fail 102 Frame load interrupted http://c.test/"}));
    delegate.log.clear();
    view->loadRequest(std::nullopt);
    EXPECT_TRUE(delegate.log.empty()) << "the empty load fails on a later turn";
    turns();
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"fail -999 cancelled "}));
    view->setDelegate(nullptr);
}

TEST(WebViewTest, CertificateChecksAndAlertsTakeTheScriptsAnswers)
{
    WebAnswers answers;
    answers.trust["good.test"] = WebAnswers::Trust::Accept;
    answers.trust["bad.test"] = WebAnswers::Trust::Refuse;
    answers.alertContinues = {true};
    auto view = platform::makeRef<platform::ScriptedWebView>(&answers);
    RecordingDelegate delegate;
    auto good = view->openServerConnection("https://good.test/page", delegate);
    auto bad = view->openServerConnection("https://user@bad.test:443/", delegate);
    auto gone = view->openServerConnection("https://gone.test/", delegate);
    auto cancelled = view->openServerConnection("https://good.test/", delegate);
    cancelled->cancel();
    turns();
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"can good.test", "challenge good.test 1", "can bad.test",
                                        "challenge bad.test 5", "connection fail -1004", "response",
                                        "connection fail -999"}));

    std::vector<int32_t> chosen;
    auto first = view->makeAlert("T", "M", "Cancel", {"Continue"}, [&](int32_t index) { chosen.push_back(index); });
    auto second = view->makeAlert("T", "M", "Cancel", {"Continue"}, [&](int32_t index) { chosen.push_back(index); });
    auto third = view->makeAlert("T", "M", "Cancel", {"Continue"}, [&](int32_t index) { chosen.push_back(index); });
    first->show();
    second->show();
    third->show();
    third->dismiss(0);
    turns();
    EXPECT_EQ(chosen, (std::vector<int32_t>{0, 1, 0})) << "dismissed, continued, none left: cancelled";
    EXPECT_EQ(view->alertLog().front(), "T | M | Cancel | Continue");
}

TEST(WebViewTest, TheWindowsViewFailsEveryLoad)
{
    auto view = platform::makeEngineLessWebView();
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->loadRequest("http://a.test/");
    view->loadHTMLString("<p>x</p>", "http://base.invalid/");
    turns();
    EXPECT_EQ(delegate.log,
              (std::vector<std::string>{"should http://a.test/ 5", "start", "should http://base.invalid/ 5", "start",
                                        "fail 0 No web engine in this window. http://a.test/",
                                        "fail 0 No web engine in this window. http://base.invalid/"}));
    EXPECT_FALSE(view->requestURL());
    view->setDelegate(nullptr);
}

} // namespace
