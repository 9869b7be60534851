// The security records of loaded content. Every piece of content (the root movie, a
// loaded movie, bytes loaded as a movie, an imported library, the player's own
// user-interface content, the runtime) carries one `SecurityContext`: its URL, its SWF
// version and its sandbox. Contexts of one sandbox type, URL domain and matching rule
// share one `SecurityDomain`, which holds the sandbox's decision callout, the domain's
// allow list and what content of the domain shares. The player's
// `SecurityContextTable` finds and makes both; the access decisions between contexts
// (AccessDecisions.cpp) answer numbers: 1 allowed, 2 or more refused.
//
// Both records are collected objects, kept by whatever refers to them (movies, script
// objects, streams); the table lists them without keeping them.
#pragma once

#include "net/http/security/ScriptPlayerHandle.h"

#include "net/http/UrlResolution.h"

#include "platform/SocketAddress.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace ovrik {
class DomainEnv;
class PlayerToplevel;
} // namespace ovrik

namespace vello {

class DisplayList;
class PolicyFile;
class ScriptNameHashTable;
class ScriptPlayer;
class SecurityContextTable;
class SecurityDecisionCallout;

// Sandbox types, as a domain stores them.
constexpr int32_t kSandboxRemote = 0;
constexpr int32_t kSandboxLocalWithFile = 1;
constexpr int32_t kSandboxLocalWithNetwork = 2;
constexpr int32_t kSandboxLocalTrusted = 3;
constexpr int32_t kSandboxRuntime = 4;
constexpr int32_t kSandboxApplication = 5;

// "remote", "localWithFile", "localWithNetwork", "localTrusted", "runtime",
// "application"; null for any other number.
const char* sandboxTypeName(int32_t type);

// A domain granted by an allowDomain call: every domain ("*"), or one URL's, and whether
// the grant also lets plain-HTTP content reach the HTTPS content that made it.
struct AllowEntry {
    bool m_any = false;
    UrlResolution m_url;
    bool m_allowInsecure = false;
    std::unique_ptr<AllowEntry> m_next;
};

// The allow entries of a context or a domain, in the order they were granted.
class AllowList {
public:
    void append(std::unique_ptr<AllowEntry> entry);
    const AllowEntry* first() const { return m_head.get(); }
    void clear();

private:
    std::unique_ptr<AllowEntry> m_head;
    AllowEntry* m_tail = nullptr;
};

// Meta-policies of a host's policy files: which of them count. The values are
// "site-control" attribute values (metaPolicyName, PolicyFile.h); 0 is unset.
constexpr int32_t kMetaPolicyAll = 1;
constexpr int32_t kMetaPolicyByContentType = 2;
constexpr int32_t kMetaPolicyByFtpFilename = 3;
constexpr int32_t kMetaPolicyMasterOnly = 4;
constexpr int32_t kMetaPolicyNone = 5;
// Where a meta-policy came from.
constexpr int32_t kMetaSourceNotSet = 0;
constexpr int32_t kMetaSourceNoHeaders = 1;
constexpr int32_t kMetaSourceDefault = 2;
constexpr int32_t kMetaSourceContentType = 3;
constexpr int32_t kMetaSourceHeader = 4;
constexpr int32_t kMetaSourceSiteControl = 5;

// What a host's policy files decided for the host: the meta-policy of its HTTP and of
// its socket files with their sources, the last peer address of its master socket file
// and its master HTTP file (owned by the policy-file manager).
struct HostPolicyState {
    int32_t m_httpMetaPolicy = 0;
    int32_t m_httpMetaSource = kMetaSourceNotSet;
    int32_t m_socketMetaPolicy = 0;
    int32_t m_socketMetaSource = kMetaSourceNotSet;
    platform::SocketAddress m_socketAddress;
    PolicyFile* m_masterPolicy = nullptr;
};

// An object a domain destroys when it dies.
class DomainOwnedObject {
public:
    virtual ~DomainOwnedObject() = default;
};

// The script object that stands for a domain holds a plain pointer to it: the domain
// unbinds it when it goes, so a script that keeps the object holds nothing dangling.
class DomainBoundObject {
public:
    virtual void unbindDomain() = 0;

protected:
    ~DomainBoundObject() = default;
};

class SecurityDomain : public Gelmo::GCFinalizedObject {
public:
    ~SecurityDomain() override;

