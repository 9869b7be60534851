// The Linux web view: `CoreWebView` over one platform web view (platform/WebView.h) whose
// delegate is a `StageWebViewController`. It lies over the player's stage view at the
// rectangle the viewport covers on the screen, loads URLs and strings, answers history,
// location and title, draws the page into a BitmapData and reports navigation, loads,
// errors and focus to its client under the entry protocol.
//
// Teardown takes two steps: `dispose` marks the view and starts the empty load; the
// controller deletes the view when that load fails. Until then every call is ignored and
// nothing is reported.
#pragma once

#include "device/webview/CoreWebView.h"
#include "device/webview/WebViewUrl.h"

#include "platform/Geometry.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class View;
class WebView;
} // namespace platform

namespace vello {

class CorePlayer;
class CTStageViewController;
class StageWebViewController;

// What the Linux web view needs of the player that shows it.
class WebViewHost {
public:
    virtual ~WebViewHost() = default;
    virtual CorePlayer* player() = 0;
    // The stage view the web view lies over; null without one.
    virtual platform::View* stageView() = 0;
    // The stage view's controller, which pans the stage; null without one.
    virtual CTStageViewController* stageViewController() = 0;
    // Full screen with a full-screen source rectangle: the rectangle the stage shows and
    // the one it is shown at, both in device pixels. False otherwise.
    virtual bool fullScreenMapping(render::SRECT* source, render::SRECT* destination) = 0;
    // Device pixels per point.
    virtual double screenScale() = 0;
};

// Has the Linux player make this view for its stage web views (once; any thread).
void installLinuxWebViewMaker();

class PlatformWebViewLinux final : public CoreWebView {
public:
    static constexpr int64_t kTag = 467'798;

    // The web view and its controller for the core and client; null when the host makes
    // no web view.
    static PlatformWebViewLinux* create(ovrik::PlayerAvmCore* core, CoreWebViewClient* client, WebViewHost* host,
                                        platform::Ref<platform::WebView> webView);
    // The same with a host the view keeps.
    static PlatformWebViewLinux* create(ovrik::PlayerAvmCore* core, CoreWebViewClient* client,
                                        std::unique_ptr<WebViewHost> host, platform::Ref<platform::WebView> webView);
    ~PlatformWebViewLinux() override;

    void dispose() override;
    void stop() override;
    void reload() override;
    ovrik::String* getLocation() override;
    ovrik::String* getTitle() override;
    bool isHistoryBackEnabled() override;
    void historyBack() override;
    bool isHistoryForwardEnabled() override;
    void historyForward() override;
    void loadURL(ovrik::String* url) override;
    void loadString(ovrik::String* text, ovrik::String* mimeType) override;
    void assignFocus(int32_t) override {}
    void viewPortChanged() override;
    void addedToStage(SObject* stageNode) override;
    void removedFromStage(SObject* stageNode) override;
    void nativeFocusOut() override {}
    bool drawViewPortToBitmapData(ovrik::BitmapDataObject* bitmap) override;

    // The UTF-8 forms of the operations.
    void loadURLText(const std::string& url);
    void loadStringText(const std::string& text, const std::string& mimeType);
    std::optional<std::string> locationText();
    std::string titleText();
    // `loadString`'s steps 2 to 4 with a known base URL.
    void loadStringWithBase(const std::string& text, const std::string& mimeType, const std::string& baseURL);

    // From the stage view's hit test: whether a touch lies inside the view, and its point
    // in window coordinates ((0, 0) outside).
    void pointInsideWebView(bool inside);
    void setTapPoint(platform::Point point);
    platform::Point tapPoint() const { return m_tapPoint; }
    bool hasFocus() const { return m_hasFocus; }

    // The notifications to the client, each under the entry protocol and silent once
    // torn down.
    void notifyLoadFinished();
    void notifyLoadError(const std::string& text);
    void notifyUnsupportedProtocol(const std::string& url);
    // True when ActionScript prevented the navigation.
    bool notifyLocationChanging(const std::string& url);
    void notifyLocationChanged();

    // The keyboard shows with height `height` (the touch point lies under it), or hides.
    void keyboardWillShow(double height);
    void keyboardWillHide();

    bool loadStartedByCall() const { return m_loadStartedByCall; }
    void setLoadStartedByCall(bool started) { m_loadStartedByCall = started; }
    bool loadingString() const { return m_loadingString; }
    bool tornDown() const { return m_tornDown; }
    platform::WebView& webView() const;
    StageWebViewController& controller() const;
    platform::View* parentView() const { return m_parentView; }

private:
    PlatformWebViewLinux(ovrik::PlayerAvmCore* core, CoreWebViewClient* client, WebViewHost* host,
                         platform::Ref<platform::WebView> webView);
    void resetLoadState();
    CorePlayer* player() const;
    template <class Work>
    void notify(Work&& work);

    WebViewHost* m_host;
    std::unique_ptr<WebViewHost> m_ownedHost;
    platform::Ref<platform::WebView> m_webView;
    std::unique_ptr<StageWebViewController> m_controller;
    platform::View* m_parentView = nullptr;
    bool m_loadStartedByCall = false;
    bool m_hasFocus = false;
    platform::Point m_tapPoint{0, 0};
    bool m_loadFailed = false;
    bool m_loadingString = false;
    bool m_tornDown = false;
    double m_keyboardOverlap = 0;
};

} // namespace vello
