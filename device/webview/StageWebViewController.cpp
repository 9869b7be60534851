#include "device/webview/StageWebViewController.h"

#include "device/webview/PlatformWebViewLinux.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/PlistReader.h"
#include "platform/TextInput.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vello {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view beforeFragment(std::string_view url)
{
    return url.substr(0, url.find('#'));
}

// The placeholders "%@" of `format` replaced by the arguments in order.
std::string formatted(std::string_view format, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
            if (next != arguments.end())
                out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string applicationDisplayName()
{
    const platform::PlistValue* value = platform::Bundle::main().infoValue("CFBundleDisplayName");
    const std::string* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

} // namespace

StageWebViewController::StageWebViewController()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    m_keyboardShow = center.addObserver(platform::kKeyboardDidShowNotification, nullptr,
                                        [this](const platform::Notification& notice) {
                                            if (m_tearDown || !m_parent)
                                                return;
                                            const platform::Point tap = m_parent->tapPoint();
                                            if ((tap.x == 0 && tap.y == 0) || !notice.frame.contains(tap))
                                                return;
                                            m_parent->keyboardWillShow(notice.frame.size.height);
                                        });
    m_keyboardHide = center.addObserver(platform::kKeyboardDidHideNotification, nullptr,
                                        [this](const platform::Notification&) {
                                            if (!m_tearDown && m_parent)
                                                m_parent->keyboardWillHide();
                                        });
    m_background = center.addObserver(platform::kApplicationDidEnterBackgroundNotification, nullptr,
                                      [this](const platform::Notification&) { cancelInvalidCertificateDialog(); });
}

StageWebViewController::~StageWebViewController()
{
    m_parent = nullptr;
    // An alert still open must not answer into a controller that has gone.
    m_tearDown = true;
    if (platform::Ref<platform::Alert> dialog = std::move(m_dialog))
        dialog->dismiss(0);
    if (platform::Ref<platform::TrustChallenge> challenge = std::move(m_challenge))
        challenge->cancel();
    if (m_serverConnection)
        m_serverConnection->cancel();
}

void StageWebViewController::setLastRequestedURL(const std::string& url)
{
    if (!m_tearDown)
        m_lastRequestedURL = url;
}

std::optional<std::string> StageWebViewController::lastRequestedURL() const
{
    if (m_tearDown)
        return std::nullopt;
    return m_lastRequestedURL;
}

void StageWebViewController::resetRequestsFinishedCount()
{
    if (!m_tearDown)
        m_requestsFinishedCount = 0;
}

void StageWebViewController::addString(const std::string& baseURL, const std::string& text,
                                       const std::string& mimeType)
{
    if (m_contentForBaseURL.count(baseURL))
        return;
    m_contentForBaseURL[baseURL] = text;
    m_mimeTypeForBaseURL[baseURL] = mimeType;
}