    SecurityDomain(const SecurityDomain&) = delete;
    SecurityDomain& operator=(const SecurityDomain&) = delete;

    int32_t sandboxType() const { return m_sandboxType; }
    // The URL the domain was made for.
    const UrlResolution& url() const { return m_url; }
    // An exact-match domain (else a superdomain).
    bool isExact() const { return m_exact; }
    bool isPlayerUiDomain() const { return m_isPlayerUi; }
    bool isRuntimeDomain() const { return m_isRuntime; }
    bool isApplicationSandbox() const { return m_sandboxType == kSandboxApplication; }
    // The user's stored answer to reading data across subdomains without a policy file:
    // 0 ask, 1 waiting for the answer, 2 denied, 3 allowed.
    int32_t consentSetting() const { return m_consentSetting; }
    void setConsentSetting(int32_t setting) { m_consentSetting = setting; }
    // The sandbox's decision callout; none for remote domains.
    SecurityDecisionCallout* callout() const { return m_callout; }
    SecurityContextTable* table() const { return m_table; }

    // The older engine's global object of the domain (a counted script object, which
    // this floor knows only as counted), stored when the player makes it.
    Gelmo::RCObject* globalObject() const { return m_globalObject; }
    void setGlobalObject(Gelmo::RCObject* object) { m_globalObject = object; }
    // The toplevel and domain environment every movie of the domain shares: on first
    // use the root movie's domain's.
    ovrik::PlayerToplevel* getToplevel();
    ovrik::DomainEnv* domainEnv() const { return m_domainEnv; }
    void setToplevel(ovrik::PlayerToplevel* toplevel, ovrik::DomainEnv* domainEnv);
    // The script SecurityDomain object made for the domain on first request, and the
    // same object as what the domain unbinds when it goes (both null or both set).
    Gelmo::RCObject* domainObject() const { return m_domainObject; }
    void setDomainObject(Gelmo::RCObject* object, DomainBoundObject* binding)
    {
        m_domainObject = object;
        m_domainBinding = object ? binding : nullptr;
    }
    // Set just before the player makes the domain's object; the object's construction
    // clears it, so script cannot make one.
    bool domainObjectConstructionAllowed() const { return m_domainObjectConstructionAllowed; }
    void setDomainObjectConstructionAllowed(bool allowed) { m_domainObjectConstructionAllowed = allowed; }
    // The display list the domain is reserved for when domains are partitioned by
    // display list; null otherwise.
    DisplayList* displayList() const { return m_displayList; }
    // The name table of the domain, made with 16 buckets on first use.
    ScriptNameHashTable* getNameTable();

    // The grants of allowDomain calls of SWF 7 and older content.
    const AllowList& allowList() const { return m_allowList; }
    void addAllowEntry(const UrlResolution& url, bool allowInsecure);
    // Owning objects marks the domain in use, as the runtime marks its content's domain.
    void addOwnedObject(std::unique_ptr<DomainOwnedObject> object);
    bool inUse() const { return m_inUse; }
    void markInUse() { m_inUse = true; }

    // The host's policy-file state, for a remote domain's policy files.
    HostPolicyState& policyState() { return m_policyState; }
    const HostPolicyState& policyState() const { return m_policyState; }

    // The exactSettings value of SWF 7 and older content.
    bool exactSettings() const { return m_exactSettings; }
    bool exactSettingsLocked() const { return m_exactSettingsLocked; }

    // Makes this the runtime's own domain: sandbox type 4 with the runtime's callout.
    void initRuntimeDomain();

    // Whether a URL text belongs to this domain under the exact or the superdomain rule.
    bool matchesUrl(const char* urlText, bool exact) const;
    // Whether content of this domain (the accessor) may reach content of `target`,
    // through the callouts, the secure-origin rules and the given allow lists in order;
    // refusals are reported when asked.
    bool allowsAccess(const SecurityDomain* target, const AllowList* const* lists, int32_t listCount,
                      bool report) const;

private:
    friend class SecurityContext;
    friend class SecurityContextTable;

    SecurityDomain(SecurityContextTable& table, const UrlResolution& url, int32_t sandboxType, bool exact);

