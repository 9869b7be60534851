// The player's table of security contexts and domains: the one place they are found
// and made. It lists every context and domain (without keeping them alive: each unlinks
// itself when it dies), computes sandbox types, makes the player's own user-interface
// context and the dynamic, import and copied contexts, and carries what the access
// decisions report: refused accesses, the local-file failure with its dialog, and the
// local-security settings. `runSecurityOperation` is the operation record behind
// Security.allowDomain, allowInsecureDomain, loadPolicyFile and the older engine's
// System.security.
#pragma once

#include "net/http/security/SecurityContext.h"

#include <cstdint>
#include <list>
#include <string>
#include <variant>

struct real_pcre;

namespace vello {

class SecurityHost;

class SecurityContextTable {
public:
    // The URL prefix of the player's own user-interface content (compared with case).
    static constexpr const char* kPlayerUiUrlPrefix = "tarmo-player-ui:/";
    // The version the player-UI context runs with.
    static constexpr int32_t kPlayerUiSwfVersion = 7;
    // Codes of reportViolation: access refused, no target domain, the player-UI domain
    // involved.
    static constexpr int32_t kViolationAccessRefused = 7;
    static constexpr int32_t kViolationNoTarget = 8;
    static constexpr int32_t kViolationPlayerUi = 9;

    explicit SecurityContextTable(SecurityHost& host);
    ~SecurityContextTable();

    SecurityContextTable(const SecurityContextTable&) = delete;
    SecurityContextTable& operator=(const SecurityContextTable&) = delete;

    SecurityHost& host() const { return m_host; }

    // The sandbox type of content at `url`; the first decision locks the local-security
    // enforcement setting.
    int32_t computeSandboxType(const UrlResolution& url, int32_t swfVersion, int32_t requestedType);

    // A domain of the sandbox type and rule that takes the URL, or a new one. A movie that
    // wants a domain of its own always gets a new one; partitioned by display list, only
    // a domain of that list is taken.
    SecurityDomain* findOrCreateDomain(const UrlResolution& url, int32_t sandboxType, bool exact,
                                       ScriptPlayerHandle* scriptPlayer, bool byDisplayList, DisplayList* displayList);
    // The context of a URL (made only when both the version and the sandbox request are
    // non-zero): a listed one with the same URL text unless `forceNew`, else a new one with
    // its domains.
    SecurityContext* findOrCreateContext(const UrlResolution& url, int32_t swfVersion, bool strictChecks,
                                         int32_t sandboxType, ScriptPlayerHandle* scriptPlayer, bool byDisplayList,
                                         DisplayList* displayList, bool forceNew);
    // Each answers the player-UI context for a player-UI URL first.
    // A context for a URL nobody loaded: found, else made (version 5 for 0, with the
    // sandbox request: 2 asks a local file's network sandbox, else 1) and marked
    // accessible by all.
    SecurityContext* getContextForUrl(const UrlResolution& url, int32_t swfVersion,
                                      int32_t sandboxRequest = kSandboxLocalWithFile);
    SecurityContext* getContextForUrlWithParent(const UrlResolution& url, int32_t swfVersion, bool strictChecks,
                                                int32_t sandboxType, ScriptPlayerHandle* scriptPlayer,
                                                bool byDisplayList, DisplayList* displayList, bool forceNew);
    SecurityContext* findOrCreateContextForUrl(const UrlResolution& url);
    // The same with strict checks (the host page's).
    SecurityContext* findOrCreateStrictContextForUrl(const UrlResolution& url);
    // The exact remote domain of a network or FTP URL text; null for any other.
    SecurityDomain* getRemoteDomainForUrl(const char* text);

    // The player's own user-interface context, made once.
    SecurityContext* getPlayerUiContext();
    bool isPlayerUiUrl(const UrlResolution& url) const;
    // The context of bytes loaded as a movie: the parent's URL with "/[[DYNAMIC]]/" and a
    // number, in the parent's exact domain, its URL questions answered by the parent.
    SecurityContext* createDynamicContext(SecurityContext* parent, bool accessibleByAll, bool strictChecks,
                                          ScriptPlayerHandle* scriptPlayer);
    // The context of a library imported by `context`'s movie, in the importer's exact
    // domain with the library's URL as its origin; null when either URL has no host.
    SecurityContext* createImportContext(SecurityContext* context, const UrlResolution& libraryUrl,
                                         bool accessibleByAll, ScriptPlayerHandle* scriptPlayer);
    // A copy of `context` in its domains, for `scriptPlayer` (may be null).
    SecurityContext* cloneContext(SecurityContext* context, ScriptPlayerHandle* scriptPlayer);

