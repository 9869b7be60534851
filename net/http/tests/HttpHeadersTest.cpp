// Header blocks of the three kinds, value and name queries over them, the referrer test,
// and the working copy a URL stream checks for the URL that answered it.
#include "net/http/HttpHeaders.h"
#include "net/http/ResponseUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr const char* kNone = "<none>";

std::string blockOf(const HttpHeaders& headers)
{
    return headers.hasHeaders() ? std::string(headers.text()) : std::string(kNone);
}

// The names of the block's list, or kNone without a list.
std::vector<std::string> namesOf(const HttpHeaders& headers)
{
    std::unique_ptr<HttpHeaderName> list = headers.getHeaderList();
    if (!list)
        return {kNone};
    std::vector<std::string> names;
    for (const HttpHeaderName* node = list.get(); node; node = node->next.get())
        names.push_back(node->name);
    return names;
}

TEST(HttpHeadersTest, BlocksOfEachKind)
{
    struct Row {
        const char* text;
        int32_t kind;
        const char* block;
    };
    const Row rows[] = {
        {"text/plain", HttpHeaders::kContentType, "Content-Type: text/plain\r\n"},
        {"POST /x HTTP/1.1\r\nA: 1", HttpHeaders::kAfterFirstLine, "A: 1\r\n"},
        {"POST /x HTTP/1.1", HttpHeaders::kAfterFirstLine, kNone},
        {"POST /x HTTP/1.1\r\n\r\n", HttpHeaders::kAfterFirstLine, kNone},
        // The whole run of line ends after the first line goes, bare LF and CR included.
        {"text/plain\n\r\nA: 1\nB: 2\n", HttpHeaders::kAfterFirstLine, "A: 1\nB: 2\n"},
        {"A: 1\r\nB: 2", HttpHeaders::kHeaderBlock, "A: 1\r\nB: 2\r\n"},
        {"A: 1\r", HttpHeaders::kHeaderBlock, "A: 1\r"},
        {"", HttpHeaders::kHeaderBlock, kNone},
        {"", HttpHeaders::kContentType, kNone},
        {nullptr, HttpHeaders::kHeaderBlock, kNone},
        {"A: 1", 3, kNone},
        {"A: 1", -1, kNone},
    };
    for (const Row& row : rows) {
        const HttpHeaders headers(row.text, row.kind);
        EXPECT_EQ(blockOf(headers), row.block) << (row.text ? row.text : "(null)") << " kind " << row.kind;
        const HttpHeaders copy(headers);
        EXPECT_EQ(blockOf(copy), row.block) << "the copy of " << (row.text ? row.text : "(null)");
    }
}

TEST(HttpHeadersTest, ValuesByNameFromEveryPosition)
{
    struct Row {
        const char* block;
        const char* name;
        bool found;
        const char* values;
    };
    const Row rows[] = {
        {"Set-Cookie: a=1\r\nX: y\r\nSet-Cookie: b=2\r\n", "Set-Cookie", true, "a=1, b=2"},
        {"Content-Type: text/xml\r\n", "content-type", true, "text/xml"},
        // A name that ends another header's name finds that header.
        {"Content-Type: text/xml\r\n", "Type", true, "text/xml"},
        {"Content-Type: text/xml\r\n", "Content", false, ""},
        // Blanks, tabs and line ends before the value are skipped, the value ends at CR or LF.
        {"A:\t  v w \r\n", "A", true, "v w "},
        {"A:\r\nB: 2\r\n", "A", true, "B: 2"},
        // A value without a line end is not taken: the block ends in CR LF only after the
        // colon's own line ends are skipped.
        {"A:", "A", false, ""},
        {"A: 1\r\nB:", "B", false, ""},
        {"A: 1\r\nB:", "A", true, "1"},
        {"Name: v\nOther: w\n", "Other", true, "w"},
    };
    for (const Row& row : rows) {
        const HttpHeaders headers(row.block, HttpHeaders::kHeaderBlock);
        std::string values;
        EXPECT_EQ(headers.getValues(row.name, values), row.found) << row.block << " / " << row.name;
        EXPECT_EQ(values, row.values) << row.block << " / " << row.name;
    }
    // Values are appended to what the output holds, and then it is not empty.
    const HttpHeaders headers("A: 1\r\n", HttpHeaders::kHeaderBlock);
    std::string held = "0";
    EXPECT_TRUE(headers.getValues("B", held));
    EXPECT_EQ(held, "0");
    EXPECT_TRUE(headers.getValues("A", held));
    EXPECT_EQ(held, "0, 1");
}

