// The player's settings names, the trusted-caller test, target and URL recognition,
// the navigation and port rules, the policy-file log and the bitmap size limits.
#include "player/host/CorePlayer.h"

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerStandIns.h"

#include "platform/FileData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vello {

namespace {

constexpr std::array<const char*, 4> kNetworkUrlPrefixes = {"http://", "https://", "ftp://", "rtmp://"};

constexpr std::initializer_list<const char*> kNoSchemes = {};
constexpr std::initializer_list<const char*> kAnyScheme = {"*"};
constexpr std::initializer_list<const char*> kApplicationSchemes = {
    "http:/", "https:/", "file:/", "mailto:", "app:/", "app-storage:/", "tel:", "sms:"};

// The URL prefixes a movie may navigate to, by sandbox type, without and with a user
// gesture.
struct NavigationSchemes {
    std::initializer_list<const char*> automatic;
    std::initializer_list<const char*> userInitiated;
};
const std::array<NavigationSchemes, 6> kNavigationSchemes = {{
    {kNoSchemes, {"http:/", "https:/", "mailto:"}},
    {kNoSchemes, {"file:/", "mailto:"}},
    {kNoSchemes, {"http:/", "https:/", "file:", "mailto:"}},
    {kNoSchemes, {"http:/", "https:/", "file:/", "mailto:"}},
    {kAnyScheme, kAnyScheme},
    {kApplicationSchemes, kApplicationSchemes},
}};

// Ports web loads may not reach: well-known services other than the web's own. Ranges
// are inclusive.
struct PortRange {
    int32_t first;
    int32_t last;
};
constexpr PortRange kBlockedPorts[] = {
    {1, 1},     {7, 7},     {9, 9},     {11, 11},   {13, 13},   {15, 15},     {17, 17},     {19, 19},
    {20, 20},   {21, 21},   {22, 22},   {23, 23},   {25, 25},   {37, 37},     {42, 42},     {43, 43},
    {53, 53},   {77, 77},   {79, 79},   {87, 87},   {95, 95},   {101, 104},   {109, 111},   {113, 113},
    {115, 115}, {117, 117}, {119, 119}, {123, 123}, {135, 135}, {139, 139},   {143, 143},   {179, 179},
    {389, 389}, {465, 465}, {512, 515}, {526, 526}, {530, 532}, {540, 540},   {556, 556},   {563, 563},
    {587, 587}, {601, 601}, {636, 636}, {993, 993}, {995, 995}, {2049, 2049}, {4045, 4045}, {6000, 6000},
};

constexpr int kFtpProtocol = 1;
constexpr const char* kPolicyFileLog = "policyfiles.txt";

} // namespace

const char* PlayerChecks::qualityName() const
{
    switch (m_player.m_stage.m_quality) {
    case 0:
        return "LOW";
    case 1:
        return "MEDIUM";
    case 2:
        return m_player.m_stage.m_bestQuality ? "BEST" : "HIGH";
    default:
        return nullptr;
    }
}

const char* PlayerChecks::allowScriptAccessName() const
{
    static constexpr std::array<const char*, 4> kNames = {"", "always", "never", "sameDomain"};
    const int32_t access = m_player.m_security.m_scriptAccess;
    return access >= 0 && access < 4 ? kNames[size_t(access)] : "";
}

const char* PlayerChecks::allowNetworkingName() const
{
    return m_player.m_security.allowNetworkingName();
}

bool PlayerChecks::isTrustedCaller(const SecurityContext* context) const
{
    if (context && (context->getSandboxType() == 4 || context->getSandboxType() == 5))
        return true;
    const CoreGlobals* globals = m_player.globals();
    return m_player.m_pointer.m_userEvent || (globals && globals->overrideUserInvokedActions)
           || m_player.m_pointer.m_userInvokedRequest;
}

bool PlayerChecks::isWindowTargetSelf(const char* target)
{
    if (!target)
        return false;
    for (const char* self : {"", "_self", "_parent", "_top"}) {
        if (stringEqualNoCase(target, self))
            return true;
    }
    return false;
}

bool PlayerChecks::isPrintTarget(const char* target)
{
    return target && (startsWithNoCase(target, "Print:") || startsWithNoCase(target, "PrintAsBitmap:"));
}

bool PlayerChecks::isNetworkUrl(const char* url)
{
    return url && std::any_of(kNetworkUrlPrefixes.begin(), kNetworkUrlPrefixes.end(),
                              [url](const char* prefix) { return startsWithNoCase(url, prefix); });
}