std::optional<std::string> StageWebViewController::contentForBaseURL(const std::string& baseURL) const
{
    if (m_tearDown)
        return std::nullopt;
    auto found = m_contentForBaseURL.find(baseURL);
    return found == m_contentForBaseURL.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<std::string> StageWebViewController::mimeTypeForBaseURL(const std::string& baseURL) const
{
    if (m_tearDown)
        return std::nullopt;
    auto found = m_mimeTypeForBaseURL.find(baseURL);
    return found == m_mimeTypeForBaseURL.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void StageWebViewController::pointInsideWebView(bool inside)
{
    if (!m_tearDown && m_parent)
        m_parent->pointInsideWebView(inside);
}

void StageWebViewController::setTapPoint(platform::Point point)
{
    if (!m_tearDown && m_parent)
        m_parent->setTapPoint(point);
}

void StageWebViewController::webViewTouched(platform::WebView&, bool inside, platform::Point windowPoint)
{
    pointInsideWebView(inside);
    setTapPoint(inside ? windowPoint : platform::Point{0, 0});
}

void StageWebViewController::incRequestsCount()
{
    if (!m_tearDown)
        ++m_requestsFinishedCount;
}

void StageWebViewController::decRequestsCount()
{
    if (!m_tearDown)
        --m_requestsFinishedCount;
}

bool StageWebViewController::webViewShouldStartLoad(platform::WebView& view, const std::string& url,
                                                    platform::WebNavigationType type)
{
    if (url.empty())
        return true;
    if (m_tearDown || !m_parent)
        return false;
    PlatformWebViewLinux& parent = *m_parent;
    if (m_requestsFinishedCount == 0) {
        // A new navigation sequence.
        m_locationChangeDispatched = false;
        cancelInvalidCertificateDialog();
        m_trustedServers.clear();
    }
    if (type == platform::WebNavigationType::BackForward || type == platform::WebNavigationType::Reload) {
        if (auto text = contentForBaseURL(url)) {
            parent.loadStringWithBase(*text, mimeTypeForBaseURL(url).value_or("text/html"), url);
            return false;
        }
    }
    const bool sameDocument = !m_lastRequestedURL.empty() && webscheme::index(webscheme::schemeOf(url)) != 2
                              && equalsIgnoringCase(beforeFragment(m_lastRequestedURL), beforeFragment(url));
    if (!parent.loadingString())
        m_lastRequestedURL = url;
    if (webscheme::index(webscheme::schemeOf(url)) >= webscheme::kFirstRefused) {
        parent.notifyUnsupportedProtocol(url);
        return false;
    }
    if (parent.loadStartedByCall()) {
        parent.setLoadStartedByCall(false);
        return true;
    }
    if (sameDocument)
        return true;
    // The answer may end the view (a listener disposing of it runs later, on the
    // interval manager's pass), so only the flag is read here.
    if (parent.notifyLocationChanging(url)) {
        m_lastRequestedURL.clear();
        return false;
    }
    checkWebViewLocationChange(view);
    return true;
}

void StageWebViewController::checkWebViewLocationChange(platform::WebView& view)
{
    const std::optional<std::string> url = view.requestURL();
    if (!url || url->empty() || equalsIgnoringCase(*url, m_webViewLocation))
        return;
    m_webViewLocation = *url;
    m_locationChangeDispatched = true;
    if (m_parent)
        m_parent->notifyLocationChanged();
}

void StageWebViewController::webViewDidStartLoad(platform::WebView& view)
{
    if (m_tearDown)
        return;
    checkWebViewLocationChange(view);
    incRequestsCount();
}

void StageWebViewController::webViewDidFinishLoad(platform::WebView& view)
{
    if (m_tearDown)
        return;
    checkWebViewLocationChange(view);
    decRequestsCount();
    if (m_requestsFinishedCount == 0 && m_parent)
        m_parent->notifyLoadFinished();
}

void StageWebViewController::webViewDidFailLoad(platform::WebView&, const platform::WebError& error)
{
    if (m_tearDown) {
        // The second step of the teardown: the view goes, and this controller with it.
        cancelInvalidCertificateDialog();
        if (PlatformWebViewLinux* parent = std::exchange(m_parent, nullptr))
            parent->release();
        return;
    }
    if (error.domain == platform::kWebKitErrorDomain && error.code == platform::kFrameLoadInterruptedError)
        return;
    if (error.code == platform::kCancelledError && !equalsIgnoringCase(error.failingURL, m_lastRequestedURL))
        return;
    decRequestsCount();
    const bool certificate = error.domain == platform::kURLErrorDomain
                             && error.code >= platform::kServerCertificateNotYetValid
                             && error.code <= platform::kServerCertificateHasBadDate;
    if (certificate && !m_processingInvalidCertificate && m_parent) {
        m_processingInvalidCertificate = true;
        m_originalCertificateErrorNumber = error.code;
        m_originalCertificateErrorDescription = error.description;
        if (m_serverConnection)
            m_serverConnection->cancel();
        m_serverConnection = m_parent->webView().openServerConnection(error.failingURL, *this);
        if (!m_serverConnection) {
            endCertificateCheck();
            m_parent->notifyLoadError(m_originalCertificateErrorDescription);
        }
        return;
    }
    if (m_parent)
        m_parent->notifyLoadError(error.description);
}

bool StageWebViewController::connectionCanAuthenticate(const std::string& host, const std::string& method)
{
    return !m_tearDown && equalsIgnoringCase(method, platform::kServerTrustMethod) && !isTrustedServer(host);
}

void StageWebViewController::connectionDidReceiveChallenge(const platform::Ref<platform::TrustChallenge>& challenge)
{
    if (m_tearDown)
        return;
    if (challenge->previousFailureCount() > 0) {
        m_challenge = challenge;
        handleAuthenticationCancel();
        return;
    }
    m_challenge = challenge;
    int32_t result = 0;
    const bool evaluated = challenge->evaluateTrust(&result);
    if (!evaluated || (result != 1 && result != 4))
        displayInvalidCertificateAlert();
    else
        handleAuthenticationContinue();
}

void StageWebViewController::displayInvalidCertificateAlert()
{
    if (!m_parent || !m_challenge)
        return;
    const std::string message =
        formatted(kAlertMessage, {applicationDisplayName(), m_challenge->host(), kContinueButton});
    m_dialog = m_parent->webView().makeAlert(kAlertTitle, message, kCancelButton, {kContinueButton},
                                             [this](int32_t index) { alertChosen(index); });
    m_dialog->show();
}

void StageWebViewController::alertChosen(int32_t index)
{
    if (m_tearDown)
        return;
    if (index == 0)
        handleAuthenticationCancel();
    else
        handleAuthenticationContinue();
    m_dialog = nullptr;
}

void StageWebViewController::handleAuthenticationContinue()
{
    if (!m_challenge)
        return;
    platform::Ref<platform::TrustChallenge> challenge = std::move(m_challenge);
    m_trustedServers.insert(challenge->host());
    challenge->useServerTrust();
}

void StageWebViewController::handleAuthenticationCancel()
{
    if (platform::Ref<platform::TrustChallenge> challenge = std::move(m_challenge))
        challenge->cancel();
}

void StageWebViewController::endCertificateCheck()
{
    if (platform::Ref<platform::ServerConnection> connection = std::move(m_serverConnection))
        connection->cancel();
    m_processingInvalidCertificate = false;
}

void StageWebViewController::connectionDidReceiveResponse()
{
    // The host was accepted; the user retries, as the alert says.
    endCertificateCheck();
}

void StageWebViewController::connectionDidFail(const platform::WebError&)
{
    endCertificateCheck();
    if (!m_tearDown && m_parent)
        m_parent->notifyLoadError(m_originalCertificateErrorDescription);
}

void StageWebViewController::cancelInvalidCertificateDialog()
{
    platform::Ref<platform::Alert> dialog = std::move(m_dialog);
    if (!dialog || !dialog->isOpen())
        return;
    dialog->dismiss(0);
    handleAuthenticationCancel();
}

} // namespace vello
