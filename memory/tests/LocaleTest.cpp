#include "memory/Locale.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, ParseSplitsLanguageScriptAndRegion)
{
    struct Case {
        const char* text;
        bool ok;
        const char* language;
        const char* script;
        const char* region;
    };
    const Case cases[] = {
        {"en", true, "en", "", ""},
        {"en-US", true, "en", "", "US"},
        {"pt_BR", true, "pt", "", "BR"},
        {"zh-Hant", true, "zh", "Hant", ""},
        {"zh-Hans-CN", true, "zh", "Hans", "CN"},
        {"ZH_hant_tw", true, "zh", "Hant", "TW"},
        {"sr-Latn", true, "sr", "Latn", ""},
        {"es-419", true, "es", "", "419"},
        {"haw-US", true, "haw", "", "US"},
        {"ca-ES-valencia", true, "ca", "", "ES"},
        {"de-DE-u-co-phonebk", true, "de", "", "DE"},
        {"de-1996", true, "de", "", ""},
        {"", false, "", "", ""},
        {"e", false, "", "", ""},
        {"engl", false, "", "", ""},
        {"C", false, "", "", ""},
        {"en-", false, "", "", ""},
        {"en--US", false, "", "", ""},
        {"en-US.UTF-8", false, "", "", ""},
        {"12-US", false, "", "", ""},
        {"en-toolongsubtag", false, "", "", ""},
    };
    for (const Case& c : cases) {
        std::optional<Gelmo::Locale> locale = Gelmo::parseLocale(c.text);
        ASSERT_EQ(locale.has_value(), c.ok) << c.text;
        if (!locale)
            continue;
        EXPECT_EQ(locale->language, c.language) << c.text;
        EXPECT_EQ(locale->script, c.script) << c.text;
        EXPECT_EQ(locale->region, c.region) << c.text;
    }
}

TEST(Locale, NameJoinsLanguageAndSecondPart)
{
    struct Case {
        Gelmo::Locale locale;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {{"en", "", ""}, "_", "en"},
        {{"pt", "", "BR"}, "_", "pt_BR"},
        {{"zh", "Hant", ""}, "-", "zh-Hant"},
        {{"zh", "Hans", "CN"}, "-", "zh-Hans"},
        {{"es", "", "419"}, "-", "es-419"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gelmo::localeName(c.locale, c.separator), c.expected) << c.expected;
    }
}

TEST(Locale, CanonicalIdentifierDropsPosixSuffixes)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "en-US"},
        {"de_DE@euro", "de-DE"},
        {"de_DE.ISO-8859-15@euro", "de-DE"},
        {"zh_hant_tw", "zh-Hant-TW"},
        {"fr", "fr"},
        {"ca-ES-valencia", "ca-ES"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gelmo::canonicalLocaleIdentifier(c.text), c.expected) << c.text;
    }
}

TEST(Locale, PreferredLanguagesComeFromTheEnvironment)
{
    using Env = Gelmo::LanguageEnvironment;
    struct Case {
        const char* name;
        Env environment;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing set", {}, "en"},
        {"LANG alone", {.lang = "pt_BR.UTF-8"}, "pt-BR"},
        {"LANGUAGE list in order", {.language = "fr_CA:fr:en", .lang = "de_DE.UTF-8"}, "fr-CA;fr;en"},
        {"LANGUAGE repeats and junk dropped", {.language = "fr::FR:C:en_US.UTF-8"}, "fr;en-US"},
        {"LANGUAGE with no locale falls back", {.language = "C", .lang = "ja_JP.UTF-8"}, "ja-JP"},
        {"LC_ALL before LC_MESSAGES and LANG",
         {.lcAll = "sv_SE.UTF-8", .lcMessages = "da_DK", .lang = "nb_NO"}, "sv-SE"},
        {"LC_MESSAGES before LANG", {.lcMessages = "da_DK", .lang = "nb_NO"}, "da-DK"},
        {"an empty variable counts as unset", {.lcAll = "", .lang = "it_IT"}, "it-IT"},
        {"C locale gives the default", {.lang = "C.UTF-8"}, "en"},
        {"POSIX locale gives the default", {.lcAll = "POSIX"}, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gelmo::preferredLanguagesFrom(c.environment), c.expected) << c.name;
    }
}

TEST(Locale, PreferredLanguagesAreComputedOnce)
{
    const std::string& first = Gelmo::preferredLanguages();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(&Gelmo::preferredLanguages(), &first);
}

}
