#include "api/system/globalization/backend/LocaleRecord.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace globalization;

// Closes a record at the end of a scope.
struct Record {
    explicit Record(const char* name)
    {
        BackendStatus status = -1;
        record = localeRecordOpen(name, &status);
        EXPECT_EQ(status, 0) << (name ? name : "null");
    }
    ~Record() { localeRecordClose(record); }
    LocaleRecord* record = nullptr;
};

struct Answer {
    std::string text;
    BackendStatus status;
};

Answer component(const LocaleRecord* record, int32_t which)
{
    char buffer[LocaleRecord::kNameSize];
    BackendStatus status = -1;
    localeGetComponent(record, which, buffer, sizeof(buffer), &status);
    return {buffer, status};
}

using Query = int32_t (*)(const LocaleRecord*, char*, int32_t, BackendStatus*);
Answer ask(Query query, const LocaleRecord* record)
{
    char buffer[LocaleRecord::kNameSize];
    BackendStatus status = -1;
    query(record, buffer, sizeof(buffer), &status);
    return {buffer, status};
}

class LocaleRecordTest : public vello::test::ProcessHeapTest {};

TEST_F(LocaleRecordTest, ParsesNamesIntoCanonicalComponentsAndLikelySubtags)
{
    struct Case {
        const char* input;
        const char* name;
        const char* language;
        const char* script;
        const char* region;
        const char* variant;
        const char* likelyScript;
        const char* likelyRegion;
    };
    const std::string tooLong(200, 'a');
    const Case cases[] = {
        {nullptr, "i-default", "i-default", "", "", "", "", ""},
        {"I-Default", "i-default", "i-default", "", "", "", "", ""},
        {"ZH_hant_tw", "zh-Hant-TW", "zh", "Hant", "TW", "", "Hant", "TW"},
        {"es_419", "es-419", "es", "", "419", "", "Latn", "ES"},
        {"en", "en", "en", "", "", "", "Latn", "US"},
        {"sr", "sr", "sr", "", "", "", "Cyrl", "RS"},
        {"zh", "zh", "zh", "", "", "", "Hans", "CN"},
        {"zh_TW", "zh-TW", "zh", "", "TW", "", "Hant", "CN"},
        {"xx", "xx", "xx", "", "", "", "", ""},
        {"en_us_posix", "en-US-POSIX", "en", "", "US", "POSIX", "Latn", "US"},
        {"de-DE-1901", "de-de-1901", "de-de-1901", "", "de", "", "", "de"},
        {"en-u-co-phonebk", "en-u-co-phonebk", "en-u-co-phonebk", "", "", "", "", ""},
        {"_us", "-US", "", "", "US", "", "", "US"},
        {"-Latn", "-Latn", "", "Latn", "", "", "Latn", ""},
        {"DE@Collation=Phonebook", "de@collation=Phonebook", "de", "", "", "", "Latn", "DE"},
        {"sl-rozaj-biske", "sl-ROZAJ-BISKE", "sl", "", "", "ROZAJ-BISKE", "Latn", "SI"},
        {"uz_Arab", "uz-Arab", "uz", "Arab", "", "", "Arab", "AF"},
        {tooLong.c_str(), "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.input ? std::string(c.input).substr(0, 20) : "null";
        Record r(c.input);
        ASSERT_TRUE(r.record) << label;
        EXPECT_EQ(component(r.record, kComponentName).text, c.name) << label;
        EXPECT_EQ(component(r.record, kComponentLanguage).text, c.language) << label;
        EXPECT_EQ(component(r.record, kComponentScript).text, c.script) << label;
        EXPECT_EQ(component(r.record, kComponentRegion).text, c.region) << label;
        EXPECT_EQ(component(r.record, kComponentVariant).text, c.variant) << label;
        EXPECT_EQ(component(r.record, kComponentLikelyScript).text, c.likelyScript) << label;
        EXPECT_EQ(component(r.record, kComponentLikelyRegion).text, c.likelyRegion) << label;
    }
}

TEST_F(LocaleRecordTest, ExplicitComponentsComeFirstAndLikelyOnesWarn)
{
    struct Case {
        const char* input;
        Answer script;
        Answer region;
    };
    const Case cases[] = {
        {"en", {"Latn", -127}, {"US", -127}},
        {"en-US", {"Latn", -127}, {"US", 0}},
        {"sr", {"Cyrl", -127}, {"RS", -127}},
        {"zh-Hant-TW", {"Hant", 0}, {"TW", 0}},
        {"xx", {"", -127}, {"", -127}},
    };
    for (const Case& c : cases) {
        Record r(c.input);
        const Answer script = ask(localeGetScriptOrLikely, r.record);
        const Answer region = ask(localeGetRegionOrLikely, r.record);
        EXPECT_EQ(script.text, c.script.text) << c.input;
        EXPECT_EQ(script.status, c.script.status) << c.input;
        EXPECT_EQ(region.text, c.region.text) << c.input;
        EXPECT_EQ(region.status, c.region.status) << c.input;
    }
}

TEST_F(LocaleRecordTest, ComponentQueriesKeepTheBufferProtocol)
{
    Record r("zh-Hant-TW");
    char buffer[4] = {'z', 'z', 'z', 0};
    BackendStatus status = -1;
    EXPECT_EQ(localeGetName(r.record, buffer, 0, &status), 11);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(localeGetName(r.record, buffer, sizeof(buffer), &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(localeGetLanguage(r.record, buffer, sizeof(buffer), &status), 3);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(localeGetVariant(r.record, buffer, sizeof(buffer), &status), 1); // absent
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(localeGetLikelyRegion(r.record, buffer, sizeof(buffer), &status), 3);
    EXPECT_EQ(localeGetComponent(r.record, 7, buffer, sizeof(buffer), &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(localeGetComponent(r.record, -1, buffer, sizeof(buffer), &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(localeGetName(r.record, nullptr, 4, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(localeGetName(nullptr, buffer, sizeof(buffer), &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(localeGetName(r.record, buffer, sizeof(buffer), nullptr), 0);
}

TEST_F(LocaleRecordTest, KeywordsAreCountedNamedAndReadInOrder)
{
    struct Case {
        const char* input;
        int32_t count;
        const char* first;
        const char* second;
        const char* keyword;
        Answer value;
    };
    const Case cases[] = {
        {"de@collation=phonebook", 1, "collation", "", "collation", {"phonebook", 0}},
        {"de@collation=phonebook", 1, "collation", "", "calendar", {"", kStatusIndexOutOfBounds}},
        {"de@collation", 1, "collation", "", "collation", {"", kStatusUnexpectedToken}},
        {"ja@calendar=islamic-civil", 1, "calendar", "", "calendar", {"islamic-civil", 0}},
        {"de-DE@collation=phonebook;currency=EUR", 2, "collation", "currency", "currency", {"EUR", 0}},
        {"de-DE@Collation=phonebook,Currency=EUR", 2, "collation", "currency", "currency", {"EUR", 0}},
        {"de", 0, "", "", "collation", {"", kStatusIndexOutOfBounds}},
    };
    for (const Case& c : cases) {
        Record r(c.input);
        BackendStatus status = -1;
        EXPECT_EQ(localeCountKeywords(r.record, &status), c.count) << c.input;
        char buffer[50];
        const char* names[] = {c.first, c.second};
        for (int32_t index = 0; index < c.count; ++index) {
            localeGetKeywordName(r.record, index, buffer, sizeof(buffer), &status);
            EXPECT_EQ(status, 0) << c.input << " " << index;
            EXPECT_STREQ(buffer, names[index]) << c.input << " " << index;
        }
        EXPECT_EQ(localeGetKeywordName(r.record, c.count, buffer, sizeof(buffer), &status), 0) << c.input;
        EXPECT_EQ(status, kStatusIndexOutOfBounds) << c.input;
        localeGetKeywordValue(r.record, c.keyword, buffer, sizeof(buffer), &status);
        EXPECT_EQ(status, c.value.status) << c.input << " " << c.keyword;
        EXPECT_STREQ(buffer, c.value.text.c_str()) << c.input << " " << c.keyword;
    }
}

TEST_F(LocaleRecordTest, KeywordQueriesThatDoNotFitAnswerNothing)
{
    Record r("ja@calendar=islamic-civil");
    char buffer[16] = "zzz";
    BackendStatus status = -1;
    EXPECT_EQ(localeGetKeywordName(r.record, 0, buffer, 0, &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    EXPECT_EQ(localeGetKeywordName(r.record, 0, buffer, 8, &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    EXPECT_EQ(localeGetKeywordName(r.record, 0, buffer, 9, &status), 9);
    // The value is longer than the room, and then its first token is too: no status.
    EXPECT_EQ(localeGetKeywordValue(r.record, "calendar", buffer, 14, &status), 14);
    EXPECT_STREQ(buffer, "islamic-civil");
    EXPECT_EQ(localeGetKeywordValue(r.record, "calendar", buffer, 13, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(localeGetKeywordValue(r.record, "calendar", buffer, 7, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(localeGetKeywordValue(r.record, "calendar", buffer, 0, &status), 0);
    EXPECT_EQ(status, 0);
}

TEST_F(LocaleRecordTest, CharacterOrientationFollowsTheScript)
{
    struct Case {
        const char* input;
        int32_t orientation;
    };
    const Case cases[] = {
        {"ar", 2}, {"he", 2}, {"ur", 2}, {"fa", 2}, {"dv", 2}, {"ku", 2},
        {"en", 1}, {"uz", 1}, {"mn-Mong", 4}, {"uz-AF", 2}, {"xx", 1},
    };
    for (const Case& c : cases) {
        Record r(c.input);
        BackendStatus status = -1;
        EXPECT_EQ(localeGetCharacterOrientation(r.record, &status), c.orientation) << c.input;
        EXPECT_EQ(status, 0) << c.input;
    }
    BackendStatus status = -1;
    EXPECT_EQ(localeGetCharacterOrientation(nullptr, &status), 1);
}

TEST_F(LocaleRecordTest, CopiesAreIndependentAndKeepThePlatformLocale)
{
    Record r("de-DE@collation=phonebook");
    r.record->m_platformLocale = platform::PlatformLocale::create("de_DE@collation=phonebook");
    ASSERT_TRUE(r.record->m_platformLocale);
    BackendStatus status = -1;
    LocaleRecord* copy = localeRecordCopy(r.record, &status);
    ASSERT_TRUE(copy);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(component(copy, kComponentName).text, "de-DE@collation=phonebook");
    EXPECT_EQ(copy->m_platformLocale.get(), r.record->m_platformLocale.get());
    copy->m_name[0] = 'x';
    EXPECT_EQ(component(r.record, kComponentName).text, "de-DE@collation=phonebook");
    localeRecordClose(copy);
    EXPECT_EQ(r.record->m_platformLocale->retainCount(), 1u);

    LocaleRecord* fresh = localeRecordCopy(nullptr, &status);
    EXPECT_EQ(component(fresh, kComponentName).text, "i-default");
    localeRecordClose(fresh);
    localeRecordClose(nullptr);
    EXPECT_EQ(localeRecordOpen("en", nullptr), nullptr);
}

} // namespace
