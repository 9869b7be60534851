#include "platform/WebView.h"

#include "platform/Backend.h"
#include "platform/BitmapContext.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Alerts and connections that ask nobody: used where no script answers.
class SilentAlert final : public Alert {
public:
    explicit SilentAlert(Chosen chosen)
        : m_chosen(std::move(chosen))
    {
    }
    void show() override { m_open = true; }
    void dismiss(int32_t index) override
    {
        if (!std::exchange(m_open, false))
            return;
        if (Chosen chosen = std::exchange(m_chosen, {}))
            chosen(index);
    }
    bool isOpen() const override { return m_open; }

private:
    Chosen m_chosen;
    bool m_open = false;
};

// The host of "scheme://user@host:port/...": empty when there is none.
std::string hostOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest.substr(0, rest.find(':'));
}

// The window's view: nothing loads; a refused load tells nobody, an allowed one fails.
class EngineLessWebView final : public WebView {
public:
    void loadRequest(const std::optional<std::string>& url) override
    {
        const std::string target = url.value_or("");
        if (!url) {
            failLater(target, kCancelledError, "cancelled");
            return;
        }
        if (delegate() && !delegate()->webViewShouldStartLoad(*this, target, WebNavigationType::Other))
            return;
        if (delegate())
            delegate()->webViewDidStartLoad(*this);
        failLater(target, 0, kNoEngineDescription);
    }
    void loadData(std::span<const uint8_t>, const std::string&, const std::string&, const std::string& baseURL) override
    {
        loadRequest(baseURL);
    }
    void loadHTMLString(const std::string&, const std::string& baseURL) override { loadRequest(baseURL); }
    void stopLoading() override {}
    void reload() override {}
    void goBack() override {}
    void goForward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    std::optional<std::string> requestURL() const override { return std::nullopt; }
    bool isLoading() const override { return false; }
    std::string evaluateScript(const std::string&) override { return {}; }
    bool renderInContext(BitmapContext&) override { return false; }
    Ref<ServerConnection> openServerConnection(const std::string&, ServerConnectionDelegate&) override
    {
        return nullptr;
    }
    Ref<Alert> makeAlert(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&,
                         Alert::Chosen chosen) override
    {
        return makeRef<SilentAlert>(std::move(chosen));
    }

private:
    ~EngineLessWebView() override = default;

    // On the next turn, as a real load fails after the call that started it.
    void failLater(const std::string& url, int32_t code, const char* description)
    {
        Ref<WebView> self(this);
        RunLoop::main().post([self, url, code, description] {
            if (WebViewDelegate* target = self->delegate())
                target->webViewDidFailLoad(*self, {kURLErrorDomain, code, description, url});
        });
    }
};

std::vector<ScriptedWebView*>& liveScriptedViews()
{
    static std::vector<ScriptedWebView*> views;
    return views;
}

class ScriptedChallenge;

// The connection of a certificate check: on the next turn it asks its delegate whether
// to authenticate, then answers as the script's trust line for the host says.
class ScriptedConnection final : public ServerConnection {
public:
    ScriptedConnection(std::string host, WebAnswers::Trust trust, ServerConnectionDelegate& delegate)
        : m_host(std::move(host))
        , m_trust(trust)
        , m_delegate(&delegate)
    {
    }
    void cancel() override { m_delegate = nullptr; }
    void begin();
    // The challenge's answer.
    void answered(bool accepted)
    {
        Ref<ScriptedConnection> self(this);
        RunLoop::main().post([self, accepted] {
            if (!self->m_delegate)
                return;
            if (accepted)
                self->m_delegate->connectionDidReceiveResponse();
            else
                self->m_delegate->connectionDidFail({kURLErrorDomain, kCancelledError, "cancelled", self->m_host});
        });
    }
    WebAnswers::Trust trust() const { return m_trust; }

private:
    std::string m_host;
    WebAnswers::Trust m_trust;
    ServerConnectionDelegate* m_delegate;
};

