// The regular-expression functions over one table of their cases: literal escapes,
// option letters, matches and captures, splits and replacements, and their failures.

#include "player/core/RegexFunctions.h"

#include <gtest/gtest.h>

#include <pcre.h>

#include <cstring>
#include <string>
#include <vector>

namespace vello {
namespace {

std::vector<std::string> pieces(const zoziv_string_list& list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i)
        out.emplace_back(list.items[i]->data ? std::string(list.items[i]->data, size_t(list.items[i]->length)) : "");
    return out;
}

TEST(RegexFunctionsTest, EscapesOptionsAndMatches)
{
    VelloString escaped("old");
    const uint8_t bytes[] = {'a', '.', 'b', ' ', 0xFF};
    EXPECT_EQ(escapeRegexLiteral(bytes, 5, &escaped), 1);
    EXPECT_STREQ(escaped.c_str(), "a\\.b\\ \\xFF");
    EXPECT_EQ(escapeRegexLiteral(bytes, 0, &escaped), 1);
    EXPECT_EQ(escaped.buffer(), nullptr) << "length 0 clears";
    EXPECT_EQ(escapeRegexLiteral(nullptr, 3, &escaped), -1);
    EXPECT_EQ(escapeRegexLiteral(bytes, 3, nullptr), -1);

    struct Row {
        const char* format;
        const char* options;
        bool compiles;
    };
    const Row compiled[] = {{"a b", "ix", true}, {"a", "msi", true}, {"a", "g", false}, {"(", "", false}};
    for (const Row& row : compiled) {
        real_pcre* const pattern = compileRegexFormat(row.format, row.options, nullptr, 0);
        EXPECT_EQ(pattern != nullptr, row.compiles) << row.format << " " << row.options;
        if (pattern)
            pcre_free(pattern);
    }

    int vector[kRegexVectorSize] = {};
    const char subject[] = "Name=Value";
    // 'ix': caseless, and the blanks of the pattern do not count.
    EXPECT_EQ(regexMatch(subject, 10, "(name) = (%s)", "ix", vector, "value"), 3);
    EXPECT_EQ(vector[kRegexVectorOffsets], 3);
    zoziv_string capture;
    EXPECT_EQ(regexGetSubstring(subject, vector, 2, &capture), 5);
    EXPECT_EQ(std::string(capture.data, 5), "Value");
    EXPECT_EQ(regexGetSubstring(subject, vector, 7, &capture), -1) << "no such capture";
    EXPECT_EQ(regexMatch(subject, 10, "x+", "", vector), 0);
    EXPECT_EQ(regexMatch(subject, 0, "x+", "", vector), 0) << "an empty subject";
    EXPECT_EQ(regexMatch(subject, 10, "", "", vector), -1) << "an empty pattern";
    EXPECT_EQ(regexMatch(subject, 10, "(", "", vector), -1);
    EXPECT_EQ(regexMatch(subject, 10, "a", "q", vector), -1);
    EXPECT_EQ(regexMatch(nullptr, 10, "a", "", vector), -1);
    const int none[kRegexVectorSize] = {};
    EXPECT_EQ(regexGetSubstring(subject, none, 0, &capture), -1) << "no match stored";
}

TEST(RegexFunctionsTest, SplitsAndReplacements)
{
    struct Row {
        const char* subject;
        const char* pattern;
        std::vector<std::string> pieces;
        const char* replaced;
        int replacements;
    };
    const Row rows[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}, "a;b;;c", 3},
        {"abc", ",", {"abc"}, "abc", 0},
        {",x,", ",", {"", "x", ""}, ";x;", 2},
        {"", ",", {""}, "", 0},
        // A pattern that matches the empty string ends the split where it does.
        {"ab", "x*", {"", "ab"}, ";ab", 1},
    };
    for (const Row& row : rows) {
        const auto length = int32_t(std::strlen(row.subject));
        zoziv_string_list list;
        EXPECT_EQ(regexSplit(row.subject, length, row.pattern, "", &list), int(row.pieces.size())) << row.subject;
        EXPECT_EQ(pieces(list), row.pieces) << row.subject;
        zoziv_string out;
        EXPECT_EQ(regexReplace(row.subject, length, row.pattern, "", ";", 1, &out), row.replacements) << row.subject;
        EXPECT_EQ(out.data ? std::string(out.data, size_t(out.length)) : "", row.replaced) << row.subject;
    }
    // A list grows past its first ten entries.
    zoziv_string_list many;
    EXPECT_EQ(regexSplit("1,2,3,4,5,6,7,8,9,10,11,12", 26, ",", "", &many), 12);
    EXPECT_EQ(many.capacity, 20);
    zoziv_string out;
    EXPECT_EQ(regexReplace("a", 1, "", "", ";", 1, &out), -1);
    EXPECT_EQ(regexReplace("a", 1, "(", "", ";", 1, &out), -1);
    EXPECT_EQ(regexReplace("a", 1, "a", "", nullptr, 0, &out), -1);
    EXPECT_EQ(regexSplit("a", 1, "a", "", nullptr), -1);
}

} // namespace
} // namespace vello