    int32_t m_sandboxType;
    int32_t m_consentSetting = 0;
    UrlResolution m_url;
    bool m_exact;
    bool m_isPlayerUi = false;
    bool m_isRuntime = false;
    bool m_inUse = false;
    Gelmo::WriteBarrier<SecurityDecisionCallout> m_callout;
    SecurityContextTable* m_table;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> m_globalObject;
    Gelmo::WriteBarrier<ScriptNameHashTable> m_nameTable;
    Gelmo::WriteBarrier<ovrik::PlayerToplevel> m_toplevel;
    Gelmo::WriteBarrier<ovrik::DomainEnv> m_domainEnv;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> m_domainObject;
    DomainBoundObject* m_domainBinding = nullptr;
    bool m_domainObjectConstructionAllowed = false;
    Gelmo::WriteBarrier<DisplayList> m_displayList;
    AllowList m_allowList;
    std::vector<std::unique_ptr<DomainOwnedObject>> m_ownedObjects;
    HostPolicyState m_policyState;
    bool m_exactSettings;
    bool m_exactSettingsLocked = false;
    std::optional<std::list<SecurityDomain*>::iterator> m_listElt;
};

class SecurityContext : public Gelmo::GCFinalizedObject {
public:
    // Kinds of `getSecurityDomain`.
    static constexpr int kDomainOfRule = 0;
    static constexpr int kSuperDomain = 1;
    static constexpr int kExactDomain = 2;
    // `m_accessStatus`: no stored decision; 1 always allowed, anything else refused.
    static constexpr int32_t kNoStoredStatus = 0;

    ~SecurityContext() override;

    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    // The movie that runs in the context, or null (none, or gone).
    ScriptPlayer* getScriptPlayer() const { return m_playerHandle ? m_playerHandle->movie() : nullptr; }
    ScriptPlayerHandle* playerHandle() const { return m_playerHandle.get(); }
    const UrlResolution& getUrl() const { return m_url; }
    // The URL questions are answered for: a dynamic context's parent's (walking up), an
    // import context's library URL.
    const UrlResolution& getOriginUrl() const;
    // The own URL of the context reached the same way.
    const UrlResolution& getOwnOrParentUrl() const;

    bool isInPlayerUiDomain() const;
    // Exact-domain rules: the player-UI domain, or SWF 7 and later.
    bool usesExactDomainMatch() const { return isInPlayerUiDomain() || m_swfVersion > 6; }
    // Kind 2 the exact domain, kind 1 the superdomain (null from SWF 7 on), kind 0 the one
    // the context's rule uses: the domain of the context.
    SecurityDomain* getSecurityDomain(int kind) const;
    SecurityDecisionCallout* getDecisionCallout() const;
    int32_t getSandboxType() const;
    const char* getSandboxTypeName() const { return sandboxTypeName(getSandboxType()); }
    Gelmo::RCObject* getGlobalObject() const;
    ScriptNameHashTable* getNameTable();

    int32_t swfVersion() const { return m_swfVersion; }
    // A new version; the player-UI domain keeps its contexts above SWF 6.
    void setSwfVersion(int32_t version);

    // exactSettings: the context's own pair above SWF 7, the domain's otherwise; a
    // locked value no longer changes.
    bool getExactSettings() const;
    void setExactSettings(bool value);
    bool isExactSettingsLocked() const;
    void lockExactSettings();

    // Grants of allowDomain calls from SWF 8 on.
    const AllowList& allowList() const { return m_allowList; }
    void addAllowEntry(const UrlResolution& url, bool allowInsecure);
    void addAllowAll(bool allowInsecure);

