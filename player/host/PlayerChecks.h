// The player's checks: the names of its settings, the trusted-caller test, target and URL
// recognition, the navigation and port rules, the policy-file log and the bitmap size
// limits (CorePlayerChecks.cpp). A service of the player, reached through
// `CorePlayer::checks()`; the host's URL resolution and localized texts stay the
// player's virtual operations.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace vello {

class CorePlayer;
class SecurityContext;

class PlayerChecks {
public:
    explicit PlayerChecks(CorePlayer& player)
        : m_player(player)
    {
    }
    PlayerChecks(const PlayerChecks&) = delete;
    PlayerChecks& operator=(const PlayerChecks&) = delete;

    // Null for a quality without a name.
    const char* qualityName() const;
    const char* allowScriptAccessName() const;
    const char* allowNetworkingName() const;
    bool isTrustedCaller(const SecurityContext* context) const;
    static bool isWindowTargetSelf(const char* target);
    static bool isPrintTarget(const char* target);
    static bool isNetworkUrl(const char* url);
    // A URL of a script scheme: its scheme, without the bytes that are not ASCII letters
    // or digits, is longer than five and ends in "script", or starts with "data" or
    // "fscommand" (ASCII case ignored). "javascript:", "VB-Script:" count, "scripts:"
    // does not; a text without ':' is none.
    static bool isScriptingUrl(const char* url);
    bool navigationAllowed(const char* url, const SecurityContext* context, bool userInitiated);
    // Protocol codes: 0 http or https, 1 ftp, above 1 others.
    static bool isPortAllowed(int32_t port, int32_t protocol);
    // The host's URL hook; none on this host, so the URL passes unchanged.
    std::string filterUrlThroughHost(const char* url) const;
    void logPolicyFileMessage(int level, bool toFile, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void logPolicyFileMessageV(int level, bool toFile, const char* format, va_list arguments);
    int contextSwfVersion(const SecurityContext* context) const;
    uintptr_t contextOwner(const SecurityContext* context, bool useDefault) const;

private:
    CorePlayer& m_player;
};

} // namespace vello
