// Cross-domain policy files: what a host publishes to let movies of other hosts read its
// data, send it custom request headers or open sockets to it. A `PolicyFile` is one
// such file as the player read it (its allow entries with their header and port lists),
// with its place in the life cycle the `PolicyFileManager` drives; the host's
// meta-policy (which of its files count) lives in the host's `SecurityDomain`.
//
// The messages of policy files go to the player's policy-file log by number; the
// lookup by number answers the keys below.
#pragma once

#include "net/http/security/SecurityContext.h"

#include "platform/SocketAddress.h"

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class PolicyFileManager;
class PolicyFileSocket;
class SecurityCallbackData;
class SecurityHost;
struct HttpHeaderName;

// The messages of policy files: name, number, key. Numbers without a key answer
// "IDS_<?>".
#define TARMO_POLICY_MESSAGES(X)                                                       \
    X(NoPolicyFile, 55, "IDS_CONSOLE_NO_POLICY_FILE")                                  \
    X(BadPolicyFile, 56, "IDS_CONSOLE_BAD_POLICY_FILE")                                \
    X(PrefixOk, 57, "IDS_CONSOLE_PREFIX_OK")                                           \
    X(PrefixWarning, 58, "IDS_CONSOLE_PREFIX_WARNING")                                 \
    X(PrefixError, 59, "IDS_CONSOLE_PREFIX_ERROR")                                     \
    X(GoodPolicyFile, 60, "IDS_CONSOLE_GOOD_POLICY_FILE")                              \
    X(BadPolicyFileType, 61, "IDS_CONSOLE_BAD_POLICY_FILE_TYPE")                       \
    X(NoPolicyFileType, 62, "IDS_CONSOLE_NO_POLICY_FILE_TYPE")                         \
    X(NoHeaders, 63, "IDS_CONSOLE_POLICY_FILE_NO_HEADERS")                             \
    X(Redirect, 64, "IDS_CONSOLE_POLICY_FILE_REDIRECT")                                \
    X(CrossDomainRedirect, 65, "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN")                 \
    X(HeaderUnknown, 67, "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN")                        \
    X(HeaderFtp, 68, "IDS_CONSOLE_META_POLICY_HDR_FTP")                                \
    X(HeaderConflict, 69, "IDS_CONSOLE_META_POLICY_HDR_CONFLICT")                      \
    X(HeaderPrevious, 70, "IDS_CONSOLE_META_POLICY_HDR_PREV")                          \
    X(NoneThisResponse, 71, "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP")                   \
    X(SiteControlNotMaster, 72, "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER")              \
    X(ByTypeNotHttp, 73, "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE")                        \
    X(ByFtpNotFtp, 74, "IDS_CONSOLE_META_POLICY_BAD_BY_FTP")                           \
    X(SiteControlThisResponse, 75, "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE")        \
    X(SiteControlUnknown, 76, "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN")                  \
    X(SiteControlPrevious, 77, "IDS_CONSOLE_META_POLICY_FILE_PREV")                    \
    X(MetaPolicyDefault, 78, "IDS_CONSOLE_META_POLICY_DEFAULT")                        \
    X(SameHostSocket, 79, nullptr)                                                     \
    X(SocketTimeout, 80, "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT")                       \
    X(MetaPolicyImplicit, 81, "IDS_CONSOLE_META_POLICY_IMPLICIT")                      \
    X(MetaPolicyReject, 82, "IDS_CONSOLE_META_POLICY_REJECT")                          \
    X(TooBig, 83, "IDS_CONSOLE_POLICY_FILE_TOO_BIG")                                   \
    X(MasterSelfInvalidated, 84, "IDS_CONSOLE_MASTER_SELF_INVALIDATED")                \
    X(BadPortSpec, 85, "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC")                        \
    X(BadAllow, 86, "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW")                               \
    X(AllowedByPolicy, 87, "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY")                    \
    X(DeniedNoPolicy, 88, "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY")                      \
    X(SocketUnavailable, 89, "IDS_CONSOLE_SOCKET_UNAVAILABLE")                         \
    X(BadSecureAttribute, 91, "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR")                    \
    X(SocketSecureAttribute, 92, "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR")                \
    X(ReasonData, 93, "IDS_CONSOLE_POLICY_REASON_DATA")                                \
    X(ReasonHeaders, 94, "IDS_CONSOLE_POLICY_REASON_HEADERS")                          \
    X(NonAsciiPolicyUrl, 103, nullptr)                                                 \
    X(NonAsciiTargetUrl, 104, nullptr)

enum class PolicyMessage : int32_t {
#define TARMO_POLICY_MESSAGE_ENUM(name, number, key) name = number,
    TARMO_POLICY_MESSAGES(TARMO_POLICY_MESSAGE_ENUM)
#undef TARMO_POLICY_MESSAGE_ENUM
};

