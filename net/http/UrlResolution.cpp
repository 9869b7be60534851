#include "net/http/UrlResolution.h"

#include "net/http/AsciiText_p.h"
#include "net/http/IpAddress.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"
#include "platform/HexDigits.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

namespace {

using platform::hexDigitUpper;
using platform::hexDigitValue;
using platform::utf8SequenceLength;

// ---- Bytes and heap texts.

using http_detail::foldLower;
using http_detail::skipPrefixNoCase;

// An optional '-' and decimal digits up to the first non-digit, wrapping in 32 bits.
int32_t parseDecimalInt(const char* text)
{
    const bool negative = *text == '-';
    if (negative)
        ++text;
    // Accumulated unsigned so that overflow wraps instead of being undefined.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The bytes and a NUL in a new block of systemAlloc.
char* heapText(std::string_view text)
{
    auto* copy = static_cast<char*>(Gelmo::systemAlloc(text.size() + 1));
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Whether a byte starts a two-byte character of the system code page: never, for that
// page is Mac OS Roman on every host (as memory/TextConv reads it).
bool isDoubleByteLead(uint8_t)
{
    return false;
}

// ---- Schemes and characters.

// The schemes a raw text keeps unchanged; any other text is a path, or a scheme that is
// escaped behind "file:///".
constexpr const char* kKeptSchemes[] = {
    "app:/",   "http://",        "https://", "ftp://", "file://", "mk:@MSITStore:", "Ms-its:",
    "mhtml:",  "wmhtml:",        "vnd.ms.wmhtml:", "etc:", "ms-help:", "hcp:",   "msencdata:",
};

constexpr const char* kRtmpSchemes[] = {"rtmp://", "rtmpt://", "rtmps://", "rtmfp://"};

// The position after the first of `schemes` the text starts with, or null.
template <size_t N>
const char* skipAnyPrefixNoCase(const char* text, const char* const (&schemes)[N])
{
    for (const char* scheme : schemes) {
        if (const char* after = skipPrefixNoCase(text, scheme))
            return after;
    }
    return nullptr;
}

bool isAsciiLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// A two-byte character of the system code page: a lead byte and a trail of 0x40 or more.
bool isDoubleByteAt(const char* p)
{
    return isDoubleByteLead(static_cast<uint8_t>(p[0])) && static_cast<uint8_t>(p[1]) >= 0x40;
}

// The byte a '%' and two hexadecimal digits at `p` stand for; false otherwise. The second
// digit is read only after the first, which is never the text's end.
bool decodeEscapeAt(const char* p, uint8_t& byte)
{
    if (p[0] != '%')
        return false;
    const int high = hexDigitValue(p[1]);
    if (high < 0)
        return false;
    const int low = hexDigitValue(p[2]);
    if (low < 0)
        return false;
    byte = static_cast<uint8_t>(high * 16 + low);
    return true;
}

// Bytes of the UTF-8 sequence at `p`, never past the text's end.
size_t utf8RunAt(const char* p)
{
    const int length = utf8SequenceLength(static_cast<uint8_t>(*p));
    size_t run = 1;
    while (run < static_cast<size_t>(length) && p[run] != '\0')
        ++run;
    return run;
}

void setText(UrlText& target, const std::string& text)
{
    target.assignChars(text.c_str(), static_cast<int>(text.size()));
}

// A path segment that is an IP address literal (bare or bracketed) names no host.
bool isAddressLiteral(std::string_view text)
{
    const std::string literal(text);
    IpAddress address;
    return address.parse(literal.c_str(), false) || address.parse(literal.c_str(), true);
}

} // namespace

// --- The record ---

void UrlResolution::reset()
{
    m_url.clear();
    m_host.clear();
    m_correctHost.clear();
    m_path.clear();
    m_port = 80;
    m_correctPort = 80;
    m_protocol = kProtocolFile;
    m_formatConversionDone = false;
}

void UrlResolution::assign(const UrlResolution& other)
{
    if (&other == this)
        return;
    m_url = other.m_url;
    m_host = other.m_host;
    m_correctHost = other.m_correctHost;
    m_path = other.m_path;
    m_protocol = other.m_protocol;
    m_port = other.m_port;
    m_correctPort = other.m_correctPort;
    m_formatConversionDone = other.m_formatConversionDone;
}

void UrlResolution::setUrl(const char* text, int utf8Mode, bool keepQueryCharacters)
{
    reset();
    canonicalize(text, m_url, utf8Mode, keepQueryCharacters);
    parse();
}

void UrlResolution::resolveRelative(const char* text, const UrlResolution* base, bool join)
{
    // The base, and the text, may belong to this record: both are read before the reset.
    const bool joining = base && join;
    const int32_t protocol = base ? base->m_protocol : kProtocolFile;
    char* joined = joining ? joinUrlPath(base->m_url.buffer(), text, base->isLocalPath()) : nullptr;
    const std::string plain = !joining && text ? text : "";
    reset();
    m_protocol = protocol;
    if (joining)
        m_url.assignCString(joined ? joined : "");
    else if (text)
        setText(m_url, plain);
    Gelmo::systemFree(joined);
    parse();
}

void UrlResolution::canonicalize(const char* text, UrlText& out, int utf8Mode, bool keepQueryCharacters)
{
    out.clear();
    if (!text)
        return;
    if (skipAnyPrefixNoCase(text, kKeptSchemes)) {
        out.assignCString(text);
        return;
    }
    if (!std::strchr(text, ':') && text[0] != '\\') {
        std::string url = "file://";
        url += text;
        setText(out, url);
        return;
    }
    std::string url = "file:///";
    const char* p = text;
    if (p[0] == '\\' && p[1] == '\\')
        ++p;
    while (*p) {
        const auto c = static_cast<uint8_t>(*p);
        if (utf8Mode == kUtf8Mode && utf8SequenceLength(c) >= 2) {
            const size_t run = utf8RunAt(p);
            url.append(p, run);
            p += run;
            continue;
        }
        if (utf8Mode != kUtf8Mode && isDoubleByteAt(p)) {
            url.append(p, 2);
            p += 2;
            continue;
        }
        if (c == ':') {
            url += '/';
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c >= 0x80) {
            url += static_cast<char>(c);
        } else if (keepQueryCharacters && (c == '=' || c == '?' || c == '&')) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hexDigitUpper(c >> 4);
            url += hexDigitUpper(c);
        }
        ++p;
    }
    setText(out, url);
}

void UrlResolution::parse()
{
    m_host.clear();
    m_path.clear();
    m_port = 80;
    m_correctPort = 80;

    const char* url = m_url.c_str();
    while (const char* after = skipPrefixNoCase(url, "jar:"))
        url = after;
    if (url != m_url.c_str()) {
        const std::string stripped(url);
        setText(m_url, stripped);
        url = m_url.c_str();
    }

    if (const char* rest = skipPrefixNoCase(url, "file://")) {
        parseFile(rest);
    } else if (const char* rest = skipPrefixNoCase(url, "http://")) {
        m_protocol = kProtocolHttp;
        parseNetwork(rest);
    } else if (const char* rest = skipPrefixNoCase(url, "https://")) {
        m_protocol = kProtocolHttp;
        m_port = 443;
        m_correctPort = 443;
        parseNetwork(rest);
    } else if (const char* rest = skipAnyPrefixNoCase(url, kRtmpSchemes)) {
        parseRtmp(rest);
    } else if (const char* rest = skipPrefixNoCase(url, "app:/")) {
        m_protocol = kProtocolApp;
        parseApp(rest);
    } else if (const char* rest = skipPrefixNoCase(url, "app-storage:/")) {
        m_protocol = kProtocolAppStorage;
        parseApp(rest);
    } else if (const char* rest = skipPrefixNoCase(url, "ftp://")) {
        m_protocol = kProtocolFtp;
        parseNetwork(rest);
    } else {
        m_host.clear();
        m_path = m_url;
    }
    detectNetworkPath();
}

void UrlResolution::parseFile(const char* t)
{
    m_protocol = kProtocolFile;
    if (t[0] == '/' && t[1] != '/') {
        ++t;
    } else if (t[0] != '\0' && t[0] != '/' && t[0] != '\\' && t[0] != ':' && t[0] != '|') {
        // "file://host/path": the host is dropped.
        const char* stop = t + std::strcspn(t, "/\\:|");
        if (*stop == '/')
            t = stop[1] == '/' ? stop : stop + 1;
    }
    std::string path;
    bool pipeSeen = false;
    while (*t) {
        const char c = *t;
        if (c == '/') {
            path += ':';
        } else if (c == '|' && !pipeSeen) {
            path += ':';
            pipeSeen = true;
        } else if (c == '%') {
            uint8_t byte = 0;
            if (!decodeEscapeAt(t, byte))
                break;
            path += static_cast<char>(byte);
            t += 3;
            continue;
        } else if (isDoubleByteAt(t)) {
            path.append(t, 2);
            t += 2;
            continue;
        } else {
            path += c;
        }
        ++t;
    }
    // A decoded NUL ends the path, as it ends any C text.
    setText(m_path, path);
    m_host.clear();
}

void UrlResolution::parseNetwork(const char* rest)
{
    int32_t port = -1;
    splitAuthority(rest, m_correctHost, port);
    if (port != -1)
        m_correctPort = port;
    port = -1;
    const char* after = splitHostPort(rest, m_host, port);
    if (port != -1)
        m_port = port;
    m_path.assignCString(after);
}

void UrlResolution::parseRtmp(const char* rest)
{
    m_protocol = kProtocolRtmp;
    m_port = -1;
    m_correctPort = -1;
    int32_t port = -1;
    const char* after = splitHostPort(rest, m_host, port);
    if (port != -1)
        m_port = port;
    m_path.assignCString(after);
}

void UrlResolution::parseApp(const char* rest)
{
    m_port = -1;
    if (rest[0] == '/') {
        ++rest;
        int32_t port = -1;
        const char* after = splitHostPort(rest, m_host, port);
        if (*after == '/')
            ++after;
        // A host other than "localhost" was the first segment of the path.
        const bool firstSegment = m_host.length() > 0 && std::strcmp(m_host.c_str(), "localhost") != 0;
        m_path.assignCString(firstSegment ? rest : after);
    } else {
        m_path.assignCString(rest);
    }
    m_host.clear();
}

void UrlResolution::detectNetworkPath()
{
    const char* path = m_path.c_str();
    if (m_path.length() <= 2 || !isSlash(path[0]) || !isSlash(path[1]) || m_protocol == kProtocolHttp)
        return;
    const char* start = path + 2;
    while (isSlash(*start))
        ++start;
    bool dot = false;
    bool digitsOnly = true;
    const char* end = start;
    while (*end && !isSlash(*end)) {
        if (isDoubleByteAt(end)) {
            digitsOnly = false;
            end += 2;
            continue;
        }
        if (*end == '.')
            dot = true;
        else if (!isAsciiDigit(static_cast<uint8_t>(*end)))
            digitsOnly = false;
        ++end;
    }
    const std::string_view segment(start, static_cast<size_t>(end - start));
    if (segment.empty() || !(dot || digitsOnly) || isAddressLiteral(segment))
        return;
    const std::string host(segment);
    const std::string rest(end);
    m_protocol = kProtocolNetworkPath;
    setText(m_host, host);
    setText(m_path, rest);
}

bool UrlResolution::isLocalPath() const
{
    if (m_protocol != kProtocolFile)
        return m_host.buffer() != nullptr;
    const char* url = m_url.c_str();
    if (skipPrefixNoCase(url, "file://"))
        return true;
    if (isAsciiLetter(static_cast<uint8_t>(url[0])) && (url[1] == ':' || url[1] == '|'))
        return true;
    return url[0] == '\\' && url[1] == '\\';
}

const char* UrlResolution::hostName() const
{
    if (m_protocol == kProtocolHttp || m_protocol == kProtocolFtp)
        return m_correctHost.buffer();
    return m_host.buffer();
}

const char* settingsDomainText(const UrlResolution& url)
{
    if (url.m_protocol == UrlResolution::kProtocolFile)
        return "local";
    const char* const host = url.hostName();
    return host ? host : "";
}

bool UrlResolution::getSiteRoot(UrlResolution& out) const
{
    if (m_protocol != kProtocolHttp)
        return false;
    // ^[A-Za-z0-9]+://[^/?#]+
    const char* url = m_url.c_str();
    const char* p = url;
    while (isAsciiLetter(static_cast<uint8_t>(*p)) || isAsciiDigit(static_cast<uint8_t>(*p)))
        ++p;
    if (p == url || std::strncmp(p, "://", 3) != 0)
        return false;
    p += 3;
    const size_t authority = std::strcspn(p, "/?#");
    if (authority == 0)
        return false;
    std::string root(url, static_cast<size_t>(p - url) + authority);
    root += '/';
    out.resolveRelative(root.c_str(), nullptr, false);
    return true;
}

void UrlResolution::convertToNativeEncoding(bool mark)
{
    for (UrlText* text : {&m_url, &m_host, &m_path}) {
        if (text->buffer())
            setText(*text, Gelmo::platformStringFromCodePage(text->c_str(), false));
    }
    if (mark)
        m_formatConversionDone = true;
}

void UrlResolution::convertToUtf8(bool mark)
{
    for (UrlText* text : {&m_url, &m_host, &m_path}) {
        if (text->buffer())
            setText(*text, Gelmo::convertToUTF8(std::string_view(text->c_str()), Gelmo::TextEncoding::PlatformDefault));
    }
    if (mark)
        m_formatConversionDone = true;
}

// --- Free functions ---

char* joinUrlPath(const char* base, const char* relative, bool hierarchical)
{
    const std::string_view rel(relative ? relative : "");
    const size_t relStop = rel.find_first_of("/?");
    const size_t colon = rel.find(':');
    if (rel.substr(0, 2) == "\\\\" || (colon != std::string_view::npos && (relStop == std::string_view::npos || colon < relStop)))
        return heapText(rel);

    std::string result(base ? base : "");
    size_t rootEnd = 0;
    if (const size_t twoSlashes = result.find("//"); twoSlashes != std::string::npos) {
        const size_t slash = result.find('/', twoSlashes + 2);
        if (slash == std::string::npos) {
            result += '/';
            rootEnd = result.size();
        } else {
            rootEnd = slash + 1;
        }
    }

    std::string_view tail = rel;
    bool appendOnly = true;
    if (!tail.empty() && tail[0] == '/') {
        result.resize(rootEnd);
        if (rootEnd != 0)
            tail.remove_prefix(1);
        appendOnly = !hierarchical;
    } else {
        if (const size_t query = result.find('?'); query != std::string::npos)
            result.resize(query);
        // A query inside the authority: the cut must not let the relative text run into
        // the host name.
        if (result.size() < rootEnd)
            result += '/';
        rootEnd = std::min(rootEnd, result.size());
        if (hierarchical) {
            auto dropSegment = [&] {
                const size_t slash = result.find_last_of('/');
                const size_t keep = slash == std::string::npos || slash + 1 < rootEnd ? rootEnd : slash + 1;
                result.resize(std::max(keep, rootEnd));
            };
            dropSegment();
            while (tail.substr(0, 3) == "../") {
                if (result.size() > rootEnd && result.back() == '/')
                    result.pop_back();
                dropSegment();
                tail.remove_prefix(3);
            }
            appendOnly = false;
        }
    }
    if (appendOnly && !result.empty() && !tail.empty() && result.back() != '/' && tail.back() != '/')
        result += '/';
    result.append(tail);
    return heapText(result);
}

namespace {

// The length of a dot at `p` ('.', "%2E", "%u002E", "%C0%AE"), or 0.
size_t dotAt(const char* p)
{
    if (*p == '.')
        return 1;
    if (*p != '%')
        return 0;
    if (skipPrefixNoCase(p, "%2E"))
        return 3;
    if (skipPrefixNoCase(p, "%u002E"))
        return 6;
    if (skipPrefixNoCase(p, "%C0%AE"))
        return 6;
    return 0;
}

// The length of a separator at `p` ('/', '\', "%5C", "%2F"), or 0.
size_t separatorAt(const char* p)
{
    if (isSlash(*p))
        return 1;
    if (skipPrefixNoCase(p, "%5C") || skipPrefixNoCase(p, "%2F"))
        return 3;
    return 0;
}

} // namespace

bool pathEscapesRoot(const char* path, bool strict)
{
    if (!path)
        return false;
    int depth = 0;
    const char* p = path;
    while (true) {
        // One segment: its dots, and whether anything else is in it.
        int dots = 0;
        bool other = false;
        while (*p && !separatorAt(p) && !(strict && *p == '?')) {
            if (const size_t dot = dotAt(p)) {
                ++dots;
                p += dot;
            } else {
                other = true;
                ++p;
            }
        }
        if (!other && dots == 2) {
            if (strict)
                return true;
            if (--depth <= 0)
                return true;
        } else if (other || dots >= 3) {
            ++depth;
        }
        if (*p == '\0' || (strict && *p == '?'))
            return false;
        p += separatorAt(p);
    }
}

bool hasNonAsciiBeforeQuery(const char* text)
{
    for (const char* p = text ? text : ""; *p && *p != '?'; ++p) {
        if (static_cast<uint8_t>(*p) >= 0x80)
            return true;
    }
    return false;
}

void decodeDotAndSlashEscapes(const char* text, UrlText& out)
{
    std::string decoded;
    for (const char* p = text ? text : ""; *p;) {
        if (skipPrefixNoCase(p, "%2E")) {
            decoded += '.';
            p += 3;
        } else if (skipPrefixNoCase(p, "%2F")) {
            decoded += '/';
            p += 3;
        } else {
            decoded += *p++;
        }
    }
    setText(out, decoded);
}

bool collapseDotSegments(const char* text, UrlText& out)
{
    out.clear();
    const char* scheme = text ? std::strstr(text, "://") : nullptr;
    if (!scheme)
        return false;
    const char* const start = scheme + 3;
    const size_t pathLength = std::strcspn(start, "?");
    const std::string_view path(start, pathLength);
    constexpr size_t kMaxSlashes = 98;
    size_t slashes = 0;
    for (char c : path)
        slashes += c == '/';
    if (slashes > kMaxSlashes)
        return false;

    // Segments as offsets into `start`; the authority is the first.
    struct Segment {
        size_t begin;
        size_t end;
    };
    std::vector<Segment> kept;
    auto isDotDot = [](std::string_view segment) {
        int dots = 0;
        while (!segment.empty()) {
            if (segment[0] == '.') {
                segment.remove_prefix(1);
            } else if (segment.size() >= 3 && segment[0] == '%' && segment[1] == '2'
                       && (segment[2] == 'E' || segment[2] == 'e')) {
                segment.remove_prefix(3);
            } else {
                return false;
            }
            ++dots;
        }
        return dots == 2;
    };
    size_t begin = 0;
    while (true) {
        const size_t slash = path.find('/', begin);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (isDotDot(path.substr(begin, end - begin))) {
            if (kept.size() < 2)
                return false;
            kept.pop_back();
        } else {
            kept.push_back({begin, end});
        }
        if (slash == std::string_view::npos)
            break;
        begin = slash + 1;
    }

    std::string result(text, static_cast<size_t>(start - text));
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        const bool last = kept[i].end == path.size();
        if (last)
            result.append(start + kept[i].begin);
        else
            result.append(start + kept[i].begin, kept[i].end - kept[i].begin);
    }
    setText(out, result);
    return true;
}

