// Locale records: names to records, parents, tags and flags.
#include "text/layout/Locale.h"

#include "text/layout/CharacterProperties.h"

#include <gtest/gtest.h>

#include <string>

namespace cts {
namespace {

std::string tagText(uint32_t tag)
{
    return {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
}

TEST(Locale, NamesFindTheirRecords)
{
    const struct {
        const char* name;
        const char* tag;
    } cases[] = {
        {"zh-TW", "ZHT "}, {"zh_TW", "ZHT "}, {"zh", "ZHS "}, {"zh-HK", "ZHS "}, {"zh-Hant-TW", "ZHT "},
        {"en-US", "dflt"}, {"en", "ENG "}, {"sr-Latn-CS", "dflt"}, {"sr-Latn", "SRB "}, {"sr", "SRB "},
        {"tr", "TRK "}, {"haw", "HAW "}, {"xx", "dflt"}, {"", "dflt"}, {"english", "dflt"},
        {"-TW", "dflt"}, {"zh-", "ZHS "}, {"zh-TWN", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagText(localeOpenTypeTag(findLocale(c.name))), c.tag) << c.name;
    EXPECT_EQ(findLocale("en-US"), defaultLocale());
    EXPECT_EQ(tagText(localeOpenTypeTag(nullptr)), "dflt");
}

TEST(Locale, ParsesScriptAndRegionSubtags)
{
    const LocaleRecord* record = findLocale("zh-Hant-TW");
    EXPECT_STREQ(record->language, "zh");
    EXPECT_EQ(std::string(record->region, 2), "TW");
    // sr-Latn-CS asks for sr with region CS, which has no entry.
    EXPECT_EQ(findLocale("sr-Latn-CS"), lookupLocale("sr", 2, "CS", 2));
    EXPECT_EQ(lookupLocale("sr", 2, "CS", 2), defaultLocale());
}

TEST(Locale, ParentsLeadToTheDefaultRecord)
{
    const LocaleRecord* taiwan = findLocale("zh-TW");
    const LocaleRecord* chinese = parentLocale(taiwan);
    ASSERT_NE(chinese, nullptr);
    EXPECT_STREQ(chinese->language, "zh");
    EXPECT_EQ(chinese->region[0], '\0');
    EXPECT_EQ(parentLocale(chinese), defaultLocale());
    EXPECT_EQ(parentLocale(defaultLocale()), nullptr);
    EXPECT_EQ(parentLocale(nullptr), nullptr);
}

TEST(Locale, FlagsMarkRightToLeftAndTurkicLanguages)
{
    const struct {
        const char* name;
        bool rightToLeft;
        uint32_t turkic;
    } cases[] = {{"ar", true, 0}, {"he", true, 0}, {"syr", true, 0}, {"en", false, 0},
                 {"tr", false, kCaseTurkic}, {"az", false, kCaseTurkic}, {"zh-TW", false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(localeIsRightToLeft(findLocale(c.name)), c.rightToLeft) << c.name;
        EXPECT_EQ(localeTurkicCasing(findLocale(c.name)), c.turkic) << c.name;
    }
    EXPECT_EQ(localeTurkicCasing(nullptr), 0u);
}

} // namespace
} // namespace cts
