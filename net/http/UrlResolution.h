// The URL record every load passes around: a URL text parsed into host, path, ports and
// a protocol code, and the free URL functions that live with it (path joining, the
// dot-segment checks, default-port stripping, the comparison form).
//
// All texts are 8-bit C strings: UTF-8 for movies of SWF 6 and above, the system code
// page below. A text with no buffer (cleared) and an empty text are different states;
// `isLocalPath` tells them apart. Prefix tests ignore ASCII case.
//
// Player-free: the player keeps URL records, and hands in its file manager's path
// conversion where a function needs one.
#pragma once

#include "net/http/UrlText.h"

#include <cstdint>
#include <string>

namespace vello {

// The platform's conversion of a path that is no file URL, which `fileUrlToPlatformPath`
// asks for; the player's file manager implements it.
class FilePathConverter {
public:
    virtual ~FilePathConverter() = default;
    // The platform path of `path` as UTF-8; false when it cannot be converted.
    virtual bool convertPath(const char* path, std::string& utf8) const = 0;
};

class SecurityContext;

class UrlResolution {
public:
    // Values of m_protocol. A text with no known prefix keeps the value the record had,
    // which is kProtocolFile for a fresh one.
    static constexpr int32_t kProtocolHttp = 0; // "http://" and "https://"
    static constexpr int32_t kProtocolFtp = 1;
    static constexpr int32_t kProtocolFile = 2;
    static constexpr int32_t kProtocolRtmp = 3; // "rtmp://", "rtmpt://", "rtmps://", "rtmfp://"
    static constexpr int32_t kProtocolNetworkPath = 4; // "//host.name/..." without a scheme
    static constexpr int32_t kProtocolApp = 5; // "app:/"
    static constexpr int32_t kProtocolAppStorage = 6; // "app-storage:/"

    // The mode of setUrl for UTF-8 text; any other value means the system code page.
    static constexpr int kUtf8Mode = 1;

    UrlResolution() = default;
    UrlResolution(const UrlResolution& other) { assign(other); }
    UrlResolution& operator=(const UrlResolution& other)
    {
        assign(other);
        return *this;
    }

    void assign(const UrlResolution& other);

    // A raw text that may be a platform path: canonicalised into m_url, then parsed.
    void setUrl(const char* text, int utf8Mode, bool keepQueryCharacters);
    // A text on its own (no base) or joined with a base's URL (`join`) and parsed; the
    // record takes the base's protocol, so a joined text without a known prefix keeps it.
    void resolveRelative(const char* text, const UrlResolution* base, bool join);

    // The URL form of a text: known schemes as they are, a text without ':' behind
    // "file://", anything else (drive and UNC paths, other schemes) escaped behind
    // "file:///".
    static void canonicalize(const char* text, UrlText& out, int utf8Mode, bool keepQueryCharacters);
    // Fills host, path, ports and protocol from m_url; m_protocol is kept when the text
    // has no known prefix.
    void parse();

    // Whether relative texts join this URL hierarchically: a host was parsed (even an
    // empty one), or for file URLs "file://", a drive letter or a UNC path.
    bool isLocalPath() const;
    // The host after user information for http(s) and ftp, the plain host otherwise;
    // null when that text has no buffer.
    const char* hostName() const;
    // "scheme://authority/" of an http(s) URL, parsed into `out`; false otherwise.
    bool getSiteRoot(UrlResolution& out) const;
    // The domain text shared objects of this URL are stored under: "local" for a file
    // URL, else the URL reduced by `urlToDomain`, exactly when `force` is set, never for
    // the player's own user-interface context, and otherwise as the context's
    // exactSettings say (which this use locks). It reads the security context, so it is
    // defined with the contexts (net/http/security) and only the player calls it.
    void getStorageDomain(UrlText& out, SecurityContext* context, bool force) const;

    // The texts from UTF-8 to the system code page, or back; `mark` records that the
    // record was converted.
    void convertToNativeEncoding(bool mark);
    void convertToUtf8(bool mark);

    UrlText m_url;
    UrlText m_host;
    UrlText m_correctHost;
    UrlText m_path;
    int32_t m_port = 80;
    int32_t m_correctPort = 80;
    int32_t m_protocol = kProtocolFile;
    bool m_formatConversionDone = false;

private:
    void reset();
    void parseFile(const char* rest);
    void parseNetwork(const char* rest);
    void parseRtmp(const char* rest);
    void parseApp(const char* rest);
    void detectNetworkPath();
};

// The settings domain a URL keys the settings store by: "local" for a local file, else
// its host (empty without one).
const char* settingsDomainText(const UrlResolution& url);

// The join of a relative text onto a base URL text, as a new block of Gelmo::systemAlloc
// (freed with Gelmo::systemFree), or null when it cannot be allocated. An absolute
// relative text is returned as it is; "../" never climbs above the base's authority.
char* joinUrlPath(const char* base, const char* relative, bool hierarchical);
// Whether the dot segments of a path climb above its start; separators include "%5C"
// and "%2F", dots "%2E", "%u002E" and "%C0%AE". Strict: any ".." climbs, and the scan
// ends at the first '?'.
bool pathEscapesRoot(const char* path, bool strict);
// A byte of 0x80 or above before the first '?'.
bool hasNonAsciiBeforeQuery(const char* text);
// "%2E" to '.' and "%2F" to '/' (either case); every other byte as it is.
void decodeDotAndSlashEscapes(const char* text, UrlText& out);
// The URL with its ".." segments applied after the authority; false for a text without
// "://", one with more than 98 '/' before its query, or one whose ".." would remove the
// authority.
bool collapseDotSegments(const char* text, UrlText& out);
// Host up to ':', '/' or the end, and the decimal port after a ':' (-1 without); the
// answer is the position after them.
const char* splitHostPort(const char* text, UrlText& host, int32_t& port);
// The same after skipping user information ("name@") that comes before the path.
const char* splitAuthority(const char* text, UrlText& host, int32_t& port);
// The URL without an explicit ":80" (http) or ":443" (https).
void stripDefaultPort(const char* text, UrlText& out);
// The form two URLs are compared in: no query or fragment, the scheme in lower case and
// runs of separators as one; false for a null text.
bool normalizeUrlForCompare(const char* text, UrlText& out);
// The text without leading and trailing white space and with every inner blank as
// "%20", as a new block of Gelmo::systemAlloc (freed with Gelmo::systemFree); null for a
// text with no buffer.
char* trimAndEscapeSpaces(const UrlText& text);
// The platform path of a file URL (its host dropped, escapes decoded when asked) or of a
// path the converter converts; a trailing '/' is removed. False, with `out` cleared,
// for a null or empty text; false and nothing touched for a null `out`.
bool fileUrlToPlatformPath(const FilePathConverter* files, const char* text, UrlText* out, bool lowerCase,
                           bool unescape);
// The domain of a URL text: after "http://", "https://", "ftp://", "rtmp://" or
// "xmlsocket://" the host without path or numeric port, cut to its superdomain (the name
// after its first label, for names of three labels or more with a letter and no '%')
// unless `exact`; a text without a scheme that names a host reduces as "http://host/";
// any other text is its own domain.
std::string urlToDomain(const char* url, bool exact);

} // namespace vello