const char* splitHostPort(const char* text, UrlText& host, int32_t& port)
{
    port = -1;
    const char* p = text ? text : "";
    const size_t hostLength = std::strcspn(p, "/:");
    host.assignChars(p, static_cast<int>(hostLength));
    p += hostLength;
    if (*p != ':')
        return p;
    ++p;
    port = parseDecimalInt(p);
    if (*p == '-')
        ++p;
    while (isAsciiDigit(static_cast<uint8_t>(*p)))
        ++p;
    return p;
}

const char* splitAuthority(const char* text, UrlText& host, int32_t& port)
{
    const char* p = text ? text : "";
    const char* at = std::strchr(p, '@');
    if (at && at[1] != '\0') {
        bool first = true;
        for (const char stop : {'/', '#', '?'}) {
            const char* other = std::strchr(p, stop);
            if (other && other < at)
                first = false;
        }
        if (first)
            p = at + 1;
    }
    return splitHostPort(p, host, port);
}

void stripDefaultPort(const char* text, UrlText& out)
{
    UrlResolution url;
    url.resolveRelative(text, nullptr, false);
    const char* const source = text ? text : "";
    const char* scheme = nullptr;
    if (skipPrefixNoCase(source, "http:") && url.m_port == 80 && std::strstr(source, ":80"))
        scheme = "http://";
    else if (skipPrefixNoCase(source, "https:") && url.m_port == 443 && std::strstr(source, ":443"))
        scheme = "https://";
    if (!scheme) {
        out.assignCString(text);
        return;
    }
    std::string stripped = scheme;
    stripped += url.m_host.c_str();
    stripped += url.m_path.c_str();
    setText(out, stripped);
}

