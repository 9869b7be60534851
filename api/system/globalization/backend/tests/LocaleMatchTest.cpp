#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/LocalePair.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace globalization;

// A process heap, the platform's answers replaced where a test says so, and an available
// list that each test builds afresh.
class LocaleMatchTest : public vello::test::ProcessHeapTest {
protected:
    ~LocaleMatchTest() override { releaseAvailableLocales(); }

    void offer(std::vector<std::string> identifiers, std::optional<bool> newerCalendars = std::nullopt)
    {
        releaseAvailableLocales();
        m_overrides.reset();
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::move(identifiers);
        overrides.currentIdentifier = "sv_SE";
        overrides.newerCalendars = newerCalendars;
        m_overrides.emplace(std::move(overrides));
    }

    struct Served {
        std::string actual;
        BackendStatus status;
        bool platformLocale;
    };

    static Served serve(const char* requestedName, const char* service)
    {
        BackendStatus status = -1;
        LocaleRecord* requested = localeRecordOpen(requestedName, &status);
        LocalePair pair;
        EXPECT_TRUE(localePairOpen(&pair, requested, service, &status)) << (requestedName ? requestedName : "null");
        localeRecordClose(requested);
        Served served{pair.m_actual ? pair.m_actual->m_name : "", status,
                      pair.m_actual && pair.m_actual->m_platformLocale};
        localePairClose(&pair);
        return served;
    }