    // The older engine's global objects of the domains that have one, in list order, in
    // an array from the collector; null and 0 without any.
    Gelmo::RCObject** getGlobalObjects(int32_t& count);

    // ---- The lists.
    void addContext(SecurityContext* context);
    void removeContext(SecurityContext* context);
    void addDomain(SecurityDomain* domain);
    void removeDomain(SecurityDomain* domain);
    // Forgets every context and domain; they forget the table (no report, policy check
    // or toplevel reaches it from them any more).
    void clear();
    // Player shutdown: the domains' name tables released and owned objects destroyed.
    void releaseNameTables();
    // Virtual-machine teardown: the domains' toplevels, environments and script objects.
    void clearToplevels();
    void clearDomainObjects();
    // Every domain's older-engine global object but the player-UI domain's.
    void clearGlobalObjects();
    // Domains and contexts reserved for `displayList` are reserved no more.
    void forgetDisplayList(const DisplayList* displayList);
    const std::list<SecurityContext*>& contexts() const { return m_contexts; }
    const std::list<SecurityDomain*>& domains() const { return m_domains; }

    // ---- What the access decisions report and read.
    // A refused access (the codes above) to the debugger, while security warnings are on.
    void reportViolation(int32_t code, const char* url, const char* otherUrl);
    // The local-file failure of `context` reaching `other`: the dialog, at most once.
    void reportLocalFileFailure(const SecurityContext* context, const SecurityContext* other);
    void handleLocalFileFailure(const char* url, const char* otherName, bool otherIsLocal, int32_t versionA,
                                int32_t versionB);
    // Stores the path and the time under "localSecPath" and "localSecPathTime" and opens
    // the settings page in a new window.
    void openLocalSecuritySettings(const char* path);
    // 0 before a failure, 1 while its dialog is up, 2 once it was handled.
    int32_t localFileFailState() const { return m_localFileFailState; }
    bool isTrustedPath(const UrlResolution& url);
    int32_t getLocalSecurityPreference();
    // The enforcement setting: set unless locked; the first reading locks it.
    void setLocalSecurityEnforcement(bool enforce);
    bool isLocalSecurityEnforced();

private:
    friend class SecurityContext;
    friend class SecurityDomain;

    SecurityContext* newContext(const UrlResolution& url, int32_t swfVersion, bool strictChecks,
                                ScriptPlayerHandle* scriptPlayer, SecurityDomain* exactDomain,
                                SecurityDomain* superDomain);
    bool matchesRequest(const SecurityDomain* domain, const UrlResolution& url, int32_t sandboxType, bool exact,
                        bool byDisplayList, const DisplayList* displayList) const;
    DisplayList* effectiveDisplayList(const SecurityDomain* domain) const;
    // The import pattern, compiled on first use; null when it cannot be.
    real_pcre* importPattern();

    SecurityHost& m_host;
    SecurityContext* m_playerUIContext = nullptr;
    std::list<SecurityDomain*> m_domains;
    std::list<SecurityContext*> m_contexts;
    int32_t m_localFileFailState = 0;
    int32_t m_nextDynamicId = 1;
    real_pcre* m_pImportRegex = nullptr;
};

// The operation record of the security operations: 0 allowDomain, 1
// allowInsecureDomain, 2 loadPolicyFile, 3 the settings panels and 4 the escaped URL
// (both for the player-UI domain only), 5 the sandbox type's name. The arguments come
// converted to texts by the player; the result is a truth value or a text (none when an
// operation does not apply).
struct SecurityOperationRecord {
    static constexpr int32_t kAllowDomain = 0;
    static constexpr int32_t kAllowInsecureDomain = 1;
    static constexpr int32_t kLoadPolicyFile = 2;
    static constexpr int32_t kSettingsPanel = 3;
    static constexpr int32_t kEscapeUrl = 4;
    static constexpr int32_t kSandboxType = 5;

    SecurityHost* player = nullptr;
    int32_t argc = 0;
    const std::string* argv = nullptr;
    std::variant<std::monostate, bool, std::string> result;
    int32_t operation = 0;
};
void runSecurityOperation(SecurityOperationRecord& record);

} // namespace vello
