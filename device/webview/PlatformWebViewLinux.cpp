#include "device/webview/PlatformWebViewLinux.h"

#include "device/webview/StageWebViewController.h"

#include "api/display/BitmapDataObject.h"
#include "player/bitmaps/SBitmapCore.h"
#include "render/software/Canvas.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerWindow.h"
#include "player/host/StageViewController.h"
#include "player/host/View.h"
#include "player/script3/PlayerAvmCore.h"

#include "platform/BitmapContext.h"
#include "platform/Clock.h"
#include "platform/View.h"
#include "platform/WebView.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

namespace vello {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string utf8Of(ovrik::String* text)
{
    ovrik::Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

std::atomic<uint64_t> g_baseURLCounter{0};

} // namespace

// ---- The view

PlatformWebViewLinux* PlatformWebViewLinux::create(ovrik::PlayerAvmCore* core, CoreWebViewClient* client,
                                                   WebViewHost* host, platform::Ref<platform::WebView> webView)
{
    if (!webView)
        return nullptr;
    return new PlatformWebViewLinux(core, client, host, std::move(webView));
}

PlatformWebViewLinux* PlatformWebViewLinux::create(ovrik::PlayerAvmCore* core, CoreWebViewClient* client,
                                                   std::unique_ptr<WebViewHost> host,
                                                   platform::Ref<platform::WebView> webView)
{
    PlatformWebViewLinux* const made = create(core, client, host.get(), std::move(webView));
    if (made)
        made->m_ownedHost = std::move(host);
    return made;
}

PlatformWebViewLinux::PlatformWebViewLinux(ovrik::PlayerAvmCore* core, CoreWebViewClient* client, WebViewHost* host,
                                           platform::Ref<platform::WebView> webView)
    : CoreWebView(core, client)
    , m_host(host)
    , m_webView(std::move(webView))
    , m_controller(std::make_unique<StageWebViewController>())
{
    m_controller->setParent(this);
    m_webView->setDelegate(m_controller.get());
    m_webView->setTag(kTag);
    m_webView->setScalesPageToFit(true);
    m_webView->setDataDetectorTypes(0);
    m_webView->setUserInteractionEnabled(true);
}

PlatformWebViewLinux::~PlatformWebViewLinux()
{
    m_webView->setDelegate(nullptr);
    m_webView->removeFromSuperview();
    m_controller->setParent(nullptr);
}

platform::WebView& PlatformWebViewLinux::webView() const
{
    return *m_webView;
}

StageWebViewController& PlatformWebViewLinux::controller() const
{
    return *m_controller;
}

CorePlayer* PlatformWebViewLinux::player() const
{
    if (m_host && m_host->player())
        return m_host->player();
    return m_core ? static_cast<CorePlayer*>(m_core->player()) : nullptr;
}

template <class Work>
void PlatformWebViewLinux::notify(Work&& work)
{
    if (m_tornDown || !m_client)
        return;
    runPlayerEntry(player(), std::forward<Work>(work));
}

void PlatformWebViewLinux::resetLoadState()
{
    m_loadFailed = false;
    m_loadingString = false;
    m_controller->resetRequestsFinishedCount();
}

void PlatformWebViewLinux::dispose()
{
    if (m_tornDown)
        return;
    stop();
    m_tornDown = true;
    m_controller->setTearDown(true);
    // The controller deletes this view when the empty load fails.
    m_webView->loadRequest(std::nullopt);
}

void PlatformWebViewLinux::stop()
{
    if (m_tornDown)
        return;
    m_webView->stopLoading();
    m_loadStartedByCall = false;
}

void PlatformWebViewLinux::reload()
{
    if (m_tornDown)
        return;
    stop();
    resetLoadState();
    m_loadStartedByCall = true;
    m_webView->reload();
}

bool PlatformWebViewLinux::isHistoryBackEnabled()
{
    return !m_tornDown && m_webView->canGoBack();
}

bool PlatformWebViewLinux::isHistoryForwardEnabled()
{
    return !m_tornDown && m_webView->canGoForward();
}

void PlatformWebViewLinux::historyBack()
{
    if (m_tornDown)
        return;
    stop();
    resetLoadState();
    m_loadStartedByCall = true;
    m_webView->goBack();
}

void PlatformWebViewLinux::historyForward()
{
    if (m_tornDown)
        return;
    stop();
    resetLoadState();
    m_loadStartedByCall = true;
    m_webView->goForward();
}

ovrik::String* PlatformWebViewLinux::getTitle()
{
    if (m_tornDown)
        return nullptr;
    const std::string title = titleText();
    return m_core->newStringUTF8(title.data(), int32_t(title.size()));
}

std::string PlatformWebViewLinux::titleText()
{
    if (m_tornDown || m_loadFailed || !m_webView->requestURL() || m_webView->isLoading())
        return {};
    return m_webView->evaluateScript("document.title");
}

ovrik::String* PlatformWebViewLinux::getLocation()
{
    const std::optional<std::string> location = locationText();
    if (!location)
        return nullptr;
    return m_core->newStringUTF8(location->data(), int32_t(location->size()));
}

std::optional<std::string> PlatformWebViewLinux::locationText()
{
    if (m_tornDown)
        return std::nullopt;
    const StageWebViewController& controller = *m_controller;
    if (m_loadingString)
        return controller.lastRequestedURL().value_or("");
    const std::optional<std::string> request = m_webView->requestURL();
    std::string result;
    if (!m_loadFailed && (!request || request->empty())) {
        result = "about:blank";
    } else if (m_loadFailed || m_webView->isLoading()) {
        if (controller.locationChangeDispatched() || !controller.webViewLocation().empty())
            result = controller.webViewLocation();
        else
            result = controller.lastRequestedURL().value_or("");
    } else {
        result = request.value_or("");
    }
    if (std::optional<std::string> text = controller.contentForBaseURL(result))
        return text;
    return result;
}

void PlatformWebViewLinux::loadURL(ovrik::String* url)
{
    loadURLText(utf8Of(url));
}

void PlatformWebViewLinux::loadURLText(const std::string& url)
{
    if (m_tornDown)
        return;
    stop();
    resetLoadState();
    m_loadStartedByCall = true;
    const std::optional<std::string> resolved = webViewURLFor(url);
    if (!resolved) {
        m_controller->setLastRequestedURL(url);
        notifyUnsupportedProtocol(url);
        return;
    }
    const int32_t scheme = webscheme::index(webscheme::schemeOf(*resolved));
    if (scheme == webscheme::kJavascript) {
        m_webView->evaluateScript(url);
        m_loadStartedByCall = false;
        return;
    }
    if (scheme == webscheme::kUnknown) {
        m_controller->setLastRequestedURL(url);
        notifyUnsupportedProtocol(url);
        return;
    }
    m_webView->loadRequest(*resolved);
}

void PlatformWebViewLinux::loadString(ovrik::String* text, ovrik::String* mimeType)
{
    loadStringText(utf8Of(text), utf8Of(mimeType));
}

void PlatformWebViewLinux::loadStringText(const std::string& text, const std::string& mimeType)
{
    if (m_tornDown)
        return;
    // Every call its own base URL: two pages of one second keep their own texts.
    const int64_t seconds = platform::processClock().wallClockMicroseconds() / 1'000'000;
    loadStringWithBase(text, mimeType, syntheticBaseURL(seconds, ++g_baseURLCounter));
}

void PlatformWebViewLinux::loadStringWithBase(const std::string& text, const std::string& mimeType,
                                              const std::string& baseURL)
{
    if (m_tornDown)
        return;
    stop();
    resetLoadState();
    m_loadStartedByCall = true;
    m_loadingString = true;
    m_controller->setLastRequestedURL(text);
    m_controller->addString(baseURL, text, mimeType);
    if (equalsIgnoringCase(mimeType, "text/html") || equalsIgnoringCase(mimeType, "application/xhtml+xml")) {
        const std::u16string units = utf16OfWebText(text);
        const auto* bytes = reinterpret_cast<const uint8_t*>(units.data());
        m_webView->loadData({bytes, units.size() * sizeof(char16_t)}, mimeType, "utf-8", baseURL);
    } else {
        m_webView->loadHTMLString(text, baseURL);
    }
}

void PlatformWebViewLinux::viewPortChanged()
{
    if (m_tornDown || !m_client)
        return;
    // The stage window's display list; on this host the main display list's view may
    // have no player window (a stage view attached without the shell's), and then its
    // own display list places the view.
    coreplayer::Window* const window = m_client->getStageWindow();
    coreplayer::View* const view = window ? nullptr : m_client->getView();
    DisplayList* const list = window ? window->displayList : (view ? view->displayList() : nullptr);
    if (!list)
        return;
    render::MATRIX transform;
    list->stageTransform(&transform);
    render::matrixToFloat(&transform);
    render::matrixSetA(&transform, render::matrixGetA(transform) * 20);
    render::matrixSetB(&transform, render::matrixGetB(transform) * 20);
    render::matrixSetC(&transform, render::matrixGetC(transform) * 20);
    render::matrixSetD(&transform, render::matrixGetD(transform) * 20);
    render::SRECT source{};
    render::SRECT destination{};
    if (m_host && m_host->fullScreenMapping(&source, &destination) && !render::rectIsEmpty(source)) {
        render::MATRIX map;
        render::matrixMapRectToRect(source, destination, &map, render::MatrixForm::kFloat);
        render::MATRIX stage = transform;
        render::matrixConcat(&stage, &map, &transform);
    }
    render::SRECT device{};
    render::matrixTransformRect(transform, m_viewPort, &device);
    const double scale = m_host && m_host->screenScale() > 0 ? m_host->screenScale() : 1;
    m_webView->setFrame({{device.xmin / scale, device.ymin / scale},
                         {(device.xmax - device.xmin) / scale, (device.ymax - device.ymin) / scale}});
}

void PlatformWebViewLinux::addedToStage(SObject*)
{
    if (m_tornDown)
        return;
    m_parentView = m_host ? m_host->stageView() : nullptr;
    if (m_parentView)
        m_parentView->addSubview(m_webView);
    viewPortChanged();
}

void PlatformWebViewLinux::removedFromStage(SObject*)
{
    if (m_tornDown)
        return;
    m_parentView = nullptr;
    m_webView->removeFromSuperview();
}

bool PlatformWebViewLinux::drawViewPortToBitmapData(ovrik::BitmapDataObject* bitmapObject)
{
    if (m_tornDown || !bitmapObject)
        return false;
    SBitmapCore* const bitmap = bitmapObject->realisedBitmap();
    if (!bitmap)
        return false;
    bitmap->flushPending();
    render::Canvas* const canvas = bitmap->m_canvas.get();
    if (!canvas || (canvas->format() != 7 && canvas->format() != 8) || !canvas->lock(nullptr))
        return false;
    // 32-bit little-endian words, premultiplied alpha first.
    platform::Ref<platform::BitmapContext> context =
        platform::BitmapContext::create(canvas->getPixels(), uint32_t(canvas->width()), uint32_t(canvas->height()), 8,
                                        uint32_t(canvas->getRowBytes()), 0x2006);
    if (!context) {
        canvas->unlock(false);
        return false;
    }
    const bool drawn = m_webView->renderInContext(*context);
    context = nullptr;
    bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
    canvas->unlock(true);
    return drawn;
}

void PlatformWebViewLinux::pointInsideWebView(bool inside)
{
    if (m_tornDown)
        return;
    if (inside && !m_hasFocus) {
        notify([&] { m_client->focusIn(kFocusNone); });
        m_hasFocus = true;
    } else if (!inside && m_hasFocus) {
        notify([&] { m_client->focusOut(kFocusNone); });
        m_hasFocus = false;
    }
}

void PlatformWebViewLinux::setTapPoint(platform::Point point)
{
    if (!m_tornDown)
        m_tapPoint = point;
}

void PlatformWebViewLinux::notifyLoadFinished()
{
    if (m_tornDown)
        return;
    m_loadFailed = false;
    notify([&] { m_client->loadComplete(); });
    m_loadStartedByCall = false;
    m_loadingString = false;
}

void PlatformWebViewLinux::notifyLoadError(const std::string& text)
{
    if (m_tornDown)
        return;
    m_loadFailed = true;
    notify([&] { m_client->loadError(m_core->newStringUTF8(text.data(), int32_t(text.size())), 0); });
}

void PlatformWebViewLinux::notifyUnsupportedProtocol(const std::string& url)
{
    if (m_tornDown)
        return;
    m_loadFailed = true;
    const std::string text = "The protocol is not supported.: " + url;
    notify([&] { m_client->loadError(m_core->newStringUTF8(text.data(), int32_t(text.size())), 3229); });
}

bool PlatformWebViewLinux::notifyLocationChanging(const std::string& url)
{
    if (m_tornDown || !m_client)
        return false;
    return runPlayerEntry(player(), false, [&] {
        return m_client->locationChanging(m_core->newStringUTF8(url.data(), int32_t(url.size())));
    });
}

void PlatformWebViewLinux::notifyLocationChanged()
{
    notify([&] { m_client->locationChanged(); });
}

void PlatformWebViewLinux::keyboardWillShow(double height)
{
    if (m_tornDown || !m_parentView)
        return;
    m_keyboardOverlap = height;
    CTStageViewController* const controller = m_host ? m_host->stageViewController() : nullptr;
    if (height <= 0 || !controller)
        return;
    const platform::Rect bounds = m_parentView->bounds();
    const double visible = bounds.size.height - height;
    platform::Rect frame = m_webView->frame();
    frame.size.height = std::min(frame.size.height, visible);
    platform::Rect within = bounds;
    within.size.height = visible;
    controller->scrollRectIntoView(frame, within);
    controller->setStageWebViewScrolled(true);
}

void PlatformWebViewLinux::keyboardWillHide()
{
    if (m_tornDown || m_keyboardOverlap <= 0)
        return;
    CTStageViewController* const controller = m_host ? m_host->stageViewController() : nullptr;
    if (controller && m_parentView) {
        // The mark first: the controller ignores pans while it is set, this one too.
        controller->setStageWebViewScrolled(false);
        controller->scrollRectIntoView(m_parentView->bounds(), m_parentView->bounds());
    }
    m_keyboardOverlap = 0;
}

} // namespace vello
