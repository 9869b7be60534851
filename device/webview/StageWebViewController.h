// The delegate of one Linux web view's platform view: it decides which navigations may
// proceed and asks ActionScript about the others ("locationChanging"), notices location
// changes, counts the page's outstanding loads to report completion, turns failures into
// error notifications, lets the user accept a server certificate the system does not
// trust, moves the stage out of the keyboard's way, and keeps the pages `loadString` made
// under synthetic base URLs so that history and reload can show them again.
#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Ref.h"
#include "platform/WebView.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vello {

class PlatformWebViewLinux;

class StageWebViewController final : public platform::WebViewDelegate, public platform::ServerConnectionDelegate {
public:
    // The alert's texts; the first placeholder is the application's name, the second
    // the host, the third the continue button's text.
    static constexpr const char* kAlertTitle = "Cannot Verify Server Identity";
    static constexpr const char* kAlertMessage =
        "%@ can't verify the identity of \"%@\". To access this content anyway, choose \"%@\" and retry last action.";
    static constexpr const char* kCancelButton = "Cancel";
    static constexpr const char* kContinueButton = "Continue";

    // Observes the keyboard's notices and the move to the background.
    StageWebViewController();
    ~StageWebViewController();
    StageWebViewController(const StageWebViewController&) = delete;
    StageWebViewController& operator=(const StageWebViewController&) = delete;

    void setParent(PlatformWebViewLinux* parent) { m_parent = parent; }
    PlatformWebViewLinux* parent() const { return m_parent; }
    void setTearDown(bool tearDown) { m_tearDown = tearDown; }
    bool tearDown() const { return m_tearDown; }
    // Ignored while tearing down.
    void setLastRequestedURL(const std::string& url);
    // None while tearing down.
    std::optional<std::string> lastRequestedURL() const;
    const std::string& webViewLocation() const { return m_webViewLocation; }
    bool locationChangeDispatched() const { return m_locationChangeDispatched; }
    void resetRequestsFinishedCount();
    int32_t requestsFinishedCount() const { return m_requestsFinishedCount; }
    // The first registration of a URL wins.
    void addString(const std::string& baseURL, const std::string& text, const std::string& mimeType);
    // None while tearing down or for a URL without content.
    std::optional<std::string> contentForBaseURL(const std::string& baseURL) const;
    std::optional<std::string> mimeTypeForBaseURL(const std::string& baseURL) const;
    bool processingInvalidCertificate() const { return m_processingInvalidCertificate; }
    bool isTrustedServer(const std::string& host) const { return m_trustedServers.count(host) != 0; }
    bool invalidCertificateDialogOpen() const { return m_dialog && m_dialog->isOpen(); }

    // The stage view's hit test, on every touch.
    void pointInsideWebView(bool inside);
    void setTapPoint(platform::Point point);

    // The web view's delegate.
    bool webViewShouldStartLoad(platform::WebView& view, const std::string& url,
                                platform::WebNavigationType type) override;
    void webViewDidStartLoad(platform::WebView& view) override;
    void webViewDidFinishLoad(platform::WebView& view) override;
    void webViewDidFailLoad(platform::WebView& view, const platform::WebError& error) override;
    // `pointInsideWebView`, then `setTapPoint`.
    void webViewTouched(platform::WebView& view, bool inside, platform::Point windowPoint) override;

    // The certificate check's connection.
    bool connectionCanAuthenticate(const std::string& host, const std::string& method) override;
    void connectionDidReceiveChallenge(const platform::Ref<platform::TrustChallenge>& challenge) override;
    void connectionDidReceiveResponse() override;
    void connectionDidFail(const platform::WebError& error) override;

    void checkWebViewLocationChange(platform::WebView& view);
    // Dismisses an open certificate alert as by its first button and cancels the
    // challenge.
    void cancelInvalidCertificateDialog();

private:
    void incRequestsCount();
    void decRequestsCount();
    void displayInvalidCertificateAlert();
    void alertChosen(int32_t index);
    void handleAuthenticationContinue();
    void handleAuthenticationCancel();
    void endCertificateCheck();

    PlatformWebViewLinux* m_parent = nullptr;
    std::string m_lastRequestedURL;
    std::string m_webViewLocation;
    bool m_tearDown = false;
    bool m_locationChangeDispatched = false;
    int32_t m_requestsFinishedCount = 0;
    std::map<std::string, std::string> m_contentForBaseURL;
    std::map<std::string, std::string> m_mimeTypeForBaseURL;
    platform::Ref<platform::ServerConnection> m_serverConnection;
    platform::Ref<platform::TrustChallenge> m_challenge;
    std::set<std::string> m_trustedServers;
    int32_t m_originalCertificateErrorNumber = 0;
    std::string m_originalCertificateErrorDescription;
    bool m_processingInvalidCertificate = false;
    platform::Ref<platform::Alert> m_dialog;
    platform::ObserverToken m_keyboardShow;
    platform::ObserverToken m_keyboardHide;
    platform::ObserverToken m_background;
};

} // namespace vello