bool normalizeUrlForCompare(const char* text, UrlText& out)
{
    if (!text)
        return false;
    std::string copy(text, std::strcspn(text, "?"));
    copy.resize(std::min(copy.size(), copy.find('#')));

    size_t prefix = 0;
    const char* const head = copy.c_str();
    if (isAsciiLetter(static_cast<uint8_t>(head[0])) && (head[1] == ':' || head[1] == '|')) {
        prefix = 0;
    } else if (copy.compare(0, 2, "\\\\") == 0) {
        prefix = 2;
    } else {
        for (char& c : copy) {
            if (c == '\\')
                c = '/';
        }
        for (const char* fileScheme : {"file:////", "file:///", "file://"}) {
            if (skipPrefixNoCase(copy.c_str(), fileScheme)) {
                prefix = std::strlen(fileScheme);
                break;
            }
        }
        if (prefix == 0) {
            if (const size_t scheme = copy.find("://"); scheme != std::string::npos)
                prefix = scheme + 3;
        }
        for (size_t i = 0; i < prefix; ++i)
            copy[i] = static_cast<char>(foldLower(copy[i]));
    }
    std::string result = copy.substr(0, prefix);
    for (size_t i = prefix; i < copy.size(); ++i) {
        if (isSlash(copy[i]) && i > prefix && isSlash(copy[i - 1]))
            continue;
        result += copy[i];
    }
    setText(out, result);
    return true;
}