class ScriptedChallenge final : public TrustChallenge {
public:
    ScriptedChallenge(std::string host, Ref<ScriptedConnection> connection)
        : m_host(std::move(host))
        , m_connection(std::move(connection))
    {
    }
    const std::string& host() const override { return m_host; }
    int32_t previousFailureCount() const override { return 0; }
    bool evaluateTrust(int32_t* result) override
    {
        // Proceed for an accepted host, a recoverable failure for a refused one.
        *result = m_connection->trust() == WebAnswers::Trust::Accept ? 1 : 5;
        return true;
    }
    void useServerTrust() override { answer(true); }
    void cancel() override { answer(false); }

private:
    void answer(bool accepted)
    {
        if (std::exchange(m_answered, true))
            return;
        m_connection->answered(accepted);
    }
    std::string m_host;
    Ref<ScriptedConnection> m_connection;
    bool m_answered = false;
};

void ScriptedConnection::begin()
{
    Ref<ScriptedConnection> self(this);
    RunLoop::main().post([self] {
        ServerConnectionDelegate* const target = self->m_delegate;
        if (!target)
            return;
        if (self->m_trust == WebAnswers::Trust::Unreachable) {
            target->connectionDidFail({kURLErrorDomain, kCannotConnectToHost, "Could not connect to the server.",
                                       self->m_host});
            return;
        }
        if (!target->connectionCanAuthenticate(self->m_host, kServerTrustMethod)) {
            // No challenge is answered here: the server's response comes as it is.
            target->connectionDidReceiveResponse();
            return;
        }
        target->connectionDidReceiveChallenge(makeRef<ScriptedChallenge>(self->m_host, self));
    });
}

// An alert the script's next 'alert' line answers, on the turn after it shows, unless
// it was dismissed first.
class ScriptedAlert final : public Alert {
public:
    ScriptedAlert(WebAnswers* answers, Chosen chosen)
        : m_answers(answers)
        , m_chosen(std::move(chosen))
    {
    }
    void show() override
    {
        m_open = true;
        Ref<ScriptedAlert> self(this);
        RunLoop::main().post([self] {
            if (!self->m_open)
                return;
            WebAnswers* const answers = self->m_answers;
            const bool continues = answers && answers->nextAlert < answers->alertContinues.size()
                                   && answers->alertContinues[answers->nextAlert++];
            self->dismiss(continues ? 1 : 0);
        });
    }
    void dismiss(int32_t index) override
    {
        if (!std::exchange(m_open, false))
            return;
        if (Chosen chosen = std::exchange(m_chosen, {}))
            chosen(index);
    }
    bool isOpen() const override { return m_open; }

private:
    WebAnswers* m_answers;
    Chosen m_chosen;
    bool m_open = false;
};

} // namespace

Ref<WebView> makeEngineLessWebView()
{
    return makeRef<EngineLessWebView>();
}

Ref<WebView> Backend::makeWebView()
{
    return makeEngineLessWebView();
}

ScriptedWebView::ScriptedWebView(WebAnswers* answers)
    : m_answers(answers)
{
    liveScriptedViews().push_back(this);
}