// Levels of the policy-file log.
constexpr int32_t kPolicyLogOk = 0;
constexpr int32_t kPolicyLogWarning = 2;
constexpr int32_t kPolicyLogError = 3;

// The key of a message or prefix number; "IDS_<?>" for a number without one.
const char* policyMessageKey(int32_t number);

enum class PolicyFileState : int32_t {
    // Made; the next service pass starts the load.
    New = 0,
    // Loading; or an HTTP file read and waiting for its host's master file.
    Loading = 1,
    // The load failed; removed 10,000 ms later, so that a later request tries again.
    NotFound = 2,
    // Bad content, wrong type, refused by the meta-policy or a cross-domain redirect.
    Rejected = 3,
    // Another file of the list stands for the same URL, or the same socket peer.
    Duplicate = 4,
    // A socket file read and valid; valid from the next service pass.
    SocketRead = 5,
    // Its entries decide requests.
    Valid = 6,
};

// A request that finds a file in one of these states waits on it.
inline bool isPendingState(PolicyFileState state)
{
    return state == PolicyFileState::New || state == PolicyFileState::Loading ||
           state == PolicyFileState::SocketRead;
}

// The name of a meta-policy value ("all", "by-content-type", "by-ftp-filename",
// "master-only", "none"); the empty text for any other.
const char* metaPolicyName(int32_t value);

// A host name: not empty, no leading, trailing or doubled ".", and at least one ASCII
// letter or "-".
bool isValidHostName(const char* text);
// Four "."-separated groups of 1 to 3 decimal digits, each at most 255; other bytes are
// passed over.
bool isDottedIPv4(const char* text);
// The bytes 33 to 126 but "*", "," and ":".
bool isHeaderNameChar(uint8_t byte);

// The policy URL of `url`: kind 0 the host's "/crossdomain.xml" (a copy of a URL without
// "://"), kind 1 the socket URL of port 843 of a socket URL's host, kind 2 the URL
// itself, kind 3 "http://", the socket URL's host and "/crossdomain.xml".
std::string makePolicyUrl(const char* url, int32_t kind);
// "xmlsocket://" (any case), a host name or dotted address, ":" and a port of 1 to
// 65,535 in decimal digits only. On failure the host is empty and the port 0.
bool parseSocketUrl(const char* url, std::string& host, int32_t& port);

// A singly linked list of owned nodes in append order (each node has `m_next`), freed
// one node at a time so that a long list ends no deep chain of destructors.
template <class Node>
class PolicyList {
public:
    PolicyList() = default;
    ~PolicyList() { clear(); }
    PolicyList(PolicyList&& other) noexcept
        : m_head(std::move(other.m_head))
        , m_tail(other.m_tail)
    {
        other.m_tail = nullptr;
    }
    PolicyList& operator=(PolicyList&& other) noexcept
    {
        clear();
        m_head = std::move(other.m_head);
        m_tail = other.m_tail;
        other.m_tail = nullptr;
        return *this;
    }

    void append(std::unique_ptr<Node> node)
    {
        Node* const raw = node.get();
        (m_tail ? m_tail->m_next : m_head) = std::move(node);
        m_tail = raw;
    }
    void clear()
    {
        while (m_head)
            m_head = std::move(m_head->m_next);
        m_tail = nullptr;
    }
    const Node* first() const { return m_head.get(); }
    bool empty() const { return !m_head; }

private:
    std::unique_ptr<Node> m_head;
    Node* m_tail = nullptr;
};

struct PolicyPortRange {
    // The list was "*".
    bool m_any = false;
    int32_t m_first = 0;
    int32_t m_last = 0;
    std::unique_ptr<PolicyPortRange> m_next;
};

struct PolicyHeaderName {
    // A name; one ending in "*" is a prefix pattern, "*" alone matches all.
    std::string m_name;
    std::unique_ptr<PolicyHeaderName> m_next;
};

struct PolicyAllowEntry {
    // "*", "*." and a host name, a host name, or a dotted IPv4 address.
    std::string m_domain;
    // Also grants requesters whose URL does not begin with "https:".
    bool m_allowInsecure = false;
    // Header entries only.
    PolicyList<PolicyHeaderName> m_headers;
    // Socket files only.
    PolicyList<PolicyPortRange> m_ports;
    std::unique_ptr<PolicyAllowEntry> m_next;
};

// A file's kind of entries.
constexpr int32_t kPolicyAccessEntry = 0;
constexpr int32_t kPolicyHeaderEntry = 1;

// Scheme kinds of a file.
constexpr int32_t kPolicySchemeOther = 0;
constexpr int32_t kPolicySchemeHttp = 1;
constexpr int32_t kPolicySchemeHttps = 2;
constexpr int32_t kPolicySchemeFtp = 3;
constexpr int32_t kPolicySchemeSocket = 4;