bool PlayerChecks::isScriptingUrl(const char* url)
{
    const char* const colon = url ? std::strchr(url, ':') : nullptr;
    if (!colon)
        return false;
    std::string scheme;
    for (const char* at = url; at < colon; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            scheme += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    constexpr std::string_view kScript = "script";
    return (scheme.size() > 5 && scheme.ends_with(kScript)) || scheme.starts_with("data")
           || scheme.starts_with("fscommand");
}

bool PlayerChecks::navigationAllowed(const char* url, const SecurityContext* context, bool userInitiated)
{
    if (!url)
        return false;
    const std::string resolved = m_player.resolveRequestUrl(url, context);
    const int type = context ? context->getSandboxType() : 0;
    if (type < 0 || type > 5)
        return false;
    const NavigationSchemes& schemes = kNavigationSchemes[size_t(type)];
    for (const char* prefix : userInitiated ? schemes.userInitiated : schemes.automatic) {
        if (std::string_view(prefix) == "*" || startsWithNoCase(resolved.c_str(), prefix))
            return true;
    }
    return false;
}

bool PlayerChecks::isPortAllowed(int32_t port, int32_t protocol)
{
    if (protocol > kFtpProtocol)
        return true;
    if (port == 20 || port == 21)
        return protocol == kFtpProtocol;
    return std::none_of(std::begin(kBlockedPorts), std::end(kBlockedPorts),
                        [port](const PortRange& range) { return port >= range.first && port <= range.last; });
}

std::string PlayerChecks::filterUrlThroughHost(const char* url) const
{
    return url ? url : "";
}

bool CorePlayer::wantsPolicyFileLog(int32_t level)
{
    return m_globals && ((m_globals->policyFileTrace && level != 0) || m_globals->policyFileLog);
}

void CorePlayer::logPolicyFileEvent(int32_t level, const char* text)
{
    // The line is the level's text, then the message's key and its arguments.
    checks().logPolicyFileMessage(level, m_globals && m_globals->policyFileLog, " %s", text);
}

const char* CorePlayer::entityTable()
{
    return m_globals ? m_globals->entityTable : SecurityHost::entityTable();
}

std::unique_ptr<PolicySocketTransport> CorePlayer::makePolicySocketTransport(PolicyFileSocket& socket)
{
    if (m_globals && m_globals->factories.policySocketTransport)
        return m_globals->factories.policySocketTransport(*this, socket);
    return nullptr;
}

void PlayerChecks::logPolicyFileMessage(int level, bool toFile, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logPolicyFileMessageV(level, toFile, format, arguments);
    va_end(arguments);
}

void PlayerChecks::logPolicyFileMessageV(int level, bool toFile, const char* format, va_list arguments)
{
    // No debugger attaches on this host.
    const bool toStderr = m_player.m_globals && m_player.m_globals->policyFileTrace && level != 0;
    if (!toStderr && !toFile)
        return;
    int textNumber = 0;
    switch (level) {
    case 0:
        textNumber = 57;
        break;
    case 2:
        textNumber = 58;
        break;
    case 3:
        textNumber = 59;
        break;
    default:
        return;
    }
    std::string message = m_player.localizedText(textNumber);
    if (message.empty())
        return;
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::string body(size_t(length) + 1, '\0');
        std::vsnprintf(body.data(), body.size(), format, arguments);
        body.resize(size_t(length));
        message += body;
    }
    message += "\n";
    if (toStderr)
        m_player.m_globals->traceToStderr("%s", message.c_str());
    if (toFile) {
        if (CTFileManager* files = CoreGlobals::fileManager())
            files->writeLogFile(kPolicyFileLog, message, false);
    }
}

int PlayerChecks::contextSwfVersion(const SecurityContext* context) const
{
    if (!context)
        context = m_player.m_security.m_currentContext ? m_player.m_security.m_currentContext
                                                        : m_player.m_security.m_rootContext;
    return context ? context->swfVersion() : 0;
}

uintptr_t PlayerChecks::contextOwner(const SecurityContext* context, bool useDefault) const
{
    // A context's owner word is its movie.
    const auto ownerOf = [](const SecurityContext* of) {
        return of ? reinterpret_cast<uintptr_t>(of->getScriptPlayer()) : uintptr_t(0);
    };
    if (!context)
        context = m_player.m_security.m_currentContext ? m_player.m_security.m_currentContext
                                                        : m_player.m_security.m_rootContext;
    if (const uintptr_t owner = ownerOf(context))
        return owner;
    return useDefault ? ownerOf(m_player.m_security.m_rootContext) : 0;
}

} // namespace vello
