#include "api/system/globalization/backend/CaseMapper.h"
#include "api/system/globalization/backend/LocaleMatch.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace globalization;

// Case mappers over an available list of the test's own, the current locale Swedish.
class CaseMapperTest : public vello::test::ProcessHeapTest {
protected:
    CaseMapperTest()
    {
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::vector<std::string>{"en_GB", "en_US", "tr_TR", "de_DE"};
        overrides.currentIdentifier = "sv_SE";
        m_overrides.emplace(std::move(overrides));
    }
    ~CaseMapperTest() override
    {
        for (CaseMapper* mapper : m_mappers)
            caseMapperClose(mapper);
        releaseAvailableLocales();
    }

    CaseMapper* open(const char* name, BackendStatus* status)
    {
        LocaleRecord* requested = localeRecordOpen(name, status);
        CaseMapper* mapper = caseMapperOpen(requested, status);
        localeRecordClose(requested);
        m_mappers.push_back(mapper);
        return mapper;
    }

    // Measures, then converts into a buffer of exactly the size asked for.
    static std::u16string convert(const CaseMapper* mapper, const char16_t* text, bool lower)
    {
        BackendStatus status = -1;
        const int32_t needed = lower ? caseMapToLower(mapper, nullptr, 0, text, -1, &status)
                                     : caseMapToUpper(mapper, nullptr, 0, text, -1, &status);
        EXPECT_EQ(status, kStatusNoError);
        std::u16string out(size_t(needed), u'#');
        const int32_t written = lower ? caseMapToLower(mapper, out.data(), needed, text, -1, &status)
                                      : caseMapToUpper(mapper, out.data(), needed, text, -1, &status);
        EXPECT_EQ(status, kStatusNoError);
        EXPECT_EQ(written, needed);
        out.resize(size_t(needed - 1));
        return out;
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
    std::vector<CaseMapper*> m_mappers;
};

TEST_F(CaseMapperTest, ConvertsByTheActualLocalesRules)
{
    BackendStatus status = -1;
    CaseMapper* turkish = open("tr-TR", &status);
    EXPECT_EQ(status, kStatusNoError);
    CaseMapper* fallenBack = open("ja-JP", &status);
    EXPECT_EQ(status, kStatusUsingDefault);
    CaseMapper* german = open("de-DE", &status);
    CaseMapper* nz = open("en-NZ", &status);
    EXPECT_EQ(status, kStatusUsingFallback);
    ASSERT_TRUE(turkish && fallenBack && german && nz);

    EXPECT_EQ(convert(turkish, u"i", false), u"\u0130");
    EXPECT_EQ(convert(turkish, u"I", true), u"\u0131");
    // The current locale of the collation service keeps no platform locale: root rules.
    EXPECT_EQ(convert(fallenBack, u"i", false), u"I");
    EXPECT_EQ(convert(german, u"stra\u00dfe", false), u"STRASSE");
    EXPECT_EQ(convert(nz, u"MiXeD", true), u"mixed");
}

TEST_F(CaseMapperTest, BuffersAndArgumentsAreChecked)
{
    BackendStatus status = -1;
    CaseMapper* mapper = open("en-US", &status);
    ASSERT_NE(mapper, nullptr);
    char16_t buffer[8] = {u'x', u'x'};

    // The empty text is one unit, the terminator.
    EXPECT_EQ(caseMapToUpper(mapper, buffer, 8, u"", -1, &status), 1);
    EXPECT_EQ(status, kStatusNoError);
    EXPECT_EQ(buffer[0], 0);
    // The source is bounded by its length.
    EXPECT_EQ(caseMapToUpper(mapper, buffer, 8, u"abc", 2, &status), 3);
    EXPECT_EQ(std::u16string(buffer), u"AB");

    struct Case {
        const char* what;
        const CaseMapper* mapper;
        char16_t* dest;
        int32_t size;
        const char16_t* src;
        BackendStatus status;
    } const cases[] = {
        {"too small for SS", mapper, buffer, 2, u"\u00df", kStatusBufferOverflow},
        {"null destination with a size", mapper, nullptr, 4, u"a", kStatusIllegalArgument},
        {"null source", mapper, buffer, 8, nullptr, kStatusIllegalArgument},
        {"null mapper", nullptr, buffer, 8, u"a", kStatusIllegalArgument},
        {"size of -1", mapper, buffer, -1, u"a", kStatusNumberOverflow},
    };
    for (const Case& c : cases) {
        buffer[0] = u'x';
        EXPECT_EQ(caseMapToUpper(c.mapper, c.dest, c.size, c.src, -1, &status), 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        if (c.dest && c.size > 0) {
            EXPECT_EQ(buffer[0], 0) << c.what;
        }
    }
}

} // namespace