char* trimAndEscapeSpaces(const UrlText& text)
{
    if (!text.buffer())
        return nullptr;
    std::string_view view(text.c_str());
    constexpr std::string_view kWhite = "\t \r\n";
    const size_t first = view.find_first_not_of(kWhite);
    if (first == std::string_view::npos)
        return heapText("");
    view = view.substr(first, view.find_last_not_of(kWhite) - first + 1);
    std::string escaped;
    for (char c : view) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return heapText(escaped);
}

bool fileUrlToPlatformPath(const FilePathConverter* files, const char* text, UrlText* out, bool lowerCase,
                           bool unescape)
{
    if (!out)
        return false;
    if (!text || !*text) {
        out->clear();
        return false;
    }
    auto lower = [&](std::string& path) {
        if (lowerCase) {
            for (char& c : path)
                c = static_cast<char>(foldLower(c));
        }
    };
    std::string path(text);
    lower(path);
    if (const char* rest = skipPrefixNoCase(path.c_str(), "file://")) {
        const char* slash = std::strchr(rest, '/');
        std::string local;
        for (const char* p = slash ? slash : ""; *p; ++p) {
            uint8_t byte = 0;
            if (unescape && decodeEscapeAt(p, byte)) {
                local += static_cast<char>(byte);
                p += 2;
            } else {
                local += *p;
            }
        }
        path = std::move(local);
    } else if (files) {
        std::string converted;
        if (files->convertPath(path.c_str(), converted)) {
            // Up to its first NUL, as any C text.
            path = converted.c_str();
            lower(path);
        }
    }
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    setText(*out, path);
    return true;
}

