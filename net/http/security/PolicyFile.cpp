#include "net/http/security/PolicyFile.h"

#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityHost.h"
#include "net/http/security/SecurityScopes.h"

#include "net/http/HttpHeaders.h"
#include "net/http/UrlResolution.h"
#include "net/http/UrlText.h"

#include "player/core/CString.h"
#include "player/core/XmlTokenizer.h"

#include <cstring>
#include <string>
#include <vector>

namespace vello {

namespace {

constexpr const char* kRootElement = "cross-domain-policy";
constexpr const char* kSocketScheme = "xmlsocket://";
constexpr int32_t kLowestFreePort = 1024;
constexpr int32_t kHighestPort = 65535;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool endsWithNoCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           stringCompareNoCaseN(text.c_str() + text.size() - suffix.size(), suffix.c_str(), suffix.size()) == 0;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return stringEqualNoCase(a.c_str(), b.c_str());
}

// Decimal digits from `p` as a number, saturating above any port; the end in `end`.
int32_t readPortNumber(const char* p, const char*& end)
{
    int64_t value = 0;
    while (isDigit(*p)) {
        if (value <= kHighestPort)
            value = value * 10 + (*p - '0');
        ++p;
    }
    end = p;
    return static_cast<int32_t>(value > kHighestPort ? kHighestPort + 1 : value);
}

// The scope prefix of an HTTP file's URL: the escapes of "." and "/" decoded, cut after
// the path's last "/" (before any "?" or "#"); a URL without a "/" after its authority
// gives the URL up to any "?" or "#", and a "/".
std::string scopeOf(const char* url)
{
    UrlText decoded;
    decodeDotAndSlashEscapes(url, decoded);
    const std::string text = decoded.c_str();
    const size_t queryAt = text.find_first_of("?#");
    const std::string beforeQuery = text.substr(0, queryAt);
    const size_t schemeEnd = beforeQuery.find("://");
    const size_t authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const size_t lastSlash = beforeQuery.rfind('/');
    if (lastSlash == std::string::npos || lastSlash < authority)
        return beforeQuery + "/";
    return beforeQuery.substr(0, lastSlash + 1);
}

// A requester domain against an entry's pattern.
bool domainMatches(const std::string& pattern, const char* requester)
{
    if (pattern == "*")
        return true;
    const std::string domain = requester ? requester : "";
    if (domain == "*")
        return false;
    if (pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0) {
        const std::string suffix = pattern.substr(2);
        return equalNoCase(domain, suffix) || endsWithNoCase(domain, "." + suffix);
    }
    return equalNoCase(domain, pattern);
}

bool headerMatches(const PolicyList<PolicyHeaderName>& names, const std::string& header)
{
    for (const PolicyHeaderName* name = names.first(); name; name = name->m_next.get()) {
        const std::string& pattern = name->m_name;
        if (pattern == "*")
            return true;
        if (pattern.back() == '*') {
            const size_t length = pattern.size() - 1;
            if (header.size() >= length && stringCompareNoCaseN(header.c_str(), pattern.c_str(), length) == 0)
                return true;
        } else if (equalNoCase(header, pattern)) {
            return true;
        }
    }
    return false;
}

bool portAllowed(const PolicyList<PolicyPortRange>& ranges, int32_t port)
{
    for (const PolicyPortRange* range = ranges.first(); range; range = range->m_next.get()) {
        if (range->m_any || (range->m_first <= port && port <= range->m_last))
            return true;
    }
    return false;
}

} // namespace

const char* policyMessageKey(int32_t number)
{
    switch (number) {
#define TARMO_POLICY_MESSAGE_KEY(name, value, key) \
    case value:                                    \
        return key ? key : "IDS_<?>";
        TARMO_POLICY_MESSAGES(TARMO_POLICY_MESSAGE_KEY)
#undef TARMO_POLICY_MESSAGE_KEY
    default:
        return "IDS_<?>";
    }
}

