// The gate every request of content passes: the URL filter with its scheme, sandbox, port
// and callout rules; the names of levels and the aliases of window names; the resolution
// of request URLs and the host's navigation and URL hooks.

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/SettingsManager.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script2/ScriptPaths.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace vello {

namespace {

// Schemes content with access to local files only may not reach.
constexpr std::array<const char*, 10> kInternetSchemes = {"telnet:", "news:",  "gopher:", "imap:", "nntp:",
                                                          "snews:",  "wais:",  "pop3:",   "rtsp:", "rlogin:"};
// Codes the host's URL hook hears with a refusal.
constexpr int32_t kNoticeLocalFileFailure = 50;
constexpr int32_t kNoticeLocalRefused = 51;
constexpr int32_t kNoticeScripting = 95;
// The networking mode without any networking.
constexpr int32_t kNetworkingNone = 2;

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The scheme's syntax: false for a scheme with characters other than letters, digits and
// '-' (accepted only before a mounted volume's name, and this system mounts none).
bool hasRegularScheme(const char* url)
{
    bool irregular = false;
    for (const char* at = url; *at; ++at) {
        const char c = *at;
        if (std::strchr(";=#/ ?", c))
            return true;
        if (c == ':')
            return at == url || !irregular;
        if (!isAsciiAlnum(c) && c != '-')
            irregular = true;
    }
    return true;
}

// Whether a resolved URL names something to reach: a local file by a file URL, a drive
// letter or a UNC path, anything else by its host.
bool namesTarget(const UrlResolution& url)
{
    const char* const text = url.m_url.c_str();
    if (url.m_protocol != UrlResolution::kProtocolFile) {
        const char* const host = url.hostName();
        return host && *host;
    }
    const bool driveLetter = ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) && text[1] == ':';
    const bool unc = (text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/');
    return startsWithNoCase(text, "file://") || driveLetter || unc;
}

// The decimal integer at the start of `text`, as a number read from text: an optional
// sign, then digits up to the first other character.
int32_t leadingInteger(const char* text)
{
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

// Strict level text: an optional '-', digits with at most one '.', then at most one '/'
// that ends the text.
bool isStrictLevelText(const char* text)
{
    if (*text == '-')
        ++text;
    bool dot = false;
    for (; *text; ++text) {
        if (*text >= '0' && *text <= '9')
            continue;
        if (*text == '.' && !dot) {
            dot = true;
            continue;
        }
        return *text == '/' && text[1] == '\0';
    }
    return true;
}

} // namespace

// ---- The filter.

void UrlRequests::notify(const char* url, const SecurityContext* context, int32_t code)
{
    m_player.notifyUrlFilter(url, context ? context->getUrl().m_url.c_str() : "", code);
}

void UrlRequests::recordLocalFileFailure(const SecurityContext* context, const UrlResolution& target)
{
    if (!context)
        return;
    m_player.securityContexts().handleLocalFileFailure(context->getOriginUrl().m_url.c_str(), target.m_url.c_str(),
                                                       target.m_protocol == UrlResolution::kProtocolFile,
                                                       context->swfVersion(), context->swfVersion());
}

int32_t UrlRequests::filterUrlScheme(const char* url, SecurityContext* context, int32_t kind, bool needsUserAction)
{
    if (!url)
        return kUrlRefusedSilently;
    if (needsUserAction && !m_player.checks().isTrustedCaller(context)) {
        notify(url, context, 0);
        return kUrlNeedsUserAction;
    }
    const bool playerUi = context && context->isInPlayerUiDomain();
    if (!playerUi && m_player.security().allowNetworkingMode() == kNetworkingNone) {
        notify(url, context, 0);
        return kUrlNetworkingDisabled;
    }
    if (!hasRegularScheme(url) || startsWithNoCase(url, "mhtml:")) {
        notify(url, context, 0);
        return kUrlForbiddenProtocol;
    }
    const int32_t sandbox = context ? context->getSandboxType() : kSandboxRemote;
    if (sandbox == kSandboxLocalWithFile) {
        for (const char* scheme : kInternetSchemes) {
            if (startsWithNoCase(url, scheme)) {
                notify(url, context, 0);
                return kUrlLocalWithFileToInternet;
            }
        }
    }
    if (PlayerChecks::isScriptingUrl(url) && kind != kAccessNavigation) {
        notify(url, context, kNoticeScripting);
        return kUrlScriptingRefused;
    }
    const UrlResolution resolved = resolveUrlAgainstOrigin(url, context);
    if (!namesTarget(resolved))
        return kUrlAllowed;
    if (sandbox != kSandboxLocalTrusted && sandbox != kSandboxApplication
        && !PlayerChecks::isPortAllowed(resolved.m_port, resolved.m_protocol))
        return kUrlPortRefused;

    if (SecurityDecisionCallout* const callout = context ? context->getDecisionCallout() : nullptr) {
        const int32_t answer = callout->checkUrlScheme(context, resolved.m_url.c_str());
        switch (answer) {
        case SecurityDecisionCallout::kAllow:
            return kUrlAllowed;
        case SecurityDecisionCallout::kNoOpinion:
            break;
        case kUrlLocalRefused:
            notify(url, context, kNoticeLocalRefused);
            return kUrlLocalRefused;
        case kUrlLocalWithFileToInternet:
            recordLocalFileFailure(context, resolved);
            notify(url, context, kNoticeLocalFileFailure);
            return kUrlLocalWithFileToInternet;
        default:
            notify(url, context, 0);
            return answer;
        }
    }

    const bool localTarget = resolved.m_protocol == UrlResolution::kProtocolFile;
    switch (sandbox) {
    case kSandboxLocalTrusted:
        return kUrlAllowed;
    case kSandboxLocalWithFile:
        if (localTarget)
            return kUrlAllowed;
        recordLocalFileFailure(context, resolved);
        notify(url, context, kNoticeLocalFileFailure);
        return kUrlLocalWithFileToInternet;
    case kSandboxLocalWithNetwork:
        if (!localTarget)
            return kUrlAllowed;
        switch (kind) {
        case kAccessData:
        case kAccessNavigation:
            notify(url, context, 0);
            return kUrlLocalRefused;
        case kAccessContent:
        case kAccessOlderSound:
            return kUrlAllowed;
        default:
            return kUrlRefusedSilently;
        }
    default:
        if (!localTarget)
            return kUrlAllowed;
        notify(url, context, kNoticeLocalRefused);
        return kUrlLocalRefused;
    }
}

// ---- Levels.

int32_t UrlRequests::parseLevelName(const char* name, bool lenient) const
{
    if (!name)
        return -1;
    const bool caseSensitive = m_player.m_version.rootSwfVersion() >= 7;
    const char* rest = nullptr;
    for (const char* prefix : {"_vello", "_level"}) {
        if (caseSensitive ? std::strncmp(name, prefix, 6) == 0 : startsWithNoCase(name, prefix)) {
            rest = name + 6;
            break;
        }
    }
    if (!rest || (!lenient && !isStrictLevelText(rest)))
        return -1;
    return leadingInteger(rest);
}

int32_t UrlRequests::parseLevelName16(const uint16_t* name, bool lenient) const
{
    if (!name)
        return -1;
    // Prefixes and numbers are ASCII: any other unit stands as a byte that matches neither.
    std::string text;
    for (const uint16_t* at = name; *at; ++at)
        text += *at < 0x80 ? char(*at) : '\x7F';
    return parseLevelName(text.c_str(), lenient);
}

int32_t UrlRequests::parseLevelNameAtom(const ScriptAtom& name, bool lenient) const
{
    if (name.tag() != ScriptAtom::kString && name.tag() != ScriptAtom::kName)
        return -1;
    char* const text = name.toCString();
    const int32_t level = parseLevelName(text, lenient);
    freeCString(text);
    return level;
}

ScriptPlayer* UrlRequests::levelMovie(int32_t level) const
{
    return CorePlayer::findLevel(m_player.loading().m_movieList, level);
}

int32_t UrlRequests::getLevelObject(const ScriptAtom& name, ScriptAtom& out)
{
    const int32_t level = parseLevelNameAtom(name, true);
    if (level < 0)
        return 2;
    const SecurityContext* const current = m_player.security().currentContext();
    if (level > kHighestContentLevel && !(current && current->isInPlayerUiDomain()))
        return 0;
    const SecurityContext* effective = m_player.security().getRootSecurityContext();
    if (!effective) {
        ScriptPlayer* const root = levelMovie(0);
        effective = root ? root->securityContext : nullptr;
    }
    if (effective && effective->levelBarred())
        return 0;
    ScriptPlayer* const movie = levelMovie(level);
    ScriptObject* const object = movie ? timelineObject(movie) : nullptr;
    if (!object)
        return 0;
    out.setObject(object);
    return 1;
}

// ---- Window names.

const char* UrlRequests::windowNameAlias(const char* windowName)
{
    const char* const name = windowName ? windowName : "";
    for (WindowNameMapElt* entry = m_player.urlMappings().m_windowNames.get(); entry; entry = entry->next.get()) {
        if (stringEqualNoCase(entry->name, name))
            return entry->value;
    }
    CoreGlobals* const globals = m_player.globals();
    const uint32_t value = globals ? uint32_t(globals->random.random()) : 0;
    // The value's bytes from the least significant, each high nibble first.
    char alias[16];
    std::snprintf(alias, sizeof alias, "_vello%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    auto entry = std::make_unique<WindowNameMapElt>();
    entry->name = duplicateCString(name);
    entry->value = duplicateCString(alias);
    entry->next = std::move(m_player.urlMappings().m_windowNames);
    m_player.urlMappings().m_windowNames = std::move(entry);
    return m_player.urlMappings().m_windowNames->value;
}

// ---- Request URLs and the host.

void UrlRequests::resolveRequestUrl(UrlResolution& out, const char* url, const UrlResolution* base)
{
    if (const char* baseText = m_player.urlMappings().m_baseUrlText; baseText && *baseText) {
        UrlResolution baseUrl;
        baseUrl.resolveRelative(baseText, base, false);
        out.resolveRelative(url, &baseUrl, false);
        return;
    }
    out.resolveRelative(url, nullptr, false);
}

void UrlRequests::requestHostNavigation(const char* url, const char* window, const char* data, int32_t dataLength,
                                        const char* extra)
{
    URLRequest request(m_player);
    request.url = url ? url : "";
    request.hasTarget = window != nullptr;
    request.target = window ? window : "";
    request.hasPostData = data != nullptr;
    request.postData = data ? std::string(data, dataLength > 0 ? size_t(dataLength) : std::strlen(data)) : "";
    request.headers = extra ? extra : "";
    request.setSecurityContext(m_player.securityContexts().getPlayerUiContext());
    request.trusted = m_player.checks().isTrustedCaller(nullptr);
    m_player.hostNavigationRequest(request);
}

int32_t UrlRequests::getUrl(const char* url, const char* target, bool flag)
{
    // No host actions manager runs on this host: the next operation answers.
    return m_player.hostGetUrl(url, target, flag);
}

std::string CorePlayer::resolveRequestUrl(const char* url, const SecurityContext*)
{
    UrlResolution resolved;
    urlRequests().resolveRequestUrl(resolved, url, &loading().m_rootUrl);
    return resolved.m_url.c_str();
}

bool CorePlayer::isLocalFileReadDisabledFor(const SecurityContext* context) const
{
    return m_globals && m_globals->isLocalFileReadDisabledFor(context);
}

bool CorePlayer::applicationStorageDirectory(std::string& path)
{
    CTFileManager* const files = CoreGlobals::fileManager();
    return files && files->getApplicationSupportDirectory(path);
}

int32_t CorePlayer::administratorCacheSize()
{
    return m_globals && m_globals->assetCacheSizeSet ? m_globals->assetCacheSize : -1;
}

int32_t CorePlayer::playerSettingInt(const char* name)
{
    SettingsManager* const settings = m_settings.get();
    return settings ? settings->getInt(name) : -1;
}

void CorePlayer::notifyUrlFilter(const char* url, const char* callerUrl, int32_t)
{
    filterUrlThroughHost(url, callerUrl);
}

} // namespace vello