std::string urlToDomain(const char* url, bool exact)
{
    if (!url)
        return std::string();
    static constexpr const char* kDomainSchemes[] = {"http://", "https://", "ftp://", "rtmp://", "xmlsocket://"};
    const char* host = skipAnyPrefixNoCase(url, kDomainSchemes);
    if (!host) {
        // A text without a scheme whose first part names a host reduces as that host's
        // http URL; any other text is its own domain.
        UrlResolution parsed;
        parsed.resolveRelative(url, nullptr, false);
        if (parsed.m_protocol != UrlResolution::kProtocolNetworkPath)
            return url;
        return urlToDomain(("http://" + std::string(parsed.m_host.c_str()) + "/").c_str(), exact);
    }
    std::string domain(host, std::strcspn(host, "/"));
    const size_t colon = domain.find_last_of(':');
    if (colon != std::string::npos && domain.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        domain.erase(colon);
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    bool letter = false;
    bool percent = false;
    const size_t dots = static_cast<size_t>(std::count(domain.begin(), domain.end(), '.'));
    for (const char c : domain) {
        letter = letter || isAsciiLetter(static_cast<uint8_t>(c));
        percent = percent || c == '%';
    }
    // The superdomain drops the first label of a name of three labels or more; numeric
    // addresses and escaped names keep all of theirs.
    if (dots >= 2 && letter && !exact && !percent)
        domain.erase(0, domain.find('.') + 1);
    return domain;
}

} // namespace vello