    static std::vector<std::string> enumerate(const char* service)
    {
        BackendStatus status = -1;
        LocaleEnumeration* enumeration = localeEnumerationOpen(service, &status);
        std::vector<std::string> names;
        LocaleRecord* before = localeEnumerationCurrent(enumeration, &status);
        EXPECT_EQ(before, nullptr);
        EXPECT_EQ(status, kStatusIllegalArgument);
        while (localeEnumerationNext(enumeration, &status)) {
            LocaleRecord* current = localeEnumerationCurrent(enumeration, &status);
            names.emplace_back(current->m_name);
            localeRecordClose(current);
        }
        EXPECT_EQ(status, kStatusIndexOutOfBounds);
        localeEnumerationClose(enumeration);
        return names;
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
};

TEST_F(LocaleMatchTest, ScoresAddUpThePartsTheLocalesShare)
{
    struct Case {
        const char* requested;
        const char* candidate;
        const char* keyword;
        MatchScore score;
    };
    const Case cases[] = {
        {"en", "en-US", nullptr, 0xFD00},
        {"en", "en", nullptr, 0xED00},
        {"en-GB", "en-US", nullptr, 0xDD00},
        {"en-GB", "en", nullptr, 0xCD00},
        {"de", "de-AT", nullptr, 0xD500},
        {"de", "de", nullptr, 0xED00},
        {"fr-CA", "fr-CA", nullptr, 0xF500},
        {"fr-CA", "fr-CA", kUserInterfaceKeyword, 0xED00},
        {"fr", "en", nullptr, 0},
        {"de@collation=phonebook", "de@collation=phonebook", kCollationService, 0xEF02},
        {"de@collation=phonebook", "de", kCollationService, 0xED00 - 1},
        {"de@collation=phonebook;currency=EUR", "de@currency=EUR", nullptr, 0xED00 - 1 + 1 + 1},
    };
    for (const Case& c : cases) {
        BackendStatus status = -1;
        EXPECT_EQ(localeMatchScoreByName(c.requested, c.candidate, c.keyword, &status), c.score)
            << c.requested << " " << c.candidate << " " << (c.keyword ? c.keyword : "");
        EXPECT_EQ(status, 0);
    }
    BackendStatus status = -1;
    EXPECT_EQ(localeMatchScoreByName(nullptr, nullptr, nullptr, &status), 0xFE00u);
    EXPECT_EQ(localeMatchScoreByName(nullptr, "i-default", nullptr, &status), 0xED00u);
}

TEST_F(LocaleMatchTest, ServesARequestedLocaleByTheBestAvailableOne)
{
    offer({"en", "en_US"});
    struct Case {
        const char* requested;
        const char* actual;
        BackendStatus status;
    };
    const Case cases[] = {
        {"en", "en-US", 0},
        {"en-US", "en-US", 0},
        {"en-GB", "en-US", kStatusUsingFallback},
        {"fr", "sv-SE", kStatusUsingDefault},
        {"i-default", "sv-SE", 0},
        {nullptr, "sv-SE", 0},
    };
    for (const Case& c : cases) {
        const Served served = serve(c.requested, kCalendarService);
        EXPECT_EQ(served.actual, c.actual) << (c.requested ? c.requested : "null");
        EXPECT_EQ(served.status, c.status) << (c.requested ? c.requested : "null");
        EXPECT_TRUE(served.platformLocale) << (c.requested ? c.requested : "null");
    }
    // The first of equal candidates serves.
    offer({"en_GB", "en_AU"});
    EXPECT_EQ(serve("en", kCalendarService).actual, "en-GB");
    offer({"en_AU", "en_GB"});
    EXPECT_EQ(serve("en", kCalendarService).actual, "en-AU");
    EXPECT_EQ(serve("en", kCalendarService).status, kStatusUsingFallback);
    // The current locale serves collation by the platform's rules of no locale.
    EXPECT_FALSE(serve(nullptr, kCollationService).platformLocale);
    EXPECT_FALSE(serve("fr", kCollationService).platformLocale);
    EXPECT_TRUE(serve("en", kCollationService).platformLocale);
    // A name too long to keep is an empty one: the current locale, with no warning.
    const std::string tooLong(250, 'a');
    const Served longName = serve(tooLong.c_str(), kCalendarService);
    EXPECT_EQ(longName.actual, "sv-SE");
    EXPECT_EQ(longName.status, 0);
}

TEST_F(LocaleMatchTest, PairsHandOutCopiesOfTheirMembers)
{
    offer({"en", "en_US"});
    BackendStatus status = -1;
    LocaleRecord* requested = localeRecordOpen("en", &status);
    LocalePair pair;
    ASSERT_TRUE(localePairOpen(&pair, requested, kNumberFormatService, &status));
    localeRecordClose(requested);
    struct Case {
        int32_t type;
        const char* name;
        BackendStatus status;
    };
    const Case cases[] = {{0, "en-US", 0}, {1, "en-US", 0}, {2, "en", 0}, {3, "", kStatusIllegalArgument}};
    for (const Case& c : cases) {
        LocaleRecord* copy = localePairGetLocale(&pair, c.type, &status);
        EXPECT_EQ(status, c.status) << c.type;
        EXPECT_EQ(copy ? std::string(copy->m_name) : "", c.name) << c.type;
        localeRecordClose(copy);
    }
    localePairClose(&pair);
    EXPECT_EQ(pair.m_actual, nullptr);
    EXPECT_EQ(pair.m_requested, nullptr);
    EXPECT_FALSE(localePairOpen(nullptr, nullptr, kNumberFormatService, &status));
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(LocaleMatchTest, EnumerationsListTheLocalesThatAreTheirOwnBestMatch)
{
    offer({"en", "en_US"});
    EXPECT_EQ(enumerate(kCollationService), (std::vector<std::string>{"en-US"}));
    offer({"de", "de_AT", "de_CH"});
    EXPECT_EQ(enumerate(kCollationService), (std::vector<std::string>{"de", "de-AT", "de-CH"}));
    EXPECT_EQ(availableLocaleCount(), 3);
    EXPECT_EQ(availableLocaleAt(3), nullptr);
}

TEST_F(LocaleMatchTest, RequestedKeywordsFollowTheChosenNameWithTheCalendarAdjusted)
{
    struct Case {
        const char* requested;
        std::optional<bool> newerCalendars;
        const char* actual;
        int32_t keywords;
    };
    const Case cases[] = {
        {"ja-JP@calendar=arabic", std::nullopt, "ja-JP@calendar=islamic", 1},
        {"ja-JP@calendar=civil-arabic", std::nullopt, "ja-JP@calendar=islamic-civil", 1},
        {"ja-JP@calendar=arabic;numbers=arab", std::nullopt, "ja-JP@calendar=islamic;numbers=arab", 2},
        {"th-TH@calendar=buddhist;numbers=thai", std::nullopt, "th-TH@calendar=buddhist;numbers=thai", 2},
        {"th-TH@calendar=coptic", std::nullopt, "th-TH@calendar=coptic", 1},
        {"th-TH@calendar=coptic", false, "th-TH", 0},
        {"th-TH@calendar=coptic;numbers=thai", false, "th-TH@;numbers=thai", 0},
        {"th-TH@calendar=hebrew", false, "th-TH@calendar=hebrew", 1},
        {"ja@calendar=japanese", std::nullopt, "ja-JP@calendar=japanese", 1},
    };
    for (const Case& c : cases) {
        offer({"ja_JP", "th_TH"}, c.newerCalendars);
        BackendStatus status = -1;
        LocaleRecord* requested = localeRecordOpen(c.requested, &status);
        LocaleRecord* actual = localeOpenBestMatch(requested, kCalendarService, &status);
        ASSERT_TRUE(actual) << c.requested;
        EXPECT_EQ(status, 0) << c.requested;
        EXPECT_STREQ(actual->m_name, c.actual) << c.requested;
        EXPECT_EQ(localeCountKeywords(actual, &status), c.keywords) << c.requested;
        ASSERT_TRUE(actual->m_platformLocale) << c.requested;
        localeRecordClose(actual);
        localeRecordClose(requested);
    }
}

TEST_F(LocaleMatchTest, PreferenceOrderPlacesCloseMatchesBeforeLooseOnes)
{
    for (const char* keyword : {static_cast<const char*>(nullptr), kUserInterfaceKeyword}) {
        const char* want[] = {"fr-CA", "en", nullptr};
        const char* have[] = {"en-GB", "fr-FR", "fr-CA", "de", nullptr};
        BackendStatus status = -1;
        EXPECT_EQ(sortPreferredLocales(want, have, keyword, &status), 3);
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(have[0], "fr-CA");
        EXPECT_STREQ(have[1], "fr-FR");
        EXPECT_STREQ(have[2], "en-GB");
        EXPECT_STREQ(have[3], "de");
    }
    // A group runs over the wanted names that share the first one's language and script,
    // up to a last "i-default".
    const char* want[] = {"en-GB", "en-US", "i-default", nullptr};
    const char* have[] = {"en-US", "fr", "en-GB", "en", nullptr};
    BackendStatus status = -1;
    EXPECT_EQ(sortPreferredLocales(want, have, nullptr, &status), 3);
    EXPECT_STREQ(have[0], "en-GB");
    EXPECT_STREQ(have[1], "en-US");
    EXPECT_STREQ(have[2], "en");
    EXPECT_STREQ(have[3], "fr");

    // Within a group, every wanted name's close matches come before any loose one.
    // (en-AU scores en-US 0xDD00 and en-GB 0xD500, both loose; en-GB scores itself 0xF500.)
    const char* australianFirst[] = {"en-AU", "en-GB", nullptr};
    const char* offered[] = {"en-US", "en-GB", nullptr};
    EXPECT_EQ(sortPreferredLocales(australianFirst, offered, nullptr, &status), 2);
    EXPECT_STREQ(offered[0], "en-GB");
    EXPECT_STREQ(offered[1], "en-US");
    // Of equal scores the earlier entry is placed first.
    const char* english[] = {"en", nullptr};
    const char* equal[] = {"en-AU", "en-GB", nullptr};
    EXPECT_EQ(sortPreferredLocales(english, equal, nullptr, &status), 2);
    EXPECT_STREQ(equal[0], "en-AU");
    EXPECT_STREQ(equal[1], "en-GB");

    const char* none[] = {nullptr};
    EXPECT_EQ(sortPreferredLocales(none, have, nullptr, &status), 0);
    EXPECT_EQ(sortPreferredLocales(nullptr, have, nullptr, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(LocaleMatchTest, IcusOwnListIsStoredCanonically)
{
    loadAvailableLocales();
    std::vector<std::string> names;
    for (int32_t index = 0; index < availableLocaleCount(); ++index)
        names.emplace_back(availableLocaleAt(index)->m_name);
    for (const char* name : {"zh-Hant-TW", "es-419", "en-US", "en-US-POSIX"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_GT(names.size(), 50u); // more than one growth step of the list
}

// ICU reads the environment once, at its first use: the child process starts afresh.
TEST_F(LocaleMatchTest, TheCLocaleIsCurrentAsEnUsPosix)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C", 1);
            BackendStatus status = -1;
            LocaleRecord* current = localeOpenCurrent(kCalendarService, &status);
            const bool posix = current && std::string(current->m_name) == "en-US-POSIX" && current->m_platformLocale;
            localeRecordClose(current);
            std::exit(posix ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