const char* metaPolicyName(int32_t value)
{
    switch (value) {
    case kMetaPolicyAll:
        return "all";
    case kMetaPolicyByContentType:
        return "by-content-type";
    case kMetaPolicyByFtpFilename:
        return "by-ftp-filename";
    case kMetaPolicyMasterOnly:
        return "master-only";
    case kMetaPolicyNone:
        return "none";
    default:
        return "";
    }
}

bool isValidHostName(const char* text)
{
    if (!text || !*text)
        return false;
    bool letter = false;
    char previous = '.';
    for (const char* p = text; *p; ++p) {
        if (*p == '.' && previous == '.')
            return false;
        letter = letter || isAsciiLetter(*p) || *p == '-';
        previous = *p;
    }
    return previous != '.' && letter;
}

bool isDottedIPv4(const char* text)
{
    if (!text)
        return false;
    int32_t groups = 1;
    int32_t digits = 0;
    int32_t value = 0;
    for (const char* p = text;; ++p) {
        if (*p == '.' || !*p) {
            if (digits < 1 || digits > 3 || value > 255)
                return false;
            if (!*p)
                return groups == 4;
            ++groups;
            digits = 0;
            value = 0;
        } else if (isDigit(*p)) {
            ++digits;
            if (digits <= 3)
                value = value * 10 + (*p - '0');
        }
    }
}

bool isHeaderNameChar(uint8_t byte)
{
    return byte >= 33 && byte <= 126 && byte != '*' && byte != ',' && byte != ':';
}

std::string makePolicyUrl(const char* url, int32_t kind)
{
    const std::string text = url ? url : "";
    std::string host;
    int32_t port = 0;
    switch (kind) {
    case 0: {
        const size_t scheme = text.find("://");
        if (scheme == std::string::npos)
            return text;
        const size_t path = text.find('/', scheme + 3);
        return text.substr(0, path) + "/crossdomain.xml";
    }
    case 1:
        parseSocketUrl(url, host, port);
        return std::string(kSocketScheme) + host + ":843";
    case 3:
        parseSocketUrl(url, host, port);
        return "http://" + host + "/crossdomain.xml";
    default:
        return text;
    }
}

bool parseSocketUrl(const char* url, std::string& host, int32_t& port)
{
    host.clear();
    port = 0;
    const char* const rest = url ? skipPrefixNoCase(url, kSocketScheme) : nullptr;
    const char* const colon = rest ? std::strchr(rest, ':') : nullptr;
    if (!colon || !colon[1])
        return false;
    const std::string name(rest, colon);
    if (!isValidHostName(name.c_str()) && !isDottedIPv4(name.c_str()))
        return false;
    const char* end = nullptr;
    const int32_t number = readPortNumber(colon + 1, end);
    if (*end || number < 1 || number > kHighestPort)
        return false;
    host = name;
    port = number;
    return true;
}

// ---- The file.

PolicyFile::PolicyFile(PolicyFileManager& manager, SecurityDomain* domain, const char* url, bool required)
    : Gelmo::GCRoot(manager.player().gc())
    , m_manager(manager)
    , m_player(manager.player())
    , m_domain(domain)
    , m_url(url ? url : "")
    , m_required(required)
{
    setUrl(m_url.c_str());
}

PolicyFile::PolicyFile(PolicyFileManager& manager, SecurityDomain* domain, const char* url, const char* host,
                       int32_t port, const platform::SocketAddress& address, bool required)
    : Gelmo::GCRoot(manager.player().gc())
    , m_manager(manager)
    , m_player(manager.player())
    , m_domain(domain)
    , m_directory(std::string(kSocketScheme) + (host ? host : ""))
    , m_url(url ? url : "")
    , m_finalUrl(m_url)
    , m_isMaster(port == PolicyFileManager::kMasterSocketPort)
    , m_required(required)
    , m_isSocket(true)
    , m_host(host ? host : "")
    , m_address(address)
    , m_addressBound(address.isValid())
    , m_port(port)
    , m_timed(!required)
{
}

PolicyFile::~PolicyFile()
{
    if (m_domain && m_domain->policyState().m_masterPolicy == this)
        m_domain->policyState().m_masterPolicy = nullptr;
    // Requests still waiting go unanswered: the player is done with them.
    while (SecurityCallbackData* const request = takeWaiting())
        delete request;
    if (m_socket)
        m_socket->detach();
}

