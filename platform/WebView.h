// The platform's web view: a view of the UI tree that loads pages, keeps their history,
// evaluates script in them and draws its layer into a bitmap context, telling its
// delegate of every navigation. Beside it, what a browser view needs of the system: a
// connection that obtains a server's certificate challenge (its trust evaluated,
// answered with that trust or cancelled) and an alert that asks the user.
//
// No web engine is part of this system's frameworks. The window's web view refuses every
// load with `kNoEngineDescription`; the headless one (`ScriptedWebView`) loads nothing
// and reports what the input script's web lines say (InputScript.h).
#pragma once

#include "platform/Ref.h"
#include "platform/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

class BitmapContext;
class WebView;

inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
// A load the delegate refused.
inline constexpr int32_t kFrameLoadInterruptedError = 102;
inline constexpr int32_t kCancelledError = -999;
// The server certificate errors: a bad date, an untrusted root, an unknown root, not yet
// valid.
inline constexpr int32_t kServerCertificateHasBadDate = -1201;
inline constexpr int32_t kServerCertificateUntrusted = -1202;
inline constexpr int32_t kServerCertificateHasUnknownRoot = -1203;
inline constexpr int32_t kServerCertificateNotYetValid = -1204;
inline constexpr int32_t kCannotConnectToHost = -1004;
// The authentication method of a server-trust challenge.
inline constexpr const char* kServerTrustMethod = "NSURLAuthenticationMethodServerTrust";
// What the window's web view answers every load with.
inline constexpr const char* kNoEngineDescription = "No web engine in this window.";

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebError {
    std::string domain;
    int32_t code = 0;
    std::string description;
    std::string failingURL;
};

// Not retained by the view: its owner clears it before it dies.
class WebViewDelegate {
public:
    // Whether the navigation to `url` may start; an empty URL is the empty load.
    virtual bool webViewShouldStartLoad(WebView& view, const std::string& url, WebNavigationType type) = 0;
    virtual void webViewDidStartLoad(WebView& view) = 0;
    virtual void webViewDidFinishLoad(WebView& view) = 0;
    virtual void webViewDidFailLoad(WebView& view, const WebError& error) = 0;
    // A touch of the view's superview: whether it lies inside the view, and its point
    // in window coordinates ((0, 0) when outside).
    virtual void webViewTouched(WebView& view, bool inside, Point windowPoint) = 0;

protected:
    ~WebViewDelegate() = default;
};

// A server's certificate challenge.
class TrustChallenge : public Object {
public:
    virtual const std::string& host() const = 0;
    virtual int32_t previousFailureCount() const = 0;
    // Evaluates the server's trust: false when the evaluation itself failed, else its
    // result in `*result` (1 proceed, 4 unspecified, 5 recoverable failure, ...).
    virtual bool evaluateTrust(int32_t* result) = 0;
    // Answers with a credential for the server's trust, or cancels.
    virtual void useServerTrust() = 0;
    virtual void cancel() = 0;
};

class ServerConnectionDelegate {
public:
    virtual bool connectionCanAuthenticate(const std::string& host, const std::string& method) = 0;
    virtual void connectionDidReceiveChallenge(const Ref<TrustChallenge>& challenge) = 0;
    // The server answered: its certificate was accepted.
    virtual void connectionDidReceiveResponse() = 0;
    // Not accepted, or the server is unreachable.
    virtual void connectionDidFail(const WebError& error) = 0;

protected:
    ~ServerConnectionDelegate() = default;
};

// Runs on the main run loop; cancelled, it tells its delegate nothing more.
class ServerConnection : public Object {
public:
    virtual void cancel() = 0;
};

// An alert with a title, a message, a cancel button (index 0) and other buttons; its
// callback hears the chosen index once, unless it was dismissed silently.
class Alert : public Object {
public:
    using Chosen = std::function<void(int32_t index)>;
    virtual void show() = 0;
    // Closes it as if `index` had been chosen.
    virtual void dismiss(int32_t index) = 0;
    virtual bool isOpen() const = 0;
};

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {})
        : View(frame)
    {
    }

    void setDelegate(WebViewDelegate* delegate) { m_delegate = delegate; }
    WebViewDelegate* delegate() const { return m_delegate; }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }
    uint32_t dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(uint32_t types) { m_dataDetectorTypes = types; }
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool enabled) { m_userInteraction = enabled; }

    // None: the empty load, which fails at once.
    virtual void loadRequest(const std::optional<std::string>& url) = 0;
    virtual void loadData(std::span<const uint8_t> data, const std::string& mimeType, const std::string& encoding,
                          const std::string& baseURL) = 0;
    virtual void loadHTMLString(const std::string& text, const std::string& baseURL) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // The current request's URL; none without a request.
    virtual std::optional<std::string> requestURL() const = 0;
    virtual bool isLoading() const = 0;
    virtual std::string evaluateScript(const std::string& script) = 0;
    // Draws the layer into the context; false when there is nothing to draw with.
    virtual bool renderInContext(BitmapContext& context) = 0;

    virtual Ref<ServerConnection> openServerConnection(const std::string& url, ServerConnectionDelegate& delegate) = 0;
    virtual Ref<Alert> makeAlert(const std::string& title, const std::string& message, const std::string& cancel,
                                 const std::vector<std::string>& others, Alert::Chosen chosen) = 0;