// A plain node of a master file's dependents.
struct PolicyDependent {
    PolicyFile* m_file = nullptr;
    std::unique_ptr<PolicyDependent> m_next;
};

// One policy file: a root of the collector over its whole block, so the host's domain
// record stays alive while the file is listed. Made with new by the manager, which
// owns it.
class PolicyFile : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    // An HTTP file for `url`.
    PolicyFile(PolicyFileManager& manager, SecurityDomain* domain, const char* url, bool required);
    // A socket file for `url` ("xmlsocket://host:port") read from `address` when it is
    // valid.
    PolicyFile(PolicyFileManager& manager, SecurityDomain* domain, const char* url, const char* host, int32_t port,
               const platform::SocketAddress& address, bool required);
    // Forgets the host's master pointer to it, destroys the requests still waiting on it
    // unanswered, and detaches its socket.
    ~PolicyFile() override;

    PolicyFile(const PolicyFile&) = delete;
    PolicyFile& operator=(const PolicyFile&) = delete;

    // Reads a policy file (NUL-terminated) into the entry lists; on failure both lists
    // are emptied (a meta-policy its "site-control" set stays set).
    bool parse(const char* text);
    // An entry of the kind from its attributes (null when absent); false when refused.
    bool addAllowEntry(int32_t kind, const char* domain, const char* secure, const char* headers,
                       const char* toPorts);
    // A "to-ports" or "headers" list; false (and an empty list) when it is refused.
    bool parsePorts(const char* text, PolicyList<PolicyPortRange>& out);
    bool parseHeaderNames(const char* text, PolicyList<PolicyHeaderName>& out);
    // The "permitted-cross-domain-policies" value of a "site-control" element.
    void applySiteControl(const char* value);
    // The value of an HTTP response's meta-policy header.
    void applyMetaPolicyHeader(const char* value, bool& noneThisResponse);
    // Whether the file's scope holds `url`.
    bool appliesTo(const char* url) const;
    // Whether an entry of the kind grants the requester (its domain form, and whether its
    // URL is not HTTPS) the headers (null: none asked) on `port` (0: not a socket).
    bool allows(int32_t kind, const char* requesterDomain, bool requesterInsecure, const HttpHeaderName* headers,
                int32_t port) const;
    int32_t schemeKind() const;
    // Sets the master flag (and the host's master pointer) and the scope from `url`.
    void setUrl(const char* url);

    bool hasAccessEntries() const { return !m_accessEntries.empty(); }
    bool hasEntries() const { return !m_accessEntries.empty() || !m_headerEntries.empty(); }
    const PolicyAllowEntry* firstEntry(int32_t kind) const
    {
        return kind == kPolicyAccessEntry ? m_accessEntries.first() : m_headerEntries.first();
    }

    // A request waits on the file, in arrival order.
    void addWaiting(SecurityCallbackData* request);
    SecurityCallbackData* takeWaiting();
    bool hasWaiting() const { return m_waitingHead != nullptr; }
    SecurityCallbackData* firstWaiting() const { return m_waitingHead; }
    void addDependent(PolicyFile* file);
    PolicyList<PolicyDependent> takeDependents() { return std::move(m_dependents); }

    PolicyFileManager& m_manager;
    SecurityHost& m_player;
    SecurityDomain* m_domain;
    // An HTTP file governs the URLs that begin with it; a socket file holds
    // "xmlsocket://" and the host.
    std::string m_directory;
    std::string m_url;
    // The URL that answered, after redirects; a socket file's is its URL.
    std::string m_finalUrl;
    // The response's Content-Type, cut at the first ";".
    std::string m_contentType;
    bool m_isMaster = false;
    // Content asked for the file (Security.loadPolicyFile): its failures are errors.
    bool m_required;
    bool m_isSocket = false;
    std::string m_host;
    platform::SocketAddress m_address;
    bool m_addressBound = false;
    int32_t m_port = 0;
    PolicyFileSocket* m_socket = nullptr;
    // 0 none, 1 reply too big, 2 reply is not a policy file.
    int32_t m_socketError = 0;
    // The 3-second reply time-out applies (socket files not asked for).
    bool m_timed = false;
    uint32_t m_startTime = 0;
    bool m_timedOut = false;
    PolicyFileState m_state = PolicyFileState::New;
    uint32_t m_failTime = 0;
    PolicyFile* m_next = nullptr;

private:
    void log(int32_t level, PolicyMessage id, std::initializer_list<const char*> arguments) const;
    bool readDocument(const char* text);
    bool secureAddress() const;

    SecurityCallbackData* m_waitingHead = nullptr;
    SecurityCallbackData* m_waitingTail = nullptr;
    PolicyList<PolicyDependent> m_dependents;
    PolicyList<PolicyAllowEntry> m_accessEntries;
    PolicyList<PolicyAllowEntry> m_headerEntries;
};

} // namespace vello