void PolicyFile::log(int32_t level, PolicyMessage id, std::initializer_list<const char*> arguments) const
{
    m_manager.log(level, id, arguments);
}

void PolicyFile::setUrl(const char* url)
{
    m_isMaster = makePolicyUrl(url, 0) == (url ? url : "");
    if (m_domain) {
        PolicyFile*& master = m_domain->policyState().m_masterPolicy;
        if (m_isMaster)
            master = this;
        else if (master == this)
            master = nullptr;
    }
    m_directory = scopeOf(url);
}

int32_t PolicyFile::schemeKind() const
{
    if (m_isSocket)
        return kPolicySchemeSocket;
    const char* const url = m_finalUrl.empty() ? m_url.c_str() : m_finalUrl.c_str();
    if (startsWithNoCase(url, "http:"))
        return kPolicySchemeHttp;
    if (startsWithNoCase(url, "https:"))
        return kPolicySchemeHttps;
    if (startsWithNoCase(url, "ftp:"))
        return kPolicySchemeFtp;
    return kPolicySchemeOther;
}

void PolicyFile::addWaiting(SecurityCallbackData* request)
{
    request->m_nextWaiting = nullptr;
    (m_waitingTail ? m_waitingTail->m_nextWaiting : m_waitingHead) = request;
    m_waitingTail = request;
}

SecurityCallbackData* PolicyFile::takeWaiting()
{
    SecurityCallbackData* const request = m_waitingHead;
    if (request) {
        m_waitingHead = request->m_nextWaiting;
        if (!m_waitingHead)
            m_waitingTail = nullptr;
        request->m_nextWaiting = nullptr;
    }
    return request;
}

void PolicyFile::addDependent(PolicyFile* file)
{
    auto node = std::make_unique<PolicyDependent>();
    node->m_file = file;
    m_dependents.append(std::move(node));
}

// ---- Reading.

bool PolicyFile::parse(const char* text)
{
    if (readDocument(text))
        return true;
    m_accessEntries.clear();
    m_headerEntries.clear();
    return false;
}

bool PolicyFile::readDocument(const char* text)
{
    XmlTokenizer tokenizer;
    tokenizer.init(text, 6, false, true, true);
    const char* const entities = m_player.entityTable();
    XmlTag tag;
    bool rootSeen = false;
    bool rootOpen = false;
    bool accessOpen = false;
    bool headerOpen = false;
    bool siteControlSeen = false;
    bool firstTaken = false;
    // The names of the unknown elements being passed over, innermost last.
    std::vector<std::string> skipping;
    for (;;) {
        const int32_t result = tokenizer.next(tag, entities);
        if (result == XmlResult::kEnd)
            break;
        if (result != XmlResult::kToken)
            return false;
        const bool first = !firstTaken;
        firstTaken = true;
        if (first && tag.m_type == XmlTokenType::Text && isByteOrderMarkOnly(tag.m_text))
            continue;
        if (!skipping.empty()) {
            // Text and CDATA inside are ignored; nested elements are skipped alike.
            if (tag.m_type == XmlTokenType::Declaration || tag.m_type == XmlTokenType::Doctype)
                return false;
            if (tag.m_type != XmlTokenType::Tag || tag.m_selfClosing)
                continue;
            if (tag.m_text[0] == '/') {
                if (skipping.back() == tag.m_text + 1)
                    skipping.pop_back();
            } else {
                skipping.emplace_back(tag.m_text);
            }
            continue;
        }
        if (tag.m_type != XmlTokenType::Tag) {
            if (!rootSeen && (tag.m_type == XmlTokenType::Declaration || tag.m_type == XmlTokenType::Doctype))
                continue;
            return false;
        }
        const std::string name = tag.m_text;
        if (!rootSeen) {
            if (name != kRootElement)
                return false;
            rootSeen = true;
            rootOpen = !tag.m_selfClosing;
            continue;
        }
        if (!rootOpen)
            return false;
        const bool inEntry = accessOpen || headerOpen;
        if (name == kRootElement) {
            return false;
        } else if (name == "/cross-domain-policy") {
            rootOpen = false;
        } else if (name == "site-control") {
            if (!tag.m_selfClosing || inEntry || siteControlSeen)
                return false;
            siteControlSeen = true;
            applySiteControl(tag.getAttribute("permitted-cross-domain-policies"));
        } else if (name == "allow-access-from" || name == "allow-http-request-headers-from") {
            if (inEntry)
                return false;
            const bool access = name == "allow-access-from";
            (access ? accessOpen : headerOpen) = !tag.m_selfClosing;
            const char* const domain = tag.getAttribute("domain");
            const bool added = access ? addAllowEntry(kPolicyAccessEntry, domain, tag.getAttribute("secure"),
                                                      nullptr, tag.getAttribute("to-ports"))
                                      : addAllowEntry(kPolicyHeaderEntry, domain, tag.getAttribute("secure"),
                                                      tag.getAttribute("headers"), nullptr);
            if (!added)
                log(kPolicyLogWarning, PolicyMessage::BadAllow, {name.c_str(), domain ? domain : "", m_finalUrl.c_str()});
        } else if (name == "/allow-access-from") {
            if (!accessOpen)
                return false;
            accessOpen = false;
        } else if (name == "/allow-http-request-headers-from") {
            if (!headerOpen)
                return false;
            headerOpen = false;
        } else if (name[0] == '/') {
            return false;
        } else if (!tag.m_selfClosing) {
            skipping.push_back(name);
        }
    }
    return rootSeen && !rootOpen && !accessOpen && !headerOpen && skipping.empty();
}