TEST(HttpHeadersTest, NameListsOrNoneForMalformedBlocks)
{
    struct Row {
        const char* block;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"A: 1\r\nB-C: 2\r\n\r\nD:3\n", {"A", "B-C", "D"}},
        // A line end does not stop the search for the colon.
        {"A\r\nB: 2\r\n", {"A\r\nB"}},
        {"A: 1\r\nno colon\r\n", {kNone}},
        {"no colon", {kNone}},
        {"", {kNone}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(namesOf(HttpHeaders(row.block, HttpHeaders::kHeaderBlock)), row.names) << row.block;

    // A long list is freed without recursing once a node.
    std::string many;
    for (int i = 0; i < 200'000; ++i)
        many += "N: v\r\n";
    std::unique_ptr<HttpHeaderName> list = HttpHeaders(many.c_str(), HttpHeaders::kHeaderBlock).getHeaderList();
    ASSERT_NE(list, nullptr);
    list.reset();
}

TEST(HttpHeadersTest, ReferrerOnlyFromNetworkAndApplicationUrls)
{
    struct Row {
        const char* request;
        const char* referrer;
        bool allowed;
    };
    const Row rows[] = {
        {"https://a/x", "https://b/y", true},   {"HTTPS://a/x", "Https://b/y", true},
        {"https://a/x", "http://b/y", true},    {"https://a/x", "app:/m.swf", true},
        {"https://a/x", "app-storage:/m", true}, {"http://a/x", "https://b/y", false},
        {"http://a/x", "HTTP://b/y", true},     {"http://a/x", "file:///m.swf", false},
        {"http://a/x", "", false},              {"http://a/x", nullptr, false},
        {nullptr, "app:/m.swf", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isNetworkOrAppUrl(row.request, row.referrer), row.allowed)
            << (row.request ? row.request : "(null)") << " from " << (row.referrer ? row.referrer : "(null)");
    }
}

TEST(ResponseUrlTest, WorkingCopiesOfResponseUrls)
{
    struct Row {
        const char* response;
        const char* targetRequest;
        const char* cacheSource;
        const char* copy;
    };
    const Row rows[] = {
        {"http://h/a.swf", "http://h/a.swf", nullptr, "http://h/a.swf"},
        {"mhtml:http://h/a.swf!x", "http://h/a.swf", nullptr, "http://h/a.swf"},
        {"MHTML:http://h/a.swf", "http://h/a.swf", nullptr, "http://h/a.swf"},
        // The target's own query replaces the response's.
        {"http://h/b.swf?r=1", "http://h/a.swf?q=2", nullptr, "http://h/b.swf?q=2"},
        {"http://h/b.swf?r=1", "http://h/a.swf", nullptr, "http://h/b.swf?r=1"},
        {"mhtml:http://h/b.swf!x?r", "http://h/a.swf?q", nullptr, "http://h/b.swf"},
        {"http://h/b.swf", "http://h/a.swf", "http://cdn/lib.swz", "http://cdn/lib.swz"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(responseWorkingCopy(row.response, row.targetRequest, row.cacheSource), row.copy)
            << (row.response ? row.response : "(null)");
    }
    EXPECT_EQ(withoutQuery("http://h/a.swf?q=1?r"), "http://h/a.swf");
    EXPECT_EQ(withoutQuery("http://h/a.swf"), "http://h/a.swf");
}

} // namespace
} // namespace vello