    // Any other context may reach this one.
    bool isAccessibleByAll() const { return m_accessibleByAll; }
    // A copy made by cloneContext, never found by lookups.
    bool isUiCopy() const { return m_isUiCopy; }
    bool hasStrictChecks() const { return m_strictChecks; }
    bool inheritsParent() const { return m_inheritsParent; }
    SecurityContext* parent() const { return m_parent; }
    // The context itself, or for a copy the context it was copied from.
    SecurityContext* sourceContext() const { return m_sourceContext; }
    // Lets a local-trusted context reach application-sandbox content (with the globals'
    // setting on).
    bool appAccessGranted() const { return m_appAccessGranted; }
    void setAppAccessGranted(bool granted) { m_appAccessGranted = granted; }
    // Code of a context with the level bar set reaches no level by its name.
    bool levelBarred() const { return m_levelBar; }
    void setLevelBar(bool barred) { m_levelBar = barred; }
    // The context of a movie the player preloaded before its root movie.
    bool isPreloadedMovie() const { return m_preloadedMovie; }
    void setPreloadedMovie(bool preloaded) { m_preloadedMovie = preloaded; }
    int32_t accessStatus() const { return m_accessStatus; }
    void setAccessStatus(int32_t status) { m_accessStatus = status; }
    // The sound sample access of a net stream's channel in this context: 1 when the
    // server granted audio sample access, 4 when not, 0 for a context no stream set.
    int32_t sampleAccessState() const { return m_sampleAccessState; }
    void setSampleAccessState(int32_t state) { m_sampleAccessState = state; }
    // A value taken over from the loading context when a movie is loaded.
    void* loaderValue() const { return m_loaderValue; }
    void setLoaderValue(void* value) { m_loaderValue = value; }
    // The display list the content belongs to.
    DisplayList* displayList() const { return m_displayList; }
    void setDisplayList(DisplayList* list) { m_displayList = list; }
    SecurityContextTable* table() const { return m_table; }

    // ---- Access decisions (AccessDecisions.cpp).
    // Whether code of this context may reach content of `other`; refusals are reported
    // when asked.
    bool canAccess(const SecurityContext* other, bool report) const;
    // The older engines' test: two contexts of SWF 8 or older without strict checks
    // reach each other, anything else takes `canAccess` with reporting.
    bool canAccessOld(const SecurityContext* other) const;
    // `canAccessOld` of the root movie's context; the strict form refuses at once when
    // the root takes strict checks and this context does not.
    bool canAccessRoot() const;
    bool canAccessRootStrict() const;
    // 1 allowed, 2 refused, 5 local-with-network against non-remote content anyone may
    // reach, a stored status, or the policy files' answer for such content.
    int32_t getAccessStatus(SecurityContext* other) const;

private:
    friend class SecurityContextTable;
    friend class SecurityDomain;

    SecurityContext(SecurityContextTable& table, const UrlResolution& url, int32_t swfVersion, bool strictChecks);
    const SecurityContext& originContext() const;

    UrlResolution m_url;
    bool m_accessibleByAll = false;
    bool m_isUiCopy = false;
    int32_t m_swfVersion;
    bool m_strictChecks;
    bool m_useRealUrl = false;
    bool m_inheritsParent = false;
    bool m_appAccessGranted = false;
    bool m_levelBar = false;
    bool m_preloadedMovie = false;
    Gelmo::WriteBarrier<SecurityContext> m_parent;
    UrlResolution m_realUrl;
    int32_t m_accessStatus = kNoStoredStatus;
    int32_t m_sampleAccessState = 0;
    Gelmo::WriteBarrier<SecurityContext> m_sourceContext;
    Gelmo::WriteBarrier<SecurityDomain> m_exactDomain;
    Gelmo::WriteBarrier<SecurityDomain> m_superDomain;
    SecurityContextTable* m_table;
    Gelmo::WriteBarrier<void> m_loaderValue;
    CountedPtr<ScriptPlayerHandle> m_playerHandle;
    Gelmo::WriteBarrier<DisplayList> m_displayList;
    AllowList m_allowList;
    bool m_exactSettings;
    bool m_exactSettingsLocked = false;
    std::optional<std::list<SecurityContext*>::iterator> m_listElt;
};

// The fast path of `canAccess` (steps 1 to 4): the same context, a stored decision on the
// second, or two contexts of one domain under their rule. Null reaches nothing and is
// reached by nothing.
inline bool sameSecurityDomain(const SecurityContext* a, const SecurityContext* b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    if (b->accessStatus() != SecurityContext::kNoStoredStatus)
        return b->accessStatus() == 1;
    const int kind = a->usesExactDomainMatch() || b->usesExactDomainMatch() ? SecurityContext::kExactDomain
                                                                            : SecurityContext::kSuperDomain;
    const SecurityDomain* const domain = a->getSecurityDomain(kind);
    return domain && domain == b->getSecurityDomain(kind);
}

} // namespace vello