ScriptedWebView::~ScriptedWebView()
{
    auto& views = liveScriptedViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void ScriptedWebView::deliver(const WebScriptEvent& event)
{
    // A copy, each view held: a report may make or end views.
    std::vector<Ref<WebView>> views;
    for (ScriptedWebView* view : liveScriptedViews())
        views.emplace_back(view);
    for (const Ref<WebView>& view : views) {
        auto* scripted = static_cast<ScriptedWebView*>(view.get());
        if (std::find(liveScriptedViews().begin(), liveScriptedViews().end(), scripted) != liveScriptedViews().end())
            scripted->handle(event);
    }
}

void ScriptedWebView::handle(const WebScriptEvent& event)
{
    WebViewDelegate* const target = delegate();
    switch (event.kind) {
    case WebScriptEvent::Kind::Title:
        m_title = event.text;
        return;
    case WebScriptEvent::Kind::Navigate:
        navigate(event.text, WebNavigationType::LinkClicked, true);
        return;
    case WebScriptEvent::Kind::Finish:
        if (m_loads == 0)
            return;
        --m_loads;
        if (target)
            target->webViewDidFinishLoad(*this);
        return;
    case WebScriptEvent::Kind::Fail:
    case WebScriptEvent::Kind::Tls: {
        if (m_loads == 0)
            return;
        --m_loads;
        WebError error;
        error.domain = kURLErrorDomain;
        if (event.kind == WebScriptEvent::Kind::Fail) {
            error.code = event.code;
            error.description = event.text;
            error.failingURL = requestURL().value_or("");
        } else {
            error.code = kServerCertificateUntrusted;
            error.description = "The certificate for this server is invalid.";
            error.failingURL = "https://" + event.text + "/";
        }
        if (target)
            target->webViewDidFailLoad(*this, error);
        return;
    }
    }
}

bool ScriptedWebView::navigate(const std::string& url, WebNavigationType type, bool newEntry)
{
    Ref<WebView> hold(this);
    if (delegate() && !delegate()->webViewShouldStartLoad(*this, url, type)) {
        if (delegate())
            delegate()->webViewDidFailLoad(*this, {kWebKitErrorDomain, kFrameLoadInterruptedError,
                                                   "Frame load interrupted", url});
        return false;
    }
    start(url, newEntry);
    return true;
}

void ScriptedWebView::start(const std::string& url, bool newEntry)
{
    // A load during another is one of the page's frames: the page stays where it is.
    if (m_loads == 0) {
        if (newEntry && (m_history.empty() || m_history[m_current] != url)) {
            if (!m_history.empty())
                m_history.resize(m_current + 1);
            m_history.push_back(url);
            m_current = m_history.size() - 1;
        } else if (m_history.empty()) {
            m_history.push_back(url);
            m_current = 0;
        } else {
            m_history[m_current] = url;
        }
        m_title.clear();
    }
    ++m_loads;
    if (delegate())
        delegate()->webViewDidStartLoad(*this);
}

void ScriptedWebView::loadRequest(const std::optional<std::string>& url)
{
    if (!url) {
        stopLoading();
        Ref<WebView> self(this);
        RunLoop::main().post([self] {
            if (WebViewDelegate* target = self->delegate())
                target->webViewDidFailLoad(*self, {kURLErrorDomain, kCancelledError, "cancelled", ""});
        });
        return;
    }
    navigate(*url, WebNavigationType::Other, true);
}

void ScriptedWebView::loadData(std::span<const uint8_t> data, const std::string& mimeType, const std::string&,
                               const std::string& baseURL)
{
    m_lastBody.assign(reinterpret_cast<const char*>(data.data()), data.size());
    m_lastMimeType = mimeType;
    navigate(baseURL, WebNavigationType::Other, true);
}

void ScriptedWebView::loadHTMLString(const std::string& text, const std::string& baseURL)
{
    m_lastBody = text;
    m_lastMimeType = "text/html";
    navigate(baseURL, WebNavigationType::Other, true);
}

void ScriptedWebView::stopLoading()
{
    m_loads = 0;
}

void ScriptedWebView::reload()
{
    if (!m_history.empty())
        navigate(m_history[m_current], WebNavigationType::Reload, false);
}

void ScriptedWebView::goBack()
{
    if (!canGoBack())
        return;
    --m_current;
    navigate(m_history[m_current], WebNavigationType::BackForward, false);
}

void ScriptedWebView::goForward()
{
    if (!canGoForward())
        return;
    ++m_current;
    navigate(m_history[m_current], WebNavigationType::BackForward, false);
}

std::optional<std::string> ScriptedWebView::requestURL() const
{
    if (m_history.empty())
        return std::nullopt;
    return m_history[m_current];
}

std::string ScriptedWebView::evaluateScript(const std::string& script)
{
    if (script == "document.title")
        return m_title;
    m_scripts.push_back(script);
    return {};
}

bool ScriptedWebView::renderInContext(BitmapContext& context)
{
    context.setFillColor({1, 1, 1, 1});
    context.fillRect({{0, 0}, {double(context.width()), double(context.height())}});
    return true;
}

Ref<ServerConnection> ScriptedWebView::openServerConnection(const std::string& url, ServerConnectionDelegate& delegate)
{
    const std::string host = hostOf(url);
    WebAnswers::Trust trust = WebAnswers::Trust::Unreachable;
    if (m_answers) {
        if (auto found = m_answers->trust.find(host); found != m_answers->trust.end())
            trust = found->second;
    }
    auto connection = makeRef<ScriptedConnection>(host, trust, delegate);
    connection->begin();
    return connection;
}

Ref<Alert> ScriptedWebView::makeAlert(const std::string& title, const std::string& message, const std::string& cancel,
                                      const std::vector<std::string>& others, Alert::Chosen chosen)
{
    std::string line = title + " | " + message + " | " + cancel;
    for (const std::string& other : others)
        line += " | " + other;
    m_alertLog.push_back(std::move(line));
    return makeRef<ScriptedAlert>(m_answers, std::move(chosen));
}

} // namespace platform
