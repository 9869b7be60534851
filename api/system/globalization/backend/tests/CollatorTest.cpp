#include "api/system/globalization/backend/Collator.h"
#include "api/system/globalization/backend/LocaleMatch.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace globalization;

// A collator over an available list of the test's own, the current locale Swedish.
class CollatorTest : public vello::test::ProcessHeapTest {
protected:
    CollatorTest() { offer({"en_GB", "en_US", "tr_TR", "de_DE"}); }
    ~CollatorTest() override
    {
        collatorClose(m_handle);
        releaseAvailableLocales();
    }

    void offer(std::vector<std::string> identifiers)
    {
        releaseAvailableLocales();
        m_overrides.reset();
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::move(identifiers);
        overrides.currentIdentifier = "sv_SE";
        m_overrides.emplace(std::move(overrides));
    }

    CollatorHandle* open(const char* name, BackendStatus* status)
    {
        LocaleRecord* requested = localeRecordOpen(name, status);
        collatorClose(m_handle);
        m_handle = collatorOpen(requested, status);
        localeRecordClose(requested);
        return m_handle;
    }

    std::string actualName()
    {
        BackendStatus status = -1;
        LocaleRecord* actual = collatorGetLocale(m_handle, kLocaleActual, &status);
        std::string name = actual ? actual->m_name : "";
        localeRecordClose(actual);
        return name;
    }

    int32_t compare(const char16_t* a, const char16_t* b, int32_t lengthA = -1, int32_t lengthB = -1)
    {
        BackendStatus status = -1;
        const int32_t result = collatorCompare(m_handle, a, lengthA, b, lengthB, &status);
        EXPECT_EQ(status, kStatusNoError);
        BackendStatus equalsStatus = -1;
        EXPECT_EQ(collatorEquals(m_handle, a, lengthA, b, lengthB, &equalsStatus), result == 0 ? 1 : 0);
        return result;
    }

    CollatorHandle* m_handle = nullptr;
    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
};

TEST_F(CollatorTest, OpenReportsHowTheLocaleWasMatched)
{
    struct Case {
        const char* requested;
        BackendStatus status;
        const char* actual;
    } const cases[] = {
        {"en-US", kStatusNoError, "en-US"},
        {"en-NZ", kStatusUsingFallback, "en-US"},
        {"ja-JP", kStatusUsingDefault, "sv-SE"},
        {"i-default", kStatusNoError, "sv-SE"},
    };
    for (const Case& c : cases) {
        BackendStatus status = -1;
        ASSERT_NE(open(c.requested, &status), nullptr) << c.requested;
        EXPECT_EQ(status, c.status) << c.requested;
        EXPECT_EQ(actualName(), c.actual) << c.requested;
        EXPECT_EQ(*m_handle->m_compareFlags, uint32_t(platform::kCompareLocalized)) << c.requested;
    }
}

TEST_F(CollatorTest, OptionsSetTheirFlagsAndReadBackWhatWasSet)
{
    BackendStatus status = -1;
    ASSERT_NE(open("en-US", &status), nullptr);
    struct Case {
        int32_t option;
        BackendStatus status;
        uint32_t flagsWhenOn;
    } const cases[] = {
        {kCollatorIgnoreCase, kStatusNoError, 32 | 1},
        {kCollatorIgnoreSymbols, kStatusUnsupported, 32},
        {kCollatorIgnoreKanaType, kStatusUnsupported, 32},
        {kCollatorIgnoreDiacritics, kStatusNoError, 32 | 128},
        {kCollatorIgnoreCharacterWidth, kStatusNoError, 32 | 256},
        {kCollatorNumericComparison, kStatusNoError, 32 | 64},
    };
    for (const Case& c : cases) {
        collatorSetOption(m_handle, c.option, true, &status);
        EXPECT_EQ(status, c.status) << c.option;
        EXPECT_EQ(*m_handle->m_compareFlags, c.flagsWhenOn) << c.option;
        EXPECT_EQ(collatorGetOption(m_handle, c.option, &status), 1) << c.option;
        collatorSetOption(m_handle, c.option, false, &status);
        EXPECT_EQ(collatorGetOption(m_handle, c.option, &status), 0) << c.option;
        EXPECT_EQ(*m_handle->m_compareFlags, 32u) << c.option;
    }
    for (int32_t notAnOption : {0, 3, 64, -1}) {
        collatorSetOption(m_handle, notAnOption, true, &status);
        EXPECT_EQ(status, kStatusIllegalArgument) << notAnOption;
        EXPECT_EQ(m_handle->m_options, 0) << notAnOption;
    }
    collatorSetOption(nullptr, kCollatorIgnoreCase, true, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(CollatorTest, MatchingModeIgnoresFiveThingsAndSortingNone)
{
    BackendStatus status = -1;
    ASSERT_NE(open("en-US", &status), nullptr);
    collatorSetOption(m_handle, kCollatorNumericComparison, true, &status);
    collatorSetMode(m_handle, 1, &status);
    EXPECT_EQ(status, kStatusNoError);
    EXPECT_EQ(m_handle->m_options, 31);
    EXPECT_EQ(*m_handle->m_compareFlags, uint32_t(32 | 1 | 128 | 256));
    collatorSetMode(m_handle, 0, &status);
    EXPECT_EQ(status, kStatusNoError);
    EXPECT_EQ(m_handle->m_options, 0);
    collatorSetMode(m_handle, 2, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(CollatorTest, CompareFollowsTheOptions)
{
    BackendStatus status = -1;
    ASSERT_NE(open("en-US", &status), nullptr);
    EXPECT_EQ(compare(u"", u"a"), -1);
    EXPECT_EQ(compare(u"a", u""), 1);
    EXPECT_EQ(compare(u"", u""), 0);
    // Only the first unit of the first text counts.
    EXPECT_EQ(compare(u"ab", u"a", 1), 0);
    EXPECT_EQ(compare(u"a", u"b"), -1);
    EXPECT_EQ(compare(u"file10", u"file9"), -1);
    EXPECT_EQ(compare(u"a", u"A"), -1);
    EXPECT_EQ(compare(u"\u00e9", u"e"), 1);
    collatorSetOption(m_handle, kCollatorNumericComparison, true, &status);
    EXPECT_EQ(compare(u"file10", u"file9"), 1);
    collatorSetOption(m_handle, kCollatorIgnoreCase, true, &status);
    EXPECT_EQ(compare(u"a", u"A"), 0);
    collatorSetOption(m_handle, kCollatorIgnoreDiacritics, true, &status);
    EXPECT_EQ(compare(u"\u00e9", u"e"), 0);
    collatorSetOption(m_handle, kCollatorIgnoreCharacterWidth, true, &status);
    EXPECT_EQ(compare(u"\uff21", u"a"), 0);

    EXPECT_EQ(collatorCompare(m_handle, nullptr, -1, u"a", -1, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(collatorCompare(nullptr, u"a", -1, u"a", -1, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(CollatorTest, CollationLocalesAreTheirOwnBestMatches)
{
    offer({"en", "en_US", "de", "de_AT", "de_CH"});
    BackendStatus status = -1;
    LocaleEnumeration* locales = collationLocalesOpen(&status);
    ASSERT_NE(locales, nullptr);
    std::vector<std::string> names;
    while (localeEnumerationNext(locales, &status)) {
        LocaleRecord* current = localeEnumerationCurrent(locales, &status);
        names.emplace_back(current->m_name);
        localeRecordClose(current);
    }
    localeEnumerationClose(locales);
    EXPECT_EQ(names, (std::vector<std::string>{"en-US", "de", "de-AT", "de-CH"}));
}

} // namespace
