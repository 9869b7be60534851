// The request header block: the content type first, the kept headers after it (the
// latest new name first, a repeated name replacing its value), the refused names with
// and without a filter, the refused texts with and without a refusal, and the flag that
// tells whether the content type is the script's.
#include "player/script2/RequestHeaderBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class RecordingRefusal final : public RequestHeaderRefusal {
public:
    void refuse(const char* text) override { refused.emplace_back(text); }
    std::vector<std::string> refused;
};

class RecordingFilter final : public CHTTPHeaderFilter {
public:
    bool shouldFilterHTTPHeader(const char* name) override
    {
        asked.emplace_back(name);
        return std::string(name) == "X-Dropped";
    }
    std::vector<std::string> asked;
};

TEST(RequestHeaderBlockTest, TheBlockIsTheContentTypeThenTheKeptHeadersLatestNewNameFirst)
{
    struct Row {
        const char* contentType;
        std::vector<RequestHeaderPair> headers;
        const char* block;
        bool given;
    };
    const Row rows[] = {
        {nullptr, {}, "application/x-www-form-urlencoded", false},
        {"text/plain", {}, "text/plain", true},
        {nullptr, {{"A", "1"}, {"B", "2"}}, "application/x-www-form-urlencoded\r\nB: 2\r\nA: 1", false},
        {nullptr, {{"A", "1"}, {"B", "2"}, {"a", "3"}}, "application/x-www-form-urlencoded\r\nB: 2\r\nA: 3", false},
        {"text/plain", {{"content-type", "text/xml"}, {"X", "1"}}, "text/xml\r\nX: 1", true},
        {nullptr, {{"X_Y", "1"}}, "application/x-www-form-urlencoded\r\nX-Y: 1", false},
        // Pairs that hold no String are skipped.
        {nullptr, {{nullptr, "1"}, {"A", nullptr}}, "application/x-www-form-urlencoded", false},
    };
    for (const Row& row : rows) {
        RecordingRefusal refusal;
        bool given = false;
        EXPECT_EQ(buildRequestHeaderBlock(row.contentType, row.headers, &refusal, nullptr, &given), row.block)
            << row.block;
        EXPECT_EQ(given, row.given) << row.block;
        EXPECT_TRUE(refusal.refused.empty()) << row.block;
    }
}

TEST(RequestHeaderBlockTest, RefusedTextsAreReportedOrLeftOut)
{
    struct Row {
        RequestHeaderPair header;
        const char* refused;
    };
    const Row rows[] = {
        {{"Referer", "http://a.example/"}, "Referer"},
        {{"referer", "x"}, "referer"},
        {{"User_Agent", "x"}, "User_Agent"},
        {{"x-vello-version", "1"}, "x-vello-version"},
        {{"Bad:Name", "x"}, "Bad:Name"},
        {{"Bad Name", "x"}, "Bad Name"},
        {{"", "x"}, ""},
        {{"X-Line", "a\nInjected: 1"}, "a\nInjected: 1"},
        {{"X-Line", "a\r"}, "a\r"},
    };
    for (const Row& row : rows) {
        RecordingRefusal refusal;
        EXPECT_EQ(buildRequestHeaderBlock(nullptr, {row.header}, &refusal, nullptr, nullptr),
                  "application/x-www-form-urlencoded")
            << row.refused;
        EXPECT_EQ(refusal.refused, std::vector<std::string>{row.refused});
        EXPECT_EQ(buildRequestHeaderBlock(nullptr, {row.header}, nullptr, nullptr, nullptr),
                  "application/x-www-form-urlencoded")
            << "without a refusal the header is left out: " << row.refused;
    }
    RecordingRefusal refusal;
    EXPECT_EQ(buildRequestHeaderBlock("text/\nplain", {}, &refusal, nullptr, nullptr),
              "application/x-www-form-urlencoded");
    EXPECT_EQ(refusal.refused, std::vector<std::string>{"text/\nplain"});
}

TEST(RequestHeaderBlockTest, AFilterDecidesInPlaceOfTheRefusedNames)
{
    RecordingFilter filter;
    RecordingRefusal refusal;
    EXPECT_EQ(buildRequestHeaderBlock(nullptr, {{"Referer", "r"}, {"X-Dropped", "d"}}, &refusal, &filter, nullptr),
              "application/x-www-form-urlencoded\r\nReferer: r");
    EXPECT_EQ(filter.asked, (std::vector<std::string>{"Referer", "X-Dropped"}));
    EXPECT_EQ(refusal.refused, std::vector<std::string>{"X-Dropped"});
    EXPECT_TRUE(isAllowedRequestHeaderName("Host", &filter));
    EXPECT_FALSE(isAllowedRequestHeaderName("Host", nullptr));
    EXPECT_FALSE(isAllowedRequestHeaderName("Bad:Name", &filter)) << "the name's form is checked with a filter too";
}

} // namespace
} // namespace vello
