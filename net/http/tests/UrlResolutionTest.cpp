#include "net/http/UrlResolution.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vello {
namespace {

constexpr const char* kNoBuffer = "<no buffer>";

// A text as the tables write it: the bytes, or kNoBuffer for a cleared string.
std::string shown(const UrlText& text)
{
    return text.buffer() ? std::string(text.buffer()) : std::string(kNoBuffer);
}

std::string take(char* text)
{
    const std::string result = text ? text : "<null>";
    Gelmo::systemFree(text);
    return result;
}

UrlResolution parsed(const char* text)
{
    UrlResolution url;
    url.resolveRelative(text, nullptr, false);
    return url;
}

TEST(UrlResolutionTest, AFreshRecordIsAFileRecordWithoutTexts)
{
    const UrlResolution url;
    EXPECT_EQ(url.m_protocol, UrlResolution::kProtocolFile);
    EXPECT_EQ(url.m_port, 80);
    EXPECT_EQ(url.m_correctPort, 80);
    EXPECT_FALSE(url.m_formatConversionDone);
    for (const UrlText* text : {&url.m_url, &url.m_host, &url.m_correctHost, &url.m_path})
        EXPECT_EQ(text->buffer(), nullptr);
}

// The plain parse of texts: schemes, hosts with and without user information, ports,
// paths with their queries and fragments, network paths and texts with no scheme.
TEST(UrlResolutionTest, ParsesEachSchemeIntoItsFields)
{
    struct Case {
        const char* text;
        const char* url;
        int32_t protocol;
        const char* host;
        const char* correctHost;
        const char* path;
        int32_t port;
        int32_t correctPort;
    };
    const Case cases[] = {
        {"http://h/x", "http://h/x", 0, "h", "h", "/x", 80, 80},
        {"https://h/x", "https://h/x", 0, "h", "h", "/x", 443, 443},
        {"HTTP://h:8080/x", "HTTP://h:8080/x", 0, "h", "h", "/x", 8080, 8080},
        {"http://user@h:81/x", "http://user@h:81/x", 0, "user@h", "h", "/x", 81, 81},
        {"http://a@b/c@d", "http://a@b/c@d", 0, "a@b", "b", "/c@d", 80, 80},
        {"http://h/a@b", "http://h/a@b", 0, "h", "h", "/a@b", 80, 80},
        {"http://h/p?q=1&r=/s#frag", "http://h/p?q=1&r=/s#frag", 0, "h", "h", "/p?q=1&r=/s#frag", 80, 80},
        {"http://h:/x", "http://h:/x", 0, "h", "h", "/x", 0, 0},
        {"https://h:8443", "https://h:8443", 0, "h", "h", "", 8443, 8443},
        {"JAR:jar:http://h/x", "http://h/x", 0, "h", "h", "/x", 80, 80},
        {"ftp://files.example/pub/a.txt", "ftp://files.example/pub/a.txt", 1, "files.example", "files.example",
         "/pub/a.txt", 80, 80},
        {"FTP://h:21/", "FTP://h:21/", 1, "h", "h", "/", 21, 21},
        {"rtmp://h/app", "rtmp://h/app", 3, "h", kNoBuffer, "/app", -1, -1},
        {"rtmpt://h:1935/app", "rtmpt://h:1935/app", 3, "h", kNoBuffer, "/app", 1935, -1},
        {"rtmfp://h", "rtmfp://h", 3, "h", kNoBuffer, "", -1, -1},
        {"app:/a/b.swf", "app:/a/b.swf", 5, kNoBuffer, kNoBuffer, "a/b.swf", -1, 80},
        {"app:///game.swf", "app:///game.swf", 5, kNoBuffer, kNoBuffer, "game.swf", -1, 80},
        {"app://localhost/game.swf", "app://localhost/game.swf", 5, kNoBuffer, kNoBuffer, "game.swf", -1, 80},
        {"app://dir/game.swf", "app://dir/game.swf", 5, kNoBuffer, kNoBuffer, "dir/game.swf", -1, 80},
        {"app-storage:/save.dat", "app-storage:/save.dat", 6, kNoBuffer, kNoBuffer, "save.dat", -1, 80},
        {"file:///C|/dir/x.swf", "file:///C|/dir/x.swf", 2, kNoBuffer, kNoBuffer, "C::dir:x.swf", 80, 80},
        {"file:///Users/me/a%20b.swf", "file:///Users/me/a%20b.swf", 2, kNoBuffer, kNoBuffer, "Users:me:a b.swf", 80,
         80},
        {"file:///a|b|c", "file:///a|b|c", 2, kNoBuffer, kNoBuffer, "a:b|c", 80, 80},
        {"file://host/dir/x", "file://host/dir/x", 2, kNoBuffer, kNoBuffer, "dir:x", 80, 80},
        {"file:////server/x", "file:////server/x", 2, kNoBuffer, kNoBuffer, "::server:x", 80, 80},
        {"file:///a%zzb", "file:///a%zzb", 2, kNoBuffer, kNoBuffer, "a", 80, 80},
        {"file:///a%00b", "file:///a%00b", 2, kNoBuffer, kNoBuffer, "a", 80, 80},
        {"file:///a%", "file:///a%", 2, kNoBuffer, kNoBuffer, "a", 80, 80},
        {"file:///a%4", "file:///a%4", 2, kNoBuffer, kNoBuffer, "a", 80, 80},
        {"//name.with.dots/share", "//name.with.dots/share", 4, "name.with.dots", kNoBuffer, "/share", 80, 80},
        {"\\\\\\host.example\\share", "\\\\\\host.example\\share", 4, "host.example", kNoBuffer, "\\share", 80, 80},
        {"//12345/x", "//12345/x", 4, "12345", kNoBuffer, "/x", 80, 80},
        {"//server/share", "//server/share", 2, kNoBuffer, kNoBuffer, "//server/share", 80, 80},
        {"//10.0.0.1/share", "//10.0.0.1/share", 2, kNoBuffer, kNoBuffer, "//10.0.0.1/share", 80, 80},
        {"//::ffff:10.0.0.1/share", "//::ffff:10.0.0.1/share", 2, kNoBuffer, kNoBuffer, "//::ffff:10.0.0.1/share", 80,
         80},
        {"//10.0.0.300/share", "//10.0.0.300/share", 4, "10.0.0.300", kNoBuffer, "/share", 80, 80},
        {"//1.2.3.4.5/share", "//1.2.3.4.5/share", 4, "1.2.3.4.5", kNoBuffer, "/share", 80, 80},
        {"//[::ffff:1.2.3.4]/share", "//[::ffff:1.2.3.4]/share", 2, kNoBuffer, kNoBuffer, "//[::ffff:1.2.3.4]/share",
         80, 80},
        {"movie.swf", "movie.swf", 2, kNoBuffer, kNoBuffer, "movie.swf", 80, 80},
        {"mailto:x@y", "mailto:x@y", 2, kNoBuffer, kNoBuffer, "mailto:x@y", 80, 80},
        {"", "", 2, kNoBuffer, kNoBuffer, "", 80, 80},
    };
    for (const Case& c : cases) {
        const UrlResolution url = parsed(c.text);
        EXPECT_EQ(shown(url.m_url), c.url) << c.text;
        EXPECT_EQ(url.m_protocol, c.protocol) << c.text;
        EXPECT_EQ(shown(url.m_host), c.host) << c.text;
        EXPECT_EQ(shown(url.m_correctHost), c.correctHost) << c.text;
        EXPECT_EQ(shown(url.m_path), c.path) << c.text;
        EXPECT_EQ(url.m_port, c.port) << c.text;
        EXPECT_EQ(url.m_correctPort, c.correctPort) << c.text;
    }
    EXPECT_EQ(parsed(nullptr).m_url.buffer(), nullptr) << "no text, no URL";
}

// Raw texts: known schemes stay, bare paths go behind "file://", drive and UNC paths
// and other schemes are escaped behind "file:///".
TEST(UrlResolutionTest, SetUrlCanonicalisesRawTexts)
{
    struct Case {
        const char* text;
        int mode;
        bool keepQuery;
        const char* url;
    };
    const Case cases[] = {
        {"http://h/x?a=1", 1, false, "http://h/x?a=1"},
        {"APP:/x.swf", 1, false, "APP:/x.swf"},
        {"Ms-its:help.chm", 1, false, "Ms-its:help.chm"},
        {"movies/m.swf", 1, false, "file://movies/m.swf"},
        {"", 1, false, "file://"},
        {"C:\\dir\\a b.swf", 1, false, "file:///C/%5Cdir%5Ca%20b.swf"},
        {"\\\\server\\share\\x.swf", 1, false, "file:///%5Cserver%5Cshare%5Cx.swf"},
        {"rtmp://h/app", 1, false, "file:///rtmp/%2F%2Fh%2Fapp"},
        {"C:\\a?b=1&c", 1, true, "file:///C/%5Ca?b=1&c"},
        {"C:\\a?b=1&c", 1, false, "file:///C/%5Ca%3Fb%3D1%26c"},
        {"C:\\caf\xC3\xA9-_", 1, false, "file:///C/%5Ccaf\xC3\xA9%2D%5F"},
        {"C:\\caf\xC3\xA9", 0, false, "file:///C/%5Ccaf\xC3\xA9"},
        {"C:\xE2", 1, false, "file:///C/\xE2"},
        {"C:\xF0\x41", 1, false, "file:///C/\xF0\x41"},
    };
    for (const Case& c : cases) {
        UrlResolution url;
        url.setUrl(c.text, c.mode, c.keepQuery);
        EXPECT_EQ(shown(url.m_url), c.url) << c.text;
    }

    UrlResolution drive;
    drive.setUrl("C:\\dir\\a.swf", UrlResolution::kUtf8Mode, false);
    EXPECT_EQ(drive.m_protocol, UrlResolution::kProtocolFile);
    EXPECT_EQ(shown(drive.m_path), "C:\\dir\\a.swf") << "the escapes of the drive path are decoded";
    UrlResolution none;
    none.setUrl(nullptr, UrlResolution::kUtf8Mode, false);
    EXPECT_EQ(none.m_url.buffer(), nullptr);
}

// Relative texts against a base: absolute, root-relative, "../" and "./", query- and
// fragment-only, the scheme-relative form (root-relative here: it never leaves the
// base's host), and bases that are not hierarchical.
TEST(UrlResolutionTest, ResolvesRelativeTextsAgainstABase)
{
    struct Case {
        const char* base;
        const char* text;
        bool join;
        const char* url;
        int32_t protocol;
        const char* host;
    };
    const Case cases[] = {
        {"http://a/b/c.swf", "d.swf", true, "http://a/b/d.swf", 0, "a"},
        {"http://a/b/c.swf", "../d.swf", true, "http://a/d.swf", 0, "a"},
        {"http://a/b/c.swf", "../../../d.swf", true, "http://a/d.swf", 0, "a"},
        {"http://a/b/c.swf", "/d.swf", true, "http://a/d.swf", 0, "a"},
        {"http://a/b/c.swf", "./d.swf", true, "http://a/b/./d.swf", 0, "a"},
        {"http://a/b/c.swf", "https://x/y", true, "https://x/y", 0, "x"},
        {"http://a/b/c.swf", "//other/x.swf", true, "http://a//other/x.swf", 0, "a"},
        {"http://a/b/c.swf", "?q=1", true, "http://a/b/?q=1", 0, "a"},
        {"http://a/b/c.swf", "#top", true, "http://a/b/#top", 0, "a"},
        {"http://a/b/c.swf", "", true, "http://a/b/", 0, "a"},
        {"http://a/b/c.swf?x=/y", "d.swf", true, "http://a/b/d.swf", 0, "a"},
        {"http://a/b/c.swf", "\\\\server\\x", true, "\\\\server\\x", 0, kNoBuffer},
        {"http://a", "d.swf", true, "http://a/d.swf", 0, "a"},
        {"http://a?q", "evil.example/x", true, "http://a/evil.example/x", 0, "a"},
        {"rtmp://h/app/one", "two", true, "rtmp://h/app/two", 3, "h"},
        {"file:///C:/dir/a.swf", "b.swf", true, "file:///C:/dir/b.swf", 2, kNoBuffer},
        {"C:/dir/a.swf", "../b.swf", true, "C:/b.swf", 2, kNoBuffer},
        {"app:/dir", "x.swf", true, "app:/dir/x.swf", 5, kNoBuffer},
        {"app:/dir", "/x.swf", true, "/x.swf", 5, kNoBuffer},
        {"dir/a.swf", "b.swf", true, "dir/a.swf/b.swf", 2, kNoBuffer},
        {"app:/dir", "x.swf", false, "x.swf", 5, kNoBuffer},
        {"http://a/b/c.swf", "d.swf", false, "d.swf", 0, kNoBuffer},
    };
    for (const Case& c : cases) {
        const UrlResolution base = parsed(c.base);
        UrlResolution url;
        url.resolveRelative(c.text, &base, c.join);
        EXPECT_EQ(shown(url.m_url), c.url) << c.base << " + " << c.text;
        EXPECT_EQ(url.m_protocol, c.protocol) << c.base << " + " << c.text;
        EXPECT_EQ(shown(url.m_host), c.host) << c.base << " + " << c.text;
    }

    UrlResolution self = parsed("http://a/b/c.swf");
    self.resolveRelative("d.swf", &self, true);
    EXPECT_EQ(shown(self.m_url), "http://a/b/d.swf") << "a record resolved against itself";
    self.resolveRelative(self.m_path.c_str(), nullptr, false);
    EXPECT_EQ(shown(self.m_url), "/b/d.swf") << "a record parsing its own text";
}

TEST(UrlResolutionTest, JoinsTextsByTheBasesForm)
{
    EXPECT_EQ(take(joinUrlPath(nullptr, "a.swf", false)), "a.swf");
    EXPECT_EQ(take(joinUrlPath(nullptr, nullptr, true)), "");
    EXPECT_EQ(take(joinUrlPath("http://a/b/", "c/", false)), "http://a/b/c/");
}

TEST(UrlResolutionTest, TellsHierarchicalBasesHostsSiteRootsAndSettingsDomains)
{
    struct Case {
        const char* text;
        bool localPath;
        const char* hostName;
        const char* siteRoot;
        const char* settingsDomain;
    };
    const Case cases[] = {
        {"http://user@host:8080/a/b.swf?x", true, "host", "http://user@host:8080/", "host"},
        {"http://host:8080/a/b.swf?x", true, "host", "http://host:8080/", "host"},
        {"https://h", true, "h", "https://h/", "h"},
        {"ftp://u@h/x", true, "h", nullptr, "h"},
        {"rtmp://u@h/x", true, "u@h", nullptr, "u@h"},
        {"app:/a.swf", false, nullptr, nullptr, ""},
        {"file:///x", true, nullptr, nullptr, "local"},
        {"C:/x", true, nullptr, nullptr, "local"},
        {"c|x", true, nullptr, nullptr, "local"},
        {"\\\\s\\x", true, nullptr, nullptr, "local"},
        {"x.swf", false, nullptr, nullptr, "local"},
        {"//host.example/x", true, "host.example", nullptr, "host.example"},
    };
    for (const Case& c : cases) {
        const UrlResolution url = parsed(c.text);
        EXPECT_EQ(url.isLocalPath(), c.localPath) << c.text;
        EXPECT_EQ(url.hostName() ? std::string(url.hostName()) : kNoBuffer, c.hostName ? c.hostName : kNoBuffer)
            << c.text;
        EXPECT_STREQ(settingsDomainText(url), c.settingsDomain) << c.text;
        UrlResolution root;
        EXPECT_EQ(url.getSiteRoot(root), c.siteRoot != nullptr) << c.text;
        if (c.siteRoot) {
            EXPECT_EQ(shown(root.m_url), c.siteRoot) << c.text;
            EXPECT_EQ(root.m_protocol, UrlResolution::kProtocolHttp) << c.text;
        }
    }
    UrlResolution url = parsed("http://h/a/b");
    EXPECT_TRUE(url.getSiteRoot(url)) << "into itself";
    EXPECT_EQ(shown(url.m_url), "http://h/");
    UrlResolution root;
    EXPECT_FALSE(parsed("http://").getSiteRoot(root)) << "no authority";
}

TEST(UrlResolutionTest, CopiesOwnTheirTextsAndConversionsMarkOnlyWhenAsked)
{
    UrlResolution original = parsed("http://u@h/caf\xC3\xA9");
    UrlResolution copy(original);
    original.assign(original);
    EXPECT_EQ(shown(original.m_url), "http://u@h/caf\xC3\xA9") << "assigning a record to itself";
    EXPECT_NE(copy.m_url.buffer(), original.m_url.buffer());

    copy.convertToNativeEncoding(false);
    EXPECT_EQ(shown(copy.m_url), "http://u@h/caf\x8E") << "Mac OS Roman";
    EXPECT_EQ(shown(copy.m_path), "/caf\x8E");
    EXPECT_EQ(shown(copy.m_host), "u@h");
    EXPECT_EQ(copy.m_correctHost.buffer() != nullptr, true);
    EXPECT_FALSE(copy.m_formatConversionDone);
    copy.convertToUtf8(true);
    EXPECT_EQ(shown(copy.m_url), "http://u@h/caf\xC3\xA9");
    EXPECT_TRUE(copy.m_formatConversionDone);
    EXPECT_EQ(shown(original.m_url), "http://u@h/caf\xC3\xA9") << "the copy's texts are its own";

    UrlResolution app = parsed("app:/x");
    app.convertToUtf8(true);
    EXPECT_EQ(app.m_host.buffer(), nullptr) << "a text without buffer stays without";
    original = app;
    EXPECT_TRUE(original.m_formatConversionDone);
    EXPECT_EQ(original.m_protocol, UrlResolution::kProtocolApp);
}

TEST(UrlResolutionTest, SplitsHostsAndPorts)
{
    struct Case {
        const char* text;
        bool authority;
        const char* host;
        int32_t port;
        const char* rest;
    };
    const Case cases[] = {
        {"h:-5/x", false, "h", -5, "/x"},
        {"h:/x", false, "h", 0, "/x"},
        {"h", false, "h", -1, ""},
        {"h:12abc/x", false, "h", 12, "abc/x"},
        {"h:99999999999/x", false, "h", 1215752191, "/x"},
        {"u@h:5/x", false, "u@h", 5, "/x"},
        {"u@h:5/x", true, "h", 5, "/x"},
        {"h/u@x", true, "h", -1, "/u@x"},
        {"h?u@x", true, "h?u@x", -1, ""},
        {"u@", true, "u@", -1, ""},
    };
    for (const Case& c : cases) {
        UrlText host;
        int32_t port = 7;
        const char* rest = c.authority ? splitAuthority(c.text, host, port) : splitHostPort(c.text, host, port);
        EXPECT_EQ(shown(host), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

TEST(UrlResolutionTest, DotSegmentsThatClimbAboveTheStartAreFound)
{
    struct Case {
        const char* path;
        bool strict;
        bool escapes;
    };
    const Case cases[] = {
        {"a/../b", false, true},
        {"a/b/../c", false, false},
        {"../x", false, true},
        {"a/./b/../../c", false, true},
        {"a/%2e%2E/b", false, true},
        {"a/b/%2E%2e/c", false, false},
        {"a%2Fb%5C..%5c..", false, true},
        {"a/b/%u002E%U002e/../c", false, true},
        {"a/b/%C0%AE%c0%ae/../c", false, true},
        {"a/.../b", false, false},
        {"a/..x/..", false, false},
        {"http://host/../x", false, false},
        {"http://host/../../x", false, true},
        {"a/b/../c", true, true},
        {"a/b?x=/../..", true, false},
        {"a/b?x=/../../..", false, true},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathEscapesRoot(c.path, c.strict), c.escapes) << c.path << (c.strict ? " strict" : "");
    EXPECT_FALSE(pathEscapesRoot(nullptr, false));
}

TEST(UrlResolutionTest, CollapsesDotSegmentsBelowTheAuthority)
{
    struct Case {
        const char* text;
        bool ok;
        const char* out;
    };
    const std::string slashes99 = "http://h" + std::string(99, '/');
    const std::string slashes98 = "http://h" + std::string(98, '/');
    const Case cases[] = {
        {"http://h/a/../b?x=/..", true, "http://h/b?x=/.."},
        {"http://h/../b", false, kNoBuffer},
        {"http://h/a/%2e%2E/b", true, "http://h/b"},
        {"http://h/a/./b/", true, "http://h/a/./b/"},
        {"http://h/a/b/..?q", true, "http://h/a"},
        {"http://h?q=/../..", true, "http://h?q=/../.."},
        {"http://h/a/.%2e%2e", true, "http://h/a/.%2e%2e"},
        {"no scheme/..", false, kNoBuffer},
        {slashes99.c_str(), false, kNoBuffer},
        {slashes98.c_str(), true, slashes98.c_str()},
    };
    for (const Case& c : cases) {
        UrlText out("left over");
        EXPECT_EQ(collapseDotSegments(c.text, out), c.ok) << c.text;
        EXPECT_EQ(shown(out), c.out) << c.text;
    }
    UrlText out;
    EXPECT_FALSE(collapseDotSegments(nullptr, out));
}

TEST(UrlResolutionTest, ComparisonFormsAndTextHelpers)
{
    struct Form {
        const char* text;
        const char* out;
    };
    const Form forms[] = {
        {"FILE:///C:/Dir//a.swf?x#y", "file:///C:/Dir/a.swf"},
        {"File:////srv//x", "file:////srv/x"},
        {"C:\\Dir\\\\a", "C:\\Dir\\a"},
        {"\\\\srv\\\\x", "\\\\srv\\x"},
        {"HTTP://H//x\\\\y#f?q", "http://H/x/y"},
        {"a//b", "a/b"},
        {"", ""},
    };
    for (const Form& f : forms) {
        UrlText out;
        EXPECT_TRUE(normalizeUrlForCompare(f.text, out)) << f.text;
        EXPECT_EQ(shown(out), f.out) << f.text;
    }
    UrlText out;
    EXPECT_FALSE(normalizeUrlForCompare(nullptr, out));

    const Form ports[] = {
        {"http://h:80/x", "http://h/x"},
        {"HTTPS://h:443/x", "https://h/x"},
        {"http://h:8080/x", "http://h:8080/x"},
        {"https://h:80/x", "https://h:80/x"},
        {"http://h/x", "http://h/x"},
        {"ftp://h:80/x", "ftp://h:80/x"},
    };
    for (const Form& f : ports) {
        stripDefaultPort(f.text, out);
        EXPECT_EQ(shown(out), f.out) << f.text;
    }

    EXPECT_TRUE(hasNonAsciiBeforeQuery("a\xC3\xA9?x"));
    EXPECT_FALSE(hasNonAsciiBeforeQuery("ab?\xC3\xA9"));
    EXPECT_FALSE(hasNonAsciiBeforeQuery(nullptr));
    decodeDotAndSlashEscapes("%2e%2F%2x%41%2", out);
    EXPECT_EQ(shown(out), "./%2x%41%2");

    EXPECT_EQ(take(trimAndEscapeSpaces(UrlText(" \ta b  c \r\n"))), "a%20b%20%20c");
    EXPECT_EQ(take(trimAndEscapeSpaces(UrlText(" \t\r\n"))), "");
    EXPECT_EQ(take(trimAndEscapeSpaces(UrlText())), "<null>");
}

// A file manager that converts no path.
class NoConversion : public FilePathConverter {
public:
    bool convertPath(const char*, std::string&) const override { return false; }
};

// A file manager that places every path it converts under "/Root".
class RootedFileManager : public FilePathConverter {
public:
    bool convertPath(const char* path, std::string& utf8) const override
    {
        utf8 = std::string("/Root/") + path;
        return true;
    }
};

TEST(UrlResolutionTest, FileUrlsBecomePlatformPaths)
{
    const NoConversion standIn;
    const RootedFileManager rooted;
    struct Case {
        const FilePathConverter* files;
        const char* text;
        bool lowerCase;
        bool unescape;
        const char* path;
    };
    const Case cases[] = {
        {&standIn, "file:///Users/me/a%20b.swf", false, true, "/Users/me/a b.swf"},
        {&standIn, "file:///Users/me/a%20b.swf", false, false, "/Users/me/a%20b.swf"},
        {&standIn, "file:///a%2", false, true, "/a%2"},
        {&standIn, "file://host/dir/", false, true, "/dir"},
        {&standIn, "FILE:///A/B", true, false, "/a/b"},
        {&standIn, "file://host", false, false, ""},
        {&standIn, "relative/x/", false, true, "relative/x"},
        {&rooted, "Dir/X", true, false, "/root/dir/x"},
        {&rooted, "Dir/X%20", false, true, "/Root/Dir/X%20"},
        {nullptr, "Dir/X", false, false, "Dir/X"},
    };
    for (const Case& c : cases) {
        UrlText out;
        EXPECT_TRUE(fileUrlToPlatformPath(c.files, c.text, &out, c.lowerCase, c.unescape)) << c.text;
        EXPECT_EQ(shown(out), c.path) << c.text;
    }
    UrlText out("kept");
    EXPECT_FALSE(fileUrlToPlatformPath(&standIn, "", &out, false, false));
    EXPECT_EQ(out.buffer(), nullptr) << "an empty text clears the output";
    EXPECT_FALSE(fileUrlToPlatformPath(&standIn, "file:///x", nullptr, false, false));
}

// The domain of a URL: the host after a known scheme without its port or path, cut to its
// superdomain unless exact; numeric and escaped hosts and short names keep every label.
TEST(UrlResolutionTest, ReducesUrlsToTheirDomains)
{
    struct Case {
        const char* url;
        const char* superdomain;
        const char* exact;
    };
    const Case cases[] = {
        {"http://shop.site.test:8080/a/b", "site.test", "shop.site.test"},
        {"HTTPS://a.b.site.test/", "b.site.test", "a.b.site.test"},
        {"http://site.test", "site.test", "site.test"},
        {"http://10.0.0.1/x", "10.0.0.1", "10.0.0.1"},
        {"xmlsocket://host.site.test:1024", "site.test", "host.site.test"},
        {"rtmp://media.site.test/app", "site.test", "media.site.test"},
        {"ftp://files.site.test./pub", "site.test", "files.site.test"},
        {"http://a%2e.site.test/", "a%2e.site.test", "a%2e.site.test"},
        {"http://h:/x", "h", "h"},
        {"//www.site.test/share", "site.test", "www.site.test"},
        {"app:/game.swf", "app:/game.swf", "app:/game.swf"},
        {"file:///movie.swf", "file:///movie.swf", "file:///movie.swf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlToDomain(c.url, false), c.superdomain) << c.url;
        EXPECT_EQ(urlToDomain(c.url, true), c.exact) << c.url;
    }
    EXPECT_EQ(urlToDomain(nullptr, true), "");
}

} // namespace
} // namespace vello