protected:
    ~WebView() override = default;

private:
    WebViewDelegate* m_delegate = nullptr;
    bool m_scalesPageToFit = false;
    uint32_t m_dataDetectorTypes = ~0u;
    bool m_userInteraction = false;
};

// What the input script answers a headless web view with.
struct WebAnswers {
    enum class Trust { Accept, Refuse, Unreachable };
    // The server trust of each host (`trust HOST accept|refuse|unreachable`); a host
    // without a line is unreachable.
    std::map<std::string, Trust> trust;
    // The alerts' answers in order (`alert continue|cancel`); none left: cancel.
    std::vector<bool> alertContinues;
    size_t nextAlert = 0;
};

// One `T web ...` line.
struct WebScriptEvent {
    enum class Kind { Finish, Fail, Navigate, Title, Tls };
    Kind kind = Kind::Finish;
    int32_t code = 0;
    std::string text; // Fail: the description; Navigate: the URL; Title: the title; Tls: the host
};

// The window's web view: every load fails with `kNoEngineDescription`.
Ref<WebView> makeEngineLessWebView();

// The headless web view: loads nothing, keeps a history of the URLs it was asked for and
// reports what the script's web lines say, to every scripted view alive. A navigation
// while a load is outstanding is one of the page's frames (the page stays); "finish",
// "fail" and "tls" end an outstanding load and do nothing without one. A refused
// navigation fails with 102; the empty load fails with -999 on a later turn. `answers`
// is the backend's and outlives the views.
class ScriptedWebView final : public WebView {
public:
    explicit ScriptedWebView(WebAnswers* answers);

    // Each web line goes to every scripted view alive, in the order they were made.
    static void deliver(const WebScriptEvent& event);
    // The alerts made, in order (the last one may be open).
    const std::vector<std::string>& alertLog() const { return m_alertLog; }
    const std::vector<std::string>& scriptsRun() const { return m_scripts; }
    // What the last loadData or loadHTMLString was given (UTF-16 data stays as bytes).
    const std::string& lastLoadedBody() const { return m_lastBody; }
    const std::string& lastLoadedMimeType() const { return m_lastMimeType; }

    void loadRequest(const std::optional<std::string>& url) override;
    void loadData(std::span<const uint8_t> data, const std::string& mimeType, const std::string& encoding,
                  const std::string& baseURL) override;
    void loadHTMLString(const std::string& text, const std::string& baseURL) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return m_current > 0 && !m_history.empty(); }
    bool canGoForward() const override { return m_current + 1 < m_history.size(); }
    std::optional<std::string> requestURL() const override;
    bool isLoading() const override { return m_loads > 0; }
    // "document.title" answers the scripted title; anything else is kept and answers "".
    std::string evaluateScript(const std::string& script) override;
    // A blank white page.
    bool renderInContext(BitmapContext& context) override;
    Ref<ServerConnection> openServerConnection(const std::string& url, ServerConnectionDelegate& delegate) override;
    Ref<Alert> makeAlert(const std::string& title, const std::string& message, const std::string& cancel,
                         const std::vector<std::string>& others, Alert::Chosen chosen) override;

protected:
    ~ScriptedWebView() override;

private:
    void handle(const WebScriptEvent& event);
    // Asks the delegate, then starts a load of `url` at the history's place.
    bool navigate(const std::string& url, WebNavigationType type, bool newEntry);
    void start(const std::string& url, bool newEntry);

    WebAnswers* m_answers;
    std::vector<std::string> m_history;
    size_t m_current = 0;
    // The loads started and not yet finished or failed (a page and its frames).
    int32_t m_loads = 0;
    std::string m_title;
    std::vector<std::string> m_alertLog;
    std::vector<std::string> m_scripts;
    std::string m_lastBody;
    std::string m_lastMimeType;
};

} // namespace platform
