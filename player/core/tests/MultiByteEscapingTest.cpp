// The URL escaping of text as bytes: what stays, what becomes "%XX", how a broken escape
// is dropped, where the decoding ends, and the code-page mode's conversions.
#include "player/core/MultiByteEscaping.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

struct Row {
    const char* text;
    const char* expected;
    MultiByteMode mode = {};
};

TEST(MultiByteEscapingTest, EscapingKeepsLettersAndDigitsAndWritesEveryOtherByteAsTwoUpperCaseDigits)
{
    const Row rows[] = {
        {"a b", "a%20b"},
        {"\xC3\xA9", "%C3%A9"},
        {"-_.*+", "%2D%5F%2E%2A%2B"},
        {"Az09", "Az09"},
        {"", ""},
        // The code-page mode writes the byte of the system code page (Latin-1) from SWF 6 on.
        {"\xC3\xA9", "%E9", {10, true}},
        {"\xC3\xA9", "%C3%A9", {5, true}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(escapeMultiByte(row.text, row.mode), row.expected) << row.text;
}

TEST(MultiByteEscapingTest, UnescapingReadsRunsOfEscapesAndDropsTheBrokenOnes)
{
    const Row rows[] = {
        {"%C3%A9", "\xC3\xA9"},
        {"%c3%a9", "\xC3\xA9"},
        {"a+b%2B", "a+b+"},
        // A "%" before a non-digit goes with that character; one before a digit and a
        // non-digit goes with both.
        {"100%zz", "100z"},
        {"%41%4x", "A"},
        {"%41%4xB", "AB"},
        // The text ending inside an escape ends the decoding.
        {"ab%4", "ab"},
        {"ab%", "ab"},
        {"%", ""},
        // Under the code-page mode a run is read in the system code page: below SWF 10
        // run by run, from SWF 10 the whole text.
        {"%E9", "\xC3\xA9", {9, true}},
        {"%E9", "\xC3\xA9", {10, true}},
        {"%E9", "\xE9", {10, false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(unescapeMultiByte(row.text, row.mode), row.expected) << row.text;
}

TEST(MultiByteEscapingTest, UnescapingAnEscapedTextGivesItBack)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e & 100% = \xE2\x82\xAC / ~";
    EXPECT_EQ(unescapeMultiByte(escapeMultiByte(text, {}), {}), text);
}

} // namespace
} // namespace vello
