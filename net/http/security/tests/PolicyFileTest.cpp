#include "PolicyFileFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello::test {
namespace {

TEST(PolicyFileNamesTest, HostNamesAddressesAndPolicyUrls)
{
    for (const char* good : {"a.example", "a-b", "x1.example", "*"})
        EXPECT_EQ(isValidHostName(good), std::string(good) != "*") << good;
    for (const char* bad : {"", "a..b", ".a", "a.", "123", "1.2.3.4"})
        EXPECT_FALSE(isValidHostName(bad)) << bad;
    EXPECT_TRUE(isDottedIPv4("10.0.0.255"));
    for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1..2.3", "1234.1.1.1"})
        EXPECT_FALSE(isDottedIPv4(bad)) << bad;
    EXPECT_TRUE(isHeaderNameChar('A'));
    for (const uint8_t bad : {uint8_t(' '), uint8_t('*'), uint8_t(','), uint8_t(':'), uint8_t(127), uint8_t(200)})
        EXPECT_FALSE(isHeaderNameChar(bad)) << int(bad);
    EXPECT_STREQ(metaPolicyName(kMetaPolicyMasterOnly), "master-only");
    EXPECT_STREQ(metaPolicyName(9), "");
    EXPECT_STREQ(policyMessageKey(86), "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW");
    EXPECT_STREQ(policyMessageKey(58), "IDS_CONSOLE_PREFIX_WARNING");
    for (const int32_t unknown : {0, 66, 79, 104, 500})
        EXPECT_STREQ(policyMessageKey(unknown), "IDS_<?>") << unknown;

    EXPECT_EQ(makePolicyUrl("http://a.example:8080/x/y.xml?q", 0), "http://a.example:8080/crossdomain.xml");
    EXPECT_EQ(makePolicyUrl("http://a.example", 0), "http://a.example/crossdomain.xml");
    EXPECT_EQ(makePolicyUrl("no-scheme", 0), "no-scheme");
    EXPECT_EQ(makePolicyUrl("xmlsocket://a.example:5000", 1), "xmlsocket://a.example:843");
    EXPECT_EQ(makePolicyUrl("xmlsocket://a.example:5000", 2), "xmlsocket://a.example:5000");
    EXPECT_EQ(makePolicyUrl("xmlsocket://a.example:5000", 3), "http://a.example/crossdomain.xml");
    std::string host;
    int32_t port = 0;
    EXPECT_TRUE(parseSocketUrl("XMLSocket://10.1.2.3:843", host, port));
    EXPECT_EQ(host + ":" + std::to_string(port), "10.1.2.3:843");
    for (const char* bad : {"xmlsocket://a.example", "xmlsocket://a.example:0", "xmlsocket://a.example:65536",
                            "xmlsocket://a.example:80x", "xmlsocket://123:80", "http://a.example:80"}) {
        EXPECT_FALSE(parseSocketUrl(bad, host, port)) << bad;
        EXPECT_TRUE(host.empty() && port == 0) << bad;
    }
}

TEST_F(PolicyFileTest, DocumentsAndEntriesThroughParseAndAllows)
{
    struct Query {
        int32_t kind;
        const char* requester;
        bool insecure;
        std::vector<const char*> headers;
        int32_t port;
        bool expected;
    };
    struct Case {
        // An HTTP URL, or "socket:<port>".
        const char* file;
        const char* text;
        bool parsed;
        std::vector<std::string> log;
        std::vector<Query> queries;
    };
    const char* const http = "http://a.example/crossdomain.xml";
    const char* const https = "https://a.example/crossdomain.xml";
    const std::vector<Case> cases = {
        {http, "<cross-domain-policy/>", true, {}, {{0, "b.example", true, {}, 0, false}}},
        {http, "\xEF\xBB\xBF \n<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy><!-- c --><cross-domain-policy>"
               "\n  <allow-access-from domain=\"*\"/><!-- c -->\n</cross-domain-policy>\n",
         true, {}, {{0, "b.example", true, {}, 0, true}}},
        {http, "<cross-domain-policy>text</cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy></cross-domain-policy><!DOCTYPE x>", false, {}, {}},
        {http, "<cross-domain-policy></cross-domain-policy><other/>", false, {}, {}},
        {http, "<cross-domain-policy><allow-access-from domain=\"a\nb.example\"/></cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"></site-control>"
               "</cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy><site-control/><site-control/></cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy><allow-access-from domain=\"*\"></cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy><x><y/><allow-access-from domain=\"*\"/>t</x>"
               "<allow-access-from domain=\"*.a.example\"><z a=\"1\"/></allow-access-from></cross-domain-policy>",
         true, {},
         {{0, "a.example", true, {}, 0, true}, {0, "www.a.example", true, {}, 0, true},
          {0, "xa.example", true, {}, 0, false}, {0, "*", true, {}, 0, false}}},
        {http, "<cross-domain-policy><x></cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy></y></cross-domain-policy>", false, {}, {}},
        {http, "<cross-domain-policy><allow-access-from domain=\"a..b\"/><allow-access-from domain=\".a\"/>"
               "<allow-access-from domain=\"123\"/><allow-access-from domain=\"1.2.3\"/>"
               "<allow-access-from/><allow-access-from domain=\"10.0.0.1\"/></cross-domain-policy>",
         true,
         {"2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from a..b http://a.example/crossdomain.xml",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from .a http://a.example/crossdomain.xml",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from 123 http://a.example/crossdomain.xml",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from 1.2.3 http://a.example/crossdomain.xml",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from  http://a.example/crossdomain.xml"},
         {{0, "10.0.0.1", true, {}, 0, true}, {0, "123", true, {}, 0, false}}},
        // Ports: from port 843 both ranges stay; from 5000 both go and the entry with them.
        {"socket:843", "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"80-90,1000\"/>"
                       "</cross-domain-policy>",
         true, {},
         {{0, "b.example", true, {}, 85, true}, {0, "b.example", true, {}, 1000, true},
          {0, "b.example", true, {}, 91, false}, {0, "b.example", true, {}, 0, true}}},
        {"socket:5000", "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"80-90,1000\"/>"
                        "<allow-access-from domain=\"b.example\" to-ports=\"1000-2000\"/></cross-domain-policy>",
         true,
         {"2 IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC 80-90 xmlsocket://a.example:5000",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC 1000 xmlsocket://a.example:5000",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from * xmlsocket://a.example:5000"},
         {{0, "b.example", true, {}, 1024, true}, {0, "b.example", true, {}, 2000, true},
          {0, "b.example", true, {}, 1000, false}, {0, "c.example", true, {}, 1500, false}}},
        {"socket:843", "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"80, 90\"/>"
                       "<allow-access-from domain=\"*\" to-ports=\"0\"/><allow-access-from domain=\"*\"/>"
                       "<allow-access-from domain=\"c.example\" to-ports=\"*\" secure=\"false\"/></cross-domain-policy>",
         true,
         {"2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from * xmlsocket://a.example:843",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC 0 xmlsocket://a.example:843",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from * xmlsocket://a.example:843",
          "2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from * xmlsocket://a.example:843",
          "2 IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR xmlsocket://a.example:843 a.example"},
         {{0, "c.example", true, {}, 5, true}, {0, "b.example", true, {}, 5, false}}},
        // Header names: a prefix pattern, without case; an HTTP file grants no port.
        {http, "<cross-domain-policy><allow-http-request-headers-from domain=\"*\" headers=\"X-Foo*,SOAPAction\"/>"
               "<allow-http-request-headers-from domain=\"*\" headers=\"a, b\"/></cross-domain-policy>",
         true,
         {"2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-http-request-headers-from * http://a.example/crossdomain.xml"},
         {{1, "b.example", true, {"x-foo-bar", "soapaction"}, 0, true}, {1, "b.example", true, {"X-Fo"}, 0, false},
          {0, "b.example", true, {}, 0, false}, {1, "b.example", true, {"x-foo"}, 80, false}}},
        // "secure" over HTTPS; ignored with a warning over HTTP.
        {https, "<cross-domain-policy><allow-access-from domain=\"s.example\" secure=\"TRUE\"/>"
                "<allow-access-from domain=\"d.example\"/><allow-access-from domain=\"*\" secure=\"yes\"/>"
                "</cross-domain-policy>",
         true, {"2 IDS_CONSOLE_POLICY_FILE_BAD_ALLOW allow-access-from * https://a.example/crossdomain.xml"},
         {{0, "s.example", true, {}, 0, false}, {0, "s.example", false, {}, 0, true},
          {0, "d.example", true, {}, 0, false}}},
        {http, "<cross-domain-policy><allow-access-from domain=\"s.example\" secure=\"true\"/></cross-domain-policy>",
         true, {"2 IDS_CONSOLE_POLICY_BAD_SECURE_ATTR http://a.example/crossdomain.xml"},
         {{0, "s.example", true, {}, 0, true}}},
        // A local-with-network requester ("*") is granted by "*" alone.
        {http, "<cross-domain-policy><allow-access-from domain=\"*.example\"/></cross-domain-policy>", true, {},
         {{0, "*", true, {}, 0, false}, {0, "b.example", true, {}, 0, true}}},
    };
    for (const Case& c : cases) {
        const std::string kind = c.file;
        auto file = kind.rfind("socket:", 0) == 0 ? socketFile(std::stoi(kind.substr(7))) : httpFile(c.file);
        takeLog();
        EXPECT_EQ(file->parse(c.text), c.parsed) << c.text;
        EXPECT_EQ(takeLog(), c.log) << c.text;
        for (const Query& q : c.queries) {
            auto headers = headerList(q.headers);
            EXPECT_EQ(file->allows(q.kind, q.requester, q.insecure, headers.get(), q.port), q.expected)
                << c.text << " | " << q.requester << " port " << q.port;
        }
    }
}

TEST_F(PolicyFileTest, SiteControlAndTheMetaPolicyHeader)
{
    auto master = httpFile("http://a.example/crossdomain.xml");
    HostPolicyState& state = master->m_domain->policyState();
    ASSERT_TRUE(master->m_isMaster);
    bool noneThisResponse = false;
    master->applyMetaPolicyHeader("all, none-this-response", noneThisResponse);
    EXPECT_TRUE(noneThisResponse);
    EXPECT_EQ(state.m_httpMetaPolicy, kMetaPolicyAll);
    EXPECT_EQ(state.m_httpMetaSource, kMetaSourceHeader);
    // The strictest of conflicting tokens wins; unknown and FTP tokens are errors.
    master->applyMetaPolicyHeader(" master-only,all,bogus,by-ftp-filename", noneThisResponse);
    EXPECT_EQ(state.m_httpMetaPolicy, kMetaPolicyMasterOnly);
    EXPECT_EQ(takeLog(), (std::vector<std::string> {
                             "3 IDS_CONSOLE_META_POLICY_HDR_PREV  master-only,all,bogus,by-ftp-filename "
                             "http://a.example/crossdomain.xml all",
                             "3 IDS_CONSOLE_META_POLICY_HDR_UNKNOWN http://a.example/crossdomain.xml "
                             " master-only,all,bogus,by-ftp-filename",
                             "3 IDS_CONSOLE_META_POLICY_HDR_FTP http://a.example/crossdomain.xml",
                             "3 IDS_CONSOLE_META_POLICY_HDR_CONFLICT http://a.example/crossdomain.xml "
                             " master-only,all,bogus,by-ftp-filename"}));
    // A less strict header after a header keeps the stricter.
    master->applyMetaPolicyHeader("all", noneThisResponse);
    EXPECT_EQ(state.m_httpMetaPolicy, kMetaPolicyMasterOnly);
    takeLog();
    // "site-control" differing from a header's meta-policy is an error, and changes nothing.
    master->applySiteControl("all");
    EXPECT_EQ(takeLog(), (std::vector<std::string> {"3 IDS_CONSOLE_META_POLICY_FILE_PREV all "
                                                    "http://a.example/crossdomain.xml master-only"}));
    EXPECT_EQ(state.m_httpMetaPolicy, kMetaPolicyMasterOnly);

    auto other = httpFile("http://b.example/crossdomain.xml");
    HostPolicyState& otherState = other->m_domain->policyState();
    for (const char* bad : {"by-ftp-filename", "none-this-response", "sometimes"})
        other->applySiteControl(bad);
    EXPECT_EQ(takeLog(), (std::vector<std::string> {
                             "3 IDS_CONSOLE_META_POLICY_BAD_BY_FTP http://b.example/crossdomain.xml",
                             "3 IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE http://b.example/crossdomain.xml",
                             "3 IDS_CONSOLE_META_POLICY_FILE_UNKNOWN http://b.example/crossdomain.xml sometimes"}));
    EXPECT_EQ(otherState.m_httpMetaSource, kMetaSourceNotSet);
    other->applySiteControl("by-content-type");
    EXPECT_EQ(otherState.m_httpMetaPolicy, kMetaPolicyByContentType);
    EXPECT_EQ(otherState.m_httpMetaSource, kMetaSourceSiteControl);

    auto folder = httpFile("http://b.example/folder/policy.xml");
    folder->applySiteControl("all");
    EXPECT_EQ(takeLog(), (std::vector<std::string> {"2 IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER "
                                                    "http://b.example/folder/policy.xml"}));
    auto socketMaster = socketFile(843);
    socketMaster->applySiteControl("by-content-type");
    EXPECT_EQ(takeLog(), (std::vector<std::string> {"3 IDS_CONSOLE_META_POLICY_BAD_BY_TYPE xmlsocket://a.example:843"}));
    socketMaster->applySiteControl("master-only");
    EXPECT_EQ(socketMaster->m_domain->policyState().m_socketMetaPolicy, kMetaPolicyMasterOnly);
}

TEST_F(PolicyFileTest, ScopesFollowTheFolderOfTheFile)
{
    auto folder = httpFile("http://a.example/a/b/policy.xml?x=/y");
    folder->setUrl("http://a.example/a/b/policy.xml?x=/y");
    EXPECT_EQ(folder->m_directory, "http://a.example/a/b/");
    EXPECT_FALSE(folder->m_isMaster);
    struct Case {
        const char* target;
        bool applies;
    };
    const Case cases[] = {
        {"http://a.example/a/b/data.txt", true},   {"http://A.EXAMPLE/a/b/c/d.txt", true},
        {"http://a.example:80/a/b/x", true},       {"http://a.example/a/b", true},
        {"http://a.example/a/bc/x", false},        {"http://a.example/a/b/../../x", false},
        {"http://a.example/a/b%2F..%2F..%2Fx", false}, {"http://a.example/a/b/%2e%2e/b/x", true},
        {"http://a.example/../../../x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folder->appliesTo(c.target), c.applies) << c.target;
    auto master = httpFile("http://a.example/crossdomain.xml");
    EXPECT_TRUE(master->m_isMaster);
    EXPECT_EQ(master->m_domain->policyState().m_masterPolicy, master.get());
    EXPECT_TRUE(master->appliesTo("http://a.example/any/thing"));
    EXPECT_TRUE(master->appliesTo("http://a.example"));
    master.reset();
    EXPECT_EQ(domainOf("http://a.example/")->policyState().m_masterPolicy, nullptr);
}

} // namespace
} // namespace vello::test