bool PolicyFile::secureAddress() const
{
    return m_address.isIpv4Loopback() || m_player.isSecureSocketAddress(m_address);
}

bool PolicyFile::addAllowEntry(int32_t kind, const char* domain, const char* secure, const char* headers,
                               const char* toPorts)
{
    if (!domain)
        return false;
    const int32_t scheme = schemeKind();
    if (secure) {
        if (m_isSocket) {
            if (!secureAddress())
                log(kPolicyLogWarning, PolicyMessage::SocketSecureAttribute, {m_finalUrl.c_str(), m_host.c_str()});
        } else if (scheme != kPolicySchemeHttps) {
            log(kPolicyLogWarning, PolicyMessage::BadSecureAttribute, {m_finalUrl.c_str()});
            secure = nullptr;
        }
    }
    auto entry = std::make_unique<PolicyAllowEntry>();
    if (!secure || stringEqualNoCase(secure, "default"))
        entry->m_allowInsecure = scheme != kPolicySchemeHttps;
    else if (stringEqualNoCase(secure, "true"))
        entry->m_allowInsecure = false;
    else if (stringEqualNoCase(secure, "false"))
        entry->m_allowInsecure = true;
    else
        return false;
    if (kind == kPolicyHeaderEntry && !parseHeaderNames(headers, entry->m_headers))
        return false;
    if (m_isSocket && !parsePorts(toPorts, entry->m_ports))
        return false;
    const bool wildcardHost = std::strncmp(domain, "*.", 2) == 0 && isValidHostName(domain + 2);
    if (std::strcmp(domain, "*") != 0 && !wildcardHost && !isValidHostName(domain) && !isDottedIPv4(domain))
        return false;
    entry->m_domain = domain;
    (kind == kPolicyAccessEntry ? m_accessEntries : m_headerEntries).append(std::move(entry));
    return true;
}

bool PolicyFile::parsePorts(const char* text, PolicyList<PolicyPortRange>& out)
{
    out.clear();
    if (!text || !*text)
        return false;
    if (std::strcmp(text, "*") == 0) {
        auto range = std::make_unique<PolicyPortRange>();
        range->m_any = true;
        out.append(std::move(range));
        return true;
    }
    const int32_t lowest = m_port < kLowestFreePort ? 1 : kLowestFreePort;
    for (const char* p = text; *p;) {
        if (!isDigit(*p)) {
            out.clear();
            return false;
        }
        const char* const rangeStart = p;
        int32_t first = readPortNumber(p, p);
        int32_t last = first;
        if (*p == '-') {
            ++p;
            if (!isDigit(*p)) {
                out.clear();
                return false;
            }
            last = readPortNumber(p, p);
        }
        const std::string written(rangeStart, p);
        // A file of a free port does not grant the privileged ports its range starts in.
        if (m_port >= kLowestFreePort && first >= 1 && first < kLowestFreePort && last >= kLowestFreePort)
            first = kLowestFreePort;
        if (first >= lowest && last <= kHighestPort && last >= first) {
            auto range = std::make_unique<PolicyPortRange>();
            range->m_first = first;
            range->m_last = last;
            out.append(std::move(range));
        } else {
            log(kPolicyLogWarning, PolicyMessage::BadPortSpec, {written.c_str(), m_finalUrl.c_str()});
        }
        if (*p == ',')
            ++p;
        else if (*p) {
            out.clear();
            return false;
        }
    }
    return !out.empty();
}

bool PolicyFile::parseHeaderNames(const char* text, PolicyList<PolicyHeaderName>& out)
{
    out.clear();
    if (!text || !*text)
        return false;
    if (std::strcmp(text, "*") == 0) {
        auto name = std::make_unique<PolicyHeaderName>();
        name->m_name = "*";
        out.append(std::move(name));
        return true;
    }
    for (const char* p = text;;) {
        const char* const start = p;
        while (isHeaderNameChar(static_cast<uint8_t>(*p)))
            ++p;
        if (p == start) {
            out.clear();
            return false;
        }
        if (*p == '*')
            ++p;
        auto name = std::make_unique<PolicyHeaderName>();
        name->m_name.assign(start, p);
        out.append(std::move(name));
        if (!*p)
            return true;
        if (*p != ',') {
            out.clear();
            return false;
        }
        ++p;
    }
}

void PolicyFile::applySiteControl(const char* value)
{
    if (!m_isMaster) {
        log(kPolicyLogWarning, PolicyMessage::SiteControlNotMaster, {m_finalUrl.c_str()});
        return;
    }
    if (!value)
        return;
    const int32_t scheme = schemeKind();
    int32_t policy = 0;
    if (std::strcmp(value, "all") == 0) {
        policy = kMetaPolicyAll;
    } else if (std::strcmp(value, "by-content-type") == 0) {
        if (scheme != kPolicySchemeHttp && scheme != kPolicySchemeHttps) {
            log(kPolicyLogError, PolicyMessage::ByTypeNotHttp, {m_finalUrl.c_str()});
            return;
        }
        policy = kMetaPolicyByContentType;
    } else if (std::strcmp(value, "by-ftp-filename") == 0) {
        if (scheme != kPolicySchemeFtp) {
            log(kPolicyLogError, PolicyMessage::ByFtpNotFtp, {m_finalUrl.c_str()});
            return;
        }
        policy = kMetaPolicyByFtpFilename;
    } else if (std::strcmp(value, "master-only") == 0) {
        policy = kMetaPolicyMasterOnly;
    } else if (std::strcmp(value, "none") == 0) {
        policy = kMetaPolicyNone;
    } else if (std::strcmp(value, "none-this-response") == 0) {
        log(kPolicyLogError, PolicyMessage::SiteControlThisResponse, {m_finalUrl.c_str()});
        return;
    } else {
        log(kPolicyLogError, PolicyMessage::SiteControlUnknown, {m_finalUrl.c_str(), value});
        return;
    }
    if (!m_domain)
        return;
    HostPolicyState& state = m_domain->policyState();
    int32_t& current = m_isSocket ? state.m_socketMetaPolicy : state.m_httpMetaPolicy;
    int32_t& source = m_isSocket ? state.m_socketMetaSource : state.m_httpMetaSource;
    if (source == kMetaSourceNotSet) {
        current = policy;
        source = kMetaSourceSiteControl;
    } else if (source == kMetaSourceHeader && current != policy) {
        log(kPolicyLogError, PolicyMessage::SiteControlPrevious, {value, m_finalUrl.c_str(), metaPolicyName(current)});
    }
}

void PolicyFile::applyMetaPolicyHeader(const char* value, bool& noneThisResponse)
{
    noneThisResponse = false;
    if (!value || !*value)
        return;
    int32_t candidate = 0;
    bool conflict = false;
    bool ftp = false;
    bool unknown = false;
    for (const char* p = value; *p;) {
        while (*p == ' ' || *p == ',')
            ++p;
        if (!*p)
            break;
        const char* const start = p;
        while (*p && *p != ',')
            ++p;
        const std::string token(start, p);
        int32_t policy = 0;
        if (equalNoCase(token, "none-this-response"))
            noneThisResponse = true;
        else if (equalNoCase(token, "all"))
            policy = kMetaPolicyAll;
        else if (equalNoCase(token, "by-content-type"))
            policy = kMetaPolicyByContentType;
        else if (equalNoCase(token, "master-only"))
            policy = kMetaPolicyMasterOnly;
        else if (equalNoCase(token, "none"))
            policy = kMetaPolicyNone;
        else if (equalNoCase(token, "by-ftp-filename"))
            ftp = true;
        else
            unknown = true;
        if (!policy)
            continue;
        if (!candidate) {
            candidate = policy;
        } else if (policy != candidate) {
            // The strictest of conflicting tokens wins.
            conflict = true;
            if (policy > candidate)
                candidate = policy;
        }
    }
    if (candidate && m_domain) {
        HostPolicyState& state = m_domain->policyState();
        if (state.m_httpMetaSource == kMetaSourceNotSet) {
            state.m_httpMetaPolicy = candidate;
            state.m_httpMetaSource = kMetaSourceHeader;
        } else if (state.m_httpMetaPolicy == candidate) {
            state.m_httpMetaSource = kMetaSourceHeader;
        } else {
            const char* const previous = metaPolicyName(state.m_httpMetaPolicy);
            if (!(state.m_httpMetaSource == kMetaSourceHeader && candidate < state.m_httpMetaPolicy)) {
                state.m_httpMetaPolicy = candidate;
                state.m_httpMetaSource = kMetaSourceHeader;
            }
            log(kPolicyLogError, PolicyMessage::HeaderPrevious, {value, m_finalUrl.c_str(), previous});
        }
    }
    if (unknown)
        log(kPolicyLogError, PolicyMessage::HeaderUnknown, {m_finalUrl.c_str(), value});
    if (ftp)
        log(kPolicyLogError, PolicyMessage::HeaderFtp, {m_finalUrl.c_str()});
    if (conflict)
        log(kPolicyLogError, PolicyMessage::HeaderConflict, {m_finalUrl.c_str(), value});
}

// ---- Deciding.

bool PolicyFile::appliesTo(const char* url) const
{
    UrlText decoded;
    decodeDotAndSlashEscapes(url, decoded);
    UrlText collapsed;
    if (!collapseDotSegments(decoded.c_str(), collapsed))
        return false;
    UrlText stripped;
    stripDefaultPort(collapsed.c_str(), stripped);
    const std::string target = std::string(stripped.c_str()) + "/";
    return target.size() >= m_directory.size() &&
           stringCompareNoCaseN(target.c_str(), m_directory.c_str(), m_directory.size()) == 0;
}

bool PolicyFile::allows(int32_t kind, const char* requesterDomain, bool requesterInsecure,
                        const HttpHeaderName* headers, int32_t port) const
{
    if (port != 0 && (!m_isSocket || (port < kLowestFreePort && m_port >= kLowestFreePort)))
        return false;
    for (const PolicyAllowEntry* entry = firstEntry(kind); entry; entry = entry->m_next.get()) {
        if (!entry->m_allowInsecure && requesterInsecure)
            continue;
        if (port != 0 && !portAllowed(entry->m_ports, port))
            continue;
        bool headersGranted = true;
        for (const HttpHeaderName* header = headers; header && headersGranted; header = header->next.get())
            headersGranted = headerMatches(entry->m_headers, header->name);
        if (!headersGranted)
            continue;
        if (domainMatches(entry->m_domain, requesterDomain))
            return true;
    }
    return false;
}

} // namespace vello
